// Where the main window and the filter window open, over screens of the sizes
// members use (1920 x 1080; 1366 x 768; 1920 x 1080 at 150 %, 1280 x 720
// logical) with a 40-pixel panel, screens at an offset, and places
// remembered where they no longer fit; and how the places are kept.
#include "ridemap/gui/window_placement.h"

#include "ridemap/gui/filter_settings.h"
#include "ridemap/gui/tests/window_place_screens.h"

#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A title bar of 31 pixels and 8-pixel borders.
const QMargins kFrame(8, 31, 8, 8);

const QRect kFullHd(0, 0, 1920, 1040);
const QRect kLaptop(0, 0, 1366, 728);
const QRect kScaled(0, 0, 1280, 680);
const QRect kSecond(1920, 0, 2560, 1400);  // right of a 1920-wide screen
const QRect kLeftOfPrimary(-1366, 0, 1366, 728);

struct MainCase {
    const char* name;
    QRect available;
    QMargins frame;
    std::optional<QRect> remembered;
    QRect expected;
};

TEST(MainWindowPlaceRuleTest, Cases)
{
    const MainCase cases[] = {
        {"today's place where it fits", kFullHd, kFrame, {}, {41, 142, 1200, 809}},
        {"today's place without a frame", kFullHd, {}, {}, {33, 111, 1200, 809}},
        {"laptop: the available area", kLaptop, kFrame, {}, {8, 31, 1350, 689}},
        {"150 %: the available area", kScaled, kFrame, {}, {8, 31, 1264, 641}},
        {"just holds it: moved inside", {0, 0, 1240, 860}, kFrame, {}, {32, 43, 1200, 809}},
        {"a second screen: moved onto it", kSecond, kFrame, {}, {1928, 142, 1200, 809}},
        {"a screen left of the primary", {-1920, 0, 1920, 1040}, kFrame, {}, {-1208, 142, 1200, 809}},
        {"remembered, inside", kFullHd, kFrame, QRect(300, 200, 1400, 700), {300, 200, 1400, 700}},
        {"remembered on the laptop", kLaptop, kFrame, QRect(8, 31, 1350, 689), {8, 31, 1350, 689}},
        {"remembered on a second screen", kSecond, kFrame, QRect(2500, 300, 1600, 900), {2500, 300, 1600, 900}},
        {"remembered on a screen left of the primary", kLeftOfPrimary, kFrame, QRect(-1300, 40, 1000, 600),
         {-1300, 40, 1000, 600}},
        {"remembered off the screen", kFullHd, kFrame, QRect(2500, 100, 1200, 809), {41, 142, 1200, 809}},
        // Left in the corner: kept whatever frame is guessed, with a window
        // manager's (a thin title bar) or none.
        {"remembered at 1, 20", kFullHd, kFrame, QRect(1, 20, 1200, 809), {1, 20, 1200, 809}},
        {"remembered at 0, 0", kFullHd, kFrame, QRect(0, 0, 1200, 809), {0, 0, 1200, 809}},
        {"remembered at 1, 1", kFullHd, kFrame, QRect(1, 1, 1200, 809), {1, 1, 1200, 809}},
        {"remembered at 0, 50", kFullHd, kFrame, QRect(0, 50, 1200, 809), {0, 50, 1200, 809}},
        {"remembered at 50, 0", kFullHd, kFrame, QRect(50, 0, 1200, 809), {50, 0, 1200, 809}},
        {"remembered in the corner without a frame", kFullHd, {}, QRect(0, 0, 1200, 809), {0, 0, 1200, 809}},
        {"remembered partly off, a grip left", kFullHd, kFrame, QRect(1880, 1000, 1200, 809),
         {1880, 1000, 1200, 809}},
        {"remembered partly off, less than a grip", kFullHd, kFrame, QRect(1881, 500, 1200, 809),
         {41, 142, 1200, 809}},
        {"remembered above the screen, a grip left", kFullHd, kFrame, QRect(300, -769, 1200, 809),
         {300, -769, 1200, 809}},
        {"remembered above the screen, less than a grip", kFullHd, kFrame, QRect(300, -770, 1200, 809),
         {41, 142, 1200, 809}},
        {"remembered larger than the screen", kLaptop, kFrame, QRect(41, 142, 1200, 809), {8, 31, 1350, 689}},
        {"remembered empty", kFullHd, kFrame, QRect(100, 100, 0, 0), {41, 142, 1200, 809}},
        {"a screen smaller than the window", {0, 0, 1024, 560}, kFrame, {}, {8, 31, 1008, 521}},
    };
    for (const MainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect place = MainWindowPlace(c.available, c.frame, c.remembered);
        EXPECT_EQ(place, c.expected);
        if (!c.remembered || place != *c.remembered) {
            EXPECT_TRUE(c.available.contains(place.marginsAdded(c.frame)));
        }
    }
}

