#include "ridecover/run_stop.h"
#include "ridecover/thinning.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

struct P {
    double lat, lon;
    std::string time;
    bool newTrack = false;
};

// Loads the points through a GPX file, so the table is what the loader makes.
struct Track {
    testsupport::TempDir dir;
    TrackTable table;
    explicit Track(const std::vector<P>& points)
    {
        std::string gpx = "<gpx>\n<trk>\n";
        for (const P& p : points) {
            if (p.newTrack)
                gpx += "</trk>\n<trk>\n";
            char buf[200];
            std::snprintf(buf, sizeof buf, "<trkpt lat=\"%.9f\" lon=\"%.9f\"><time>%s</time></trkpt>\n", p.lat,
                          p.lon, p.time.c_str());
            gpx += buf;
        }
        gpx += "</trk>\n</gpx>\n";
        const std::string path = (dir.path() / "t.gpx").string();
        testsupport::WriteFile(path, gpx);
        LoadTrack(table, path);
    }
    // The remaining points by their latitudes.
    std::vector<double> Lats() const
    {
        std::vector<double> v;
        for (size_t i = 1; i <= table.PointCount; ++i)
            v.push_back(table[i].lat);
        return v;
    }
};

double Km(double km) { return km / 111.134866666666666656; }

std::string Minute(int m)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "2010-05-01T08:%02d:00Z", m);
    return buf;
}

// Points along steps whose orientations (in raw degrees) are given.
std::vector<P> Turning(const std::vector<double>& headings)
{
    std::vector<P> points{{54.7, 20.5, ""}};
    for (double h : headings) {
        const double r = h * M_PI / 180;
        points.push_back({points.back().lat + 0.01 * std::cos(r), points.back().lon + 0.01 * std::sin(r), ""});
    }
    return points;
}

// n steps turning by the same angle each time.
std::vector<double> Steps(double turn, int n)
{
    std::vector<double> headings;
    for (int k = 0; k < n; ++k)
        headings.push_back(k * turn);
    return headings;
}

}  // namespace

TEST(SpeedFilter, KeepsPointsReachedFastEnough)
{
    std::vector<P> four;
    for (int i = 0; i < 4; ++i)
        four.push_back({54.7 + Km(i), 20.5, Minute(i)});
    {
        Track t(four);
        EXPECT_NEAR(PointSpeed(t.table, 1, 2), 60, 1e-6);
        FilterPoints(t.table, 30, 0);
        EXPECT_EQ(t.table.PointCount, 4u);
    }
    {
        Track t(four);
        const std::vector<double> before = t.Lats();
        FilterPoints(t.table, 70, 0);
        EXPECT_EQ(t.Lats(), (std::vector<double>{before[0], before[3]}));
    }
    {
        // Going backwards in time still passes with 0.
        std::vector<P> back = four;
        back[1].time = Minute(9);
        Track t(back);
        FilterPoints(t.table, 0, 0);
        EXPECT_EQ(t.table.PointCount, 4u);
    }
}

TEST(SpeedFilter, TheExactSpeedDecidesAtTheThreshold)
{
    Track t({{54.7, 20.5, Minute(0)}, {54.71, 20.51, Minute(1)}, {54.72, 20.5, Minute(2)}});
    const double speed = PointSpeed(t.table, 1, 2);
    SpeedFilter(t.table, speed);
    EXPECT_TRUE(t.table[2].Keep);
    SpeedFilter(t.table, std::nextafter(speed, 1e9));
    EXPECT_FALSE(t.table[2].Keep);
}

TEST(PointSpeed, WithoutUsableTimesIsFast)
{
    Track t({{54.7, 20.5, Minute(1)},
             {54.71, 20.5, Minute(1)},                     // same time
             {54.72, 20.5, "2010-05-01T08:02:00.000Z"},   // fractional seconds
             {54.73, 20.5, ""},
             {54.74, 20.5, Minute(0)}});                   // earlier
    EXPECT_EQ(PointSpeed(t.table, 1, 2), 10000);
    EXPECT_EQ(PointSpeed(t.table, 2, 3), 10000);
    EXPECT_EQ(PointSpeed(t.table, 3, 4), 10000);
    EXPECT_EQ(PointSpeed(t.table, 1, 5), 10000);
    SpeedFilter(t.table, 9999);
    for (size_t i = 1; i <= 5; ++i)
        EXPECT_TRUE(t.table[i].Keep) << i;
}

