// Douglas-Peucker simplification with a distance in metres.
//
// The chain's points are first laid on a plane in metres: north is the
// latitude times the metres of a degree of latitude, east the longitude
// times the metres of a degree of longitude at the equator and times one
// cosine for the whole chain. A straight line in longitude and latitude (what
// a GIS draws between two points of EPSG:4326) stays straight on that plane.
// The cosine is that of the chain's latitude nearest the equator: a larger
// east-west scale never shortens a distance, so any distance measured here
// is at least the one measured on the plane that touches the earth at any of
// the chain's points, and a point within the tolerance here is within it
// there too. (Across the home region the overestimate is under 4 %.)
//
// Then the classic recursion, run from a stack of spans: a span's end
// points are kept; the point between them farthest from the segment that
// joins them (from the segment, not the infinite line, so that the far end
// of an out-and-back ride is never taken for a point near the line) is kept
// and splits the span in two when it lies beyond the tolerance; otherwise
// every point between the ends is dropped. So every dropped point lies within
// the tolerance of the segment that replaces it, and as that tolerance band
// is convex, the whole stretch of track between two kept points does too;
// conversely every point of such a segment lies within the tolerance of that
// stretch of track. The cost is n log n for the usual track and n^2 at worst.
#include "common/line_simplifier.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMetresPerDegreeLon = 40000000.0 / 360;  // at the equator
constexpr double kMetresPerDegreeLat = 40008552.0 / 360;
constexpr double kRadiansPerDegree = 0.017453292519943295769;

}  // namespace

void LineSimplifier::Simplify(std::span<const GeoPoint> chain, double toleranceM, std::vector<uint32_t>& kept)
{
    kept.clear();
    const size_t n = chain.size();
    if (n <= 2) {
        for (size_t i = 0; i < n; ++i)
            kept.push_back(static_cast<uint32_t>(i));
        return;
    }

    double nearestEquator = 90;
    for (const GeoPoint& p : chain)
        nearestEquator = std::min(nearestEquator, std::fabs(p.lat));
    // Latitudes beyond the poles (or not numbers) have no metric: the
    // largest scale keeps the most.
    const double eastScale =
        (nearestEquator < 90 ? std::cos(nearestEquator * kRadiansPerDegree) : 1.0) * kMetresPerDegreeLon;
    plane_.resize(n);
    const GeoPoint origin = chain[0];
    for (size_t i = 0; i < n; ++i)
        plane_[i] = {(chain[i].lon - origin.lon) * eastScale, (chain[i].lat - origin.lat) * kMetresPerDegreeLat};

    keep_.assign(n, 0);
    keep_[0] = keep_[n - 1] = 1;
    const double limit = toleranceM * toleranceM;
    pending_.clear();
    pending_.push_back({0, static_cast<uint32_t>(n - 1)});
    while (!pending_.empty()) {
        const Span span = pending_.back();
        pending_.pop_back();
        if (span.last - span.first < 2)
            continue;
        const Plane a = plane_[span.first];
        const double dx = plane_[span.last].x - a.x;
        const double dy = plane_[span.last].y - a.y;
        const double length2 = dx * dx + dy * dy;
        const double inverse = length2 > 0 ? 1 / length2 : 0;
        double farthest = -1;
        uint32_t at = span.first;
        for (uint32_t i = span.first + 1; i < span.last; ++i) {
            const double px = plane_[i].x - a.x;
            const double py = plane_[i].y - a.y;
            const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
            const double ex = px - t * dx;
            const double ey = py - t * dy;
            const double d2 = ex * ex + ey * ey;
            if (d2 > farthest) {
                farthest = d2;
                at = i;
            }
        }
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
