#pragma once
// Straight routes for small test databases.
#include "common/routedb.h"

#include <vector>

namespace testroutes {

// Points `steps` equal steps apart from (x1, y1) to (x2, y2), both included.
inline std::vector<RouteRecord> LinePoints(int x1, int y1, int x2, int y2, int steps)
{
    std::vector<RouteRecord> body;
    for (int i = 0; i <= steps; ++i)
        body.push_back({static_cast<uint16_t>(x1 + (x2 - x1) * i / steps),
                        static_cast<uint16_t>(y1 + (y2 - y1) * i / steps)});
    return body;
}

// The same points closed by a break, as one segment of a compiled track.
inline std::vector<RouteRecord> Line(int x1, int y1, int x2, int y2, int steps)
{
    std::vector<RouteRecord> body = LinePoints(x1, y1, x2, y2, steps);
    body.push_back(kBreakRecord);
    return body;
}

}  // namespace testroutes
