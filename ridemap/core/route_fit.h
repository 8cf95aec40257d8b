#pragma once
// Bringing one ride whole into view: the box of its line in map pixels and
// the closest view that shows that box with a margin.
#include "ridemap/core/map_viewport.h"
#include "ridemap/core/route_index.h"

#include <cstdint>
#include <optional>

struct MapBox {
    MapPoint min;
    MapPoint max;
};

// The box of every point that the route's drawing passes (the first route
// with the code); nothing when the code has no route or no points.
std::optional<MapBox> RouteBox(const RouteIndex& routes, uint16_t code);

struct FittedView {
    int step = 0;
    MapPoint centre;
};

// The largest zoom step, within the viewport's range, at which the box and
// `margin` window pixels around it fit the viewport's window, centred on
// the box. A box too large even for the smallest step gets that step.
FittedView FitBox(const MapBox& box, const MapViewport& viewport, double margin = 40);
