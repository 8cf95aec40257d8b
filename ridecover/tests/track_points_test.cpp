#include "ridecover/run_stop.h"
#include "ridecover/track_points.h"

#include "common/datevalue.h"
#include "common/numtext.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// A point start tag "lat, lon" in the given order, self-closing or not.
std::string Point(double lat, double lon, const std::string& inner = "")
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "<trkpt lat=\"%.6f\" lon=\"%.6f\">%s</trkpt>\n", lat, lon, inner.c_str());
    return buf;
}

// Latitude steps of the given km along one meridian.
double Km(double km) { return km / 111.134866666666666656; }

struct Loaded {
    testsupport::TempDir dir;
    TrackTable track;
    explicit Loaded(const std::string& gpx)
    {
        const std::string path = (dir.path() / "t.gpx").string();
        testsupport::WriteFile(path, gpx);
        LoadTrack(track, path);
    }
};

std::string Texts(const TrackPoint& p)
{
    return std::string(p.Lon.View()) + "," + std::string(p.Lat.View()) + "," + std::string(p.Ele.View()) + ","
           + std::string(p.Time.View());
}

}  // namespace

TEST(TrimZeros, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"12.50", "12.5"}, {"100.000", "100"}, {"150", "150"}, {"100", "100"}, {"0.000", "0"},
        {".000", ""},      {"54.710000000", "54.71"}, {"-0.0", "-0"}, {"", ""}, {"1.05", "1.05"},
    };
    for (auto [in, out] : cases) {
        std::string s = in;
        TrimZeros(s);
        EXPECT_EQ(s, out) << in;
    }
}

TEST(GpxTimeValue, Table)
{
    const double may1 = *EncodeDateValue(2010, 5, 1);
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"2010-05-01T08:30:00Z", may1 + (8 * 3600 + 30 * 60) / 86400.0},
        {"2010/05/01 00:00:00x", may1},  // separators and zone letter are not read
        {"2010-05-01T23:59:59Z", may1 + 86399 / 86400.0},
        {"2010-13-01T08:30:00Z", std::nullopt},
        {"2010-02-29T08:30:00Z", std::nullopt},
        {"2010-05-01T24:00:00Z", std::nullopt},
        {"2010-05-01T08:60:00Z", std::nullopt},
        {"2010-05-01T08-30-00Z", std::nullopt},
        {"2010-05-01T8:30:00ZZ", std::nullopt},
        {"2010-05-01T08:30:00", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GpxTimeValue(c.text), c.value) << c.text;
}

