#include "ridemap/core/profile.h"

#include "ridemap/core/tests/recording_canvas.h"
#include "ridemap/core/window_layout.h"

#include "common/ioerror.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using Ops = std::vector<std::string>;

constexpr double kLat0 = 54.7;
constexpr double kKmPerDegreeLat = 111.134866666666666656;

// A track point on the meridian 20.5 E, `km` north of latitude 54.7.
std::string Point(double km, const char* ele)
{
    char text[160];
    std::snprintf(text, sizeof text, "<trkpt lat=\"%.12f\" lon=\"20.5\">%s%s%s</trkpt>\n",
                  kLat0 + km / kKmPerDegreeLat, ele ? "<ele>" : "", ele ? ele : "", ele ? "</ele>" : "");
    return text;
}

std::string Track(const std::string& points)
{
    return "<trk><trkseg>\n" + points + "</trkseg></trk>\n";
}

std::string Gpx(const std::string& tracks)
{
    return "<?xml version=\"1.0\"?>\n<gpx>\n" + tracks + "</gpx>\n";
}

TEST(NiceStepTest, OneTwoOrFiveTimesAPowerOfTen)
{
    const std::pair<double, double> cases[] = {
        {1, 1},     {1.01, 2},  {2, 2},       {2.5, 5},   {5, 5},     {5.5, 10},   {17.5, 20},
        {101.5, 200}, {0.067, 0.1}, {0.25, 0.5}, {0, 1}, {-3, 1}, {INFINITY, 1},
    };
    for (auto [rough, step] : cases) {
        SCOPED_TRACE(rough);
        EXPECT_DOUBLE_EQ(NiceStep(rough), step);
    }
}