// With several screens a remembered place is kept on whichever shows it;
// the default place stays on the screen the window starts on.
TEST(MainWindowPlaceRuleTest, RememberedOnAnyScreen)
{
    const QRect screens[] = {kFullHd, kSecond};
    struct Case {
        const char* name;
        QRect remembered;
        QRect expected;
    } cases[] = {
        {"on the second screen's corner", QRect(1920, 0, 1200, 809), QRect(1920, 0, 1200, 809)},
        {"across both screens", QRect(1500, 100, 1200, 809), QRect(1500, 100, 1200, 809)},
        {"taller than the first, fits the second", QRect(2000, 100, 1200, 1300), QRect(2000, 100, 1200, 1300)},
        {"taller than the first, on it", QRect(100, 100, 1200, 1300), QRect(41, 142, 1200, 809)},
        {"beyond the second", QRect(4480, 100, 1200, 809), QRect(41, 142, 1200, 809)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindowPlace(kFullHd, kFrame, c.remembered, screens), c.expected);
    }
}

struct FilterCase {
    const char* name;
    QRect mainFrame;
    QSize size;
    QRect available;
    std::optional<QPoint> remembered;
    QRect expected;
};

TEST(FilterWindowPlaceRuleTest, Cases)
{
    // The main window's frame at today's place.
    const QRect main(33, 111, 1216, 848);
    const QSize size(880, 560);
    const FilterCase cases[] = {
        {"1920: no room beside, the right edge", main, size, kFullHd, {}, {369, 111, 880, 560}},
        {"room on the right", main, size, {0, 0, 2560, 1400}, {}, {1249, 111, 880, 560}},
        {"room on the left only", {1300, 80, 1216, 848}, size, {0, 0, 2560, 1400}, {}, {420, 80, 880, 560}},
        {"exactly the room on the right", main, {671, 560}, kFullHd, {}, {1249, 111, 671, 560}},
        {"one pixel short on both sides", {879, 111, 162, 848}, {880, 560}, kFullHd, {}, {161, 111, 880, 560}},
        {"laptop, main window maximised", kLaptop, size, kLaptop, {}, {486, 0, 880, 560}},
        {"150 %, main window maximised", kScaled, size, kScaled, {}, {400, 0, 880, 560}},
        {"150 %, taller than the screen", kScaled, {880, 900}, kScaled, {}, {400, 0, 880, 680}},
        {"wider and taller than the screen", kScaled, {2000, 900}, kScaled, {}, {0, 0, 1280, 680}},
        {"low main window: moved up", {33, 600, 1216, 400}, size, kFullHd, {}, {369, 480, 880, 560}},
        {"main window partly off the right: on its left", {1000, 111, 1216, 848}, size, kFullHd, {}, {120, 111, 880, 560}},
        {"a second screen, room on the right", {1953, 111, 1216, 848}, size, kSecond, {}, {3169, 111, 880, 560}},
        {"a screen left of the primary", kLeftOfPrimary, size, kLeftOfPrimary, {}, {-880, 0, 880, 560}},
        {"remembered, inside", main, size, kFullHd, QPoint(1000, 400), {1000, 400, 880, 560}},
        {"remembered on a second screen", {1953, 111, 1216, 848}, size, kSecond, QPoint(3500, 700),
         {3500, 700, 880, 560}},
        {"remembered off the screen", main, size, kFullHd, QPoint(3000, 100), {369, 111, 880, 560}},
        {"remembered, sticks out now", main, size, kFullHd, QPoint(1100, 100), {369, 111, 880, 560}},
        {"remembered, the cut size fits", kScaled, {880, 900}, kScaled, QPoint(100, 0), {100, 0, 880, 680}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect place = FilterWindowPlace(c.mainFrame, c.size, c.available, c.remembered);
        EXPECT_EQ(place, c.expected);
        EXPECT_TRUE(c.available.contains(place));
    }
}

class WindowPlaceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { Settings().clear(); }
    void TearDown() override
    {
        SetFilterRemembering(true);
        Settings().clear();
    }
    static QSettings Settings()
    {
        return QSettings(QString::fromUtf8(kSettingsOrganisation), QString::fromUtf8(kSettingsApplication));
    }
};

