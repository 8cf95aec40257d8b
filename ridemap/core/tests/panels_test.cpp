#include "ridemap/core/button_file.h"
#include "ridemap/core/colour_table.h"
#include "ridemap/core/ride_panels.h"

#include "ridemap/core/tests/recording_canvas.h"

#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/ioerror.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

namespace {

double Date(int y, int m, int d) { return *EncodeDateValue(y, m, d); }

Tveloprobeg Ride(uint16_t code, uint16_t number, uint16_t trip, const std::string& name)
{
    Tveloprobeg ride;
    ride.code = code;
    ride.number = number;
    ride.tripNumber = trip;
    ride.name = Utf8ToCp1251(name);
    ride.dateText = Utf8ToCp1251("12 января 2010");
    ride.participants = Utf8ToCp1251("Иван");
    ride.whatToSee = Utf8ToCp1251("GPS-трек");
    return ride;
}

TEST(Freshness, TitleIsTheDayAfterTheCatalogueDate)
{
    EXPECT_EQ(FreshnessTitle(Date(2010, 1, 4)), "Состояние на 5.01.2010");
    EXPECT_EQ(FreshnessTitle(Date(2011, 3, 1)), "Состояние на 2.03.2011");
    EXPECT_EQ(FreshnessTitle(Date(2010, 12, 31)), "Состояние на 1.01.2011");
    EXPECT_EQ(FreshnessTitle(0), "Состояние на 31.12.1899");
}

TEST(Freshness, OutdatedAfterThirtyDays)
{
    const double d = Date(2010, 5, 5);
    const double second = 1.0 / 86400;
    EXPECT_FALSE(IsOutdated(d, d + 30));
    EXPECT_TRUE(IsOutdated(d, d + 30 + second));
    EXPECT_FALSE(IsOutdated(d, d - 3));
    EXPECT_TRUE(IsOutdated(0, Date(2010, 1, 1)));
}

TEST(Freshness, DrawsTitleShadowFirstAndBannerOnlyWhenOutdated)
{
    RecordingCanvas fresh;
    DrawFreshness(fresh, Date(2010, 1, 4), Date(2010, 1, 10));
    EXPECT_EQ(fresh.Only("TextOut"),
              (std::vector<std::string>{"TextOut 20,20 Состояние на 5.01.2010",
                                        "TextOut 18,18 Состояние на 5.01.2010"}));
    EXPECT_EQ(fresh.FontFace(), "MS Sans Serif");
    EXPECT_EQ(fresh.CurrentBrushStyle(), BrushStyle::Solid);

    RecordingCanvas old;
    DrawFreshness(old, Date(2010, 1, 4), Date(2010, 3, 1));
    std::vector<std::string> texts = old.Only("TextOut");
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[2], "TextOut 20,70 База данных треков устарела!!!");
    EXPECT_EQ(texts[4], "TextOut 20,130 с помощью программы rideupdate.exe");
    EXPECT_EQ(texts[5], "TextOut 19,69 База данных треков устарела!!!");
    EXPECT_EQ(texts[7], "TextOut 19,129 с помощью программы rideupdate.exe");
}

TEST(RideInfo, LinesByKindAndNumbers)
{
    RideCatalogue catalogue;
    catalogue.rides = {Ride(42, 12, 0, "Ночной"), Ride(43, 12, 3, "Карелия"), Ride(10005, 4, 9, "200 км")};
    auto lines = RideInfoLines(42, 57, catalogue);
    EXPECT_EQ(lines[0], "Велопробег: Ночной");
    EXPECT_EQ(lines[1], "Код: v0042 №12");
    EXPECT_EQ(lines[2], "Состоялся: 12 января 2010");
    EXPECT_EQ(lines[3], "Участвовали: Иван");
    EXPECT_EQ(lines[4], "Дистанция: 57 км");
    EXPECT_EQ(lines[5], "Можно посмотреть: GPS-трек");

    lines = RideInfoLines(43, 0, catalogue);
    EXPECT_EQ(lines[0], "Велопоход: Карелия");
    EXPECT_EQ(lines[1], "Код: v0043 №12 П№3");
    EXPECT_EQ(lines[4], "Дистанция: 0 км");

    lines = RideInfoLines(10005, 200, catalogue);
    EXPECT_EQ(lines[0], "Бревет: 200 км");
    EXPECT_EQ(lines[1], "Код: b0005 №4 П№9");

    // A ride the catalogue lacks: an empty record with the route's own length.
    lines = RideInfoLines(77, 5, catalogue);
    EXPECT_EQ(lines, (std::array<std::string, 6>{"Велопробег: ", "Код: v0077", "Состоялся: ",
                                                  "Участвовали: ", "Дистанция: 5 км",
                                                  "Можно посмотреть: "}));
}

