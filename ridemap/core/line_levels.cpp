#include "ridemap/core/line_levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Points per window of the recursion (see the header); each window's ends
// are kept, one point more per window at every level.
constexpr uint32_t kWindow = 1024;

double BandTolerance(int band) { return 0.5 / std::ldexp(1.0, band); }

struct Span {
    uint32_t first;
    uint32_t last;
    double value2;  // the squared value of the point that split its parent
};

// The point strictly between a span's ends farthest from the segment that
// joins them, and its squared distance.
uint32_t Farthest(const float* xy, uint32_t first, uint32_t last, double& distance2)
{
    const double ax = xy[2 * size_t{first}], ay = xy[2 * size_t{first} + 1];
    const double dx = xy[2 * size_t{last}] - ax, dy = xy[2 * size_t{last} + 1] - ay;
    const double length2 = dx * dx + dy * dy;
    const double inverse = length2 > 0 ? 1 / length2 : 0;
    double farthest = -1;
    uint32_t at = first;
    for (uint32_t i = first + 1; i < last; ++i) {
        const double px = xy[2 * size_t{i}] - ax, py = xy[2 * size_t{i} + 1] - ay;
        const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
        const double ex = px - t * dx, ey = py - t * dy;
        const double d2 = ex * ex + ey * ey;
        if (d2 > farthest) {
            farthest = d2;
            at = i;
        }
    }
    distance2 = farthest;
    return at;
}

constexpr uint64_t kLowBits = 0x5555555555555555u;

// In a word of 32 two-bit counts, the low bit of each count of at least
// `least` (1 to 3).
uint64_t AtLeast(uint64_t counts, int least)
{
    switch (least) {
    case 1:
        return (counts | counts >> 1) & kLowBits;
    case 2:
        return counts >> 1 & kLowBits;
    default:
        return counts & counts >> 1 & kLowBits;
    }
}

}  // namespace

int BandOfScale(double scale)
{
    if (!(scale > 1) || !std::isfinite(scale))
        return 0;
    int exponent = 0;
    const double mantissa = std::frexp(scale, &exponent);  // scale = mantissa * 2^exponent, mantissa in [0.5, 1)
    return mantissa == 0.5 ? exponent - 1 : exponent;
}

LineLevels::LineLevels(std::shared_ptr<const LineIndex> lines, std::stop_token stop) : lines_(std::move(lines))
{
    if (!lines_)
        return;
    const RouteLines& full = lines_->Lines();
    const float* xy = full.xy.data();
    counts_.assign((full.PointCount() + 31) / 32, 0);
    // A point kept from band k on is kept by kFinestBand + 1 - k bands.
    double tolerance2[kFinestBand + 1];
    for (int band = 1; band <= kFinestBand; ++band)
        tolerance2[band] = BandTolerance(band) * BandTolerance(band);
    auto keep = [&](uint32_t point, int bands) {
        counts_[point >> 5] |= static_cast<uint64_t>(bands) << (2 * (point & 31));
    };
    size_t drawnPoints = 0;
    std::vector<Span> pending;
    // Each point is a split once at most, and never a window's end, so its
    // count is set once.
    auto simplify = [&](uint32_t first, uint32_t last) {
        pending.push_back({first, last, std::numeric_limits<double>::infinity()});
        while (!pending.empty()) {
            const Span span = pending.back();
            pending.pop_back();
            if (span.last - span.first < 2)
                continue;
            double distance2 = 0;
            const uint32_t at = Farthest(xy, span.first, span.last, distance2);
            const double value2 = std::min(distance2, span.value2);
            if (!(value2 > tolerance2[kFinestBand]))
                continue;
            int band = kFinestBand;
            while (band > 1 && value2 > tolerance2[band - 1])
                --band;
            keep(at, kFinestBand + 1 - band);
            pending.push_back({span.first, at, value2});
            pending.push_back({at, span.last, value2});
        }
    };
    for (size_t route = 0; route < full.RouteCount(); ++route) {
        if (stop.stop_requested()) {
            counts_ = {};
            return;
        }
        const uint32_t end = full.firstPoint[route + 1];
        uint32_t i = full.firstPoint[route];
        while (i < end) {
            if (std::isnan(xy[2 * size_t{i}])) {
                ++i;
                continue;
            }
            uint32_t last = i;
            while (last + 1 < end && !std::isnan(xy[2 * size_t{last + 1}]))
                ++last;
            drawnPoints += last - i + 1;
            keep(i, kFinestBand);
            for (uint32_t from = i; from < last; from += kWindow) {
                const uint32_t to = std::min(last, from + kWindow);
                keep(to, kFinestBand);
                simplify(from, to);
            }
            i = last + 1;
        }
    }
    for (int band = 1; band <= kFinestBand; ++band) {
        LineLevel level{band, BandTolerance(band), 0};
        for (uint64_t word : counts_)
            level.keptPoints += static_cast<size_t>(std::popcount(AtLeast(word, kFinestBand + 1 - band)));
        if (drawnPoints > 0 && static_cast<double>(level.keptPoints) <= kMostKept * static_cast<double>(drawnPoints))
            levels_.push_back(level);
    }
    if (levels_.empty())
        counts_ = {};
    counts_.shrink_to_fit();
}

