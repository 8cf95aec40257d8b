#pragma once
// Full-precision lines for the tests of the closer views' drawing: the
// shared folder's real GPX files moved onto the map (each starting at the
// club's start in the city) and thinned to a metre as trackbase stores
// them in ridemap.gpkg, or, for a plain clone, wiggly synthetic rides
// around the same place.
#include "ridemap/core/line_index.h"

#include "common/geodesy.h"
#include "common/gpx_track_text.h"
#include "common/line_simplifier.h"
#include "common/route_geopackage.h"
#include "testsupport/testsupport.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace fixturelines {

constexpr float kLift = std::numeric_limits<float>::quiet_NaN();
// The club's start, where the shifted files begin.
constexpr double kStartX = 341;
constexpr double kStartY = 487;

// A route per shared GPX file, a part per track segment; empty without the
// shared folder.
inline RouteLines SharedFixtureLines(const std::filesystem::path& workDir)
{
    RouteLines lines;
    const auto shared = testsupport::SharedDir();
    if (!shared)
        return lines;
    LineSimplifier simplifier;
    std::vector<uint32_t> kept;
    uint16_t code = 1;
    for (const std::filesystem::path& file : testsupport::ShiftedFixtures(*shared, workDir)) {
        GpxTextTrack track;
        try {
            track = ReadGpxTrackText(file.string());
        } catch (const std::exception&) {
            continue;  // the files that no reader takes
        }
        std::vector<float> xy;
        uint32_t begin = 0;
        for (uint32_t end : track.segmentEnds) {
            std::vector<GeoPoint> chain;
            for (uint32_t i = begin; i < end; ++i)
                chain.push_back({std::stod(track.points[i].lon), std::stod(track.points[i].lat)});
            begin = end;
            if (chain.empty())
                continue;
            simplifier.Simplify(chain, kRouteLineToleranceM, kept);
            if (!xy.empty())
                xy.insert(xy.end(), {kLift, kLift});
            for (uint32_t k : kept) {
                xy.push_back(static_cast<float>(MapXOfLon(chain[k].lon)));
                xy.push_back(static_cast<float>(MapYOfLat(chain[k].lat)));
            }
        }
        if (!xy.empty())
            lines.Add(code++, xy);
    }
    return lines;
}

// Rides that wander from around the start in steps of about 25 m (a line
// thinned to a metre keeps about that), some of them in two parts, with a
// single point among them; jitter (map pixels) shakes each point as a
// receiver's noise does.
inline RouteLines WigglyLines(int routes, int points, unsigned seed, double jitter = 0)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    RouteLines lines;
    for (int r = 0; r < routes; ++r) {
        std::vector<float> xy;
        double x = kStartX + 40 * (unit(random) - 0.5), y = kStartY + 40 * (unit(random) - 0.5);
        double heading = 2 * M_PI * unit(random);
        for (int i = 0; i < points; ++i) {
            if (r % 3 == 1 && i == points / 2)
                xy.insert(xy.end(), {kLift, kLift});
            heading += 0.3 * (unit(random) - 0.5);
            const double step = 0.05 + 0.2 * unit(random);
            x += step * std::cos(heading);
            y += step * std::sin(heading);
            xy.push_back(static_cast<float>(x + jitter * (unit(random) - 0.5)));
            xy.push_back(static_cast<float>(y + jitter * (unit(random) - 0.5)));
        }
        if (r % 5 == 4)
            xy.insert(xy.end(), {kLift, kLift, static_cast<float>(x + 3), static_cast<float>(y)});
        lines.Add(static_cast<uint16_t>(r + 1), xy);
    }
    return lines;
}

}  // namespace fixturelines
