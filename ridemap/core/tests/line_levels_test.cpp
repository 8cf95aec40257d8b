#include "ridemap/core/line_levels.h"

#include "ridemap/core/tests/fixture_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using fixturelines::kLift;

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The parts of the lines as [first, last] point ranges.
std::vector<std::pair<uint32_t, uint32_t>> Parts(const RouteLines& lines)
{
    std::vector<std::pair<uint32_t, uint32_t>> parts;
    for (size_t route = 0; route < lines.RouteCount(); ++route) {
        const uint32_t end = lines.firstPoint[route + 1];
        for (uint32_t i = lines.firstPoint[route]; i < end;) {
            if (std::isnan(lines.xy[2 * i])) {
                ++i;
                continue;
            }
            uint32_t last = i;
            while (last + 1 < end && !std::isnan(lines.xy[2 * (last + 1)]))
                ++last;
            parts.emplace_back(i, last);
            i = last + 1;
        }
    }
    return parts;
}

// The textbook recursion over one part, for the comparison.
void PlainDouglasPeucker(const RouteLines& lines, uint32_t first, uint32_t last, double tolerance,
                         std::vector<bool>& keep)
{
    keep[first] = keep[last] = true;
    double farthest = -1;
    uint32_t at = first;
    const float* xy = lines.xy.data();
    for (uint32_t i = first + 1; i < last; ++i) {
        const double d = DistanceToSegment(xy[2 * i], xy[2 * i + 1], xy[2 * first], xy[2 * first + 1], xy[2 * last],
                                           xy[2 * last + 1]);
        if (d > farthest) {
            farthest = d;
            at = i;
        }
    }
    if (farthest > tolerance) {
        PlainDouglasPeucker(lines, first, at, tolerance, keep);
        PlainDouglasPeucker(lines, at, last, tolerance, keep);
    }
}

// Every left-out point lies within the level's tolerance of the segment
// between the kept points around it; the worst distance over all levels,
// as a share of each level's tolerance.
double WorstShareOfTolerance(const LineLevels& levels)
{
    const RouteLines& lines = levels.Lines()->Lines();
    const float* xy = lines.xy.data();
    double worst = 0;
    for (const LineLevel& level : levels.Levels()) {
        for (const auto& [first, last] : Parts(lines)) {
            EXPECT_TRUE(levels.Keeps(level, first) && levels.Keeps(level, last)) << "part " << first << " band " << level.band;
            uint32_t a = first;
            for (uint32_t i = first + 1; i <= last; ++i) {
                if (!levels.Keeps(level, i))
                    continue;
                for (uint32_t j = a + 1; j < i; ++j)
                    worst = std::max(worst, DistanceToSegment(xy[2 * j], xy[2 * j + 1], xy[2 * a], xy[2 * a + 1],
                                                              xy[2 * i], xy[2 * i + 1])
                                                / level.tolerance);
                a = i;
            }
        }
    }
    return worst;
}

// Whether a segment reaches into a rectangle (Liang-Barsky).
bool SegmentMeetsRect(double x0, double y0, double x1, double y1, double minX, double minY, double maxX, double maxY)
{
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - minX, maxX - x0, y0 - minY, maxY - y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
        } else {
            const double t = q[k] / p[k];
            if (p[k] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    return t0 <= t1;
}

using Segment = std::tuple<float, float, float, float>;

}  // namespace

TEST(LineLevels, BandsOfScales)
{
    const std::vector<std::pair<double, int>> cases = {
        {0.5, 0}, {1, 0}, {1.0001, 1}, {std::sqrt(2.0), 1}, {2, 1}, {2.0001, 2}, {3, 2},  {4, 2},
        {8, 3},   {11.3, 4}, {32, 5},  {45.25, 6},           {64, 6}, {64.5, 7},  {NAN, 0}, {-2, 0},
    };
    for (const auto& [scale, band] : cases)
        EXPECT_EQ(BandOfScale(scale), band) << scale;
}

