#pragma once
// The square pen. A pen of width w covers, around each pixel (x, y) of a
// line's centre, the w x w square whose top left corner is
// (x - (w - 1) / 2, y - (w - 1) / 2), cut to the grid. The picture writes its
// colour into pixels through it and the route density marks its counters
// through it, so the density counts exactly the pixels the picture colours.
//
// Start-up stamps hundreds of thousands of times. A square that fits whole is
// touched with no test per cell, and for the viewer's pens (1, 2 and 3
// pixels) its cells are written out one by one; only a square across the
// edge tests its cells.
//
// Nearly every step of a route goes to a neighbouring pixel, or stays:
// Bresenham's line then stamps just its start, so such a step covers the
// square there. StampNeighbourSteps covers a run of those steps in one tight
// loop, the pen's width a constant, and leaves the others to the line.
#include "ridemap/core/canvas.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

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

// Rare, and kept out of line so that a line's loop stays small.
template <class Cell, class Touch>
[[gnu::noinline]] void StampClipped(const PenGrid<Cell>& grid, int pen, int left, int top, Touch touch)
{
    const int right = std::min(left + pen, grid.width);
    const int bottom = std::min(top + pen, grid.height);
    for (int py = std::max(top, 0); py < bottom; ++py)
        for (int px = std::max(left, 0); px < right; ++px)
            touch(grid.cells[static_cast<std::ptrdiff_t>(py) * grid.stride + px]);
}

// The Pen x Pen square from its top left cell, row by row, written out cell
// by cell: the compiler turns a loop this short into wide loads and stores
// of whole rows, which made the density's counting slower.
template <int Pen, class Cell, class Touch>
[[gnu::always_inline]] inline void TouchSquare(Cell* corner, std::ptrdiff_t stride, Touch& touch)
{
    [&]<std::size_t... Cells>(std::index_sequence<Cells...>) {
        (touch(corner[static_cast<std::ptrdiff_t>(Cells / Pen) * stride + static_cast<std::ptrdiff_t>(Cells % Pen)]),
         ...);
    }(std::make_index_sequence<static_cast<std::size_t>(Pen) * Pen>{});
}

// Pen is the width when the caller knows it, 0 to take pen.
template <int Pen, class Cell, class Touch>
[[gnu::always_inline]] inline void StampSquare(const PenGrid<Cell>& grid, int pen, int x, int y, Touch& touch)
{
    if constexpr (Pen != 0)
        pen = Pen;
    const int left = x - (pen - 1) / 2;
    const int top = y - (pen - 1) / 2;
    if (Within(left, pen, grid.width) && Within(top, pen, grid.height)) {
        Cell* row = grid.cells + static_cast<std::ptrdiff_t>(top) * grid.stride + left;
        if constexpr (Pen != 0) {
            TouchSquare<Pen>(row, grid.stride, touch);
        } else {
            for (int dy = 0; dy < pen; ++dy, row += grid.stride)
                for (int dx = 0; dx < pen; ++dx)
                    touch(row[dx]);
        }
        return;
    }
    StampClipped(grid, pen, left, top, touch);
}

}  // namespace pen_stamp_detail

// Calls touch(cell) on each cell of the grid that the pen covers around
// (x, y); a pen is at least 1 pixel wide. The touch is taken by value: a
// copy the cells cannot alias keeps its colour or route in a register.
template <class Cell, class Touch>
inline void StampPen(const PenGrid<Cell>& grid, int pen, int x, int y, Touch touch)
{
    using pen_stamp_detail::StampSquare;
    if (pen == 1)
        StampSquare<1>(grid, pen, x, y, touch);
    else if (pen == 2)
        StampSquare<2>(grid, pen, x, y, touch);
    else if (pen == 3)  // the highlighted route's pen
        StampSquare<3>(grid, pen, x, y, touch);
    else
        StampSquare<0>(grid, pen, x, y, touch);
}

// Covers, with a pen Pen pixels wide, the steps from points[i - 1] to
// points[i] from i = first on, while each goes to a neighbouring pixel or
// stays and its square fits whole; returns the index of the first step left,
// which the caller draws as a line. Kept out of line and free of calls, so
// that its state stays in registers. With PrefetchAhead, the cells under the
// point that many steps ahead are fetched early: worth it where a touch reads
// the cell too, as the density's counters do.
template <int Pen, std::size_t PrefetchAhead = 0, class Cell, class Touch>
[[gnu::noinline]] std::size_t StampNeighbourSteps(std::span<const CanvasPoint> points, std::size_t first,
                                                  const PenGrid<Cell>& grid, Touch touch)
{
    static_assert(Pen >= 1);
    // How far a square reaches left of and above its centre.
    constexpr unsigned kBack = (Pen - 1) / 2;
    Cell* const cells = grid.cells;
    const std::ptrdiff_t stride = grid.stride;
    // A square fits when x - kBack < fitX and y - kBack < fitY, unsigned.
    const unsigned fitX = grid.width >= Pen ? static_cast<unsigned>(grid.width - Pen + 1) : 0;
    const unsigned fitY = grid.height >= Pen ? static_cast<unsigned>(grid.height - Pen + 1) : 0;
    auto corner = [&](int x, int y) {
        return cells + static_cast<std::ptrdiff_t>(static_cast<unsigned>(y) - kBack) * stride
               + (static_cast<unsigned>(x) - kBack);
    };
    std::size_t i = first;
    for (; i < points.size(); ++i) {
        if constexpr (PrefetchAhead > 0) {
            if (i + PrefetchAhead < points.size()) {
                const CanvasPoint ahead = points[i + PrefetchAhead];
                if (static_cast<unsigned>(ahead.x) - kBack < fitX && static_cast<unsigned>(ahead.y) - kBack < fitY) {
                    const Cell* p = corner(ahead.x, ahead.y);
#pragma GCC unroll 3
                    for (int row = 0; row < Pen; ++row, p += stride)
                        __builtin_prefetch(p, 1);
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
            if (static_cast<unsigned>(cx) - kBack >= fitX || static_cast<unsigned>(cy) - kBack >= fitY)
                break;
            pen_stamp_detail::TouchSquare<Pen>(corner(cx, cy), stride, touch);
        }
    }
    return i;
}
