#pragma once
// Bresenham's line from (cx, cy) to (x, y), the end point itself left out.
// The picture and the route density both step through it, so the density
// counts exactly the pixels the picture colours.
#include <cstdlib>

// Calls stamp(px, py) at each pixel of the line.
template <class Stamp>
inline void StampLine(int cx, int cy, int x, int y, Stamp&& stamp)
{
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    if (dx <= 1 && dy >= -1) {
        // Most segments of a route join neighbouring pixels.
        if (dx != 0 || dy != 0)
            stamp(cx, cy);
        return;
    }
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int error = dx + dy;
    while (cx != x || cy != y) {
        stamp(cx, cy);
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            cx += sx;
        }
        if (twice <= dx) {
            error += dx;
            cy += sy;
        }
    }
}