// The axes of the profile: the distance axis over the route (or the longer
// track), the height axis round about the track's heights.
TEST(ProfileScaleTest, AxesFittedToTheRide)
{
    struct Case {
        const char* name;
        double lengthKm, trackKm, lowest, highest;
        double spanKm, stepKm, lowM, highM, stepM;
    } cases[] = {
        {"a ride of 21-56 m over 105 km", 105, 104.8, 21, 56, 105, 20, 10, 70, 10},
        {"the old fixed axes' range", 57, 57, 0, 200, 57, 10, 0, 200, 50},
        {"hilly, the track a little longer", 609, 609.2, 3, 201, 609.2, 200, 0, 250, 50},
        {"a short route: whole kilometres", 3, 3, 0, 120, 3, 1, 0, 120, 20},
        {"a track beyond its route's length", 10, 12.3, 0, 60, 12.3, 5, 0, 60, 10},
        {"rounding noise keeps the route's length", 10, 10 + 1e-12, 0, 60, 10, 2, 0, 60, 10},
        {"a route under a kilometre", 0, 0.4, 0, 60, 0.4, 0.1, 0, 60, 10},
        {"no length at all", 0, 0, 0, 60, 0, 1, 0, 60, 10},
        {"flat at sea level: not below it", 10, 10, 0, 5, 10, 2, 0, 50, 10},
        {"no heights", 10, 10, 0, 0, 10, 2, 0, 50, 10},
        {"flat, high up", 10, 10, 312, 318, 10, 2, 290, 340, 10},
        {"below sea level", 10, 10, -7, -3, 10, 2, -30, 20, 10},
        {"mountains", 80, 80, 650, 2340, 80, 20, 500, 2500, 500},
        {"damaged heights held at plausible ones", 10, 10, -1e300, 1e300, 10, 2, -2000, 10000, 2000},
        {"a damaged coordinate's distance", 10, 1e302, 0, 60, 10, 2, 0, 60, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileScale scale = FitProfileScale(c.lengthKm, c.trackKm, c.lowest, c.highest);
        EXPECT_DOUBLE_EQ(scale.spanKm, c.spanKm);
        EXPECT_DOUBLE_EQ(scale.stepKm, c.stepKm);
        EXPECT_DOUBLE_EQ(scale.lowM, c.lowM);
        EXPECT_DOUBLE_EQ(scale.highM, c.highM);
        EXPECT_DOUBLE_EQ(scale.stepM, c.stepM);
        // The track's heights lie on the axis, which spans the least span at least.
        if (c.lowest >= kPlausibleLowM && c.highest <= kPlausibleHighM) {
            EXPECT_LE(scale.lowM, c.lowest);
            EXPECT_GE(scale.highM, c.highest);
        }
        EXPECT_GE(scale.highM - scale.lowM, kLeastHeightSpanM);
        EXPECT_LE((scale.highM - scale.lowM) / scale.stepM, kMostHeightTicks + 1e-9);
        EXPECT_LE(scale.spanKm / scale.stepKm, kMostDistanceTicks + 1e-9);
    }
}

TEST(ProfileScaleTest, PlotPositionsHeldInsideThePlot)
{
    const ProfileScale scale = FitProfileScale(10, 10, 40, 160);  // 40-160 m in steps of 20
    ASSERT_DOUBLE_EQ(scale.lowM, 40);
    ASSERT_DOUBLE_EQ(scale.highM, 160);
    const std::pair<double, int> columns[] = {{0, 62}, {5, 247}, {10, 432}, {-1, 62}, {11, 432}, {1e300, 432}};
    for (auto [km, x] : columns)
        EXPECT_EQ(scale.DistanceX(km), x) << km;
    const std::pair<double, int> rows[] = {{40, 420}, {100, 325}, {160, 230}, {150, 246},
                                           {-1e300, 438}, {1e300, 211}, {1000, 211}};
    for (auto [m, y] : rows)
        EXPECT_EQ(scale.HeightY(m), y) << m;
    // No horizontal scale: everything at the origin's column.
    EXPECT_EQ(FitProfileScale(0, 0, 0, 0).DistanceX(5), layout::kPlotOriginX);
}

class ProfileTest : public ::testing::Test {
protected:
    // The operations after the axes and their labels.
    Ops Plot(const std::string& gpx, uint16_t length = 10, uint16_t code = 42)
    {
        testsupport::WriteFile(dir_.path() / "tracks" / "v0042tr.gpx", gpx);
        RecordingCanvas canvas;
        DrawProfileAxes(canvas, code, length);
        auto label = std::find_if(canvas.ops.begin(), canvas.ops.end(), [](const std::string& op) {
            return op.find("дистанция (км)") != std::string::npos;
        });
        EXPECT_NE(label, canvas.ops.end());
        return Ops(label + 1, canvas.ops.end());
    }

    // Each text drawn lies inside the profile's panel.
    static void ExpectTextsInsideThePanel(const RecordingCanvas& canvas, const char* except = nullptr)
    {
        for (const std::string& op : canvas.Only("TextOut ")) {
            int x = 0, y = 0, used = 0;
            ASSERT_EQ(std::sscanf(op.c_str(), "TextOut %d,%d %n", &x, &y, &used), 2) << op;
            const std::string text = op.substr(static_cast<size_t>(used));
            if (except && text.find(except) != std::string::npos)
                continue;
            EXPECT_GE(x, layout::kPanelLeft) << op;
            EXPECT_LE(x + canvas.TextWidth(text), layout::kPanelRight) << op;
            EXPECT_GE(y, layout::kProfileTop) << op;
            EXPECT_LE(y + 16, layout::kProfileBottom) << op;
        }
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
};

TEST_F(ProfileTest, AxesTicksAndLabels)
{
    RecordingCanvas canvas;
    // No track file: the axes for the route's length and no heights.
    DrawProfileAxes(canvas, 42, 57);
    const Ops& ops = canvas.ops;
    ASSERT_GE(ops.size(), 5u);
    EXPECT_EQ(ops[0], "PenColour F6D87D");
    EXPECT_EQ(ops[1], "PenWidth 1");
    EXPECT_EQ(ops[2], "Rectangle 22,210 445,440");
    EXPECT_EQ(ops[3], "PenColour 000000");
    EXPECT_EQ(Ops(ops.begin() + 4, ops.begin() + 14),
              (Ops{"MoveTo 62,420", "LineTo 442,420", "LineTo 439,423", "MoveTo 442,420", "LineTo 439,417",
                   "MoveTo 62,420", "LineTo 62,213", "LineTo 59,216", "MoveTo 62,213", "LineTo 65,216"}));
    // Heights 0 to 50 m in tens, right-aligned left of the axis; distances
    // in tens of km centred under their ticks.
    EXPECT_EQ(canvas.Only("TextOut"),
              (Ops{"TextOut 50,413 0", "TextOut 43,375 10", "TextOut 43,337 20", "TextOut 43,299 30",
                   "TextOut 43,261 40", "TextOut 43,223 50", "TextOut 67,211 высота (м)", "TextOut 120,423 10",
                   "TextOut 185,423 20", "TextOut 250,423 30", "TextOut 315,423 40", "TextOut 380,423 50",
                   "TextOut 345,404 дистанция (км)", "TextOut 150,300 файл tracks/v0042tr.gpx не найден!"}));
    Ops lines = canvas.Only("MoveTo");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MoveTo 59,230"), 1);   // 50 m
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MoveTo 387,417"), 1);  // 50 km
    ExpectTextsInsideThePanel(canvas, "не найден");
}

// Whatever the ride, the labels stay inside the panel: the last distance
// label is moved in from the panel's edge rather than cut.
TEST_F(ProfileTest, LabelsStayInsideThePanel)
{
    const uint16_t lengths[] = {0, 1, 3, 57, 105, 609, 999, 9999, 65535};
    for (uint16_t length : lengths) {
        SCOPED_TRACE(length);
        RecordingCanvas canvas;
        DrawProfileAxes(canvas, 42, length);
        ExpectTextsInsideThePanel(canvas, "не найден");
    }
    testsupport::WriteFile(dir_.path() / "tracks" / "v0042tr.gpx",
                           Gpx(Track(Point(0, "-480") + Point(50, "8990") + Point(105, "20"))));
    RecordingCanvas canvas;
    DrawProfileAxes(canvas, 42, 105);
    ExpectTextsInsideThePanel(canvas);
    const Ops texts = canvas.Only("TextOut");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "TextOut 23,413 -2000"), texts.end());
}

