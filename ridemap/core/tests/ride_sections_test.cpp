#include "ridemap/core/ride_sections.h"
#include "ridemap/core/track_times.h"

#include "ridemap/core/tests/route_lines.h"

#include "common/geodesy.h"
#include "common/routedb.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using testroutes::Route;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Kilometres of one pixel eastwards on row y, worked out from the
// projection's constants rather than through the suite's code.
double EastPixelKm(int y)
{
    const double lat = 55.52529489 - y * 0.0016751446027;
    return 0.0028679003401 * std::cos(lat * 3.14159265358979323846 / 180) * 40000.0 / 360;
}

using testroutes::RowPoints;

std::vector<RouteRecord> Join(std::initializer_list<std::vector<RouteRecord>> runs)
{
    std::vector<RouteRecord> body;
    for (const auto& run : runs) {
        // Runs joined end to start drop the repeated pixel, as the compiler does.
        auto from = run.begin();
        if (!body.empty() && !run.empty() && body.back() == run.front())
            ++from;
        body.insert(body.end(), from, run.end());
    }
    return body;
}

// The same routes as lines: pixel centres, a break lifting the pen.
RouteLines LinesOf(const std::vector<Route>& routes)
{
    RouteLines lines;
    for (const Route& route : routes) {
        std::vector<float> xy;
        for (RouteRecord r : route.body) {
            const bool point = r.first <= kMapMaxX && r.second <= kMapMaxY;
            xy.push_back(point ? r.first : kNaN);
            xy.push_back(point ? r.second : kNaN);
        }
        lines.Add(route.code, xy);
    }
    return lines;
}

class RideSectionsTest : public ::testing::Test {
protected:
    const RouteIndex& Load(const std::vector<Route>& routes)
    {
        testroutes::WriteRouteDatabase(path_, routes);
        index_.Load(path_);
        return index_;
    }

    testsupport::TempDir dir_;
    std::string path_ = (dir_.path() / "ridemap.dat").string();
    RouteIndex index_;
};

}  // namespace

// A at (100, 400), B at (120, 400); every ride runs along row 400, so a
// section's length is its pixels times one pixel's kilometres. The click's
// square reaches 2 pixels: a ride eastwards leaves A at x 102 and reaches B
// at x 118, 16 pixels.
TEST_F(RideSectionsTest, WhichRidesAndWhichSectionTable)
{
    struct Case {
        const char* name;
        std::vector<RouteRecord> body;
        int pixels;  // -1: not listed
    } cases[] = {
        {"A then B", Join({RowPoints(96, 124, 400)}), 16},
        {"B then A only", Join({RowPoints(124, 96, 400)}), -1},
        {"A twice, then B: from the second pass",
         Join({RowPoints(96, 104, 400), RowPoints(104, 60, 400), RowPoints(60, 124, 400)}),
         16},
        {"B only", Join({RowPoints(110, 130, 400)}), -1},
        {"A only", Join({RowPoints(90, 110, 400)}), -1},
        {"out to B and back to A: the way out", Join({RowPoints(96, 124, 400), RowPoints(124, 96, 400)}), 16},
        {"out to A and back to B: the way back", Join({RowPoints(124, 96, 400), RowPoints(96, 124, 400)}), 16},
        {"A and B in two track elements: no leg over the gap",
         Join({RowPoints(96, 105, 400), {kBreakRecord}, RowPoints(108, 124, 400)}), 13},
    };
    std::vector<Route> routes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<RouteRecord> body = cases[i].body;
        body.push_back(kBreakRecord);
        routes.push_back({static_cast<uint16_t>(i + 1), 10, body});
    }
    const RouteIndex& index = Load(routes);
    const LineIndex lines(LinesOf(routes));
    const std::vector<RideSection> fromDatabase = FindSections(index, 100, 400, 120, 400);
    const std::vector<RideSection> fromLines = FindSections(lines, {100, 400}, {120, 400}, 2);
    std::map<uint32_t, double> database;
    std::map<uint32_t, double> fine;
    for (const RideSection& s : fromDatabase)
        database[s.route] = s.km;
    for (const RideSection& s : fromLines)
        fine[s.route] = s.km;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const uint32_t entry = static_cast<uint32_t>(i);
        if (cases[i].pixels < 0) {
            EXPECT_FALSE(database.contains(entry));
            EXPECT_FALSE(fine.contains(entry));
            continue;
        }
        ASSERT_TRUE(database.contains(entry));
        ASSERT_TRUE(fine.contains(entry));
        EXPECT_NEAR(database[entry], cases[i].pixels * EastPixelKm(400), 1e-9);
        EXPECT_NEAR(fine[entry], cases[i].pixels * EastPixelKm(400), 1e-9);
    }
    // Each ride once, in route order; sorting puts the shortest first.
    for (size_t i = 1; i < fromDatabase.size(); ++i)
        EXPECT_LT(fromDatabase[i - 1].route, fromDatabase[i].route);
    std::vector<RideSection> sorted = fromDatabase;
    SortByLength(sorted);
    ASSERT_FALSE(sorted.empty());
    EXPECT_EQ(sorted.front().route, 7u);  // the one over a gap, 13 pixels
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LE(sorted[i - 1].km, sorted[i].km);
}

