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

void Mark(std::vector<uint64_t>& bits, uint32_t point) { bits[point >> 6] |= uint64_t{1} << (point & 63); }

}  // namespace

int BandOfScale(double scale)
{
    if (!(scale > 1) || !std::isfinite(scale))
        return 0;
    int exponent = 0;
    const double mantissa = std::frexp(scale, &exponent);  // scale = mantissa * 2^exponent, mantissa in [0.5, 1)
    return mantissa == 0.5 ? exponent - 1 : exponent;
}

LineLevels::LineLevels(std::shared_ptr<const LineIndex> lines) : lines_(std::move(lines))
{
    if (!lines_)
        return;
    const RouteLines& full = lines_->Lines();
    const float* xy = full.xy.data();
    const size_t words = (full.PointCount() + 63) / 64;
    // Coarsest first. A point's value passes the tolerances of the finer
    // bands down to some band: the marking goes from the finest and stops
    // at the first it does not pass.
    std::vector<LineLevel> levels(kFinestBand);
    std::vector<double> tolerance2(kFinestBand);
    for (int k = 0; k < kFinestBand; ++k) {
        levels[k].band = k + 1;
        levels[k].tolerance = BandTolerance(k + 1);
        levels[k].kept.assign(words, 0);
        tolerance2[k] = levels[k].tolerance * levels[k].tolerance;
    }
    const double finest2 = tolerance2.back();
    auto keepEverywhere = [&](uint32_t point) {
        for (LineLevel& level : levels)
            Mark(level.kept, point);
    };
    size_t drawnPoints = 0;
    std::vector<Span> pending;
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
            if (!(value2 > finest2))
                continue;
            for (int k = kFinestBand - 1; k >= 0 && value2 > tolerance2[k]; --k)
                Mark(levels[k].kept, at);
            pending.push_back({span.first, at, value2});
            pending.push_back({at, span.last, value2});
        }
    };
    for (size_t route = 0; route < full.RouteCount(); ++route) {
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
            keepEverywhere(i);
            for (uint32_t from = i; from < last; from += kWindow) {
                const uint32_t to = std::min(last, from + kWindow);
                keepEverywhere(to);
                simplify(from, to);
            }
            i = last + 1;
        }
    }
    for (LineLevel& level : levels) {
        for (uint64_t word : level.kept)
            level.keptPoints += static_cast<size_t>(std::popcount(word));
        if (drawnPoints > 0 && static_cast<double>(level.keptPoints) <= kMostKept * static_cast<double>(drawnPoints))
            levels_.push_back(std::move(level));
    }
}

const LineLevel* LineLevels::For(double scale) const
{
    const int band = BandOfScale(scale);
    for (const LineLevel& level : levels_)
        if (level.band == band)
            return &level;
    return nullptr;
}

void LineLevels::Gather(const LineLevel& level, std::span<const LineRun> fullRuns, LevelRuns& out) const
{
    out.lines.xy.clear();
    out.runs.clear();
    const float* xy = lines_->Lines().xy.data();
    const std::vector<uint64_t>& bits = level.kept;
    // The kept point at or before p, and at or after it: a part's ends are
    // kept, so neither search leaves the part.
    auto keptBefore = [&](uint32_t p) {
        size_t word = p >> 6;
        uint64_t left = bits[word] & (~uint64_t{0} >> (63 - (p & 63)));
        while (left == 0)
            left = bits[--word];
        return static_cast<uint32_t>(word * 64 + 63 - std::countl_zero(left));
    };
    auto keptAfter = [&](uint32_t p) {
        size_t word = p >> 6;
        uint64_t right = bits[word] & (~uint64_t{0} << (p & 63));
        while (right == 0)
            right = bits[++word];
        return static_cast<uint32_t>(word * 64 + std::countr_zero(right));
    };
    auto emit = [&](uint32_t route, uint32_t from, uint32_t to) {
        const uint32_t start = static_cast<uint32_t>(out.lines.xy.size() / 2);
        for (size_t word = from >> 6; word <= to >> 6; ++word) {
            uint64_t set = bits[word];
            if (word == from >> 6)
                set &= ~uint64_t{0} << (from & 63);
            if (word == to >> 6)
                set &= ~uint64_t{0} >> (63 - (to & 63));
            while (set != 0) {
                const size_t point = word * 64 + std::countr_zero(set);
                set &= set - 1;
                out.lines.xy.push_back(xy[2 * point]);
                out.lines.xy.push_back(xy[2 * point + 1]);
            }
        }
        out.runs.push_back({route, start, static_cast<uint32_t>(out.lines.xy.size() / 2) - start});
    };
    // The full runs come by ascending point, so the widened ones do too;
    // those that overlap (or meet at a kept point) are one run of the level.
    bool open = false;
    uint32_t route = 0, from = 0, to = 0;
    for (const LineRun& run : fullRuns) {
        const uint32_t a = keptBefore(run.first);
        const uint32_t b = keptAfter(run.first + run.count - 1);
        if (open && a <= to) {
            to = std::max(to, b);
            continue;
        }
        if (open)
            emit(route, from, to);
        open = true;
        route = run.route;
        from = a;
        to = b;
    }
    if (open)
        emit(route, from, to);
}

size_t LineLevels::MemoryBytes() const
{
    size_t bytes = sizeof(*this) + levels_.capacity() * sizeof(LineLevel);
    for (const LineLevel& level : levels_)
        bytes += level.kept.capacity() * sizeof(uint64_t);
    return bytes;
}
