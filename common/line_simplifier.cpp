// Douglas-Peucker simplification with a distance in metres.
//
// The chain's points are first laid on a plane in metres: north is the
// latitude times the metres of a degree of latitude, east the longitude
// times the metres of a degree of longitude, both on the WGS84 ellipsoid
// and one for the whole chain. A straight line in longitude and latitude
// (what a GIS draws between two points of EPSG:4326) stays straight on that
// plane. Near a point the ellipsoid's metres are those of its radii of
// curvature, the meridian's M (a degree of latitude is M pi / 180) and the
// prime vertical's N (a degree of longitude is N cos(lat) pi / 180). M grows
// from the equator to the poles and N cos(lat) shrinks, so the chain's
// north scale is M at its latitude farthest from the equator and its east
// scale N cos(lat) at the latitude nearest to it: larger scales never
// shorten a distance, so any distance measured here is at least the one on
// the ellipsoid near any of the chain's points, and a point within the
// tolerance here is within it there too. (Across the home region the
// overestimate is under 4 %; what is measured is a metre, over which the
// ellipsoid's metric does not change.)
//
// Then the classic recursion, run from a stack of spans. A span's end
// points are kept; the point between them farthest from the segment that
// joins them (from the segment, not the infinite line, so that the far end
// of an out-and-back ride is never taken for a point near the line) is kept
// and splits the span in two when it lies beyond the tolerance; otherwise
// every point between the ends is dropped. So every dropped point lies within
// the tolerance of the segment that replaces it, and as that tolerance band
// is convex, the whole stretch of track between two kept points does too;
// conversely every point of such a segment lies within the tolerance of that
// stretch of track.
//
// The recursion starts on windows of 256 points rather than on the whole
// chain (the last point of one window is the first of the next, and kept).
// Each level of the recursion measures every point once and a long track
// needs about log2(n / 6) levels: windows halve that work on the club's
// tracks and cut it further on long ones, for one more kept point per 256.
// The cost is n log 256 for the usual track and 256 n at worst.
#include "common/line_simplifier.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// WGS84.
constexpr double kSemiMajorAxisM = 6378137.0;
constexpr double kFlattening = 1 / 298.257223563;
constexpr double kEccentricity2 = kFlattening * (2 - kFlattening);
constexpr double kRadiansPerDegree = 0.017453292519943295769;

// Metres of a degree of latitude (meridian) and of longitude (parallel) at a
// latitude in degrees.
double MetresPerDegreeLat(double lat)
{
    const double s = std::sin(lat * kRadiansPerDegree);
    const double w = 1 - kEccentricity2 * s * s;
    return kSemiMajorAxisM * (1 - kEccentricity2) / (w * std::sqrt(w)) * kRadiansPerDegree;
}

double MetresPerDegreeLon(double lat)
{
    const double s = std::sin(lat * kRadiansPerDegree);
    return kSemiMajorAxisM / std::sqrt(1 - kEccentricity2 * s * s) * std::cos(lat * kRadiansPerDegree)
           * kRadiansPerDegree;
}
// Points per window; each window's first point is kept.
constexpr uint32_t kWindow = 256;

}  // namespace

