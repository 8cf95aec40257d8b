#include "ridemap/core/line_index.h"

#include "ridemap/core/map_viewport.h"
#include "ridemap/core/scale_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr float kLift = std::numeric_limits<float>::quiet_NaN();

// The rule itself, route by route: a route is hit when the point lies
// within r of one of its segments (two consecutive points of one part) or
// of a part that is a single point.
bool WithinOfSegment(double px, double py, double ax, double ay, double bx, double by, double r)
{
    const double vx = bx - ax, vy = by - ay;
    const double wx = px - ax, wy = py - ay;
    const double dot = vx * wx + vy * wy;
    const double length2 = vx * vx + vy * vy;
    double dx = wx, dy = wy;  // to a, also for a single point
    if (length2 > 0 && dot >= length2) {
        dx = px - bx;
        dy = py - by;
    } else if (length2 > 0 && dot > 0) {
        const double t = dot / length2;
        dx = px - (ax + t * vx);
        dy = py - (ay + t * vy);
    }
    return dx * dx + dy * dy <= r * r;
}

std::vector<uint32_t> BruteForce(const RouteLines& lines, double px, double py, double r, LineMask shown)
{
    std::vector<uint32_t> hits;
    for (uint32_t route = 0; route < lines.RouteCount(); ++route) {
        if (!shown.empty() && shown[route] == 0)
            continue;
        const std::span<const float> p = lines.Points(route);
        const size_t n = p.size() / 2;
        bool hit = false;
        for (size_t i = 0; i < n && !hit; ++i) {
            if (std::isnan(p[2 * i]))
                continue;
            const bool next = i + 1 < n && !std::isnan(p[2 * i + 2]);
            const bool alone = !next && (i == 0 || std::isnan(p[2 * i - 2]));
            if (next)
                hit = WithinOfSegment(px, py, p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3], r);
            else if (alone)
                hit = WithinOfSegment(px, py, p[2 * i], p[2 * i + 1], p[2 * i], p[2 * i + 1], r);
        }
        if (hit)
            hits.push_back(route);
    }
    return hits;
}

// Wandering routes with parts, dots, long straight legs and stretches off
// the bitmap, crowded into a small area so that they cross often.
RouteLines RandomLines(std::mt19937& random, int routes)
{
    std::uniform_real_distribution<float> unit(0, 1);
    RouteLines lines;
    for (int r = 0; r < routes; ++r) {
        std::vector<float> xy;
        float x = 200 + 100 * unit(random), y = 300 + 80 * unit(random);
        const int points = 1 + static_cast<int>(60 * unit(random));
        for (int i = 0; i < points; ++i) {
            const float kind = unit(random);
            if (kind < 0.04f) {
                xy.insert(xy.end(), {kLift, kLift});
            } else if (kind < 0.08f) {
                // A long leg, sometimes off the bitmap.
                x = -300 + 1900 * unit(random);
                y = -200 + 1200 * unit(random);
            } else {
                x += 6 * (unit(random) - 0.5f);
                y += 6 * (unit(random) - 0.5f);
            }
            xy.insert(xy.end(), {x, y});
        }
        lines.Add(static_cast<uint16_t>(1000 - r), xy);
    }
    return lines;
}

}  // namespace

