#pragma once
// The density view in a tile of a closer view: how many of the shown routes
// pass each device pixel of the tile, counted at the tile's own resolution,
// and the picture of it (the map faded, each pixel a route passes in the
// palette colour of its count).
//
// Each route's runs are joined by the same Bresenham steps as the default
// view (pixel_line.h), between their points in tile pixels, each segment
// first clipped to the tile with a margin of the pen; the pen is the
// viewer's square pen (pen_stamp.h) of penWidth pixels, and a pixel counts a
// route once (the route last
// counted at each pixel is kept). The colours come from the scale of the
// counts of the whole map at zoom 1, so that a colour means one count at
// every zoom.
#include "ridemap/core/line_index.h"
#include "ridemap/core/route_density.h"

#include <QImage>
#include <QTransform>

#include <cstdint>
#include <span>
#include <vector>

// The counts over a width x height tile; mapToTile takes the lines' map
// pixels to tile pixels.
std::vector<uint32_t> CountDensityTile(const RouteLines& lines, std::span<const LineRun> runs,
                                       const QTransform& mapToTile, int width, int height, int penWidth);

// The region's tile faded, with the counted pixels in their colours.
QImage DensityTilePicture(const QImage& region, std::span<const uint32_t> counts, const DensityScale& scale);
