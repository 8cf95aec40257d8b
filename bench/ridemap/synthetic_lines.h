#pragma once
// Synthetic full-precision route lines for the zoom benchmarks: 19,999
// routes (codes 1 to 9999 and brevets 10000 to 19999), as the scale run of
// ridemap_bench lays them out, each passing the club's start in the city (a
// dot there, the pen lifted) and then wandering like the benchmark corpus's
// tracks, in steps of about 25 m as a line simplified to 1 m keeps them.
// One in four sets out from the city (within 1 km of the start), the others
// from anywhere in the region, so that the city is the busiest place.
#include "ridemap/core/line_index.h"

#include <cmath>
#include <random>
#include <vector>

constexpr float kStartX = 341;
constexpr float kStartY = 487;

inline RouteLines SyntheticRoutes(int pointsPerRoute)
{
    std::mt19937 random(19999);
    std::uniform_real_distribution<double> unit(0, 1);
    const double step = 25.0 / 184;  // map pixels
    RouteLines lines;
    lines.xy.reserve(size_t{19999} * (pointsPerRoute + 2) * 2);
    std::vector<float> xy;
    for (uint32_t code = 1; code <= 19999; ++code) {
        xy.assign({kStartX, kStartY, NAN, NAN});
        // A smooth wandering path that turns back at the map's edges.
        double x = 30 + 1140 * unit(random);
        double y = 30 + 720 * unit(random);
        if (code % 4 == 0) {
            x = kStartX + 10 * (unit(random) - 0.5);
            y = kStartY + 10 * (unit(random) - 0.5);
        }
        double heading = 2 * M_PI * unit(random);
        for (int i = 0; i < pointsPerRoute; ++i) {
            heading += 0.08 * (unit(random) - 0.5) * 2;
            x += step * std::cos(heading);
            y += step * std::sin(heading);
            if (x < 5 || x > 1195)
                heading = M_PI - heading;
            if (y < 5 || y > 780)
                heading = -heading;
            xy.push_back(static_cast<float>(x));
            xy.push_back(static_cast<float>(y));
        }
        lines.Add(static_cast<uint16_t>(code), xy);
    }
    return lines;
}

