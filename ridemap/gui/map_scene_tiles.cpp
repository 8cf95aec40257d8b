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

// The points of a run that a tile draws: those closer than `spacing` (map
// pixels) to the last one kept are left out, the run's last point kept. At a
// tile's scale they move the line by less than half a device pixel, and
// dense tracks draw several times faster.
template <class Visit>
void ForEachKeptPoint(const RouteLines& lines, const LineRun& run, double spacing, Visit&& visit)
{
    const float* xy = lines.xy.data();
    const size_t first = run.first, end = first + run.count;
    float lastX = xy[2 * first], lastY = xy[2 * first + 1];
    visit(lastX, lastY);
    for (size_t i = first + 1; i < end; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (i + 1 < end && std::abs(x - lastX) < spacing && std::abs(y - lastY) < spacing)
            continue;
        visit(x, y);
        lastX = x;
        lastY = y;
    }
}

// The runs of the lines that reach into the tile with a pen of `margin` map
// pixels either side (lines hold pixel centres, the tile pixel corners).
std::vector<LineRun> RunsAround(const LineIndex& index, const TileRequest& request, double margin, LineMask mask)
{
    const QRectF area = request.mapRect;
    return index.RunsIn(area.left() - 0.5 - margin, area.top() - 0.5 - margin, area.right() - 0.5 + margin,
                        area.bottom() - 0.5 + margin, mask);
}

// A picture of the tile's own device pixels over what it holds.
void PutOnTile(QPainter& painter, const QImage& picture)
{
    painter.save();
    painter.resetTransform();
    painter.drawImage(0, 0, picture);
    painter.restore();
}

void DrawRuns(QPainter& painter, const RouteLines& lines, std::span<const LineRun> runs, double spacing)
{
    std::vector<QPointF> points;
    for (const LineRun& run : runs) {
        points.clear();
        ForEachKeptPoint(lines, run, spacing, [&](float x, float y) { points.emplace_back(x, y); });
        if (points.size() == 1)
            painter.drawPoint(points[0]);
        else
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
    for (const LineRun& run : runs) {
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
        const LineIndex* index = LinesAt(request.scale, *content);
        std::vector<uint32_t> counts(region.width() * region.height(), 0);
        if (index != nullptr) {
            const std::vector<LineRun> runs = RunsAround(*index, request, 2 / request.scale, content->shown);
            const int pen = std::max(1, static_cast<int>(std::lround(kAllRoutesPenWidth * request.pixelRatio)));
            counts = CountDensityTile(index->Lines(), runs, QTransform::fromTranslate(0.5, 0.5) * painter.transform(),
                                      region.width(), region.height(), pen);
        }
        PutOnTile(painter, DensityTilePicture(region, counts, DensityScale(std::max<uint32_t>(content->densityMax, 1))));
        PaintHighlights(painter, request, *content);
        PaintTowns(painter, request, *content);
        return;
    }
    RenderRegion(painter, request, *content);
    const LineIndex* index = LinesAt(request.scale, *content);
    if (index == nullptr) {
        PaintTowns(painter, request, *content);
        return;
    }
    const RouteLines& lines = index->Lines();
    painter.translate(0.5, 0.5);
    painter.setRenderHint(QPainter::Antialiasing, request.scale > 1);
    if (content->base == MapBase::AllRoutes || content->base == MapBase::LightRoutes) {
        const bool light = content->base == MapBase::LightRoutes;
        DrawRunsMasked(painter, lines, RunsAround(*index, request, (kHighlightPenWidth + 1) / request.zoom, content->shown),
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
    RenderStreets(painter, request, content);
}

// The listed and selected routes over the rest, each in its colour.
void MapScene::PaintHighlights(QPainter& painter, const TileRequest& request, const Content& content)
{
    const LineIndex* index = LinesAt(request.scale, content);
    if (index == nullptr || content.highlights.empty())
        return;
    const RouteLines& lines = index->Lines();
    painter.save();
    painter.translate(0.5, 0.5);
    painter.setRenderHint(QPainter::Antialiasing, request.scale > 1);
    std::vector<uint8_t> mask(lines.RouteCount(), 0);
    for (const auto& [entry, colour] : content.highlights)
        if (entry < mask.size())
            mask[entry] = 1;
    std::map<uint32_t, std::vector<LineRun>> runsOf;
    for (const LineRun& run : RunsAround(*index, request, (kHighlightPenWidth + 1) / request.zoom, mask))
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
