// ridemap.gpkg's line geometries: the input as a GeoPackage geometry blob.
// A blob that decodes must encode to one that decodes to the same lines;
// each line, simplified, keeps its ends and ascending points, and where its
// coordinates are plausible every dropped point lies within the tolerance of
// the segment that replaces it (measured where the point lies).
#include "common/line_simplifier.h"
#include "common/route_geopackage.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

double DistanceM(GeoPoint p, GeoPoint a, GeoPoint b)
{
    const double scale = std::cos(p.lat * M_PI / 180) * 40000000.0 / 360;
    const double ax = (a.lon - p.lon) * scale, ay = (a.lat - p.lat) * 40008552.0 / 360;
    const double dx = (b.lon - a.lon) * scale, dy = (b.lat - a.lat) * 40008552.0 / 360;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(ax + t * dx, ay + t * dy);
}

bool Plausible(const GeoPoint& p)
{
    return std::fabs(p.lon) <= 180 && std::fabs(p.lat) <= 85;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<GeoPoint> points;
    std::vector<uint32_t> ends;
    if (!DecodeMultiLine({data, size}, points, ends))
        return 0;
    FUZZ_CHECK(std::is_sorted(ends.begin(), ends.end()) && (ends.empty() || ends.back() == points.size()),
               "part ends out of order");

    std::vector<unsigned char> blob;
    EncodeMultiLine(points, ends, blob);
    std::vector<GeoPoint> again;
    std::vector<uint32_t> againEnds;
    FUZZ_CHECK(DecodeMultiLine(blob, again, againEnds), "an encoded line does not decode");
    // Compared bit for bit: a NaN read must come back as that NaN.
    FUZZ_CHECK(againEnds == ends && again.size() == points.size()
                   && (points.empty() || std::memcmp(again.data(), points.data(), points.size() * sizeof(GeoPoint)) == 0),
               "an encoded line decodes to other points");

    LineSimplifier simplifier;
    std::vector<uint32_t> kept;
    uint32_t begin = 0;
    for (uint32_t end : ends) {
        const std::span<const GeoPoint> chain(points.data() + begin, end - begin);
        begin = end;
        simplifier.Simplify(chain, kRouteLineToleranceM, kept);
        if (chain.empty()) {
            FUZZ_CHECK(kept.empty(), "points kept of an empty line");
            continue;
        }
        FUZZ_CHECK(!kept.empty() && kept.front() == 0 && kept.back() == chain.size() - 1, "an end dropped");
        FUZZ_CHECK(std::adjacent_find(kept.begin(), kept.end(), std::greater_equal<uint32_t>()) == kept.end(),
                   "kept points out of order");
        if (!std::all_of(chain.begin(), chain.end(), Plausible))
            continue;
        for (size_t k = 0; k + 1 < kept.size(); ++k)
            for (uint32_t i = kept[k] + 1; i < kept[k + 1]; ++i) {
                const double d = DistanceM(chain[i], chain[kept[k]], chain[kept[k + 1]]);
                FUZZ_CHECK(d <= kRouteLineToleranceM + 1e-6, "point " + std::to_string(i) + " lies "
                                                                       + std::to_string(d) + " m from the line");
            }
    }
    return 0;
}
