// The lines of ridemap.gpkg against GeographicLib's geodesics on the WGS84
// ellipsoid: every point the simplifier leaves out lies within a metre of
// the line kept in its place (straight in longitude and latitude, as GIS
// programs draw EPSG:4326), over the demo's tracks and the shared real
// files. A sphere's metre misses that by millimetres.
#include "trackbase/track_compiler.h"

#include "common/line_simplifier.h"
#include "common/route_geopackage.h"

#include "testsupport/testsupport.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const GeographicLib::Geodesic& Wgs84() { return GeographicLib::Geodesic::WGS84(); }

double GeodesicM(GeoPoint a, GeoPoint b)
{
    double metres = 0;
    Wgs84().Inverse(a.lat, a.lon, b.lat, b.lon, metres);
    return metres;
}

GeoPoint Along(GeoPoint a, GeoPoint b, double t) { return {a.lon + (b.lon - a.lon) * t, a.lat + (b.lat - a.lat) * t}; }

// The shortest geodesic from p to the segment a-b: a golden-section search
// along the segment, which is short enough for the distance to have one
// minimum.
double DistanceToSegmentM(GeoPoint p, GeoPoint a, GeoPoint b)
{
    constexpr double kRatio = 0.6180339887498949;
    double lo = 0, hi = 1;
    double x1 = hi - kRatio * (hi - lo), x2 = lo + kRatio * (hi - lo);
    double f1 = GeodesicM(p, Along(a, b, x1)), f2 = GeodesicM(p, Along(a, b, x2));
    for (int i = 0; i < 80; ++i) {
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - kRatio * (hi - lo);
            f1 = GeodesicM(p, Along(a, b, x1));
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + kRatio * (hi - lo);
            f2 = GeodesicM(p, Along(a, b, x2));
        }
    }
    return std::min({f1, f2, GeodesicM(p, a), GeodesicM(p, b)});
}

// The same on the plane of the ellipsoid's radii of curvature at p, far
// cheaper and within a millionth of it over a metre: only points it puts
// near the tolerance are measured with geodesics.
double LocalDistanceM(GeoPoint p, GeoPoint a, GeoPoint b)
{
    const double f = 1 / 298.257223563, e2 = f * (2 - f), a0 = 6378137, rad = M_PI / 180;
    const double s = std::sin(p.lat * rad), w = 1 - e2 * s * s;
    const double north = a0 * (1 - e2) / (w * std::sqrt(w)) * rad, east = a0 / std::sqrt(w) * std::cos(p.lat * rad) * rad;
    const double ax = (a.lon - p.lon) * east, ay = (a.lat - p.lat) * north;
    const double dx = (b.lon - a.lon) * east, dy = (b.lat - a.lat) * north;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(ax + t * dx, ay + t * dy);
}

}  // namespace

TEST(LineDeviation, LeftOutPointsLieWithinAMetreOnTheEllipsoid)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(testsupport::SourceDir() / "demo/tracks"))
        files.push_back(entry.path());
    const auto shared = testsupport::SharedDir();
    if (shared)
        for (const auto& entry : fs::directory_iterator(*shared / "fixtures/gpx"))
            if (entry.path().extension() == ".gpx")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    TrackCompiler compiler;
    LineSimplifier simplifier;
    std::vector<uint32_t> kept;
    size_t leftOut = 0, measured = 0;
    double worst = 0;
    std::string worstWhere;
    for (const fs::path& file : files) {
        const CompiledTrack& track = compiler.CompileTrack(file.string());
        uint32_t begin = 0;
        for (uint32_t end : track.chainEnds) {
            const std::span<const GeoPoint> chain(track.points.data() + begin, end - begin);
            begin = end;
            simplifier.Simplify(chain, kRouteLineToleranceM, kept);
            for (size_t k = 0; k + 1 < kept.size(); ++k) {
                const GeoPoint a = chain[kept[k]], b = chain[kept[k + 1]];
                for (uint32_t i = kept[k] + 1; i < kept[k + 1]; ++i) {
                    ++leftOut;
                    if (LocalDistanceM(chain[i], a, b) < 0.99)
                        continue;
                    ++measured;
                    const double d = DistanceToSegmentM(chain[i], a, b);
                    if (d > worst) {
                        worst = d;
                        worstWhere = file.filename().string() + " point " + std::to_string(i);
                    }
                }
            }
        }
    }
    EXPECT_GT(leftOut, 20000u);
    EXPECT_GT(measured, 100u) << "the geodesics measure the points near the tolerance";
    EXPECT_LE(worst, kRouteLineToleranceM + 1e-6) << worstWhere;
    if (!shared)
        GTEST_SKIP() << "../shared is absent: only the demo's tracks were measured";
}