TEST_F(RideSectionsTest, FilterAndSectionDrawing)
{
    const std::vector<Route> routes = {
        {1, 10, Join({RowPoints(96, 105, 400), {kBreakRecord}, RowPoints(108, 124, 400), {kBreakRecord}})},
        {2, 10, Join({RowPoints(96, 124, 400), {kBreakRecord}})},
    };
    const RouteIndex& index = Load(routes);
    const std::vector<uint8_t> shown = {0, 1};
    const std::vector<RideSection> sections = FindSections(index, 100, 400, 120, 400, shown);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].route, 1u);

    // The section of route 1 lifts the pen over the gap: two parts, from
    // A's last pass to B's first, never a straight join.
    const RideSection gap = FindSections(index, 100, 400, 120, 400).front();
    const std::vector<float> xy = DatabaseRoutePoints(index, 0);
    EXPECT_NEAR(SectionKm(xy, gap.from, gap.to), gap.km, 1e-12);
    const auto parts = SectionParts(xy, gap.from, gap.to);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].front(), (MapPoint{102, 400}));
    EXPECT_EQ(parts[0].back(), (MapPoint{105, 400}));
    EXPECT_EQ(parts[1].front(), (MapPoint{108, 400}));
    EXPECT_EQ(parts[1].back(), (MapPoint{118, 400}));
}

