#include "ridemap/gui/map_scene.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/route_lines_source.h"
#include "ridemap/core/scale_bar.h"
#include "ridemap/core/stroke_mask.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/density_tile.h"
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/region_painter.h"

#include "common/route_geopackage.h"

#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace {

// The selected and listed routes' pen, as in the default view.
constexpr int kHighlightPenWidth = 3;
constexpr QRgb kOutsideMap = 0xFFF0F0F0;

// A route of the lines without points takes the database's line, so that a
// GeoPackage left by an older compile loses no route.
RouteLines WithGapsFilled(RouteLines fine, const RouteLines& coarse)
{
    bool gaps = false;
    for (size_t i = 0; i < fine.RouteCount() && i < coarse.RouteCount() && !gaps; ++i)
        gaps = fine.Points(i).empty() && !coarse.Points(i).empty();
    if (!gaps)
        return fine;
    RouteLines filled;
    filled.xy.reserve(fine.xy.size());
    for (size_t i = 0; i < fine.RouteCount(); ++i) {
        const bool take = fine.Points(i).empty() && i < coarse.RouteCount();
        filled.Add(fine.codes[i], take ? coarse.Points(i) : fine.Points(i));
    }
    return filled;
}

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

MapScene::MapScene(const RouteIndex& routes, QObject* parent)
    : QObject(parent),
      routes_(routes),
      content_(std::make_shared<const Content>()),
      tiles_([this](QPainter& painter, const TileRequest& request) { RenderTile(painter, request); })
{
    loader_.setMaxThreadCount(1);
    connect(&tiles_, &MapTiles::tilesReady, this, &MapScene::changed);
}

MapScene::~MapScene() { loader_.waitForDone(); }

void MapScene::SetPixelRatio(double ratio)
{
    if (ratio != tiles_.PixelRatio())
        tiles_.SetPixelRatio(ratio);
}

std::shared_ptr<const MapScene::Content> MapScene::Current() const
{
    std::lock_guard lock(mutex_);
    return content_;
}

void MapScene::Change(const std::function<void(Content&)>& edit)
{
    auto next = std::make_shared<Content>(*content_);
    edit(*next);
    {
        std::lock_guard lock(mutex_);
        content_ = std::move(next);
    }
    tiles_.SetGeneration(++generation_);
    emit changed();
}

void MapScene::SetBitmap(const QImage& bitmap)
{
    Change([&](Content& content) { content.bitmap = bitmap; });
}

void MapScene::SetRegionRenderer(RegionTileRenderer renderer)
{
    Change([&](Content& content) { content.region = std::move(renderer); });
}

void MapScene::SetBase(MapBase base, std::vector<uint8_t> shown)
{
    Change([&](Content& content) {
        content.base = base;
        content.shown = std::move(shown);
        content.highlights.clear();
    });
}

MapBase MapScene::Base() const { return content_->base; }

void MapScene::ClearHighlights()
{
    if (!content_->highlights.empty())
        Change([](Content& content) { content.highlights.clear(); });
}

void MapScene::AddHighlight(uint16_t code, Colour colour)
{
    const std::optional<size_t> entry = routes_.Find(code);
    if (!entry)
        return;
    Change([&](Content& content) { content.highlights.emplace_back(static_cast<uint32_t>(*entry), colour); });
}

void MapScene::SetDensityMax(uint32_t maxCount)
{
    if (content_->densityMax != maxCount)
        Change([&](Content& content) { content.densityMax = maxCount; });
}

void MapScene::EnsureLines()
{
    if (loading_ || content_->coarse)
        return;
    loading_ = true;
    uint64_t epoch;
    {
        std::lock_guard lock(mutex_);
        epoch = loadEpoch_;
    }
    loader_.start([this, epoch] {
        auto coarse = std::make_shared<const LineIndex>(LinesOfDatabase(routes_));
        {
            std::lock_guard lock(mutex_);
            if (epoch == loadEpoch_)
                loadedCoarse_ = coarse;
        }
        QMetaObject::invokeMethod(this, [this] { TakeLoaded(); }, Qt::QueuedConnection);
        std::shared_ptr<const LineIndex> fine;
        bool missing = false;
        try {
            std::error_code error;
            if (!std::filesystem::is_regular_file(kRouteGeoPackageName, error)) {
                missing = true;
            } else {
                RouteLines lines = [&] {
                    const StoredRouteLines stored = ReadRouteLines(kRouteGeoPackageName);
                    return LinesOfGeoPackage(stored, routes_.Table());
                }();
                fine = std::make_shared<const LineIndex>(WithGapsFilled(std::move(lines), coarse->Lines()));
            }
        } catch (const std::exception&) {
            missing = true;
        }
        {
            std::lock_guard lock(mutex_);
            if (epoch == loadEpoch_) {
                loadedFine_ = fine;
                loadedFineMissing_ = missing;
                fineDone_ = true;
            }
        }
        QMetaObject::invokeMethod(this, [this] { TakeLoaded(); }, Qt::QueuedConnection);
    });
}

