// The density of a closer view's tile: each route counts once per pixel,
// overlapping routes add up, and a segment from far outside is cut to the
// tile without moving the pixels it covers there.
#include "ridemap/gui/density_tile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kSide = 32;

uint32_t At(const std::vector<uint32_t>& counts, int x, int y) { return counts[static_cast<size_t>(y) * kSide + x]; }

std::vector<uint32_t> Count(const RouteLines& lines, int pen, const QTransform& toTile = QTransform())
{
    std::vector<uint8_t> all(lines.RouteCount(), 1);
    const LineIndex index(lines);
    const std::vector<LineRun> runs = index.RunsIn(-1e6, -1e6, 1e6, 1e6, all);
    return CountDensityTile(index.Lines(), runs, toTile, kSide, kSide, pen);
}

TEST(DensityTile, ARouteCountsOncePerPixelAndRoutesAddUp)
{
    RouteLines lines;
    // Route 1 goes along row 10 and back over it, and through a repeated point.
    lines.Add(1, std::vector<float>{2.5f, 10.5f, 20.5f, 10.5f, 20.5f, 10.5f, 4.5f, 10.5f});
    // Route 2 crosses it at column 12.
    lines.Add(2, std::vector<float>{12.5f, 2.5f, 12.5f, 25.5f});
    const std::vector<uint32_t> counts = Count(lines, 1);
    EXPECT_EQ(At(counts, 6, 10), 1u);
    EXPECT_EQ(At(counts, 20, 10), 1u);
    EXPECT_EQ(At(counts, 12, 10), 2u);
    EXPECT_EQ(At(counts, 12, 20), 1u);
    EXPECT_EQ(At(counts, 6, 11), 0u);
    // The 2-pixel pen widens each line down and right by a pixel.
    const std::vector<uint32_t> wide = Count(lines, 2);
    EXPECT_EQ(At(wide, 6, 11), 1u);
    EXPECT_EQ(At(wide, 13, 11), 2u);
    EXPECT_EQ(At(wide, 6, 12), 0u);
}

TEST(DensityTile, ALongSegmentIsCutToTheTileWhereItCrossesIt)
{
    // The same diagonal, once between two points inside the tile and once
    // from thousands of pixels away on either side.
    const float slope = 0.5f;
    const auto y = [&](float x) { return 5.25f + slope * x; };
    RouteLines inside, far;
    inside.Add(1, std::vector<float>{0.25f, y(0.25f), 31.75f, y(31.75f)});
    far.Add(1, std::vector<float>{-8000.25f, y(-8000.25f), 8000.75f, y(8000.75f)});
    const std::vector<uint32_t> a = Count(inside, 1), b = Count(far, 1);
    int differing = 0, covered = 0;
    for (int py = 0; py < kSide; ++py) {
        for (int px = 1; px < kSide - 1; ++px) {
            differing += At(a, px, py) != At(b, px, py);
            covered += At(b, px, py) != 0;
        }
    }
    EXPECT_GE(covered, kSide - 2);
    // Rounding where each starts may move a pixel or two, no more.
    EXPECT_LE(differing, 2);
    // Nothing beyond the pen's reach of the line.
    for (int px = 0; px < kSide; ++px)
        for (int py = 0; py < kSide; ++py)
            if (At(b, px, py) != 0)
                EXPECT_LE(std::abs(py + 0.5 - y(px + 0.5f)), 1.5) << px << "," << py;
}

}  // namespace