TEST(LineIndex, AgreesWithEverySegmentTried)
{
    std::mt19937 random(20241216);
    std::uniform_real_distribution<double> unit(0, 1);
    const RouteLines lines = RandomLines(random, 400);
    for (float cell : {0.5f, 2.0f, 7.0f}) {
        const LineIndex index(lines, cell);
        std::vector<uint8_t> shown(lines.RouteCount());
        size_t total = 0;
        for (int q = 0; q < 3000; ++q) {
            double x, y;
            if (q % 3 == 0) {
                // Anywhere, the bitmap's surroundings included.
                x = -100 + 1400 * unit(random);
                y = -100 + 1000 * unit(random);
            } else {
                // Near a point of some route.
                const std::span<const float> p = lines.Points(random() % lines.RouteCount());
                const size_t i = random() % (p.size() / 2);
                x = p[2 * i] + 4 * (unit(random) - 0.5);
                y = p[2 * i + 1] + 4 * (unit(random) - 0.5);
                if (std::isnan(x))
                    continue;
            }
            const double radius = q % 5 == 0 ? 2.0 : 0.02 + 1.5 * unit(random);
            LineMask mask;
            if (q % 4 == 0) {
                for (uint8_t& s : shown)
                    s = unit(random) < 0.5;
                mask = shown;
            }
            const std::vector<uint32_t> expected = BruteForce(lines, x, y, radius, mask);
            ASSERT_EQ(index.HitTest(x, y, radius, mask), expected)
                << "cell " << cell << " at " << x << ", " << y << " r " << radius;
            total += expected.size();
        }
        EXPECT_GT(total, 3000u);  // the queries did find routes
    }
}

// Lines large enough that the index is built by several threads (on a
// machine with more than one core) find what one would.
TEST(LineIndex, ABuildSharedByThreadsAgreesWithEverySegmentTried)
{
    std::mt19937 random(20261218);
    std::uniform_real_distribution<double> unit(0, 1);
    const RouteLines lines = RandomLines(random, 40000);
    ASSERT_GT(lines.PointCount(), 1000000u);
    const LineIndex index(lines);
    size_t total = 0;
    for (int q = 0; q < 40; ++q) {
        const std::span<const float> p = lines.Points(random() % lines.RouteCount());
        const size_t i = random() % (p.size() / 2);
        const double x = p[2 * i] + 4 * (unit(random) - 0.5), y = p[2 * i + 1] + 4 * (unit(random) - 0.5);
        if (std::isnan(x))
            continue;
        const double radius = 0.02 + 1.5 * unit(random);
        const std::vector<uint32_t> expected = BruteForce(lines, x, y, radius, {});
        ASSERT_EQ(index.HitTest(x, y, radius), expected) << x << ", " << y << " r " << radius;
        total += expected.size();
        // Runs keep to ascending points across the threads' shares.
        const std::vector<LineRun> runs = index.RunsIn(x - 3, y - 3, x + 3, y + 3);
        for (size_t k = 1; k < runs.size(); ++k)
            ASSERT_GT(runs[k].first, runs[k - 1].first + runs[k - 1].count - 1);
    }
    EXPECT_GT(total, 300u);
}

TEST(LineIndex, ZoomEightTellsApartRoutesAHundredMetresApart)
{
    const float gap = static_cast<float>(100 / MetresPerMapPixel());  // about 0.54 map pixels
    RouteLines lines;
    const float y = 487.2f;
    lines.Add(7, std::vector<float>{300, y, 380, y});
    lines.Add(3, std::vector<float>{300, y + gap, 320.5f, y + gap, 380, y + gap});
    const LineIndex index(lines);
    // Zoom 1's 2 pixels take both; zoom 8's quarter pixel one each.
    EXPECT_EQ(index.HitCodes(341, y, 2), (std::vector<uint16_t>{7, 3}));
    EXPECT_EQ(index.HitCodes(341, y, 2.0 / 8), std::vector<uint16_t>{7});
    EXPECT_EQ(index.HitCodes(341, y + gap, 2.0 / 8), std::vector<uint16_t>{3});
    EXPECT_TRUE(index.HitCodes(341, y + gap / 2, 2.0 / 8).empty());
}

