#pragma once
// The density view's numbers: how many routes pass each map pixel, and the
// colour and legend that stand for a count.
#include "ridemap/core/canvas.h"
#include "ridemap/core/route_index.h"

#include <array>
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

// The palette colour at a position (viridis: perceptually uniform, readable
// with the common colour-vision deficiencies), 0x00BBGGRR.
Colour DensityPaletteColour(double position);

// The logarithmic scale from 1 to the highest count M: a count c lies at
// log(c) / log(M) on the palette. The legend's stops are at 0, 1/4, ... 1,
// and whether c reaches stop k is c^4 >= M^k in whole numbers; the colour
// of a count is held to the stops it reaches, so that a legend label, the
// lowest count at or past its stop, never has a colour before that stop.
class DensityScale {
public:
    static constexpr size_t kStops = 5;

    explicit DensityScale(uint32_t maxCount);

    uint32_t MaxCount() const { return maxCount_; }
    // The lowest count at or past the stop: 1 at the first, M at the last.
    uint32_t StopCount(size_t stop) const { return stopCounts_[stop]; }
    // The stop counts, each once: fewer when the counts are too few to tell
    // the stops apart, none for M = 0.
    std::vector<uint32_t> LegendCounts() const;
    // 0 to 1.
    double Position(uint32_t count) const;
    Colour ColourOf(uint32_t count) const { return DensityPaletteColour(Position(count)); }

private:
    uint32_t maxCount_;
    std::array<uint32_t, kStops> stopCounts_{};
};

inline double DensityPosition(uint32_t count, uint32_t maxCount) { return DensityScale(maxCount).Position(count); }
inline Colour DensityColour(uint32_t count, uint32_t maxCount) { return DensityScale(maxCount).ColourOf(count); }
inline std::vector<uint32_t> DensityLegendCounts(uint32_t maxCount) { return DensityScale(maxCount).LegendCounts(); }
