#include "ridemap/core/pen_stamp.h"

#include "ridemap/core/pixel_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A grid inside a guard band of cells on every side, each cell counting its
// touches, so a stamp that strays past an edge shows in the band.
struct GuardedGrid {
    static constexpr int kGuard = 4;

    GuardedGrid(int width, int height)
        : width(width), height(height), stride(width + 2 * kGuard),
          cells(static_cast<size_t>(stride) * static_cast<size_t>(height + 2 * kGuard), 0)
    {
    }
    PenGrid<int> Grid() { return {cells.data() + kGuard * stride + kGuard, stride, width, height}; }
    // Touches of (x, y), which may lie in the guard band.
    int At(int x, int y) const
    {
        return cells[static_cast<size_t>((y + kGuard) * stride + x + kGuard)];
    }

    int width;
    int height;
    int stride;
    std::vector<int> cells;
};

TEST(PenStamp, CoversTheSquareCutToTheGridOnce)
{
    struct Size {
        int width;
        int height;
    };
    // The tiny grids are narrower than the wider pens.
    const Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {6, 5}};
    for (const Size size : sizes) {
        for (int pen = 1; pen <= 5; ++pen) {
            for (int y = -3; y < size.height + 3; ++y) {
                for (int x = -3; x < size.width + 3; ++x) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " pen " << pen << " at "
                                                    << x << ", " << y);
                    GuardedGrid grid(size.width, size.height);
                    StampPen(grid.Grid(), pen, x, y, [](int& cell) { ++cell; });
                    const int left = x - (pen - 1) / 2;
                    const int top = y - (pen - 1) / 2;
                    for (int cy = -GuardedGrid::kGuard; cy < size.height + GuardedGrid::kGuard; ++cy)
                        for (int cx = -GuardedGrid::kGuard; cx < size.width + GuardedGrid::kGuard; ++cx) {
                            const bool onGrid = cx >= 0 && cy >= 0 && cx < size.width && cy < size.height;
                            const bool covered = cx >= left && cx < left + pen && cy >= top && cy < top + pen;
                            ASSERT_EQ(grid.At(cx, cy), onGrid && covered ? 1 : 0) << "cell " << cx << ", " << cy;
                        }
                }
            }
        }
    }
}

// Each step drawn on its own as a line.
std::vector<int> StepByStep(const std::vector<CanvasPoint>& points, int pen, int width, int height)
{
    GuardedGrid grid(width, height);
    const PenGrid<int> cells = grid.Grid();
    for (size_t i = 1; i < points.size(); ++i)
        StampLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y,
                  [&](int x, int y) { StampPen(cells, pen, x, y, [](int& cell) { ++cell; }); });
    return grid.cells;
}

// The runs of neighbouring steps, the steps left drawn as lines, over walks
// from several points of the same walk.
template <int Pen>
void CheckNeighbourSteps(const std::vector<CanvasPoint>& walk, int width, int height)
{
    SCOPED_TRACE(testing::Message() << "pen " << Pen);
    for (size_t start = 1; start < walk.size(); start += 5) {
        const std::vector<CanvasPoint> points(walk.begin() + static_cast<std::ptrdiff_t>(start - 1), walk.end());
        SCOPED_TRACE(testing::Message() << "from point " << start - 1);
        GuardedGrid grid(width, height);
        const PenGrid<int> cells = grid.Grid();
        auto touch = [](int& cell) { ++cell; };
        size_t lines = 0;
        for (size_t i = StampNeighbourSteps<Pen>(points, 1, cells, touch); i < points.size();
             i = StampNeighbourSteps<Pen, 3>(points, i + 1, cells, touch)) {
            const CanvasPoint from = points[i - 1];
            const int dx = points[i].x - from.x;
            const int dy = points[i].y - from.y;
            const bool neighbour = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
            const int back = (Pen - 1) / 2;
            const bool fits = from.x - back >= 0 && from.y - back >= 0 && from.x - back + Pen <= width
                              && from.y - back + Pen <= height;
            EXPECT_FALSE(neighbour && fits) << "step " << i << " left to the line";
            ++lines;
            StampLine(from.x, from.y, points[i].x, points[i].y,
                      [&](int x, int y) { StampPen(cells, Pen, x, y, touch); });
        }
        EXPECT_GT(lines, 0u);
        EXPECT_EQ(grid.cells, StepByStep(points, Pen, width, height));
    }
}

TEST(PenStamp, NeighbourStepsCoverWhatTheLinesCover)
{
    // Neighbouring steps in all eight directions, repeated points, jumps the
    // runs must leave to the line, and steps along and across every edge.
    const std::vector<CanvasPoint> walk = {
        {3, 3}, {4, 3}, {4, 3}, {5, 4}, {4, 5}, {3, 5}, {2, 4}, {2, 3}, {3, 2}, {9, 2},  {9, 3},  {10, 3},
        {11, 3}, {12, 4}, {12, 5}, {11, 6}, {11, 7}, {12, 7}, {11, 7}, {11, 8}, {10, 9}, {0, 9},  {0, 8},
        {-1, 7}, {0, 6}, {0, 0}, {1, 0}, {1, -1}, {2, 0}, {5, 0}, {5, 1}, {7, 1}, {8, 2}, {8, 3}, {1, 1},
        {2, 1}, {2, 2}, {-5, -5}, {-4, -4}};
    CheckNeighbourSteps<1>(walk, 13, 10);
    CheckNeighbourSteps<2>(walk, 13, 10);
    CheckNeighbourSteps<3>(walk, 13, 10);
    // Grids narrower than the pen.
    const std::vector<CanvasPoint> tiny = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    CheckNeighbourSteps<2>(tiny, 1, 1);
    CheckNeighbourSteps<3>(tiny, 1, 1);
    CheckNeighbourSteps<3>(tiny, 2, 2);
}

}  // namespace
