#pragma once
// The ruler's measure: distances between places of the map along the
// shortest path on the WGS84 ellipsoid, and their texts.
#include "ridemap/core/map_viewport.h"

#include <span>
#include <string>
#include <vector>

// Metres along the geodesic between two places (degrees).
double GeodesicMetres(LonLat from, LonLat to);

// The length of each leg between consecutive map points (map pixels,
// unrounded), in metres.
std::vector<double> LegMetres(std::span<const MapPoint> points);

// "850 м" under a kilometre, else "12,35 км" (two decimals, a decimal
// comma); UTF-8.
std::string DistanceText(double metres);

// "54,71234° с. ш., 20,51234° в. д." for the place at a map point; south
// and west as "ю. ш." and "з. д.".
std::string LatLonText(MapPoint point);