const LineLevel* LineLevels::For(double scale) const
{
    const int band = BandOfScale(scale);
    for (const LineLevel& level : levels_)
        if (level.band == band)
            return &level;
    return nullptr;
}

bool LineLevels::Keeps(const LineLevel& level, uint32_t point) const
{
    return AtLeast(counts_[point >> 5] >> (2 * (point & 31)) & 3, kFinestBand + 1 - level.band) != 0;
}

void LineLevels::RunsIn(const LineLevel& level, double minX, double minY, double maxX, double maxY, LineMask shown,
                        LevelRuns& out) const
{
    out.lines.xy.clear();
    out.runs.clear();
    const RouteLines& full = lines_->Lines();
    const size_t groups = counts_.size();  // of 32 points, a word of counts each
    if (groups == 0)
        return;
    std::vector<uint64_t> touched((groups + 63) / 64, 0);
    const double t = level.tolerance;
    // A cell lists its segments by ascending point, mostly several of a
    // group in a row: a group is marked once for each such row.
    uint32_t lastGroup = UINT32_MAX;
    lines_->ForEachListedPoint(minX - t, minY - t, maxX + t, maxY + t, [&](uint32_t point) {
        const uint32_t group = point >> 5;
        if (group == lastGroup)
            return;
        lastGroup = group;
        touched[group >> 6] |= uint64_t{1} << (group & 63);
    });

    const uint32_t lastPoint = static_cast<uint32_t>(full.PointCount() - 1);
    const int least = kFinestBand + 1 - level.band;
    // Word w's kept points as the low bits of their counts.
    auto kept = [&](size_t word) { return AtLeast(counts_[word], least); };
    // The kept point at or before p (p itself if none), and at or after it
    // (the last point if none).
    auto keptBefore = [&](uint32_t p) {
        size_t word = p >> 5;
        uint64_t left = kept(word) & (~uint64_t{0} >> (63 - 2 * (p & 31)));
        while (left == 0 && word > 0)
            left = kept(--word);
        return left == 0 ? p : static_cast<uint32_t>(word * 32 + (63 - std::countl_zero(left)) / 2);
    };
    auto keptAfter = [&](uint32_t p) {
        size_t word = p >> 5;
        uint64_t right = kept(word) & (~uint64_t{0} << (2 * (p & 31)));
        while (right == 0 && word + 1 < groups)
            right = kept(++word);
        return right == 0 ? lastPoint : static_cast<uint32_t>(word * 32 + std::countr_zero(right) / 2);
    };

    const float* xy = full.xy.data();
    const std::vector<uint32_t>& firstPoint = full.firstPoint;
    auto lifted = [&](uint32_t point) { return std::isnan(xy[2 * size_t{point}]); };
    // The run being gathered: its route and where its points start in out.
    size_t route = 0;
    uint32_t runStart = 0;
    uint32_t last = 0;
    bool open = false;
    auto close = [&] {
        if (!open)
            return;
        open = false;
        const uint32_t count = static_cast<uint32_t>(out.lines.xy.size() / 2) - runStart;
        // A lone point is drawn only where it is a part of its own; else it
        // is the far end of a segment beside the area.
        const bool dot = count == 1 && (last == firstPoint[route] || lifted(last - 1))
                         && (last + 1 == firstPoint[route + 1] || lifted(last + 1));
        const bool isShown = shown.empty() || (route < shown.size() && shown[route] != 0);
        if ((count >= 2 || dot) && isShown)
            out.runs.push_back({static_cast<uint32_t>(route), runStart, count});
        else
            out.lines.xy.resize(2 * size_t{runStart});
    };
    // The kept points of each range, each range ended by kEnd.
    constexpr uint32_t kEnd = UINT32_MAX;
    std::vector<uint32_t> points;
    auto collect = [&](uint32_t from, uint32_t to) {
        for (size_t word = from >> 5; word <= to >> 5; ++word) {
            uint64_t set = kept(word);
            if (word == from >> 5)
                set &= ~uint64_t{0} << (2 * (from & 31));
            if (word == to >> 5)
                set &= ~uint64_t{0} >> (63 - 2 * (to & 31));
            for (; set != 0; set &= set - 1)
                points.push_back(static_cast<uint32_t>(word * 32 + std::countr_zero(set) / 2));
        }
        points.push_back(kEnd);
    };
    // Each run of touched groups widens to the kept points around it (its
    // last segment runs into the next group); ranges that overlap join.
    bool pending = false;
    uint32_t from = 0, to = 0;
    for (size_t word = 0; word < touched.size(); ++word) {
        while (touched[word] != 0) {
            const size_t first = word * 64 + std::countr_zero(touched[word]);
            size_t end = first;
            while (end < groups && (touched[end >> 6] >> (end & 63) & 1)) {
                touched[end >> 6] &= ~(uint64_t{1} << (end & 63));
                ++end;
            }
            const uint32_t a = keptBefore(static_cast<uint32_t>(first * 32));
            const uint32_t b = keptAfter(static_cast<uint32_t>(std::min<size_t>(end * 32, lastPoint)));
            if (pending && a <= to) {
                to = std::max(to, b);
                continue;
            }
            if (pending)
                collect(from, to);
            pending = true;
            from = a;
            to = b;
        }
    }
    if (pending)
        collect(from, to);

    // The points lie scattered over the lines: each is fetched some way
    // ahead of its use, which takes most of the wait for memory off this
    // loop.
    constexpr size_t kAhead = 16;
    out.lines.xy.reserve(2 * points.size());
    bool fresh = true;
    for (size_t k = 0; k < points.size(); ++k) {
        if (k + kAhead < points.size() && points[k + kAhead] != kEnd)
            __builtin_prefetch(xy + 2 * size_t{points[k + kAhead]});
        const uint32_t point = points[k];
        if (point == kEnd) {
            close();
            fresh = true;
            continue;
        }
        if (fresh)
            route = static_cast<size_t>(std::upper_bound(firstPoint.begin(), firstPoint.end(), point)
                                        - firstPoint.begin())
                    - 1;
        fresh = false;
        size_t pointRoute = route;
        while (point >= firstPoint[pointRoute + 1])
            ++pointRoute;
        // Kept points hold every part's ends: a lift can only follow the
        // last point kept.
        if (open && (pointRoute != route || (point > last + 1 && lifted(last + 1))))
            close();
        route = pointRoute;
        if (!open) {
            open = true;
            runStart = static_cast<uint32_t>(out.lines.xy.size() / 2);
        }
        out.lines.xy.push_back(xy[2 * size_t{point}]);
        out.lines.xy.push_back(xy[2 * size_t{point} + 1]);
        last = point;
    }
}

size_t LineLevels::MemoryBytes() const
{
    return sizeof(*this) + levels_.capacity() * sizeof(LineLevel) + counts_.capacity() * sizeof(uint64_t);
}
