// How the scene draws a tile: the region (the bitmap, or its vectors where
// a map pixel takes more than a device pixel), the shown routes under the
// highlighted ones or their density, the highlighted routes in their
// colours and the town names over all. Runs on the tiles' threads from one
// immutable content.
#include "ridemap/gui/map_scene.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/stroke_mask.h"
#include "ridemap/gui/density_tile.h"
#include "ridemap/gui/drawing_surface.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The selected and listed routes' pen, as in the default view.
constexpr int kHighlightPenWidth = 3;
constexpr QRgb kOutsideMap = 0xFFF0F0F0;

// Points closer than `spacing` (map pixels) to the last one drawn are left
// out, the run's last point kept: at a tile's scale they move the line by
// less than half a device pixel, and dense tracks draw several times faster.
void DrawRuns(QPainter& painter, const RouteLines& lines, std::span<const LineRun> runs, double spacing)
{
    std::vector<QPointF> points;
    const float* xy = lines.xy.data();
    for (const LineRun& run : runs) {
        const size_t first = run.first;
        if (run.count == 1) {
            painter.drawPoint(QPointF(xy[2 * first], xy[2 * first + 1]));
            continue;
        }
        points.clear();
        float lastX = xy[2 * first], lastY = xy[2 * first + 1];
        points.emplace_back(lastX, lastY);
        const size_t end = first + run.count;
        for (size_t i = first + 1; i < end; ++i) {
            const float x = xy[2 * i], y = xy[2 * i + 1];
            if (i + 1 < end && std::abs(x - lastX) < spacing && std::abs(y - lastY) < spacing)
                continue;
            points.emplace_back(x, y);
            lastX = x;
            lastY = y;
        }
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
}

// The map of all routes in a tile: all runs into one stroke mask (see
// stroke_mask.h), with the same points left out as DrawRuns, then the mask
// in the pen's colour over what the tile holds.
void DrawRunsMasked(QPainter& painter, const RouteLines& lines, std::span<const LineRun> runs, Colour colour,
                    double penWidth, bool antialiased)
{
    const int width = painter.device()->width(), height = painter.device()->height();
    StrokeMask mask(width, height, penWidth, antialiased);
    const QTransform toTile = painter.transform();
    const double sx = toTile.m11(), sy = toTile.m22(), ox = toTile.dx(), oy = toTile.dy();
    const double spacing = 0.5 / sx;
    const float* xy = lines.xy.data();
    for (const LineRun& run : runs) {
        const size_t first = run.first;
        float lastX = xy[2 * first], lastY = xy[2 * first + 1];
        if (run.count == 1) {
            mask.Dot(lastX * sx + ox, lastY * sy + oy);
            continue;
        }
        mask.MoveTo(lastX * sx + ox, lastY * sy + oy);
        const size_t end = first + run.count;
        for (size_t i = first + 1; i < end; ++i) {
            const float x = xy[2 * i], y = xy[2 * i + 1];
            if (i + 1 < end && std::abs(x - lastX) < spacing && std::abs(y - lastY) < spacing)
                continue;
            mask.LineTo(x * sx + ox, y * sy + oy);
            lastX = x;
            lastY = y;
        }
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
    painter.save();
    painter.resetTransform();
    painter.drawImage(0, 0, picture);
    painter.restore();
}

QPen RoutePen(Colour colour, int windowPixels, double ratio)
{
    QPen pen(QColor(ToQRgb(colour)), windowPixels * ratio, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    return pen;
}

}  // namespace

void MapScene::RenderTile(QPainter& painter, const TileRequest& request) const
{
    const std::shared_ptr<const Content> content = Current();
    // Nothing beyond the bitmap, as in the default view, where the window
    // ends there.
    painter.setClipRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight));
    if (content->base == MapBase::Density) {
        // Counted into a picture of its own, then put in place.
        QImage region(MapTiles::kTileSize, MapTiles::kTileSize, QImage::Format_RGB32);
        region.fill(kOutsideMap);
        {
            QPainter regionPainter(&region);
            regionPainter.setTransform(painter.transform());
            RenderRegion(regionPainter, request, *content);
        }
        const LineIndex* index = LinesFor(request, *content);
        std::vector<uint32_t> counts(region.width() * region.height(), 0);
        if (index != nullptr) {
            const QRectF area = request.mapRect;
            const double margin = 2 / request.scale;
            const std::vector<LineRun> runs = index->RunsIn(area.left() - 0.5 - margin, area.top() - 0.5 - margin,
                                                            area.right() - 0.5 + margin, area.bottom() - 0.5 + margin,
                                                            content->shown);
            const int pen = std::max(1, static_cast<int>(std::lround(kAllRoutesPenWidth * request.pixelRatio)));
            counts = CountDensityTile(index->Lines(), runs, QTransform::fromTranslate(0.5, 0.5) * painter.transform(),
                                      region.width(), region.height(), pen);
        }
        const QImage picture = DensityTilePicture(region, counts, DensityScale(std::max<uint32_t>(content->densityMax, 1)));
        painter.save();
        painter.resetTransform();
        painter.drawImage(0, 0, picture);
        painter.restore();
        PaintHighlights(painter, request, *content);
        PaintTowns(painter, request, *content);
        return;
    }
    RenderRegion(painter, request, *content);
    const LineIndex* index = LinesFor(request, *content);
    if (index == nullptr) {
        PaintTowns(painter, request, *content);
        return;
    }
    const RouteLines& lines = index->Lines();
    painter.translate(0.5, 0.5);
    painter.setRenderHint(QPainter::Antialiasing, request.scale > 1);
    const QRectF area = request.mapRect;
    const double margin = (kHighlightPenWidth + 1) / request.zoom;
    if (content->base == MapBase::AllRoutes || content->base == MapBase::LightRoutes) {
        const bool light = content->base == MapBase::LightRoutes;
        DrawRunsMasked(painter, lines,
                       index->RunsIn(area.left() - 0.5 - margin, area.top() - 0.5 - margin,
                                     area.right() - 0.5 + margin, area.bottom() - 0.5 + margin, content->shown),
                       light ? kLightRoutesColour : kAllRoutesColour,
                       (light ? kLightRoutesPenWidth : kAllRoutesPenWidth) * request.pixelRatio, request.scale > 1);
    }
    painter.translate(-0.5, -0.5);
    PaintHighlights(painter, request, *content);
    PaintTowns(painter, request, *content);
}