TEST_F(WindowPlaceSettingsTest, KeptPerWindowBesideTheFilter)
{
    EXPECT_EQ(RememberedWindowPlace("main"), std::nullopt);
    RememberWindowPlace("main", QRect(41, 142, 1200, 809));
    RememberWindowPlace("filter", QRect(-1300, 40, 880, 560));  // on a screen left of the primary
    RideFilter filter;
    filter.yearFrom = 2024;
    RememberFilter(filter);
    EXPECT_EQ(RememberedWindowPlace("main"), QRect(41, 142, 1200, 809));
    EXPECT_EQ(RememberedWindowPlace("filter"), QRect(-1300, 40, 880, 560));
    EXPECT_EQ(RememberedFilter().yearFrom, 2024);
}

TEST_F(WindowPlaceSettingsTest, MaximisedKeptBesideThePlace)
{
    EXPECT_FALSE(RememberedWindowMaximised("main"));
    RememberWindowPlace("main", QRect(41, 142, 1200, 809));
    RememberWindowMaximised("main", true);
    EXPECT_TRUE(RememberedWindowMaximised("main"));
    EXPECT_EQ(RememberedWindowPlace("main"), QRect(41, 142, 1200, 809));
    // As a later run reads it from the file.
    Settings().setValue(QStringLiteral("places/main-maximised"), QStringLiteral("true"));
    EXPECT_TRUE(RememberedWindowMaximised("main"));
    Settings().setValue(QStringLiteral("places/main-maximised"), QStringLiteral("yes please"));
    EXPECT_FALSE(RememberedWindowMaximised("main"));
    RememberWindowMaximised("main", false);
    EXPECT_FALSE(RememberedWindowMaximised("main"));
    SetFilterRemembering(false);
    RememberWindowMaximised("main", true);
    EXPECT_FALSE(RememberedWindowMaximised("main"));
}

// The render mode's switch: nothing is read, nothing is written.
TEST_F(WindowPlaceSettingsTest, NotKeptWhenRememberingIsOff)
{
    RememberWindowPlace("main", QRect(41, 142, 1200, 809));
    SetFilterRemembering(false);
    EXPECT_EQ(RememberedWindowPlace("main"), std::nullopt);
    RememberWindowPlace("main", QRect(0, 0, 800, 600));
    RememberWindowPlace("filter", QRect(0, 0, 800, 600));
    SetFilterRemembering(true);
    EXPECT_EQ(RememberedWindowPlace("main"), QRect(41, 142, 1200, 809));
    EXPECT_EQ(RememberedWindowPlace("filter"), std::nullopt);
}

// What an editor or another version left in the file.
TEST_F(WindowPlaceSettingsTest, ImplausibleValuesReadAsNone)
{
    const QVariant values[] = {
        QStringLiteral("33,111,1200,809"),
        QVariant(QRect()),
        QVariant(QRect(100, 100, 0, 600)),
        QVariant(QRect(100, 100, -800, 600)),
        QVariant(QRect(100, 100, 800, 100000)),
        QVariant(QRect(5000000, 100, 800, 600)),
        QVariant(QRect(100, -5000000, 800, 600)),
        QVariant(QPoint(100, 100)),
    };
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.toString().toStdString() + " " + value.typeName());
        Settings().setValue(QStringLiteral("places/main"), value);
        EXPECT_EQ(RememberedWindowPlace("main"), std::nullopt);
    }
}

}  // namespace