uint32_t LineSimplifier::Farthest(Span span, double& distance2) const
{
    const double* east = east_.data();
    const double* north = north_.data();
    const double ax = east[span.first], ay = north[span.first];
    const double dx = east[span.last] - ax, dy = north[span.last] - ay;
    const double length2 = dx * dx + dy * dy;
    const double inverse = length2 > 0 ? 1 / length2 : 0;
    // Distance to the segment: the foot of the perpendicular, held between
    // the ends.
    auto distance = [&](uint32_t i) {
        const double px = east[i] - ax, py = north[i] - ay;
        const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
        const double ex = px - t * dx, ey = py - t * dy;
        return ex * ex + ey * ey;
    };
    double farthest = -1;
    uint32_t at = span.first;
    uint32_t i = span.first + 1;
#ifdef __SSE2__
    // The same arithmetic two points at a time (this loop is most of the
    // simplifier's time), each lane keeping its own farthest point.
    if (span.last - i >= 4) {
        const __m128d vax = _mm_set1_pd(ax), vay = _mm_set1_pd(ay), vdx = _mm_set1_pd(dx), vdy = _mm_set1_pd(dy),
                      vinverse = _mm_set1_pd(inverse), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0),
                      two = _mm_set1_pd(2.0);
        __m128d best = _mm_set1_pd(-1.0), bestAt = _mm_setzero_pd(), index = _mm_set_pd(i + 1.0, i);
        for (; i + 2 <= span.last; i += 2) {
            const __m128d px = _mm_sub_pd(_mm_loadu_pd(east + i), vax);
            const __m128d py = _mm_sub_pd(_mm_loadu_pd(north + i), vay);
            __m128d t = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(px, vdx), _mm_mul_pd(py, vdy)), vinverse);
            t = _mm_min_pd(_mm_max_pd(t, zero), one);
            const __m128d ex = _mm_sub_pd(px, _mm_mul_pd(t, vdx));
            const __m128d ey = _mm_sub_pd(py, _mm_mul_pd(t, vdy));
            const __m128d d2 = _mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey));
            const __m128d further = _mm_cmpgt_pd(d2, best);
            best = _mm_or_pd(_mm_and_pd(further, d2), _mm_andnot_pd(further, best));
            bestAt = _mm_or_pd(_mm_and_pd(further, index), _mm_andnot_pd(further, bestAt));
            index = _mm_add_pd(index, two);
        }
        double lanes[2], lanesAt[2];
        _mm_storeu_pd(lanes, best);
        _mm_storeu_pd(lanesAt, bestAt);
        for (int lane = 0; lane < 2; ++lane) {
            const auto laneAt = static_cast<uint32_t>(lanesAt[lane]);
            if (lanes[lane] > farthest || (lanes[lane] == farthest && laneAt < at)) {
                farthest = lanes[lane];
                at = laneAt;
            }
        }
    }
#endif
    for (; i < span.last; ++i) {
        const double d2 = distance(i);
        if (d2 > farthest) {
            farthest = d2;
            at = i;
        }
    }
    distance2 = farthest;
    return at;
}

void LineSimplifier::Simplify(std::span<const GeoPoint> chain, double toleranceM, std::vector<uint32_t>& kept)
{
    kept.clear();
    const size_t n = chain.size();
    if (n <= 2) {
        for (size_t i = 0; i < n; ++i)
            kept.push_back(static_cast<uint32_t>(i));
        return;
    }

    double nearestEquator = 90, farthestEquator = 0;
    for (const GeoPoint& p : chain) {
        nearestEquator = std::min(nearestEquator, std::fabs(p.lat));
        farthestEquator = std::max(farthestEquator, std::fabs(p.lat));
    }
    // Latitudes beyond the poles (or not numbers) have no metric: the
    // largest scale keeps the most.
    const double eastScale = MetresPerDegreeLon(nearestEquator < 90 ? nearestEquator : 0.0);
    const double northScale = MetresPerDegreeLat(farthestEquator <= 90 ? farthestEquator : 90.0);
    east_.resize(n);
    north_.resize(n);
    const GeoPoint origin = chain[0];
    for (size_t i = 0; i < n; ++i) {
        east_[i] = (chain[i].lon - origin.lon) * eastScale;
        north_[i] = (chain[i].lat - origin.lat) * northScale;
    }

    keep_.assign(n, 0);
    keep_[n - 1] = 1;
    pending_.clear();
    for (uint32_t first = 0; first < n - 1; first += kWindow) {
        keep_[first] = 1;
        pending_.push_back({first, static_cast<uint32_t>(std::min<size_t>(first + kWindow, n - 1))});
    }
    const double limit = toleranceM * toleranceM;
    while (!pending_.empty()) {
        const Span span = pending_.back();
        pending_.pop_back();
        if (span.last - span.first < 2)
            continue;
        double farthest;
        const uint32_t at = Farthest(span, farthest);
        if (farthest > limit) {
            keep_[at] = 1;
            pending_.push_back({span.first, at});
            pending_.push_back({at, span.last});
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (keep_[i])
            kept.push_back(static_cast<uint32_t>(i));
}
