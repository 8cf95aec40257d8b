// Distances come from GeographicLib's solution of the inverse geodesic
// problem (Karney 2013), accurate to nanometres for any two points, so the
// ruler agrees with GIS programs that measure on the ellipsoid; the flat
// track distance that ridemap.dat's lengths use is not meant for this.
#include "ridemap/core/ruler.h"

#include "common/geodesy.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdio>

double GeodesicMetres(LonLat from, LonLat to)
{
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(from.lat, from.lon, to.lat, to.lon, metres);
    return metres;
}

std::vector<double> LegMetres(std::span<const MapPoint> points)
{
    std::vector<double> legs;
    for (size_t i = 1; i < points.size(); ++i)
        legs.push_back(GeodesicMetres(MapToLonLat(points[i - 1]), MapToLonLat(points[i])));
    return legs;
}

namespace {

std::string WithComma(std::string text)
{
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

}  // namespace

std::string DistanceText(double metres)
{
    char text[64];
    if (std::lround(metres) < 1000)
        std::snprintf(text, sizeof text, "%ld", std::lround(metres));
    else
        std::snprintf(text, sizeof text, "%.2f", metres / 1000);
    return WithComma(text) + (std::lround(metres) < 1000 ? " м" : " км");
}

std::string LatLonText(MapPoint point)
{
    const double lat = LatOfMapY(point.y);
    const double lon = LonOfMapX(point.x);
    char latText[32], lonText[32];
    std::snprintf(latText, sizeof latText, "%.5f", std::fabs(lat));
    std::snprintf(lonText, sizeof lonText, "%.5f", std::fabs(lon));
    return WithComma(latText) + (lat < 0 ? "° ю. ш., " : "° с. ш., ") + WithComma(lonText)
           + (lon < 0 ? "° з. д." : "° в. д.");
}