void MapScene::PaintTowns(QPainter& painter, const TileRequest& request, const Content& content)
{
    if (request.scale <= 1 || !content.region)
        return;
    painter.save();
    content.region(painter, request, true);
    painter.restore();
}

const LineIndex* MapScene::LinesFor(const TileRequest& request, const Content& content)
{
    return request.scale > 1 && content.fine ? content.fine.get() : content.coarse.get();
}

void MapScene::RenderRegion(QPainter& painter, const TileRequest& request, const Content& content)
{
    const QRectF area = request.mapRect;
    if (request.scale > 1 && content.region) {
        painter.save();
        content.region(painter, request, false);
        painter.restore();
    } else if (!content.bitmap.isNull()) {
        const QRectF source = area.intersected(QRectF(content.bitmap.rect()));
        painter.fillRect(area, QColor::fromRgb(kOutsideMap));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, request.zoom < 1);
        painter.drawImage(source, content.bitmap, source);
    }
}

// The listed and selected routes over the rest, each in its colour.
void MapScene::PaintHighlights(QPainter& painter, const TileRequest& request, const Content& content)
{
    const LineIndex* index = LinesFor(request, content);
    if (index == nullptr || content.highlights.empty())
        return;
    const RouteLines& lines = index->Lines();
    painter.save();
    painter.translate(0.5, 0.5);
    painter.setRenderHint(QPainter::Antialiasing, request.scale > 1);
    const QRectF area = request.mapRect;
    const double margin = (kHighlightPenWidth + 1) / request.zoom;
    const double minX = area.left() - 0.5 - margin, minY = area.top() - 0.5 - margin;
    const double maxX = area.right() - 0.5 + margin, maxY = area.bottom() - 0.5 + margin;
    std::vector<uint8_t> mask(lines.RouteCount(), 0);
    for (const auto& [entry, colour] : content.highlights)
        if (entry < mask.size())
            mask[entry] = 1;
    std::map<uint32_t, std::vector<LineRun>> runsOf;
    for (const LineRun& run : index->RunsIn(minX, minY, maxX, maxY, mask))
        runsOf[run.route].push_back(run);
    for (const auto& [entry, colour] : content.highlights) {
        auto found = runsOf.find(entry);
        if (found == runsOf.end())
            continue;
        painter.setPen(RoutePen(colour, kHighlightPenWidth, request.pixelRatio));
        DrawRuns(painter, lines, found->second, 0.5 / request.scale);
    }
    painter.restore();
}