TEST(IsOutsideRegion, RectangleEdgesAndBoxes)
{
    struct Case {
        double lon, lat;
        bool outside;
    };
    const Case cases[] = {
        {20.5, 54.7, false},
        {20.5, 54.31766, false},      // on the southern edge
        {20.5, 55.29453, false},      // on the northern edge
        {19.6361, 54.7, false},       // on the western edge
        {22.88157, 54.7, false},      // on the eastern edge
        {20.5, 54.3176599, true},
        {19.63609, 54.7, true},
        {22.8815701, 54.7, true},
        {20.5, 55.2945301, true},
        {22.6, 55.055, true},                                  // inside box 3
        {22.59213077458476, 55.055, false},                    // on box 3's western edge
        {22.6, 55.0606162766432, false},                       // on its northern edge
        {20.05, 54.41, true},                                  // box 7
        {19.894, 54.43, true},                                 // box 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOutsideRegion(c.lon, c.lat), c.outside) << c.lon << " " << c.lat;
}

TEST(LoadTrack, OneTrackOfTenPoints)
{
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx>\n<trk>\n<trkseg>\n";
    for (int i = 0; i < 10; ++i)
        gpx += Point(54.7 + i * 0.001, 20.5, "<ele>12.50</ele><time>2010-05-01T08:30:0" + std::to_string(i) + "Z</time>");
    gpx += "</trkseg>\n</trk>\n</gpx>\n";
    Loaded l(gpx);
    ASSERT_EQ(l.track.PointCount, 10u);
    EXPECT_EQ(l.track.SegmentCount, 1u);
    EXPECT_FALSE(l.track.OutsideRegion);
    EXPECT_TRUE(l.track[1].NewSegment);
    for (size_t i = 2; i <= 10; ++i)
        EXPECT_FALSE(l.track[i].NewSegment);
    EXPECT_EQ(Texts(l.track[1]), "20.5,54.7,12.5,2010-05-01T08:30:00Z");
    EXPECT_EQ(Texts(l.track[4]), "20.5,54.703,12.5,2010-05-01T08:30:03Z");
    EXPECT_TRUE(l.track[4].Keep);
}

TEST(LoadTrack, SecondTrackBeginsASegmentOnlyFarAway)
{
    for (double gap : {3.0, 7.0}) {
        SCOPED_TRACE(gap);
        std::string gpx = "<gpx>\n<trk>\n<trkseg>\n" + Point(54.7, 20.5) + Point(54.7 + Km(1), 20.5)
                          + "</trkseg>\n</trk>\n<trk>\n<trkseg>\n" + Point(54.7 + Km(1 + gap), 20.5)
                          + Point(54.7 + Km(2 + gap), 20.5) + "</trkseg>\n</trk>\n</gpx>\n";
        Loaded l(gpx);
        ASSERT_EQ(l.track.PointCount, 4u);
        EXPECT_EQ(l.track.SegmentCount, gap < 5 ? 1u : 2u);
        EXPECT_EQ(l.track[3].NewSegment, gap >= 5);
    }
    // Two trkseg in one trk form one line, however far apart.
    Loaded l("<gpx>\n<trk>\n<trkseg>\n" + Point(54.7, 20.5) + "</trkseg>\n<trkseg>\n" + Point(55.0, 21.5)
             + "</trkseg>\n</trk>\n</gpx>\n");
    EXPECT_EQ(l.track.PointCount, 2u);
    EXPECT_EQ(l.track.SegmentCount, 1u);
}

TEST(LoadTrack, PointForms)
{
    Loaded l("<trk>\n"
             "<trkpt lon=\"20.50\" lat=\"54.70\"><ele>100.000</ele></trkpt>\n"  // lon first
             "<trkpt lat=\"54.71\" lon=\"20.5\"/>\n"                           // self-closing, keeps ele
             "<trkpt lat=\"+54.72\" lon=\"20.5\"><ele>7</ele></trkpt>\n"       // plus sign: not loaded
             "<trkpt lat=\"54.73\" lon=\"20.5\">\n  <ele>150</ele>\n  <time>2010-05-01T08:30:00.000Z</time>\n"
             "  <extensions><hr>120</hr></extensions>\n</trkpt>\n"
             "<trkpt lat=\"54.740000\" lon=\"20.5\">\n<ele></ele>\n</trkpt>\n"  // an empty ele is "0"
             "<trkpt lat=\"54.1234567890123456\" lon=\"20.5\"><time>2010-05-01T08:30:00+01:00:00:00</time></trkpt>\n"
             "<wpt lat=\"54.8\" lon=\"20.5\"><ele>5</ele></wpt>\n"
             "<rtept lat=\"54.9\" lon=\"20.5\"/>\n"
             "</trk>\n");
    ASSERT_EQ(l.track.PointCount, 5u);
    EXPECT_EQ(Texts(l.track[1]), "20.5,54.7,100,");
    EXPECT_EQ(Texts(l.track[2]), "20.5,54.71,100,");
    EXPECT_EQ(Texts(l.track[3]), "20.5,54.73,150,2010-05-01T08:30:00.000");
    EXPECT_EQ(Texts(l.track[4]), "20.5,54.74,0,");
    // Texts longer than their fields are cut.
    EXPECT_EQ(Texts(l.track[5]), "20.5,54.123456789012,0,2010-05-01T08:30:00+01:");
    EXPECT_EQ(l.track.SegmentCount, 1u);
    // Without any elevation in the file it is "0".
    Loaded bare("<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n</trk>\n");
    EXPECT_EQ(Texts(bare.track[1]), "20.5,54.7,0,");
}

TEST(LoadTrack, OutsideRegionStaysSet)
{
    Loaded l("<trk>\n" + Point(54.7, 20.5) + Point(55.055, 22.6) + Point(54.7, 20.5) + "</trk>\n");
    EXPECT_TRUE(l.track.OutsideRegion);
    Loaded edge("<trk>\n<trkpt lat=\"54.31766\" lon=\"20.5\"/>\n</trk>\n");
    EXPECT_FALSE(edge.track.OutsideRegion);
    // A text that is no number only skips the test.
    Loaded odd("<trk>\n<trkpt lat=\"5-4\" lon=\"20.5\"/>\n</trk>\n");
    EXPECT_EQ(odd.track.PointCount, 1u);
    EXPECT_FALSE(odd.track.OutsideRegion);
}

TEST(LoadTrack, TableGrowsAndIsReused)
{
    // More points than a day of one-second recording.
    std::string gpx = "<trk>\n";
    const int count = 90000;
    for (int i = 0; i < count; ++i)
        gpx += "<trkpt lat=\"54." + std::to_string(100000 + i) + "\" lon=\"20.5\"/>\n";
    gpx += "</trk>\n";
    Loaded l(gpx);
    EXPECT_EQ(l.track.PointCount, static_cast<size_t>(count));
    EXPECT_EQ(l.track[count].Lat.View(), "54." + std::to_string(100000 + count - 1));

    const std::string small = (l.dir.path() / "small.gpx").string();
    testsupport::WriteFile(small, "<trk>\n" + Point(55.055, 22.6) + "</trk>\n");
    LoadTrack(l.track, small);
    EXPECT_EQ(l.track.PointCount, 1u);
    EXPECT_TRUE(l.track.OutsideRegion);
    testsupport::WriteFile(small, "<gpx></gpx>\n");
    LoadTrack(l.track, small);
    EXPECT_EQ(l.track.PointCount, 0u);
    EXPECT_EQ(l.track.SegmentCount, 0u);
    EXPECT_FALSE(l.track.OutsideRegion);
}

TEST(LoadTrack, Stops)
{
    testsupport::TempDir dir;
    TrackTable track;
    const std::string missing = (dir.path() / "v0001tr.gpx").string();
    try {
        LoadTrack(track, missing);
        ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_EQ(std::string(e.what()), "Файл " + missing + " не найден!");
    }
    // The segment rule of a second track measures from a point that is no number.
    const std::string bad = (dir.path() / "bad.gpx").string();
    testsupport::WriteFile(bad, "<trk>\n<trkpt lat=\"54.7\" lon=\"2-0\"/>\n</trk>\n<trk>\n" + Point(54.7, 20.5) + "</trk>\n");
    try {
        LoadTrack(track, bad);
        ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_EQ(std::string(e.what()), "Файл " + bad + ": координата \"2-0\" не является числом");
    }
}

TEST(PointDistance, EarlierPointGivesTheCosine)
{
    Loaded l("<trk>\n<trkpt lat=\"54\" lon=\"20\"/>\n<trkpt lat=\"55\" lon=\"21\"/>\n</trk>\n");
    EXPECT_NEAR(PointDistance(l.track, 1, 2), 128.904, 0.001);
    EXPECT_NEAR(PointDistance(l.track, 2, 1), 128.112, 0.001);
}
