#include "ridemap/gui/map_scene.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/route_lines_source.h"
#include "ridemap/core/scale_bar.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/region_painter.h"
#include "ridemap/gui/tiles/street_layer.h"

#include "common/route_geopackage.h"

#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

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

void MapScene::SetStreetLayer(std::shared_ptr<StreetLayer> streets)
{
    if (streets_)
        streets_->disconnect(this);
    streets_ = std::move(streets);
    if (streets_) {
        // New street tiles: the map's tiles are drawn again, the old ones
        // standing in meanwhile.
        connect(streets_.get(), &StreetLayer::changed, this, [this] { Change([](Content&) {}); });
    }
    Change([&](Content& content) { content.streets = streets_; });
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
    if (DrawsMap())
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
    if (Scale() > 1)
        EnsureRegion();
    if (streets_)
        streets_->Want(viewport_, tiles_.PixelRatio());
    lastPaintWhole_ = tiles_.Paint(painter, viewport_);
    PaintAttribution(painter, window);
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

bool MapScene::Settled() const
{
    return !loading_ && tiles_.Idle() && lastPaintWhole_ && (!streets_ || streets_->Settled());
}

const LineIndex* MapScene::LinesAt(double scale, const Content& content)
{
    return scale > 1 && content.fine ? content.fine.get() : content.coarse.get();
}

std::vector<size_t> MapScene::HitTest(QPoint windowPixel, RouteMask shown)
{
    EnsureLines();
    if (!content_->coarse)
        WaitForLines();
    const std::shared_ptr<const Content> content = content_;
    const LineIndex* lines = LinesAt(Scale(), *content);
    if (lines == nullptr)
        return {};
    const QPointF at = MapToWindow().inverted().map(QPointF(windowPixel) + QPointF(0.5, 0.5));
    const std::vector<uint32_t> hits = lines->HitTest(at.x(), at.y(), viewport_.HitRadius(), shown);
    return {hits.begin(), hits.end()};
}

std::shared_ptr<const LineIndex> MapScene::HitLines(bool* fine)
{
    EnsureLines();
    if (!content_->coarse)
        WaitForLines();
    const std::shared_ptr<const Content> content = content_;
    const LineIndex* lines = LinesAt(Scale(), *content);
    if (lines == nullptr)
        return nullptr;
    if (fine)
        *fine = lines == content->fine.get();
    // Shares the content's ownership, so the lines outlive a later change.
    return std::shared_ptr<const LineIndex>(content, lines);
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
