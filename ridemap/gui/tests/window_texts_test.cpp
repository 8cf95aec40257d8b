// Long texts in the real window: cut with "…" where they would spill, the
// whole text as the tooltip, and texts that fit drawn as ever; the list in
// a window taller than the map; the ride buttons' failures named in a
// message; the outdated-data banner's close button.
#include "ridemap/gui/tests/demo_window.h"
#include "ridemap/core/tests/route_lines.h"

#include "ridemap/core/ride_panels.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/gui/banner_closer.h"
#include "ridemap/gui/profile_overlay.h"

#include "common/geodesy.h"

#include "common/codepage.h"
#include "common/routedb.h"
#include "testsupport/testsupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr Colour kMapColour = 0xE6F0F0;

using demowindow::Open;
using testroutes::Line;
using testroutes::Route;

const std::string kManyNames =
    "Николай Алексеев, Артём Борисов, Игорь Павлов, Григорий Макаров, Константин Захаров, Ирина Васильева";

class WindowTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExternalHooks(demowindow::RecordingHooks(messages));
        ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(kMapColour));
        // Ride 42 alone at y 300; 45 rides through (600, 500); an old catalogue.
        std::vector<Route> routes{{42, 10, Line(100, 300, 160, 300, 6)}};
        for (uint16_t code = 100; code < 145; ++code)
            routes.push_back({code, 30, Line(560, 500, 640, 500, 8)});
        testroutes::WriteRouteDatabase(kRouteDatabaseName, routes);
        std::string catalogue = "Велопробег: Короткий\r\nКод: V0042\r\nСостоялся: 12 января 2010\r\nУчастники: "
                                + kManyNames + "\r\n\r\n";
        catalogue += "Велопробег: " + std::string(20, 'W') + " очень длинное название пробега\r\nКод: V0100\r\n";
        testsupport::WriteFile(dir_.path() / "vplist.txt", Utf8ToCp1251(catalogue));
    }
    void TearDown() override
    {
        SetExternalHooks({});
        demowindow::ClearSettings();
    }

    static void Click(TForm1& form, QPoint at) { QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, at); }

    // Whether every pixel of the area is the map's.
    static bool Untouched(const TForm1& form, QRect area)
    {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (form.Surface().Pixel(x, y) != kMapColour)
                    return false;
        return true;
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    std::vector<std::string> messages;
};

TEST_F(WindowTextsTest, PanelLinesCutAtThePanelWithTheWholeLineAsTooltip)
{
    auto form = Open();
    Click(*form, {130, 300});
    ASSERT_EQ(form->SelectedCode(), 42);
    // Nothing of the participants line right of the panel.
    // (The panel's outline may take a pixel beside it, drawn with the route's pen.)
    EXPECT_TRUE(Untouched(*form, QRect(layout::kPanelRight + 2, 80, 300, 20)));
    EXPECT_EQ(form->CutTextAt({300, 85}), QString::fromStdString("Участвовали: " + kManyNames));
    // Lines that fit have no tooltip, nor does the map.
    EXPECT_EQ(form->CutTextAt({300, 25}), std::nullopt);
    EXPECT_EQ(form->CutTextAt({600, 85}), std::nullopt);
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTextsTest, ListRowsCutAtThePanel)
{
    auto form = Open();
    Click(*form, {600, 500});
    ASSERT_EQ(form->Hits().size(), 45u);
    ASSERT_TRUE(form->ListScrolled());
    // Row 1 (ride 100) has the long title; the others fit.
    const QPoint first(100, layout::kScrolledRowsTop + 5);
    ASSERT_TRUE(form->CutTextAt(first));
    EXPECT_TRUE(form->CutTextAt(first)->endsWith(QStringLiteral("очень длинное название пробега")));
    EXPECT_EQ(form->CutTextAt(first + QPoint(0, layout::kRowHeight)), std::nullopt);
    // The scroll bar stands right of the panel: nothing spills under or beyond it.
    EXPECT_TRUE(Untouched(*form, QRect(layout::kPanelRight + layout::kScrollBarWidth, layout::kScrolledRowsTop,
                                       200, layout::kRowHeight)));
}

// A window taller than the map at zoom 1 shows the map's own picture: the
// list ends on it, with its last row whole, as in the default window.
TEST_F(WindowTextsTest, ListInATallWindowEndsOnTheMap)
{
    auto form = Open();
    form->ResizeClient(1200, 1100);
    ASSERT_TRUE(form->Viewport().IsIdentity());
    Click(*form, {600, 500});
    ASSERT_TRUE(form->ListScrolled());
    EXPECT_EQ(form->ListScrollBar->geometry().bottom() + 1, layout::kListBottom);
    EXPECT_LE(layout::kListBottom, form->Surface().Image().height());
}

