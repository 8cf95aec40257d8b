#pragma once
// Bresenham's line from (cx, cy) to (x, y), the end point itself left out.
// The picture and the route density both step through it, so the density
// counts exactly the pixels the picture colours. Lines with ends far off
// the picture are first cut to it (Liang-Barsky), so that no loop runs for
// billions of steps.
#include <algorithm>
#include <cstdlib>

// Cuts the segment to the box [minX, maxX] x [minY, maxY]; false when it
// misses the box.
inline bool ClipSegmentToBox(double& x0, double& y0, double& x1, double& y1, double minX, double minY, double maxX,
                             double maxY)
{
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - minX, maxX - x0, y0 - minY, maxY - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double sx = x0, sy = y0;
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
    return true;
}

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