TEST(RideInfo, PanelAndPageAddress)
{
    RideCatalogue catalogue;
    catalogue.rides = {Ride(42, 0, 0, "Ночной")};
    RouteTable table = {{42, 2, 57}};
    RecordingCanvas canvas;
    DrawRideInfo(canvas, table, catalogue, 42, 0x006000);
    EXPECT_EQ(canvas.Only("Rectangle"), (std::vector<std::string>{"Rectangle 22,20 445,210"}));
    std::vector<std::string> texts = canvas.Only("TextOut");
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "TextOut 30,20 Велопробег: Ночной");
    EXPECT_EQ(texts[4], "TextOut 30,100 Дистанция: 57 км");
    EXPECT_EQ(texts[5].substr(0, 14), "TextOut 30,120");
}

TEST(RouteList, RowTexts)
{
    RideCatalogue catalogue;
    catalogue.rides = {Ride(42, 0, 0, "Ночной"), Ride(10005, 0, 0, "200 км")};
    EXPECT_EQ(ListEntryText(42, 0, 57, catalogue), "1. v0042. 57 км. Ночной");
    EXPECT_EQ(ListEntryText(10005, 2, 203, catalogue), "3. b0005. 203 км. Бревет 200 км");
    EXPECT_EQ(ListEntryText(7, 16, 0, catalogue), "17. v0007. 0 км. ");

    RouteTable table = {{42, 2, 57}};
    RecordingCanvas canvas;
    DrawListEntry(canvas, table, catalogue, 42, 2, 0x800080);
    EXPECT_EQ(canvas.Only("Rectangle"), (std::vector<std::string>{"Rectangle 22,60 445,80"}));
    EXPECT_EQ(canvas.Only("TextOut"), (std::vector<std::string>{"TextOut 30,60 3. v0042. 57 км. Ночной"}));
}

// A row or a panel line that fits (the recording canvas counts 7 pixels a
// character: 59 of them fill the 415 pixels from x 30 to the panel's edge)
// is drawn as it is; a longer one is cut after its last whole word that fits.
TEST(PanelTexts, CutAtThePanelsEdgeOnlyWhenTooLong)
{
    const std::string names = "Анна Егорова, Сергей Павлов, Владимир Козлов, Сергей Новиков";
    struct Case {
        std::string participants;
        std::string drawn;
    } cases[] = {
        {"Иван", "Участвовали: Иван"},
        {std::string(46, 'x'), "Участвовали: " + std::string(46, 'x')},
        {std::string(47, 'x'), "Участвовали: …"},
        {names, "Участвовали: Анна Егорова, Сергей Павлов, Владимир …"},
    };
    RouteTable table = {{42, 2, 57}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.participants);
        RideCatalogue catalogue;
        catalogue.rides = {Ride(42, 0, 0, "Ночной")};
        catalogue.rides[0].participants = Utf8ToCp1251(c.participants);
        RecordingCanvas canvas;
        DrawRideInfo(canvas, table, catalogue, 42, 0x006000);
        const std::vector<std::string> texts = canvas.Only("TextOut");
        ASSERT_EQ(texts.size(), 6u);
        EXPECT_EQ(texts[3], "TextOut 30,80 " + c.drawn);
        EXPECT_LE(canvas.TextWidth(c.drawn), kPanelTextRoom);
    }

    for (const auto& [title, drawn] : std::vector<std::pair<std::string, std::string>>{
             {"Калининград - Светлогорск - Калининград!!!", "1. v0042. 57 км. Калининград - Светлогорск - Калининград!!!"},
             {"Калининград - Светлогорск - Калининград!!!!", "1. v0042. 57 км. Калининград - Светлогорск - …"}}) {
        RideCatalogue catalogue;
        catalogue.rides = {Ride(42, 0, 0, title)};
        RecordingCanvas canvas;
        DrawListEntry(canvas, table, catalogue, 42, 0, 0x800080);
        EXPECT_EQ(canvas.Only("TextOut"), (std::vector<std::string>{"TextOut 30,20 " + drawn})) << title;
    }
}

