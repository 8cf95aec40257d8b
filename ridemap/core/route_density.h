#pragma once
// The density view's numbers: how many routes pass each map pixel, and the
// colour and legend that stand for a count.
#include "ridemap/core/canvas.h"
#include "ridemap/core/route_index.h"

#include <cstdint>
#include <vector>

class RouteDensity {
public:
    // Counts the shown routes of the index over a picture of width x height
    // pixels. Each route's points are joined as the all-routes drawing joins
    // them, with its 2-pixel pen, and each pixel counts a route once.
    void Count(const RouteIndex& index, RouteMask shown, int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // 0 outside the picture.
    uint32_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return 0;
        return counts_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    }
    uint32_t MaxCount() const { return maxCount_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> counts_;
    std::vector<uint32_t> cells_;  // for counting, kept for the next count
    uint32_t maxCount_ = 0;
};

// Where a count lies on the palette, 0 to 1, on a logarithmic scale from 1
// to the highest count.
double DensityPosition(uint32_t count, uint32_t maxCount);
// The palette colour at a position (viridis: perceptually uniform, readable
// with the common colour-vision deficiencies), 0x00BBGGRR.
Colour DensityPaletteColour(double position);
inline Colour DensityColour(uint32_t count, uint32_t maxCount)
{
    return DensityPaletteColour(DensityPosition(count, maxCount));
}
// The counts at the legend's colour stops (positions 0, 1/4, ... 1), from 1
// to the highest count, each the lowest count that reaches its stop; fewer
// when the counts are too few to tell the stops apart.
std::vector<uint32_t> DensityLegendCounts(uint32_t maxCount);
