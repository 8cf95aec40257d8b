#include "ridemap/core/profile.h"

#include "ridemap/core/tests/recording_canvas.h"

#include "common/ioerror.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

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

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
};

TEST_F(ProfileTest, AxesTicksAndLabels)
{
    RecordingCanvas canvas;
    DrawProfileAxes(canvas, 42, 57);
    const Ops& ops = canvas.ops;
    ASSERT_GE(ops.size(), 5u);
    EXPECT_EQ(ops[0], "PenColour F6D87D");
    EXPECT_EQ(ops[1], "PenWidth 1");
    EXPECT_EQ(ops[2], "Rectangle 22,210 445,440");
    EXPECT_EQ(ops[3], "PenColour 000000");
    EXPECT_EQ(Ops(ops.begin() + 4, ops.begin() + 10),
              (Ops{"MoveTo 40,420", "LineTo 445,420", "LineTo 442,423", "MoveTo 445,420", "LineTo 442,417",
                   "MoveTo 40,420"}));
    Ops texts = canvas.Only("TextOut");
    EXPECT_EQ(Ops(texts.begin(), texts.begin() + 11),
              (Ops{"TextOut 45,202 высота (м)", "TextOut 18,213 200", "TextOut 18,263 150",
                   "TextOut 18,313 100", "TextOut 24,363 50", "TextOut 30,413 0", "TextOut 133,423 14",
                   "TextOut 233,423 28", "TextOut 333,423 42", "TextOut 433,423 57",
                   "TextOut 368,405 дистанция (км)"}));
    Ops lines = canvas.Only("MoveTo");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MoveTo 37,270"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MoveTo 340,417"), 1);
    // No track file for the ride.
    EXPECT_EQ(texts.back(), "TextOut 150,300 файл tracks/v0042tr.gpx не найден!");
}

TEST_F(ProfileTest, PointsAtDistanceAndHeight)
{
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + Point(5, "150") + Point(10, "50")))),
              (Ops{"MoveTo 40,320", "LineTo 40,320", "LineTo 240,270", "LineTo 440,370"}));
    // The height ticks: 0, 50, 100, 150 and 200 metres.
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "0") + Point(2.5, "50") + Point(5, "100") + Point(7.5, "150")
                             + Point(10, "200")))),
              (Ops{"MoveTo 40,420", "LineTo 40,420", "LineTo 140,370", "LineTo 240,320", "LineTo 340,270",
                   "LineTo 440,220"}));
}

TEST_F(ProfileTest, LaterTrackStartsWithGreyLineAndNoGap)
{
    const std::string second = "<trk><trkseg>\n" + Point(111, "150") + Point(116, "150") + "</trkseg></trk>\n";
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + Point(5, "100")) + second)),
              (Ops{"MoveTo 40,320", "LineTo 40,320", "LineTo 240,320", "PenColour D0D0D0", "MoveTo 240,419",
                   "LineTo 240,270", "PenColour 000000", "LineTo 240,270", "LineTo 440,270"}));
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
    EXPECT_EQ(Plot(text), (Ops{"MoveTo 40,420", "LineTo 40,420", "LineTo 240,300", "LineTo 440,300"}));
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
    EXPECT_EQ(ops[0], "MoveTo 40,420");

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
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + "<trkpt lat=\"x\" lon=\"20.5\"><ele>9</ele></trkpt>\n"
                             + Point(10, "100")))),
              (Ops{"MoveTo 40,320", "LineTo 40,320", "LineTo 440,320"}));
}

TEST_F(ProfileTest, ZeroLengthDrawsAxesOnly)
{
    RecordingCanvas canvas;
    testsupport::WriteFile(dir_.path() / "tracks" / "v0042tr.gpx",
                           Gpx(Track(Point(0, "100") + Point(5, "150"))));
    DrawProfileAxes(canvas, 42, 0);
    Ops texts = canvas.Only("TextOut");
    EXPECT_EQ(Ops(texts.begin() + 6, texts.begin() + 10),
              (Ops{"TextOut 133,423 0", "TextOut 233,423 0", "TextOut 333,423 0", "TextOut 433,423 0"}));
    EXPECT_EQ(canvas.ops.back(), "TextOut 368,405 дистанция (км)");
}

// Heights and distances far beyond any surface reach it held within a safe
// range, so that no integer arithmetic overflows on the way.
TEST_F(ProfileTest, AbsurdHeightsAndDistancesAreHeldFarOff)
{
    const std::string far = std::to_string(1 << 24);
    EXPECT_EQ(Plot(Gpx(Track(Point(0, "100") + Point(5, "1e300") + Point(10, "-1e300")))),
              (Ops{"MoveTo 40,320", "LineTo 40,320", "LineTo 240," + std::to_string(420 - (1 << 24)),
                   "LineTo 440," + std::to_string(420 + (1 << 24))}));
    Ops ops = Plot(Gpx(Track(Point(0, "100") + "<trkpt lat=\"1e300\" lon=\"20.5\"><ele>100</ele></trkpt>\n")));
    EXPECT_EQ(ops, (Ops{"MoveTo 40,320", "LineTo 40,320", "LineTo " + std::to_string(40 + (1 << 24)) + ",320"}));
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