TEST(SpeedFilter, ShortTracksAndBadTimes)
{
    for (size_t n : {1u, 2u}) {
        std::vector<P> points;
        for (size_t i = 0; i < n; ++i)
            points.push_back({54.7 + i * 0.01, 20.5, Minute(0)});
        Track t(points);
        FilterPoints(t.table, 1e9, 1e9);
        EXPECT_EQ(t.table.PointCount, n);
    }
    Track bad({{54.7, 20.5, Minute(0)}, {54.71, 20.5, "2010-13-01T08:01:00Z"}, {54.72, 20.5, Minute(2)}});
    try {
        SpeedFilter(bad.table, 5);
        ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Файл " + bad.table.path + ": \"2010-13-01T08:01:00Z\" не является допустимой датой и временем");
    }
    // The last point's time is never read by the pass.
    Track lastBad({{54.7, 20.5, Minute(0)}, {54.71, 20.5, Minute(1)}, {54.72, 20.5, "2010-13-01T08:01:00Z"}});
    EXPECT_NO_THROW(SpeedFilter(lastBad.table, 5));
}

TEST(TurnAngle, OrientationOfTheLine)
{
    Track t({{54.7, 20.5, ""}, {54.7, 20.51, ""}, {54.71, 20.51, ""}, {54.7, 20.51, ""}, {54.7, 20.5, ""}});
    EXPECT_NEAR(TurnAngle(t.table, 1, 2, 3), -90, 1e-9);  // east, then north
    EXPECT_NEAR(TurnAngle(t.table, 2, 3, 4), 0, 1e-9);    // north, then back south: a U-turn
    EXPECT_NEAR(TurnAngle(t.table, 3, 4, 5), 90, 1e-9);   // south, then west
    Track same({{54.7, 20.5, ""}, {54.7, 20.5, ""}, {54.71, 20.5, ""}});
    EXPECT_EQ(TurnAngle(same.table, 1, 2, 3), 0);

    Track bad({{54.7, 20.5, ""}, {54.71, 20.5, ""}, {54.72, 20.5, ""}});
    bad.table[3].latIsNumber = false;
    EXPECT_THROW(TurnAngle(bad.table, 1, 2, 3), RunStop);
}

TEST(CornerFilter, Table)
{
    struct Case {
        const char* what;
        std::vector<double> headings;
        double mincorner;
        std::vector<size_t> kept;  // 1-based entries
    };
    const Case cases[] = {
        {"straight line", {0, 0, 0, 0}, 1, {1, 5}},
        {"straight line, mincorner 0", {0, 0, 0, 0}, 0, {1, 2, 3, 4, 5}},
        {"one bend of 30", {0, 0, 30, 30}, 20, {1, 3, 5}},
        // (a hair over 5, so that four turns reach 20 whatever the rounding)
        {"a curve of 5 at each point", Steps(5.0001, 13), 20, {1, 5, 9, 13, 14}},
        {"turns to both sides cancel", {0, 15, 0, 15, 0, 15, 0}, 20, {1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track t(Turning(c.headings));
        const std::vector<double> before = t.Lats();
        FilterPoints(t.table, 0, c.mincorner);
        std::vector<double> expected;
        for (size_t k : c.kept)
            expected.push_back(before[k - 1]);
        EXPECT_EQ(t.Lats(), expected);
    }
}

TEST(CompactPoints, SegmentStartsSurvive)
{
    // Three slow points, then a new track 10 km away; its first point is slow too.
    std::vector<P> points;
    for (int i = 0; i < 3; ++i)
        points.push_back({54.7 + i * 0.0001, 20.5, Minute(i)});
    for (int i = 0; i < 3; ++i)
        points.push_back({54.7 + Km(10) + i * 0.0001, 20.5, "2010-05-01T12:0" + std::to_string(i) + ":00Z", i == 0});
    Track t(points);
    const std::vector<double> before = t.Lats();
    ASSERT_EQ(t.table.SegmentCount, 2u);
    SpeedFilter(t.table, 5);
    EXPECT_FALSE(t.table[4].Keep);  // slow, but begins a segment
    CompactPoints(t.table);
    EXPECT_EQ(t.Lats(), (std::vector<double>{before[0], before[3], before[5]}));
    EXPECT_TRUE(t.table[2].NewSegment);
    EXPECT_EQ(t.table.SegmentCount, 2u);
}
