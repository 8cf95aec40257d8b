// Route density: each shown route is drawn, one at a time, with the pen-up
// rules and the 2 x 2 pen of the all-routes picture, onto a grid of counters
// instead of pixels. Every counter remembers the last route that counted in
// it, so a route that passes a pixel many times (repeated points, a loop,
// the 2 x 2 squares of neighbouring steps overlapping) counts there once, and
// no per-route clearing is needed: one pass over the routes in memory, a few
// operations per drawn pixel. The pixels counted are exactly those the
// all-routes picture colours.
//
// The time goes into fetching counters from memory, so a counter is one
// 32-bit word, the route number in its low half and the count in its high
// half, and the counters a few steps ahead are fetched early. Route numbers
// run in rounds of 65,535 routes; after each round the counts are added up
// in full width and the counters cleared, so any number of routes counts
// exactly.
//
// Colours: a count c of at most M routes lies at log(c) / log(M) on the
// palette, so that a pixel of one route and one of thousands both read. The
// palette is viridis, interpolated between ten of its colours. The legend
// names the lowest count at each quarter of the scale, the least c with
// c^4 >= M^k for stop k: a floating-point root or logarithm can land an ulp
// either side of an exact power (10^(12/4) = 1000 at 0.7499999...), so the
// stop counts are settled in 128-bit integers, where M^4 still fits, and
// a count's position is kept between the stops it does and does not reach.
#include "ridemap/core/route_density.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/pen_stamp.h"
#include "ridemap/core/pixel_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kRoundRoutes = 0xFFFF;
constexpr uint32_t kRouteBits = 0xFFFF;
constexpr uint32_t kCountOne = 0x10000;
// How many points ahead the counters are fetched.
constexpr size_t kPrefetchAhead = 12;

// A canvas that counts instead of drawing.
class CountingCanvas final : public BlankCanvas {
public:
    CountingCanvas(std::vector<uint32_t>& cells, int width, int height) : grid_{cells.data(), width, width, height} {}

    // The next route, numbered from 1 within its round.
    void StartRoute(uint32_t route) { route_ = route; }

    void MoveTo(int x, int y) override
    {
        penX_ = x;
        penY_ = y;
    }
    void LineTo(int x, int y) override { Segment(x, y); }
    // Nearly every step of a route goes to a neighbouring pixel and covers
    // just the pen's square at its start; runs of those are counted in one
    // go, the rest by the general line.
    void Polyline(std::span<const CanvasPoint> points) override
    {
        if (points.empty())
            return;
        auto steps = [&](size_t first) {
            return StampNeighbourSteps<kAllRoutesPenWidth, kPrefetchAhead>(points, first, grid_, Marker{route_});
        };
        for (size_t i = steps(1); i < points.size(); i = steps(i + 1)) {
            MoveTo(points[i - 1].x, points[i - 1].y);
            Segment(points[i].x, points[i].y);
        }
        MoveTo(points.back().x, points.back().y);
    }

private:
    struct Marker {
        uint32_t route;
        // Without a branch: whether the route has counted here is a coin toss.
        void operator()(uint32_t& cell) const
        {
            const uint32_t fresh = (cell & kRouteBits) != route;
            cell = ((cell & ~kRouteBits) + fresh * kCountOne) | route;
        }
    };
    // The picture's line: Bresenham from the pen to (x, y), the end point
    // itself not drawn, with the all-routes pen.
    void Segment(int x, int y)
    {
        const int cx = penX_;
        const int cy = penY_;
        penX_ = x;
        penY_ = y;
        const Marker mark{route_};
        StampLine(cx, cy, x, y, [&](int px, int py) { StampPen(grid_, kAllRoutesPenWidth, px, py, mark); });
    }

    PenGrid<uint32_t> grid_;
    uint32_t route_ = 1;
    int penX_ = 0;
    int penY_ = 0;
};

// Ten evenly spaced colours of viridis, 0xRRGGBB.
constexpr std::array<uint32_t, 10> kViridis = {0x440154, 0x482878, 0x3E4A89, 0x31688E, 0x26828E,
                                               0x1F9E89, 0x35B779, 0x6DCD59, 0xB4DE2C, 0xFDE725};

unsigned __int128 Power(uint64_t base, size_t exponent)
{
    unsigned __int128 result = 1;
    for (size_t i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

}  // namespace

void RouteDensity::Count(const RouteIndex& index, RouteMask shown, int width, int height)
{
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    const size_t size = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    counts_.assign(size, 0);
    cells_.assign(size, 0);
    maxCount_ = 0;
    // The canvas's edge tests take the last column and row for granted.
    if (size == 0)
        return;
    CountingCanvas canvas(cells_, width_, height_);
    auto addRound = [this] {
        for (size_t i = 0; i < cells_.size(); ++i) {
            counts_[i] += cells_[i] >> 16;
            cells_[i] = 0;
        }
    };
    uint32_t route = 0;
    const size_t routes = index.Table().size();
    for (size_t i = 0; i < routes; ++i) {
        if (!shown.empty() && !shown[i])
            continue;
        if (route == kRoundRoutes) {
            addRound();
            route = 0;
        }
        canvas.StartRoute(++route);
        index.DrawEntry(i, canvas);
    }
    addRound();
    maxCount_ = counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end());
}

DensityScale::DensityScale(uint32_t maxCount) : maxCount_(maxCount)
{
    if (maxCount == 0)
        return;
    constexpr size_t last = kStops - 1;
    for (size_t stop = 0; stop < kStops; ++stop) {
        const unsigned __int128 target = Power(maxCount, stop);
        const double root = std::ceil(std::pow(static_cast<double>(maxCount), static_cast<double>(stop) / last));
        uint64_t count = std::clamp<uint64_t>(static_cast<uint64_t>(root), 1, maxCount);
        while (count > 1 && Power(count - 1, last) >= target)
            --count;
        while (Power(count, last) < target)
            ++count;
        stopCounts_[stop] = static_cast<uint32_t>(count);
    }
}

std::vector<uint32_t> DensityScale::LegendCounts() const
{
    std::vector<uint32_t> counts;
    if (maxCount_ == 0)
        return counts;
    for (uint32_t count : stopCounts_)
        if (counts.empty() || count > counts.back())
            counts.push_back(count);
    return counts;
}

double DensityScale::Position(uint32_t count) const
{
    if (count <= 1 || maxCount_ <= 1)
        return 0;
    if (count >= maxCount_)
        return 1;
    size_t stop = 0;  // the last stop the count reaches; never the last one, M
    while (count >= stopCounts_[stop + 1])
        ++stop;
    constexpr size_t last = kStops - 1;
    const double low = static_cast<double>(stop) / last;
    if (count == stopCounts_[stop] && Power(count, last) == Power(maxCount_, stop))
        return low;  // exactly on the stop
    const double position = std::log(static_cast<double>(count)) / std::log(static_cast<double>(maxCount_));
    return std::clamp(position, low, std::nextafter(static_cast<double>(stop + 1) / last, 0.0));
}

Colour DensityPaletteColour(double position)
{
    const double scaled = std::clamp(position, 0.0, 1.0) * (kViridis.size() - 1);
    const size_t low = std::min(static_cast<size_t>(scaled), kViridis.size() - 2);
    const double t = scaled - static_cast<double>(low);
    auto channel = [&](int shift) {
        const double a = (kViridis[low] >> shift) & 0xFF;
        const double b = (kViridis[low + 1] >> shift) & 0xFF;
        return static_cast<Colour>(std::lround(a + (b - a) * t));
    };
    return channel(16) | (channel(8) << 8) | (channel(0) << 16);
}