TEST(LineIndex, SegmentsDotsLiftsAndMasks)
{
    RouteLines lines;
    // A long diagonal whose points lie far off the bitmap.
    lines.Add(5, std::vector<float>{-500, -300, 1700, 1100});
    // Two parts: the pen lifts between (100, 100) and (200, 100).
    lines.Add(9, std::vector<float>{50, 100, 100, 100, kLift, kLift, 200, 100, 250, 100});
    // A single point.
    lines.Add(2, std::vector<float>{600.5f, 20.5f});
    const LineIndex index(lines);
    const double midX = 600, midY = -300 + (600 + 500) * 1400.0 / 2200;
    EXPECT_EQ(index.HitCodes(midX, midY, 0.1), std::vector<uint16_t>{5});
    EXPECT_EQ(index.HitCodes(75, 100.5, 1), std::vector<uint16_t>{9});
    EXPECT_TRUE(index.HitCodes(150, 100, 1).empty());
    EXPECT_EQ(index.HitCodes(601, 21, 1), std::vector<uint16_t>{2});
    EXPECT_TRUE(index.HitCodes(602, 22, 1).empty());
    const uint8_t shown[] = {0, 1, 1};
    EXPECT_TRUE(index.HitCodes(midX, midY, 0.1, shown).empty());
    EXPECT_EQ(index.HitCodes(75, 100, 1, shown), std::vector<uint16_t>{9});
    EXPECT_TRUE(LineIndex().HitCodes(75, 100, 1).empty());
    EXPECT_TRUE(index.HitCodes(std::nan(""), 100, 1).empty());
}

TEST(LineIndex, ArrangedLikeTheRouteTable)
{
    RouteLines lines;
    lines.Add(3, std::vector<float>{10, 10, 20, 10});
    lines.Add(7, std::vector<float>{10, 10, 10, 20});
    lines.Add(5, std::vector<float>{5, 10, 15, 10});
    const uint16_t table[] = {5, 3, 9, 3};
    const RouteLines arranged = ArrangeLikeTable(lines, table);
    EXPECT_EQ(arranged.codes, (std::vector<uint16_t>{5, 3, 9, 3}));
    EXPECT_EQ(arranged.firstPoint, (std::vector<uint32_t>{0, 2, 4, 4, 4}));
    const LineIndex index(arranged);
    // Table order, not code order; the route without a line is never hit.
    EXPECT_EQ(index.HitCodes(12, 10, 0.5), (std::vector<uint16_t>{5, 3}));
    EXPECT_EQ(index.HitTest(12, 10, 0.5), (std::vector<uint32_t>{0, 1}));
}

TEST(LineIndex, RunsInARectangleCoverItsSegments)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<double> unit(0, 1);
    const RouteLines lines = RandomLines(random, 300);
    const LineIndex index(lines);
    for (int q = 0; q < 200; ++q) {
        const double x0 = 150 + 200 * unit(random), y0 = 250 + 200 * unit(random);
        const double x1 = x0 + 40 * unit(random), y1 = y0 + 40 * unit(random);
        const std::vector<LineRun> runs = index.RunsIn(x0, y0, x1, y1);
        // Runs in order, each within one part of one route.
        for (size_t k = 0; k < runs.size(); ++k) {
            const LineRun& run = runs[k];
            ASSERT_GE(run.count, 1u);
            if (k > 0) {
                ASSERT_GT(run.first, runs[k - 1].first + runs[k - 1].count - 1);
            }
            ASSERT_GE(run.first, lines.firstPoint[run.route]);
            ASSERT_LE(run.first + run.count, lines.firstPoint[run.route + 1]);
            for (uint32_t i = run.first; i < run.first + run.count; ++i)
                ASSERT_FALSE(std::isnan(lines.xy[2 * i]));
        }
        auto drawn = [&](uint32_t first, uint32_t last) {
            return std::any_of(runs.begin(), runs.end(), [&](const LineRun& run) {
                return run.first <= first && last < run.first + run.count;
            });
        };
        auto inside = [&](uint32_t i) {
            return lines.xy[2 * i] >= x0 && lines.xy[2 * i] <= x1 && lines.xy[2 * i + 1] >= y0
                   && lines.xy[2 * i + 1] <= y1;
        };
        // Every segment and dot with a point inside is drawn.
        for (uint32_t route = 0; route < lines.RouteCount(); ++route) {
            const uint32_t end = lines.firstPoint[route + 1];
            for (uint32_t i = lines.firstPoint[route]; i < end; ++i) {
                if (std::isnan(lines.xy[2 * i]) || !inside(i))
                    continue;
                const bool before = i > lines.firstPoint[route] && !std::isnan(lines.xy[2 * i - 2]);
                const bool after = i + 1 < end && !std::isnan(lines.xy[2 * i + 2]);
                const uint32_t first = before ? i - 1 : i;
                const uint32_t last = after ? i + 1 : i;
                ASSERT_TRUE(drawn(first, i) && drawn(i, last)) << route << " " << i;
            }
        }
    }
    // The shown routes only.
    std::vector<uint8_t> shown(lines.RouteCount(), 0);
    shown[5] = 1;
    for (const LineRun& run : index.RunsIn(0, 0, 1200, 800, shown))
        EXPECT_EQ(run.route, 5u);
    EXPECT_FALSE(index.RunsIn(0, 0, 1200, 800, shown).empty());
}