namespace {

// The plain rule on every record of every ride: all pairs of a record near A
// and a later record near B, lengths from prefix sums.
std::map<uint32_t, double> BruteForceDatabase(const std::vector<Route>& routes, int ax, int ay, int bx, int by)
{
    std::map<uint32_t, double> best;
    for (size_t route = 0; route < routes.size(); ++route) {
        const auto& body = routes[route].body;
        std::vector<double> along(body.size(), 0);
        bool joined = false;
        RouteRecord last{};
        double km = 0;
        for (size_t i = 0; i < body.size(); ++i) {
            const bool point = body[i].first <= kMapMaxX && body[i].second <= kMapMaxY;
            if (point && joined)
                km += static_cast<double>(TrackDistance(LonOfMapX(body[i].first), LatOfMapY(body[i].second),
                                                        LonOfMapX(last.first), LatOfMapY(last.second)));
            if (point)
                last = body[i];
            joined = point;
            along[i] = km;
        }
        auto near = [&](size_t i, int x, int y) {
            return body[i].first <= kMapMaxX && std::abs(body[i].first - x) <= 2 && std::abs(body[i].second - y) <= 2;
        };
        std::vector<size_t> atA, atB;
        for (size_t i = 0; i < body.size(); ++i) {
            if (near(i, ax, ay))
                atA.push_back(i);
            if (near(i, bx, by))
                atB.push_back(i);
        }
        for (size_t i : atA)
            for (size_t j : atB)
                if (i < j) {
                    const double length = along[j] - along[i];
                    auto [at, fresh] = best.try_emplace(static_cast<uint32_t>(route), length);
                    if (!fresh && length < at->second)
                        at->second = length;
                }
    }
    return best;
}

// Every pair of a segment (or lone point) near A and a later one near B.
std::map<uint32_t, double> BruteForceLines(const RouteLines& lines, MapPoint a, MapPoint b, double radius)
{
    std::map<uint32_t, double> best;
    for (uint32_t route = 0; route < lines.RouteCount(); ++route) {
        const std::span<const float> xy = lines.Points(route);
        const size_t n = xy.size() / 2;
        auto lifted = [&](size_t k) { return k >= n || std::isnan(xy[2 * k]); };
        // Places near a point, the nearest point of each segment found by a
        // ternary search on the (convex) distance along it: independent of
        // the projection's algebra.
        auto place = [&](size_t k, MapPoint p) -> std::optional<LinePlace> {
            if (lifted(k))
                return std::nullopt;
            const bool lone = lifted(k + 1);
            if (lone && k > 0 && !lifted(k - 1))
                return std::nullopt;
            const double x0 = xy[2 * k], y0 = xy[2 * k + 1];
            const double x1 = lone ? x0 : xy[2 * k + 2], y1 = lone ? y0 : xy[2 * k + 3];
            auto distance = [&](double t) { return std::hypot(x0 + t * (x1 - x0) - p.x, y0 + t * (y1 - y0) - p.y); };
            double lo = 0, hi = 1;
            for (int s = 0; s < 100; ++s) {
                const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                if (distance(m1) <= distance(m2))
                    hi = m2;
                else
                    lo = m1;
            }
            const double t = distance(0) <= distance(lo) ? 0 : distance(1) <= distance(lo) ? 1 : lo;
            if (distance(t) > radius + 1e-9)
                return std::nullopt;
            return LinePlace{static_cast<uint32_t>(k), t};
        };
        std::vector<std::optional<LinePlace>> nearA(n), nearB(n);
        for (size_t k = 0; k < n; ++k) {
            nearA[k] = place(k, a);
            nearB[k] = place(k, b);
        }
        for (size_t i = 0; i < n; ++i) {
            const auto from = nearA[i];
            if (!from)
                continue;
            for (size_t j = i; j < n; ++j) {
                const auto to = nearB[j];
                if (!to || (j == i && to->t <= from->t))
                    continue;
                const double length = SectionKm(xy, *from, *to);
                auto [at, fresh] = best.try_emplace(route, length);
                if (!fresh && length < at->second)
                    at->second = length;
            }
        }
    }
    return best;
}

// Random walks in a small square, so that rides cross A and B many times,
// in both directions, with breaks between track elements.
std::vector<Route> RandomRides(std::mt19937& random, int count, int points)
{
    std::uniform_int_distribution<int> step(-1, 1);
    std::uniform_int_distribution<int> start(300, 330);
    std::uniform_int_distribution<int> breaks(0, 40);
    std::vector<Route> routes;
    for (int r = 0; r < count; ++r) {
        Route route{static_cast<uint16_t>(r + 1), 5, {}};
        int x = start(random), y = start(random);
        for (int i = 0; i < points; ++i) {
            if (breaks(random) == 0) {
                route.body.push_back(kBreakRecord);
                x = start(random);
                y = start(random);
            }
            const RouteRecord next{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
            if (route.body.empty() || !(route.body.back() == next))
                route.body.push_back(next);
            x = std::clamp(x + step(random), 290, 340);
            y = std::clamp(y + step(random), 290, 340);
        }
        route.body.push_back(kBreakRecord);
        routes.push_back(std::move(route));
    }
    return routes;
}

}  // namespace

TEST_F(RideSectionsTest, DatabaseSectionsAgreeWithBruteForce)
{
    std::mt19937 random(27);
    std::uniform_int_distribution<int> at(295, 335);
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<Route> routes = RandomRides(random, 30, 300);
        const RouteIndex& index = Load(routes);
        for (int q = 0; q < 10; ++q) {
            const int ax = at(random), ay = at(random), bx = at(random), by = at(random);
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " A " << ax << "," << ay << " B " << bx << ","
                                              << by);
            const auto expected = BruteForceDatabase(routes, ax, ay, bx, by);
            std::map<uint32_t, double> found;
            for (const RideSection& s : FindSections(index, ax, ay, bx, by)) {
                found[s.route] = s.km;
                // The section is where the search says: A's pass near A, B's near B.
                const auto a = DecodeRouteRecord(index.EntryRecords(s.route).data() + 4 * size_t{s.from.index});
                const auto b = DecodeRouteRecord(index.EntryRecords(s.route).data() + 4 * size_t{s.to.index});
                EXPECT_LE(std::abs(a.first - ax), 2);
                EXPECT_LE(std::abs(b.second - by), 2);
                EXPECT_LT(s.from.index, s.to.index);
            }
            ASSERT_EQ(found.size(), expected.size());
            for (const auto& [route, km] : expected) {
                ASSERT_TRUE(found.contains(route)) << route;
                EXPECT_NEAR(found[route], km, 1e-9) << route;
            }
        }
    }
}

