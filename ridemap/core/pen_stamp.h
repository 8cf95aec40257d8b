#pragma once
// The square pen. A pen of width w covers, around each pixel (x, y) of a
// line's centre, the w x w square whose top left corner is
// (x - (w - 1) / 2, y - (w - 1) / 2), cut to the grid. The picture writes its
// colour into pixels through it and the route density marks its counters
// through it, so the density counts exactly the pixels the picture colours.
//
// Start-up stamps hundreds of thousands of times. A square that fits whole is
// touched row by row with no test per cell; for the viewer's pens (1, 2 and
// 3 pixels) that loop gets its width as a constant and the compiler unrolls
// it. Only a square across the edge tests its cells.
//
// Nearly every step of a route drawn with the 2-pixel pen goes to a
// neighbouring pixel, or stays: Bresenham's line then stamps just its start,
// so such a step covers the 2 x 2 square there. StampNeighbourSteps covers a
// run of those steps in one tight loop and leaves the others to the line.
#include "ridemap/core/canvas.h"

#include <algorithm>
#include <cstddef>
#include <span>

// Cells stored row by row: the pixels of a picture, the density's counters.
template <class Cell>
struct PenGrid {
    Cell* cells = nullptr;
    std::ptrdiff_t stride = 0;  // cells from one row to the next
    int width = 0;
    int height = 0;
};

namespace pen_stamp_detail {

// Whether [from, from + pen) lies within [0, size).
inline bool Within(int from, int pen, int size)
{
    return size >= pen && static_cast<unsigned>(from) <= static_cast<unsigned>(size - pen);
}

template <class Cell, class Touch>
[[gnu::always_inline]] inline void StampSquare(const PenGrid<Cell>& grid, int pen, int x, int y, Touch& touch)
{
    const int left = x - (pen - 1) / 2;
    const int top = y - (pen - 1) / 2;
    if (Within(left, pen, grid.width) && Within(top, pen, grid.height)) {
        Cell* row = grid.cells + static_cast<std::ptrdiff_t>(top) * grid.stride + left;
        for (int dy = 0; dy < pen; ++dy, row += grid.stride)
            for (int dx = 0; dx < pen; ++dx)
                touch(row[dx]);
        return;
    }
    const int right = std::min(left + pen, grid.width);
    const int bottom = std::min(top + pen, grid.height);
    for (int py = std::max(top, 0); py < bottom; ++py)
        for (int px = std::max(left, 0); px < right; ++px)
            touch(grid.cells[static_cast<std::ptrdiff_t>(py) * grid.stride + px]);
}

}  // namespace pen_stamp_detail

// Calls touch(cell) on each cell of the grid that the pen covers around
// (x, y); a pen is at least 1 pixel wide.
template <class Cell, class Touch>
inline void StampPen(const PenGrid<Cell>& grid, int pen, int x, int y, Touch&& touch)
{
    using pen_stamp_detail::StampSquare;
    switch (pen) {
    case 1:
        StampSquare(grid, 1, x, y, touch);
        break;
    case 2:
        StampSquare(grid, 2, x, y, touch);
        break;
    case 3:
        // The highlighted route's pen.
        StampSquare(grid, 3, x, y, touch);
        break;
    default:
        StampSquare(grid, pen, x, y, touch);
        break;
    }
}

// Covers, with the 2-pixel pen, the steps from points[i - 1] to points[i]
// from i = first on, while each goes to a neighbouring pixel or stays and its
// square fits whole; returns the index of the first step left, which the
// caller draws as a line. Kept out of line and free of calls, so that its
// state stays in registers. With PrefetchAhead, the cells under the point
// that many steps ahead are fetched early: worth it where a touch reads the
// cell too, as the density's counters do.
template <std::size_t PrefetchAhead = 0, class Cell, class Touch>
[[gnu::noinline]] std::size_t StampNeighbourSteps(std::span<const CanvasPoint> points, std::size_t first,
                                                  const PenGrid<Cell>& grid, Touch touch)
{
    Cell* const cells = grid.cells;
    const std::ptrdiff_t stride = grid.stride;
    // A square at (x, y) fits when x < fitX and y < fitY.
    const unsigned fitX = grid.width >= 2 ? static_cast<unsigned>(grid.width - 1) : 0;
    const unsigned fitY = grid.height >= 2 ? static_cast<unsigned>(grid.height - 1) : 0;
    std::size_t i = first;
    for (; i < points.size(); ++i) {
        if constexpr (PrefetchAhead > 0) {
            if (i + PrefetchAhead < points.size()) {
                const CanvasPoint ahead = points[i + PrefetchAhead];
                if (static_cast<unsigned>(ahead.x) < fitX && static_cast<unsigned>(ahead.y) < fitY) {
                    const Cell* p = cells + static_cast<std::ptrdiff_t>(ahead.y) * stride + ahead.x;
                    __builtin_prefetch(p, 1);
                    __builtin_prefetch(p + stride, 1);
                }
            }
        }
        const int cx = points[i - 1].x;
        const int cy = points[i - 1].y;
        const int dx = points[i].x - cx;
        const int dy = points[i].y - cy;
        if (static_cast<unsigned>(dx + 1) > 2 || static_cast<unsigned>(dy + 1) > 2)
            break;
        // One test for both: whether x or y moves is a coin toss from step
        // to step, whether either does is not.
        if ((dx | dy) != 0) {
            if (static_cast<unsigned>(cx) >= fitX || static_cast<unsigned>(cy) >= fitY)
                break;
            Cell* p = cells + static_cast<std::ptrdiff_t>(cy) * stride + cx;
            touch(p[0]);
            touch(p[1]);
            touch(p[stride]);
            touch(p[stride + 1]);
        }
    }
    return i;
}
