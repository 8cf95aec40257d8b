#pragma once
// The routes' lines for the closer views, laid out like the route table
// (route i of the lines is entry i of the table), from either source:
// ridemap.dat's points, whole map pixels drawn with the pen-up rules of the
// map of all routes, or ridemap.gpkg's lines at full precision. Either way
// the map's hit test and drawing read one kind of lines.
#include "ridemap/core/line_index.h"
#include "ridemap/core/route_index.h"

#include "common/route_geopackage.h"

// The lines that the map of all routes draws, one route at a time, each
// pixel at its centre. Safe beside other readers of the index while its
// file is not read again.
RouteLines LinesOfDatabase(const RouteIndex& routes);

// The stored rides' lines for the table's entries: a ride's parts lifted
// apart; an entry whose code has no ride, or whose code an earlier entry
// already took, has none.
RouteLines LinesOfGeoPackage(const StoredRouteLines& stored, const RouteTable& table);
