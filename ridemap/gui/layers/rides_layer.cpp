// How a rides tile is drawn: the runs of the shown routes that reach into
// it, all into one stroke mask (see stroke_mask.h) coloured once, in blue
// with the map's pen and in light blue with the light pen; or, in the
// density view, the region faded under each pixel's count of rides. Beyond
// a device pixel a map pixel the runs come from the level of detail for the
// tile's scale once it is built (see line_levels.h), within half a device
// pixel of the full lines. Runs on the tiles' threads from the snapshot the
// renderer holds.
#include "ridemap/gui/layers/rides_layer.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/stroke_mask.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/density_tile.h"
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/layers/ride_drawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The pen of the highlights over the rides: the runs are taken with its
// reach, so that a tile's lines join the next tile's.
constexpr int kWidestPen = 3;

// A picture of the tile's own device pixels over what it holds.
void PutOnTile(QPainter& painter, const QImage& picture)
{
    painter.save();
    painter.resetTransform();
    painter.drawImage(0, 0, picture);
    painter.restore();
}

// All runs into one stroke mask, with the same points left out as
// DrawRuns, then the mask in the pen's colour over what the tile holds.
void DrawRunsMasked(QPainter& painter, const LinesInArea& drawn, Colour colour, double penWidth, bool antialiased)
{
    const int width = painter.device()->width(), height = painter.device()->height();
    StrokeMask mask(width, height, penWidth, antialiased);
    const QTransform toTile = painter.transform();
    const double sx = toTile.m11(), sy = toTile.m22(), ox = toTile.dx(), oy = toTile.dy();
    const double spacing = drawn.Spacing(sx);
    const RouteLines& lines = drawn.Lines();
    for (const LineRun& run : drawn.Runs()) {
        if (run.count == 1) {
            mask.Dot(lines.xy[2 * size_t{run.first}] * sx + ox, lines.xy[2 * size_t{run.first} + 1] * sy + oy);
            continue;
        }
        bool first = true;
        ForEachKeptPoint(lines, run, spacing, [&](float x, float y) {
            if (first)
                mask.MoveTo(x * sx + ox, y * sy + oy);
            else
                mask.LineTo(x * sx + ox, y * sy + oy);
            first = false;
        });
    }
    if (mask.Empty())
        return;
    QRgb shades[256];
    const QRgb rgb = ToQRgb(colour);
    for (int a = 0; a < 256; ++a)
        shades[a] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), a));
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    const uint8_t* alpha = mask.Alpha().data();
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = shades[alpha[y * width + x]];
    }
    PutOnTile(painter, picture);
}

struct RidesSnapshot {
    RidesLayer::Mode mode;
    std::shared_ptr<const std::vector<uint8_t>> shown;
    RideLines lines;
    std::shared_ptr<const RegionContent> region;
    uint32_t densityMax;
};

void RenderRoutes(QPainter& painter, const TileRequest& request, const RidesSnapshot& content)
{
    DrawRidesTile(painter, request, content.lines, *content.shown, request.variant == 1);
}

void RenderDensity(QPainter& painter, const TileRequest& request, const RidesSnapshot& content)
{
    painter.setClipRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight));
    // Counted into a picture of its own, then put in place.
    QImage region(MapTiles::kTileSize, MapTiles::kTileSize, QImage::Format_RGB32);
    region.fill(kOutsideMap);
    if (content.region) {
        QPainter regionPainter(&region);
        regionPainter.setTransform(painter.transform());
        BaseLayer::PaintGround(regionPainter, request, *content.region);
    }
    std::vector<uint32_t> counts(region.width() * region.height(), 0);
    if (const LineIndex* index = content.lines.At(request.scale)) {
        const LinesInArea drawn(*index, content.lines.levels.get(), request.scale, request.mapRect,
                                2 / request.scale, *content.shown);
        const int pen = std::max(1, static_cast<int>(std::lround(kAllRoutesPenWidth * request.pixelRatio)));
        counts = CountDensityTile(drawn.Lines(), drawn.Runs(), QTransform::fromTranslate(0.5, 0.5) * painter.transform(),
                                  region.width(), region.height(), pen);
    }
    PutOnTile(painter, DensityTilePicture(region, counts, DensityScale(std::max<uint32_t>(content.densityMax, 1))));
}

}  // namespace

void DrawRidesTile(QPainter& painter, const TileRequest& request, const RideLines& lines, LineMask shown, bool light)
{
    const LineIndex* index = lines.At(request.scale);
    if (index == nullptr)
        return;
    painter.setClipRect(RideLinesClip(request.scale));
    painter.translate(0.5, 0.5);
    const LinesInArea drawn(*index, lines.levels.get(), request.scale, request.mapRect, (kWidestPen + 1) / request.zoom,
                            shown);
    DrawRunsMasked(painter, drawn, light ? kLightRoutesColour : kAllRoutesColour,
                   (light ? kLightRoutesPenWidth : kAllRoutesPenWidth) * request.pixelRatio, request.scale > 1);
}

RidesLayer::RidesLayer(QObject* parent) : TileLayer(parent)
{
    Tiles().SetBudgetBytes(qint64{160} << 20);
}

void RidesLayer::Set(Mode mode, std::shared_ptr<const std::vector<uint8_t>> shown, const RideLines& lines,
                     std::shared_ptr<const RegionContent> region, uint32_t densityMax)
{
    // Nothing shown keeps the content, so that the same rides shown again
    // (a click passes through the plain map) draw no tile again.
    showing_ = mode != Mode::None;
    if (!showing_) {
        emit changed();
        return;
    }
    if (!shown)
        shown = std::make_shared<const std::vector<uint8_t>>();
    // The region and the density's scale matter to the density view only.
    const bool density = mode == Mode::Density;
    const bool same = mode == mode_ && (shown == shown_ || (shown_ && *shown == *shown_))
                      && lines.coarse == lines_.coarse && lines.fine == lines_.fine && lines.levels == lines_.levels
                      && (!density || (region == region_ && densityMax == densityMax_));
    mode_ = mode;
    shown_ = std::move(shown);
    lines_ = lines;
    region_ = std::move(region);
    densityMax_ = densityMax;
    if (same) {
        emit changed();
        return;
    }
    auto snapshot = std::make_shared<const RidesSnapshot>(RidesSnapshot{mode_, shown_, lines_, region_, densityMax_});
    if (density)
        SetContent([snapshot](QPainter& painter, const TileRequest& request) { RenderDensity(painter, request, *snapshot); });
    else
        SetContent([snapshot](QPainter& painter, const TileRequest& request) { RenderRoutes(painter, request, *snapshot); },
                   2, {ToQRgb(kAllRoutesColour), ToQRgb(kLightRoutesColour)});
}

bool RidesLayer::Shows(const MapViewport&) const { return showing_; }