TEST_F(ProfileTest, PointsAtDistanceAndHeight)
{
    // 50-150 m: the axis from 40 to 160 m in steps of 20.
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + Point(5, "150") + Point(10, "50")))),
              (Ops{"MoveTo 62,325", "LineTo 62,325", "LineTo 247,246", "LineTo 432,404"}));
    // A ride of 21-56 m fills most of the height, not a quarter of it.
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "21") + Point(10, "56")))),
              (Ops{"MoveTo 62,385", "LineTo 62,385", "LineTo 432,274"}));
}

TEST_F(ProfileTest, LaterTrackStartsWithGreyLineAndNoGap)
{
    const std::string second = "<trk><trkseg>\n" + Point(111, "150") + Point(116, "150") + "</trkseg></trk>\n";
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + Point(5, "100")) + second)),
              (Ops{"MoveTo 62,420", "LineTo 62,420", "LineTo 247,420", "PenColour D0D0D0", "MoveTo 247,419",
                   "LineTo 247,230", "PenColour 000000", "LineTo 247,230", "LineTo 432,230"}));
}

TEST_F(ProfileTest, SelfClosingAndCapitalisedPoints)
{
    const double lat5 = kLat0 + 5 / kKmPerDegreeLat;
    char text[400];
    std::snprintf(text, sizeof text,
                  "<GPX><TRK><TRKSEG>\n<TRKPT LON=\"20.5\" LAT=\"%.12f\"/>\n"
                  "<trkpt lat=\"%.12f\" lon=\"20.5\"><ele>120</ele></trkpt>\n"
                  "<trkpt lon=\"20.5\" lat=\"%.12f\"/>\n</TRKSEG></TRK></GPX>\n",
                  kLat0, lat5, kLat0);
    // A self-closing first point has height 0; a later one keeps the height before it.
    EXPECT_EQ(Plot(text), (Ops{"MoveTo 62,420", "LineTo 62,420", "LineTo 247,230", "LineTo 432,230"}));
}