// The one pass gives every band's level exactly as the textbook recursion
// with that band's tolerance keeps it, and leaves out exactly the levels
// that would keep more than 70 % of the points.
TEST(LineLevels, EachLevelIsDouglasPeuckerAtItsTolerance)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto index = std::make_shared<const LineIndex>(fixturelines::WigglyLines(40, 600, seed, 0.5));
        const LineLevels levels(index);
        const RouteLines& lines = index->Lines();
        size_t drawn = 0;
        for (const auto& [first, last] : Parts(lines))
            drawn += last - first + 1;
        std::set<int> built;
        for (int band = 1; band <= LineLevels::kFinestBand; ++band) {
            const double tolerance = 0.5 / std::ldexp(1.0, band);
            std::vector<bool> keep(lines.PointCount(), false);
            for (const auto& [first, last] : Parts(lines))
                PlainDouglasPeucker(lines, first, last, tolerance, keep);
            const size_t kept = static_cast<size_t>(std::count(keep.begin(), keep.end(), true));
            const LineLevel* level = levels.For(std::ldexp(1.0, band));
            if (kept > LineLevels::kMostKept * drawn) {
                EXPECT_EQ(level, nullptr) << "band " << band;
                continue;
            }
            ASSERT_NE(level, nullptr) << "band " << band << " keeps " << kept << " of " << drawn;
            built.insert(band);
            EXPECT_EQ(level->keptPoints, kept);
            EXPECT_DOUBLE_EQ(level->tolerance, tolerance);
            for (uint32_t i = 0; i < lines.PointCount(); ++i)
                ASSERT_EQ(levels.Keeps(*level, i), keep[i]) << "point " << i << " band " << band << " seed " << seed;
        }
        // The wiggles are such that the coarse bands save most points and the
        // finest do not.
        EXPECT_TRUE(built.count(1) && built.count(2)) << "seed " << seed;
        EXPECT_LT(built.size(), static_cast<size_t>(LineLevels::kFinestBand)) << "seed " << seed;
    }
}

// The guarantee the drawing relies on, measured by brute force: on the real
// files and on rides long enough to take several of the recursion's
// windows.
TEST(LineLevels, EveryPointLiesWithinTheToleranceOfItsLevel)
{
    testsupport::TempDir dir;
    RouteLines fixtures = fixturelines::SharedFixtureLines(dir.path());
    const bool shared = fixtures.RouteCount() > 0;
    for (RouteLines lines : {std::move(fixtures), fixturelines::WigglyLines(6, 5000, 7)}) {
        if (lines.RouteCount() == 0)
            continue;
        const size_t points = lines.PointCount();
        const LineLevels levels(std::make_shared<const LineIndex>(std::move(lines)));
        ASSERT_FALSE(levels.Levels().empty());
        EXPECT_LE(WorstShareOfTolerance(levels), 1.0);
        for (const LineLevel& level : levels.Levels())
            EXPECT_LT(level.keptPoints, points);
        // A quarter of a byte a point for all levels.
        EXPECT_LT(levels.MemoryBytes(), points / 4 + 1024);
    }
    if (!shared)
        GTEST_SKIP() << "../shared is absent: only synthetic rides were measured";
}