TEST_F(RideSectionsTest, LineSectionsAgreeWithBruteForce)
{
    std::mt19937 random(2027);
    std::uniform_real_distribution<double> at(295, 335);
    std::uniform_real_distribution<double> wobble(-0.5, 0.5);
    for (int trial = 0; trial < 4; ++trial) {
        // Off the pixel grid, as the full-precision lines are.
        RouteLines lines = LinesOf(RandomRides(random, 12, 120));
        for (float& v : lines.xy)
            if (!std::isnan(v))
                v += static_cast<float>(wobble(random));
        const LineIndex index(lines);
        for (int q = 0; q < 6; ++q) {
            const MapPoint a{at(random), at(random)}, b{at(random), at(random)};
            const double radius = q % 2 ? 2 : 0.7;
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " query " << q);
            const auto expected = BruteForceLines(index.Lines(), a, b, radius);
            std::map<uint32_t, double> found;
            for (const RideSection& s : FindSections(index, a, b, radius))
                found[s.route] = s.km;
            ASSERT_EQ(found.size(), expected.size());
            for (const auto& [route, km] : expected) {
                ASSERT_TRUE(found.contains(route)) << route;
                // The brute force places its passes by a search.
                EXPECT_NEAR(found[route], km, 1e-6) << route;
            }
        }
    }
}

// A ride eastwards along row 400 whose GPX holds two points in every pixel,
// 30 s apart: the database keeps the first of each, and the section from
// x 103 to x 106 is three pixels and three minutes.
TEST_F(RideSectionsTest, SectionLengthAndDurationByHand)
{
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx>\n<trk><name>t</name>\n<trkseg>\n";
    std::vector<RouteRecord> body;
    for (int x = 96; x <= 124; ++x) {
        for (int half = 0; half < 2; ++half) {
            const int seconds = (x - 96) * 60 + half * 30;
            char line[200];
            std::snprintf(line, sizeof line,
                          "<trkpt lat=\"%.9f\" lon=\"%.9f\"><ele>5</ele><time>2024-05-01T08:%02d:%02dZ</time></trkpt>\n",
                          LatOfMapY(400), LonOfMapX(x + 0.3 * half), seconds / 60 % 60, seconds % 60);
            gpx += line;
        }
        body.push_back({static_cast<uint16_t>(x), 400});
    }
    gpx += "</trkseg>\n</trk>\n</gpx>\n";
    body.push_back(kBreakRecord);
    const RouteIndex& index = Load({{42, 5, body}});
    testsupport::WriteFile(dir_.path() / "v0042tr.gpx", gpx);
    const std::vector<TimedPoint> track = ReadTrackTimes((dir_.path() / "v0042tr.gpx").string());
    ASSERT_EQ(track.size(), 58u);

    // A at 101 reaches to 103; B at 108 from 106.
    const std::vector<RideSection> sections = FindSections(index, 101, 400, 108, 400);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_NEAR(sections[0].km, 3 * EastPixelKm(400), 1e-9);
    const std::vector<float> xy = DatabaseRoutePoints(index, 0);
    EXPECT_EQ(SectionSeconds(xy, true, track, sections[0].from, sections[0].to), 180.0);

    // The same ride as one full-precision segment from 96 to 124: the passes
    // lie on it where A and B are nearest, at 104.5 and 108.2.
    RouteLines lines;
    const float ends[] = {96, 400, 124, 400};
    lines.Add(42, ends);
    const LineIndex fine(std::move(lines));
    const std::vector<RideSection> onLine = FindSections(fine, {104.5, 400.4}, {108.2, 399.5}, 2);
    ASSERT_EQ(onLine.size(), 1u);
    EXPECT_NEAR(onLine[0].km, 3.7 * EastPixelKm(400), 1e-9);
    // Times between the segment's ends in proportion: 3.7 / 28 of 28.5 minutes.
    std::vector<TimedPoint> ends2 = {{LonOfMapX(96), LatOfMapY(400), 0},
                                     {LonOfMapX(124), LatOfMapY(400), 28.5 * 60}};
    const auto seconds = SectionSeconds(fine.Lines().Points(0), false, ends2, onLine[0].from, onLine[0].to);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 3.7 / 28 * 28.5 * 60, 1e-6);

    // No times, or a point of the line that the track lacks: no duration.
    std::vector<TimedPoint> untimed = track;
    for (TimedPoint& p : untimed)
        p.seconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SectionSeconds(xy, true, untimed, sections[0].from, sections[0].to));
    EXPECT_FALSE(SectionSeconds(xy, true, std::span(track).first(10), sections[0].from, sections[0].to));
}