TEST_F(ProfileTest, OneLineFileGivesTheSameProfile)
{
    const std::string gpx = Gpx(Track(Point(0, "100") + Point(5, "150") + Point(10, "50")));
    std::string oneLine;
    for (char c : gpx)
        if (c != '\n')
            oneLine += c;
    EXPECT_EQ(Plot(oneLine), Plot(gpx));
    EXPECT_EQ(Plot(oneLine).size(), 4u);
}

TEST_F(ProfileTest, HeightMessages)
{
    const char* kNoHeights = "TextOut 150,300 данные о высоте трека отсутствуют";
    Ops ops = Plot(Gpx(Track(Point(0, nullptr) + Point(5, "abc") + Point(10, "0"))));
    EXPECT_EQ(ops.back(), kNoHeights);
    EXPECT_EQ(ops[0], "MoveTo 62,420");

    // "</ele>" on the next line: no height.
    ops = Plot(Gpx(Track("<trkpt lat=\"54.7\" lon=\"20.5\"><ele>100\n</ele></trkpt>\n")));
    EXPECT_EQ(ops.back(), kNoHeights);

    ops = Plot(Gpx(Track(Point(0, "-3") + Point(5, "-7"))));
    EXPECT_NE(ops.back(), kNoHeights);
    ops = Plot(Gpx(Track(Point(0, "0") + Point(5, "0.5"))));
    EXPECT_NE(ops.back(), kNoHeights);
}

TEST_F(ProfileTest, UnreadablePointIsSkipped)
{
    // 100 m throughout: the least span about it, 70 to 130 m.
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + "<trkpt lat=\"x\" lon=\"20.5\"><ele>9</ele></trkpt>\n"
                             + Point(10, "100")))),
              (Ops{"MoveTo 62,325", "LineTo 62,325", "LineTo 432,325"}));
}

// A route of length 0 (shorter than half a kilometre) is drawn over its
// track's own length; without a track only the axes are drawn.
TEST_F(ProfileTest, ZeroLengthRoute)
{
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + Point(0.4, "100"))), 0),
              (Ops{"MoveTo 62,325", "LineTo 62,325", "LineTo 432,325"}));
    RecordingCanvas canvas;
    std::filesystem::remove(dir_.path() / "tracks" / "v0042tr.gpx");
    std::vector<ProfilePoint> plotted;
    const ProfileScale scale = DrawProfileAxes(canvas, 42, 0, &plotted);
    EXPECT_EQ(scale.spanKm, 0);
    EXPECT_TRUE(plotted.empty());
    // After the axes' last label only the message: no distance ticks, no line.
    ASSERT_GE(canvas.ops.size(), 2u);
    EXPECT_EQ(canvas.ops[canvas.ops.size() - 2], "TextOut 345,404 дистанция (км)");
    EXPECT_EQ(canvas.ops.back(), "TextOut 150,300 файл tracks/v0042tr.gpx не найден!");
}

// Heights and distances far beyond any plausible ride are drawn at the
// plot's edge, and leave the axes as the rest of the track fits them.
TEST_F(ProfileTest, AbsurdHeightsAndDistancesAreHeldAtTheEdge)
{
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + Point(5, "1e300") + Point(10, "-1e300")))),
              (Ops{"MoveTo 62,325", "LineTo 62,325", "LineTo 247,211", "LineTo 432,438"}));
    Ops ops = Plot(Gpx(Track(Point(0, "100") + "<trkpt lat=\"1e300\" lon=\"20.5\"><ele>100</ele></trkpt>\n")));
    EXPECT_EQ(ops, (Ops{"MoveTo 62,325", "LineTo 62,325", "LineTo 432,325"}));
}

TEST_F(ProfileTest, UnreadableTrackFileIsAnIoError)
{
    std::filesystem::create_directories(dir_.path() / "tracks" / "v0042tr.gpx" / "x");
    RecordingCanvas canvas;
    // A folder in the file's place is no track file.
    DrawProfileAxes(canvas, 42, 10);
    EXPECT_EQ(canvas.ops.back(), "TextOut 150,300 файл tracks/v0042tr.gpx не найден!");
}

}  // namespace