// A level needs no index of its own: its runs of an area, found through the
// full lines' index, hold every level segment and dot of a shown route that
// reaches the area, and nothing that is not one (no join across a lift or
// from one ride to the next, no end of a segment taken for a dot).
TEST(LineLevels, RunsHoldEveryLevelSegmentOfTheArea)
{
    const auto index = std::make_shared<const LineIndex>(fixturelines::WigglyLines(60, 800, 11));
    const LineLevels levels(index);
    const RouteLines& lines = index->Lines();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<uint8_t> shown(lines.RouteCount(), 1);
    for (size_t r = 0; r < shown.size(); r += 4)
        shown[r] = 0;
    ASSERT_GE(levels.Levels().size(), 2u);
    for (const LineLevel& level : levels.Levels()) {
        // The level's segments and dots with their routes, by brute force.
        std::multimap<Segment, uint32_t> all;
        for (uint32_t route = 0; route < lines.RouteCount(); ++route)
            for (uint32_t i = lines.firstPoint[route], a = UINT32_MAX; i < lines.firstPoint[route + 1]; ++i) {
                if (std::isnan(lines.xy[2 * i])) {
                    a = UINT32_MAX;
                    continue;
                }
                if (!levels.Keeps(level, i))
                    continue;
                const bool alone = (i == lines.firstPoint[route] || std::isnan(lines.xy[2 * i - 2]))
                                   && (i + 1 == lines.firstPoint[route + 1] || std::isnan(lines.xy[2 * i + 2]));
                if (alone)
                    all.emplace(Segment{lines.xy[2 * i], lines.xy[2 * i + 1], lines.xy[2 * i], lines.xy[2 * i + 1]},
                                route);
                else if (a != UINT32_MAX)
                    all.emplace(Segment{lines.xy[2 * a], lines.xy[2 * a + 1], lines.xy[2 * i], lines.xy[2 * i + 1]},
                                route);
                a = i;
            }
        LevelRuns gathered;
        for (int round = 0; round < 40; ++round) {
            const double side = round < 20 ? 0.3 + 3 * unit(random) : 10 + 30 * unit(random);
            const double minX = fixturelines::kStartX - 40 + 80 * unit(random);
            const double minY = fixturelines::kStartY - 40 + 80 * unit(random);
            const double maxX = minX + side, maxY = minY + side;
            levels.RunsIn(level, minX, minY, maxX, maxY, shown, gathered);
            std::set<std::pair<Segment, uint32_t>> drawn;
            const std::vector<float>& xy = gathered.lines.xy;
            for (const LineRun& run : gathered.runs) {
                ASSERT_GE(run.count, 1u);
                EXPECT_TRUE(shown[run.route]) << run.route;
                for (uint32_t k = run.first; k < run.first + run.count; ++k) {
                    const uint32_t from = run.count == 1 ? k : k - 1;
                    if (run.count > 1 && k == run.first)
                        continue;
                    const Segment s{xy[2 * from], xy[2 * from + 1], xy[2 * k], xy[2 * k + 1]};
                    drawn.emplace(s, run.route);
                    auto [begin, end] = all.equal_range(s);
                    EXPECT_TRUE(std::any_of(begin, end, [&](const auto& e) { return e.second == run.route; }))
                        << "not a segment of band " << level.band << "'s route " << run.route;
                }
            }
            for (const auto& [s, route] : all) {
                const auto [x0, y0, x1, y1] = s;
                if (shown[route] && SegmentMeetsRect(x0, y0, x1, y1, minX, minY, maxX, maxY)) {
                    EXPECT_TRUE(drawn.count({s, route}))
                        << "band " << level.band << " route " << route << " misses (" << x0 << ", " << y0 << ") - ("
                        << x1 << ", " << y1 << ")";
                }
            }
        }
    }
}

// A smooth ride keeps every band; a level is drawn over its own band only,
// and never at or below a device pixel a map pixel.
TEST(LineLevels, ScalesTakeTheLevelOfTheirBand)
{
    std::vector<float> circle;
    for (int i = 0; i <= 10000; ++i)
        circle.insert(circle.end(), {static_cast<float>(600 + 100 * std::cos(i * 2 * M_PI / 10000)),
                                     static_cast<float>(400 + 100 * std::sin(i * 2 * M_PI / 10000))});
    RouteLines lines;
    lines.Add(7, circle);
    lines.Add(8, {});
    lines.Add(9, std::vector<float>{10, 10, kLift, kLift, 20, 20});
    const LineLevels levels(std::make_shared<const LineIndex>(std::move(lines)));
    ASSERT_EQ(levels.Levels().size(), static_cast<size_t>(LineLevels::kFinestBand));
    for (const auto& [scale, band] : std::vector<std::pair<double, int>>{{1.2, 1}, {2, 1}, {2.83, 2}, {5.66, 3}, {8, 3}}) {
        const LineLevel* level = levels.For(scale);
        ASSERT_NE(level, nullptr) << scale;
        EXPECT_EQ(level->band, band) << scale;
        EXPECT_LE(level->tolerance * scale, 0.5) << scale;
    }
    for (double scale : {0.5, 1.0, 8.01, 16.0, 64.0})
        EXPECT_EQ(levels.For(scale), nullptr) << scale;
    // Coarser bands keep fewer points, the single points always.
    for (size_t k = 1; k < levels.Levels().size(); ++k)
        EXPECT_LT(levels.Levels()[k - 1].keptPoints, levels.Levels()[k].keptPoints);
    EXPECT_LT(levels.Levels()[0].keptPoints, 200u);
    EXPECT_TRUE(levels.Keeps(levels.Levels()[0], 10001) && levels.Keeps(levels.Levels()[0], 10003));
    EXPECT_FALSE(levels.Keeps(levels.Levels()[2], 10002));

    const LineLevels none(std::make_shared<const LineIndex>(RouteLines{}));
    EXPECT_TRUE(none.Levels().empty());
    EXPECT_EQ(none.For(4), nullptr);

    // A build stopped on the way leaves no level half made.
    std::stop_source stop;
    stop.request_stop();
    const LineLevels stopped(levels.Lines(), stop.get_token());
    EXPECT_TRUE(stopped.Levels().empty());
    EXPECT_EQ(stopped.For(4), nullptr);
}