TEST(GpxTime, Forms)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0.0},
        {"2024-05-01t08:00:00z", 1714550400.0},
        {"2024-05-01T08:00:00.250Z", 1714550400.25},
        {"2024-05-01T10:00:00+02:00", 1714550400.0},
        {"2024-05-01T05:30:00-02:30", 1714550400.0},
        {" 2024-05-01T08:00:00Z ", 1714550400.0},
        {"2024-02-30T08:00:00Z", std::nullopt},
        {"2024-05-01 08:00", std::nullopt},
        {"", std::nullopt},
        {"2024-05-01T08:00:00+2", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseGpxTime(c.text), c.seconds) << c.text;
}

TEST(TrackTimes, ReadsEachPointsOwnTime)
{
    testsupport::TempDir dir;
    const auto path = dir.path() / "t.gpx";
    // A point without a time gets none (not its neighbour's); the grammar
    // takes one point from a line holding a self-closed point and a timed
    // one, as it does without times, and the time is not moved onto it; a
    // time whose closing tag is on another line is none.
    testsupport::WriteFile(path,
                           "<gpx><metadata><time>2020-01-01T00:00:00Z</time></metadata>\n"
                           "<trk><trkseg>\n"
                           "<trkpt lat=\"54.7\" lon=\"20.5\"><time>2024-05-01T08:00:00Z</time></trkpt>\n"
                           "<trkpt lat=\"54.8\" lon=\"20.6\"></trkpt>\n"
                           "<trkpt lat=\"54.9\" lon=\"20.7\"/><trkpt lat=\"55.0\" lon=\"20.8\"><time>2024-05-01T08:01:00Z</time></trkpt>\n"
                           "<trkpt lat=\"55.1\" lon=\"20.9\">\n<time>2024-05-01T08:02:00Z\n</time></trkpt>\n"
                           "</trkseg></trk></gpx>\n");
    const std::vector<TimedPoint> points = ReadTrackTimes(path.string());
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].seconds, 1714550400.0);
    EXPECT_TRUE(std::isnan(points[1].seconds));
    EXPECT_EQ(points[2].lon, 20.7);
    EXPECT_TRUE(std::isnan(points[2].seconds));
    EXPECT_EQ(points[3].lon, 20.9);
    EXPECT_TRUE(std::isnan(points[3].seconds));
    EXPECT_TRUE(ReadTrackTimes((dir.path() / "missing.gpx").string()).empty());
}
