#pragma once
// Straight routes for small test databases.
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"

#include <string>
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

// x from x0 to x1 (both included) on row y, a pixel a step.
inline std::vector<RouteRecord> RowPoints(int x0, int x1, int y)
{
    std::vector<RouteRecord> body;
    const int step = x1 >= x0 ? 1 : -1;
    for (int x = x0;; x += step) {
        body.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
        if (x == x1)
            break;
    }
    return body;
}

// The same points closed by a break, as one segment of a compiled track.
inline std::vector<RouteRecord> Line(int x1, int y1, int x2, int y2, int steps)
{
    std::vector<RouteRecord> body = LinePoints(x1, y1, x2, y2, steps);
    body.push_back(kBreakRecord);
    return body;
}

struct Route {
    uint16_t code;
    uint16_t length;
    std::vector<RouteRecord> body;
};

// Route 42 alone at y 300; routes 50, 51 and 52 cross at (600, 400). The
// tests that share them add their own routes after these.
inline std::vector<Route> CrossingRoutes()
{
    return {
        {42, 10, Line(100, 300, 160, 300, 6)},
        {50, 20, Line(560, 400, 640, 400, 8)},
        {51, 21, Line(600, 360, 600, 440, 8)},
        {52, 22, Line(570, 370, 630, 430, 6)},
    };
}

// A fresh route database holding the routes in order.
inline void WriteRouteDatabase(const std::string& path, const std::vector<Route>& routes)
{
    CreateRouteDatabase(path);
    for (const Route& r : routes)
        AppendRoute(path, r.code, r.length, r.body);
}

}  // namespace testroutes
