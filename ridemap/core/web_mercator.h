#pragma once
// Web Mercator tiles (the XYZ scheme of web maps) and how they lie on the
// region map's own projection.
//
// At XYZ zoom z the world is a square of T * 2^z pixels (T the tile size):
// x grows linearly with longitude, y with the Mercator function of latitude
// (y = (1 - ln(tan(lat) + sec(lat)) / pi) / 2 of the side). The region map
// is linear in both longitude and latitude (common/geodesy.h), so a tile's
// columns land on map columns through one affine mapping, while its rows
// do not: the map's y is linear in latitude, Mercator's is not.
//
// A tile therefore cannot be drawn as one scaled picture: the street layer
// maps each device column and each device row of what it draws to a world
// pixel exactly (columns through the affine longitude, rows through the
// Mercator function of the row's latitude) and samples the tiles there, so
// every tile pixel lands where the projection puts it, give or take the
// resampling.
//
// Map coordinates here measure from pixel corners (a map pixel centre m
// lies at m + 0.5), as the zoomed map's tiles and the window do.
#include "ridemap/core/map_viewport.h"

#include <optional>
#include <vector>

constexpr double kMercatorMaxLat = 85.0511287798066;

// World pixel coordinates at XYZ zoom z for tiles of `tileSize`.
double MercatorX(double lon, int z, int tileSize);
double MercatorY(double lat, int z, int tileSize);
double LonOfMercatorX(double x, int z, int tileSize);
double LatOfMercatorY(double y, int z, int tileSize);

// Map corner coordinates of a place, and back.
MapPoint MapCornerOfLonLat(LonLat place);
LonLat LonLatOfMapCorner(MapPoint corner);

// How many tile pixels one map pixel spans at zoom z, across and down, near
// latitude `lat`.
double TilePixelsPerMapPixelX(int z, int tileSize);
double TilePixelsPerMapPixelY(int z, int tileSize, double lat);

struct TileZoomRange {
    int minZoom = 0;
    int maxZoom = 19;
};

// Largest magnification (device pixels per tile pixel) that a chosen zoom
// may show, and the largest reduction.
constexpr double kMaxTileMagnification = 2.0;
constexpr double kMinTileMagnification = 0.5;

// The XYZ zoom whose scale is closest (on a log scale) to `scale` device
// pixels per map pixel near latitude `lat`, within the source's range.
// None when even its closest zoom would be magnified more than twice, or
// reduced more than twice (the view is far beyond what the source holds).
std::optional<int> ChooseTileZoom(double scale, double lat, int tileSize, TileZoomRange range);

struct TileRange {
    int z = 0;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    bool Empty() const { return x1 < x0 || y1 < y0; }
    int Count() const { return Empty() ? 0 : (x1 - x0 + 1) * (y1 - y0 + 1); }
};

// The tiles of zoom z that cover the map rectangle between the two corner
// points, within the world.
TileRange TilesCovering(MapPoint min, MapPoint max, int z, int tileSize);

// The world pixel (at zoom z) under a map corner point: exact, row by row,
// which is how the street layer samples its tiles.
struct WorldPixel {
    double x = 0;
    double y = 0;
};
WorldPixel WorldPixelOfMapCorner(MapPoint corner, int z, int tileSize);
MapPoint MapCornerOfWorldPixel(WorldPixel pixel, int z, int tileSize);
