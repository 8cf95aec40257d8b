#include "ridemap/core/web_mercator.h"

#include "common/geodesy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double WorldSide(int z, int tileSize)
{
    return std::ldexp(static_cast<double>(tileSize), z);
}

// Degrees of longitude and latitude per map pixel, from the projection
// itself so that nothing here repeats its constants.
double MapPixelLon()
{
    return LonOfMapX(1) - LonOfMapX(0);
}

double MapPixelLat()
{
    return std::abs(LatOfMapY(1) - LatOfMapY(0));
}

}  // namespace

double MercatorX(double lon, int z, int tileSize)
{
    return (lon + 180.0) / 360.0 * WorldSide(z, tileSize);
}

double MercatorY(double lat, int z, int tileSize)
{
    const double clamped = std::clamp(lat, -kMercatorMaxLat, kMercatorMaxLat);
    const double phi = clamped * std::numbers::pi / 180.0;
    const double y = (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2.0;
    return y * WorldSide(z, tileSize);
}

double LonOfMercatorX(double x, int z, int tileSize)
{
    return x / WorldSide(z, tileSize) * 360.0 - 180.0;
}

double LatOfMercatorY(double y, int z, int tileSize)
{
    const double n = std::numbers::pi * (1.0 - 2.0 * y / WorldSide(z, tileSize));
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

MapPoint MapCornerOfLonLat(LonLat place)
{
    return {MapXOfLon(place.lon) + 0.5, MapYOfLat(place.lat) + 0.5};
}

LonLat LonLatOfMapCorner(MapPoint corner)
{
    return {LonOfMapX(corner.x - 0.5), LatOfMapY(corner.y - 0.5)};
}

double TilePixelsPerMapPixelX(int z, int tileSize)
{
    return MapPixelLon() * WorldSide(z, tileSize) / 360.0;
}

double TilePixelsPerMapPixelY(int z, int tileSize, double lat)
{
    // dy/dlat of Mercator is sec(lat) times that of x per degree of longitude.
    const double phi = std::clamp(lat, -kMercatorMaxLat, kMercatorMaxLat) * std::numbers::pi / 180.0;
    return MapPixelLat() * WorldSide(z, tileSize) / 360.0 / std::cos(phi);
}

std::optional<int> ChooseTileZoom(double scale, double lat, int tileSize, TileZoomRange range)
{
    if (!(scale > 0) || !std::isfinite(scale) || range.minZoom > range.maxZoom)
        return std::nullopt;
    // Tile pixels per map pixel double with each zoom: solve for the zoom at
    // which one tile pixel takes one device pixel, the two axes' mean.
    const double perMapPixel0 = std::sqrt(TilePixelsPerMapPixelX(0, tileSize) * TilePixelsPerMapPixelY(0, tileSize, lat));
    const double exact = std::log2(scale / perMapPixel0);
    const double lowest = static_cast<double>(range.minZoom), highest = static_cast<double>(range.maxZoom);
    const int z = static_cast<int>(std::clamp(std::round(exact), lowest, highest));
    // Each axis on its own: neither may be magnified or reduced too far.
    const double magX = scale / TilePixelsPerMapPixelX(z, tileSize);
    const double magY = scale / TilePixelsPerMapPixelY(z, tileSize, lat);
    if (std::max(magX, magY) > kMaxTileMagnification || std::min(magX, magY) < kMinTileMagnification)
        return std::nullopt;
    return z;
}

TileRange TilesCovering(MapPoint min, MapPoint max, int z, int tileSize)
{
    TileRange range;
    range.z = z;
    const LonLat topLeft = LonLatOfMapCorner(min), bottomRight = LonLatOfMapCorner(max);
    const double side = WorldSide(z, tileSize);
    const double x0 = MercatorX(std::min(topLeft.lon, bottomRight.lon), z, tileSize);
    const double x1 = MercatorX(std::max(topLeft.lon, bottomRight.lon), z, tileSize);
    const double y0 = MercatorY(std::max(topLeft.lat, bottomRight.lat), z, tileSize);
    const double y1 = MercatorY(std::min(topLeft.lat, bottomRight.lat), z, tileSize);
    if (!(x1 > 0 && x0 < side && y1 > 0 && y0 < side))
        return range;
    const int last = (1 << z) - 1;
    range.x0 = std::clamp(static_cast<int>(std::floor(x0 / tileSize)), 0, last);
    range.x1 = std::clamp(static_cast<int>(std::ceil(x1 / tileSize)) - 1, 0, last);
    range.y0 = std::clamp(static_cast<int>(std::floor(y0 / tileSize)), 0, last);
    range.y1 = std::clamp(static_cast<int>(std::ceil(y1 / tileSize)) - 1, 0, last);
    return range;
}

WorldPixel WorldPixelOfMapCorner(MapPoint corner, int z, int tileSize)
{
    const LonLat place = LonLatOfMapCorner(corner);
    return {MercatorX(place.lon, z, tileSize), MercatorY(place.lat, z, tileSize)};
}

MapPoint MapCornerOfWorldPixel(WorldPixel pixel, int z, int tileSize)
{
    return MapCornerOfLonLat({LonOfMercatorX(pixel.x, z, tileSize), LatOfMercatorY(pixel.y, z, tileSize)});
}