TEST(Freshness, BannerLeftOutOnRequestAndItsPlace)
{
    RecordingCanvas old;
    const TextBox box = DrawFreshness(old, Date(2010, 1, 4), Date(2010, 3, 1));
    // From the red text's corner to the end of the longest shadowed line.
    EXPECT_EQ(box.left, 19);
    EXPECT_EQ(box.top, 69);
    EXPECT_EQ(box.right, 20 + 7 * 34);
    EXPECT_GT(box.bottom, 130 + 24);

    RecordingCanvas closed;
    EXPECT_TRUE(DrawFreshness(closed, Date(2010, 1, 4), Date(2010, 3, 1), false).Empty());
    EXPECT_EQ(closed.Only("TextOut").size(), 2u);
    RecordingCanvas fresh;
    EXPECT_TRUE(DrawFreshness(fresh, Date(2010, 1, 4), Date(2010, 1, 10)).Empty());
}

// CIELAB (D65) and WCAG's relative luminance of a 0x00BBGGRR colour.
struct Perceived {
    double l, a, b, luminance;
};

Perceived Perceive(Colour colour)
{
    double linear[3];
    for (int i = 0; i < 3; ++i) {
        const double c = ((colour >> (8 * i)) & 0xFF) / 255.0;
        linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    const auto [r, g, b] = linear;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    const double x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const double y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const double z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return {116 * y - 16, 500 * (x - y), 200 * (y - z), 0.2126 * r + 0.7152 * g + 0.0722 * b};
}

double DeltaE(Colour first, Colour second)
{
    const Perceived p = Perceive(first), q = Perceive(second);
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

TEST(ColourTable, FixedEntriesThenAFixedReadableSequence)
{
    const std::vector<Colour> a = BuildColourTable(1000);
    ASSERT_EQ(a.size(), 1000u);
    EXPECT_EQ(a, BuildColourTable(1000));
    const std::vector<Colour> fixed = {0x006000, 0x0000E0, 0x800080, 0x804000, 0x004080, 0xFF0080,
                                       0x8000FF, 0xFF8080, 0xFF00FF, 0x808000, 0x000000, 0x008080,
                                       0x4080FF, 0x00FF00, 0x808080, 0x404000};
    EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), a.begin()));

    ASSERT_EQ(kPanelColour, 0xF6D87Du);
    const double panel = Perceive(kPanelColour).luminance;
    std::set<Colour> distinct;
    for (size_t i = 16; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        for (int shift : {0, 8, 16})
            EXPECT_LE((a[i] >> shift) & 0xFF, 254u);
        EXPECT_GE((panel + 0.05) / (Perceive(a[i]).luminance + 0.05), 3.0);
        EXPECT_GE(DeltaE(a[i], kAllRoutesColour), 35);
        EXPECT_GE(DeltaE(a[i], kLightRoutesColour), 35);
        // Apart from the three entries before it, the fixed ones included.
        for (size_t back = 1; back <= 3; ++back)
            EXPECT_GE(DeltaE(a[i], a[i - back]), 25) << "and " << i - back;
        distinct.insert(a[i]);
    }
    // Not a few colours over and over.
    EXPECT_GT(distinct.size(), 800u);

    // A point with more routes than the table holds grows it, keeping its entries.
    std::vector<Colour> grown = a;
    const Colour far = RowColour(grown, 1500);
    EXPECT_EQ(grown[1500], far);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), grown.begin()));
    EXPECT_EQ(grown, BuildColourTable(grown.size()));
}

class ButtonFileTest : public ::testing::Test {
protected:
    ButtonFile Read(const std::string& bytes, uint16_t code = 42)
    {
        testsupport::WriteFile(path_, bytes);
        return ReadButtonFile(path_.string(), code);
    }
    testsupport::TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "button.ini";
};

TEST_F(ButtonFileTest, CaptionAndCommand)
{
    ButtonFile b = Read(Utf8ToCp1251("Открыть трек\r\nviewer {vpcode} --again={vpcode}\r\nignored\r\n"));
    EXPECT_EQ(b.caption, Utf8ToCp1251("Открыть трек"));
    EXPECT_EQ(b.command, "viewer v0042 --again={vpcode}");

    b = Read("Caption\nplain command", 10005);
    EXPECT_EQ(b.caption, "Caption");
    EXPECT_EQ(b.command, "plain command");

    b = Read("Only a caption\r\n");
    EXPECT_EQ(b.caption, "Only a caption");
    EXPECT_EQ(b.command, "");

    b = Read("");
    EXPECT_FALSE(b.caption);
}

TEST_F(ButtonFileTest, MissingAndUnreadable)
{
    ButtonFile b = ReadButtonFile(path_.string(), 42);
    EXPECT_FALSE(b.caption);
    EXPECT_EQ(b.command, "");
    std::filesystem::create_directory(path_);
    EXPECT_THROW(ReadButtonFile(path_.string(), 42), IoError);
}

}  // namespace