void MapScene::TakeLoaded()
{
    std::shared_ptr<const LineIndex> coarse, fine;
    bool done = false, missing = false;
    {
        std::lock_guard lock(mutex_);
        coarse = std::exchange(loadedCoarse_, nullptr);
        fine = std::exchange(loadedFine_, nullptr);
        done = std::exchange(fineDone_, false);
        missing = loadedFineMissing_;
    }
    if (coarse)
        Change([&](Content& content) { content.coarse = coarse; });
    if (!done)
        return;
    loading_ = false;
    fineMissing_ = missing;
    if (fine)
        Change([&](Content& content) { content.fine = fine; });
    emit linesChanged();
}

void MapScene::WaitForLines()
{
    loader_.waitForDone();
    TakeLoaded();
}

void MapScene::RoutesChanged()
{
    WaitForLines();
    {
        std::lock_guard lock(mutex_);
        ++loadEpoch_;
    }
    fineMissing_ = false;
    Change([](Content& content) {
        content.coarse.reset();
        content.fine.reset();
        content.highlights.clear();
    });
    if (Zoomed())
        EnsureLines();
}

QTransform MapScene::MapToWindow() const
{
    return QTransform::fromTranslate(0.5, 0.5) * MapTiles::MapToWindow(viewport_, tiles_.PixelRatio());
}

// Read on the first view beyond zoom 1; without the file (or with a damaged
// one) the bitmap is magnified there as below.
void MapScene::EnsureRegion()
{
    if (regionTried_)
        return;
    regionTried_ = true;
    std::error_code error;
    if (!std::filesystem::is_regular_file(kRegionVectorsName, error))
        return;
    try {
        auto region = std::make_shared<const RegionPainter>(ReadRegionVectors(kRegionVectorsName));
        SetRegionRenderer([region](QPainter& painter, const TileRequest& request, bool towns) {
            if (towns)
                region->PaintTowns(painter, request);
            else
                region->PaintGround(painter, request);
        });
    } catch (const std::exception&) {
    }
}

bool MapScene::Paint(QPainter& painter, QSize window)
{
    EnsureLines();
    if (viewport_.Zoom() * tiles_.PixelRatio() > 1)
        EnsureRegion();
    lastPaintWhole_ = tiles_.Paint(painter, viewport_);
    if (viewport_.ZoomStep() != 0)
        PaintScaleBar(painter, window.height());
    if (content_->base == MapBase::Density && content_->densityMax > 0) {
        // Bottom right, above the buttons.
        const QSize size = DensityLegendSize();
        const QRect area(QPoint(std::max(0, window.width() - 10 - size.width()),
                                std::max(0, window.height() - 36 - size.height())),
                         size);
        DrawDensityLegend(painter, area, DensityScale(content_->densityMax));
    }
    return lastPaintWhole_;
}

bool MapScene::Settled() const { return !loading_ && tiles_.Idle() && lastPaintWhole_; }

std::vector<size_t> MapScene::HitTest(QPoint windowPixel, RouteMask shown)
{
    EnsureLines();
    if (!content_->coarse)
        WaitForLines();
    const std::shared_ptr<const Content> content = content_;
    const LineIndex* lines = viewport_.Zoom() * tiles_.PixelRatio() > 1 && content->fine ? content->fine.get() : content->coarse.get();
    if (lines == nullptr)
        return {};
    const QPointF at = MapToWindow().inverted().map(QPointF(windowPixel) + QPointF(0.5, 0.5));
    const std::vector<uint32_t> hits = lines->HitTest(at.x(), at.y(), viewport_.HitRadius(), shown);
    return {hits.begin(), hits.end()};
}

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

void MapScene::PaintScaleBar(QPainter& painter, int windowHeight) const
{
    const MapPoint centre = viewport_.Centre();
    const ScaleBar bar = ChooseScaleBar(viewport_.Zoom(), 120, std::clamp(centre.y, 0.0, 808.0));
    const int left = 16;
    const int baseline = windowHeight - 36;
    const int length = static_cast<int>(std::lround(bar.pixels));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::None));
    const QString text = QString::fromStdString(bar.text);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    const QRect box(left - 4, baseline - 20, std::max(length, textWidth) + 9, 26);
    painter.fillRect(box, QColor(255, 255, 255, 200));
    painter.setPen(Qt::black);
    painter.drawText(QRect(left, baseline - 19, box.width(), 14), Qt::AlignLeft | Qt::AlignTop, text);
    painter.fillRect(QRect(left, baseline, length, 2), Qt::black);
    painter.fillRect(QRect(left, baseline - 4, 1, 6), Qt::black);
    painter.fillRect(QRect(left + length - 1, baseline - 4, 1, 6), Qt::black);
    painter.restore();
}