TEST_F(WindowTextsTest, HintCutWithEllipsisOutsideTheDefaultWidth)
{
    auto form = Open();
    Click(*form, {130, 300});  // the longest hint: a ride selected
    const QString whole = form->Label1->text();
    // The default window keeps its hint as it was, cut by the label's width.
    EXPECT_FALSE(whole.endsWith(QStringLiteral("…")));
    EXPECT_LE(form->Label1->geometry().right(), form->Button5->x());
    for (int width : {800, 1366}) {
        SCOPED_TRACE(width);
        form->ResizeClient(width, 700);
        EXPECT_TRUE(form->HintText().endsWith(QStringLiteral("…")));
        EXPECT_TRUE(whole.startsWith(form->HintText().chopped(1).trimmed()));
        EXPECT_LE(form->Label1->geometry().right(), form->Button5->x());
        EXPECT_TRUE(form->Label1->toolTip().contains(QStringLiteral("по пустому месту")));
    }
    form->ResizeClient(1900, 900);
    EXPECT_FALSE(form->HintText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(form->Label1->toolTip().isEmpty());
}

// Without xdg-open the ride buttons say so, with what to install.
TEST_F(WindowTextsTest, RideButtonsNameWhatFailed)
{
    ExternalHooks hooks = demowindow::RecordingHooks(messages);
    hooks.openUrl = nullptr;
    hooks.startProgram = nullptr;
    SetExternalHooks(hooks);
    testsupport::WriteFile(dir_.path() / "button.ini",
                           Utf8ToCp1251("Открыть GPS-трек\r\nxdg-open tracks/{vpcode}tr.gpx\r\n"));
    testsupport::WriteFile(dir_.path() / "bin" / "keep", "");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.path() / "bin").c_str(), 1);
    auto form = Open();
    Click(*form, {130, 300});
    form->Button3->click();
    form->Button1->click();
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("xdg-open"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("xdg-utils"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("button.ini"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("/ru/vplist.php#v0042"), std::string::npos) << messages[1];
    EXPECT_NE(messages[1].find("xdg-utils"), std::string::npos) << messages[1];
    messages.clear();
}

TEST_F(WindowTextsTest, BannerClosesForThisStart)
{
    auto form = Open();
    QToolButton* close = form->Banner().Button();
    // The default window's first picture has no button over it...
    EXPECT_TRUE(close->isHidden());
    const QImage withBanner = form->Surface().Image();
    // ...until the mouse comes over the banner.
    QTest::mouseMove(form->Image1, QPoint(100, 100));
    EXPECT_TRUE(close->isVisible());
    QTest::mouseMove(form->Image1, QPoint(900, 600));
    EXPECT_TRUE(close->isHidden());
    // A small window shows it with the banner.
    form->ResizeClient(700, 500);
    EXPECT_TRUE(close->isVisible());
    EXPECT_GE(close->geometry().left(), 0);
    EXPECT_LE(close->geometry().right(), 700);
    close->click();
    EXPECT_TRUE(close->isHidden());
    EXPECT_TRUE(form->Banner().Closed());
    // Back at the default size the picture is the start's, the title kept,
    // the banner gone.
    form->ResizeClient(1200, 809);
    form->ShowWholeMap();
    const QImage without = form->Surface().Image();
    EXPECT_EQ(without.copy(0, 0, 1200, 65), withBanner.copy(0, 0, 1200, 65));
    EXPECT_NE(without.copy(0, 65, 700, 110), withBanner.copy(0, 65, 700, 110));
    EXPECT_TRUE(Untouched(*form, QRect(19, 69, 500, 100)));
    QTest::mouseMove(form->Image1, QPoint(100, 100));
    EXPECT_TRUE(close->isHidden());
    EXPECT_TRUE(messages.empty());
}

}  // namespace

namespace {

// The read-out's ring marks the map: over the panels it is left out, beside
// them drawn whole.
TEST(ProfileRingTest, LeftOutOverThePanels)
{
    const auto ringPixels = [](QPoint mapPixel) {
        std::vector<ProfilePoint> points;
        for (int i = 0; i <= 10; ++i)
            points.push_back({i * 1.0, 100, LatOfMapY(mapPixel.y()), LonOfMapX(mapPixel.x()), 0, 0, i == 0});
        ProfileOverlay overlay;
        overlay.Show(points, 10, 42, 0x0000E0);
        EXPECT_TRUE(overlay.MouseAt(QPoint(200, 330)));
        EXPECT_EQ(overlay.Marker(), mapPixel);
        QImage image(1200, 809, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        overlay.Paint(painter);
        painter.end();
        int count = 0;
        for (int y = mapPixel.y() - 8; y <= mapPixel.y() + 8; ++y)
            for (int x = mapPixel.x() - 8; x <= mapPixel.x() + 8; ++x)
                count += image.pixel(x, y) == qRgb(224, 0, 0);
        return count;
    };
    EXPECT_GT(ringPixels({600, 600}), 20);     // on the open map
    EXPECT_EQ(ringPixels({200, 300}), 0);      // under the profile's panel
    EXPECT_EQ(ringPixels({300, 100}), 0);      // under the details' panel
    const int atEdge = ringPixels({445, 600});  // the panels end at y 440
    EXPECT_GT(atEdge, 20);
    EXPECT_LT(ringPixels({445, 300}), atEdge);  // half of it beside the panel
    EXPECT_GT(ringPixels({445, 300}), 0);
}

}  // namespace