// A few routes' runs from their own points: exactly their segments and dots
// that meet the rectangle, in runs within one part, ascending; and the
// grid's entries there count what RunsIn walks.
TEST(LineIndex, RunsOfSomeRoutesAreTheirSegmentsInARectangle)
{
    std::mt19937 random(1812);
    std::uniform_real_distribution<double> unit(0, 1);
    const RouteLines lines = RandomLines(random, 300);
    const LineIndex index(lines);
    EXPECT_EQ(index.EntriesIn(-1e9, -1e9, 1e9, 1e9), index.EntriesIn(0, 0, kBitmapWidth, kBitmapHeight));
    EXPECT_EQ(index.EntriesIn(5, 5, 4, 4), 0u);
    for (int q = 0; q < 200; ++q) {
        const double x0 = 150 + 200 * unit(random), y0 = 250 + 200 * unit(random);
        const double x1 = x0 + 60 * unit(random), y1 = y0 + 60 * unit(random);
        std::vector<uint32_t> routes;
        for (uint32_t r = 0; r < lines.RouteCount(); ++r)
            if (unit(random) < 0.1)
                routes.push_back(r);
        const std::vector<LineRun> runs = index.RunsOf(routes, x0, y0, x1, y1);
        const auto meets = [&](uint32_t i, uint32_t j) {
            const float* p = lines.xy.data();
            return std::max(p[2 * i], p[2 * j]) >= x0 && std::min(p[2 * i], p[2 * j]) <= x1
                   && std::max(p[2 * i + 1], p[2 * j + 1]) >= y0 && std::min(p[2 * i + 1], p[2 * j + 1]) <= y1;
        };
        std::set<std::pair<uint32_t, uint32_t>> drawn;  // segments (i, i + 1) and dots (i, i)
        for (size_t k = 0; k < runs.size(); ++k) {
            const LineRun& run = runs[k];
            ASSERT_TRUE(std::binary_search(routes.begin(), routes.end(), run.route));
            ASSERT_GE(run.first, lines.firstPoint[run.route]);
            ASSERT_LE(run.first + run.count, lines.firstPoint[run.route + 1]);
            if (k > 0) {
                ASSERT_GT(run.first, runs[k - 1].first + runs[k - 1].count - 1);
            }
            for (uint32_t i = run.first; i < run.first + run.count; ++i)
                ASSERT_FALSE(std::isnan(lines.xy[2 * i]));
            if (run.count == 1)
                drawn.insert({run.first, run.first});
            for (uint32_t i = run.first; i + 1 < run.first + run.count; ++i)
                drawn.insert({i, i + 1});
        }
        std::set<std::pair<uint32_t, uint32_t>> expected;
        for (const uint32_t route : routes) {
            const uint32_t first = lines.firstPoint[route], end = lines.firstPoint[route + 1];
            for (uint32_t i = first; i < end; ++i) {
                if (std::isnan(lines.xy[2 * i]))
                    continue;
                const bool next = i + 1 < end && !std::isnan(lines.xy[2 * i + 2]);
                if (next && meets(i, i + 1))
                    expected.insert({i, i + 1});
                else if (!next && (i == first || std::isnan(lines.xy[2 * i - 2])) && meets(i, i))
                    expected.insert({i, i});
            }
        }
        ASSERT_EQ(drawn, expected) << q;
    }
}
