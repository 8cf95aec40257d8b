#include "ridemap/gui/map_scene.h"

#include "ridemap/gui/region_painter.h"
#include "ridemap/gui/tiles/street_layer.h"

#include <QPainter>

MapScene::MapScene(const RouteIndex& routes, QObject* parent)
    : QObject(parent), routes_(routes), region_(std::make_shared<const RegionContent>())
{
    for (TileLayer* layer : Layers())
        connect(layer, &MapLayer::changed, this, &MapScene::changed);
    connect(&loader_, &LineLoader::coarseRead, this, [this](std::shared_ptr<const LineIndex> lines) {
        lines_.coarse = std::move(lines);
        PushRides();
    });
    connect(&loader_, &LineLoader::regionRead, this, [this](std::shared_ptr<const RegionPainter> region) {
        if (!region)
            return;
        SetRegionRenderer([region](QPainter& painter, const TileRequest& request, bool towns) {
            if (towns)
                region->PaintTowns(painter, request);
            else
                region->PaintGround(painter, request);
        });
    });
    connect(&loader_, &LineLoader::fineRead, this, [this](std::shared_ptr<const LineIndex> lines) {
        fineMissing_ = lines == nullptr;
        lines_.fine = std::move(lines);
        lines_.levels = nullptr;
        PushRides();
        emit linesChanged();
    });
    connect(&loader_, &LineLoader::levelsRead, this, [this](std::shared_ptr<const LineLevels> levels) {
        if (levels->Lines() != lines_.fine)
            return;
        lines_.levels = std::move(levels);
        PushRides();
    });
}

MapScene::~MapScene() { StopWorkers(); }

// The loader first: its lines would start no tile now, but a stopped
// loader hands over nothing at all. Then every layer's tiles, and the
// street map's reports.
void MapScene::StopWorkers()
{
    loader_.Stop();
    for (TileLayer* layer : Layers())
        layer->Tiles().Stop();
    if (streets_)
        streets_->disconnect(this);
}

void MapScene::SetPixelRatio(double ratio)
{
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    for (TileLayer* layer : Layers())
        layer->SetPixelRatio(ratio);
}

void MapScene::SetBitmap(const QImage& bitmap)
{
    if (bitmap.cacheKey() == region_->bitmap.cacheKey() || bitmap == region_->bitmap)
        return;
    region_ = std::make_shared<const RegionContent>(RegionContent{bitmap, region_->vectors});
    PushRegion();
}

void MapScene::SetRegionRenderer(RegionTileRenderer renderer)
{
    region_ = std::make_shared<const RegionContent>(RegionContent{region_->bitmap, std::move(renderer)});
    PushRegion();
}

void MapScene::SetStreetLayer(std::shared_ptr<StreetLayer> streets)
{
    if (streets_)
        streets_->disconnect(this);
    streets_ = std::move(streets);
    ground_.Tiles().SetPaused(false);
    // New street tiles: the base layer's tiles under them are drawn again,
    // shown as they were meanwhile.
    if (streets_) {
        connect(streets_.get(), &StreetLayer::changedIn, this, [this](const QList<StreetLayer::Arrival>& arrivals) {
            ground_.Tiles().SetPaused(streets_->ReadingDisk());
            ground_.Refresh([streets = streets_.get(), &arrivals](const QRectF& rect, double scale) {
                return streets->Redraws(arrivals, rect, scale);
            });
        });
    }
    PushGround();
}

// The region, and the street map over it where its tiles are at hand.
void MapScene::PushGround()
{
    if (!streets_) {
        ground_.SetSource(BaseLayer::RegionGround(region_));
        return;
    }
    ground_.SetSource([region = region_, streets = std::shared_ptr<const StreetLayer>(streets_)](
                          QPainter& painter, const TileRequest& request) {
        streets->RenderOver(painter, request.scale,
                            [&](QPainter& beneath) { BaseLayer::PaintGround(beneath, request, *region); });
    });
}

void MapScene::PushRegion()
{
    PushGround();
    towns_.SetRegion(region_);
    PushRides();
}

void MapScene::PushRides()
{
    const RidesLayer::Mode mode = base_ == MapBase::Density ? RidesLayer::Mode::Density
                                  : base_ == MapBase::Plain ? RidesLayer::Mode::None
                                                            : RidesLayer::Mode::Routes;
    rides_.Set(mode, shown_, lines_, region_, densityMax_);
    rides_.SetLight(base_ == MapBase::LightRoutes);
    emit changed();
}

void MapScene::SetBase(MapBase base, std::vector<uint8_t> shown)
{
    base_ = base;
    if (!shown_ || *shown_ != shown)
        shown_ = std::make_shared<const std::vector<uint8_t>>(std::move(shown));
    overlay_.ClearHighlights();
    PushRides();
}

void MapScene::ClearHighlights()
{
    if (!overlay_.HasHighlights())
        return;
    overlay_.ClearHighlights();
    emit changed();
}

void MapScene::AddHighlight(uint16_t code, Colour colour)
{
    const std::optional<size_t> entry = routes_.Find(code);
    if (!entry)
        return;
    overlay_.AddHighlight(static_cast<uint32_t>(*entry), colour);
    emit changed();
}

void MapScene::SetDensityMax(uint32_t maxCount)
{
    if (densityMax_ == maxCount)
        return;
    densityMax_ = maxCount;
    PushRides();
}

void MapScene::EnsureLines()
{
    if (loader_.Running() || lines_.coarse)
        return;
    // The region's vectors are read once, with the first lines.
    const bool region = !regionAsked_;
    regionAsked_ = true;
    loader_.Start(std::make_shared<const RouteIndex>(routes_), region);
}

void MapScene::WaitForLines()
{
    EnsureLines();
    loader_.Wait();
}

void MapScene::RoutesChanged()
{
    fineMissing_ = false;
    lines_ = {};
    overlay_.ClearHighlights();
    PushRides();
    loader_.Start(std::make_shared<const RouteIndex>(routes_), !regionAsked_);
    regionAsked_ = true;
}

QTransform MapScene::MapToWindow() const
{
    return QTransform::fromTranslate(0.5, 0.5) * MapTiles::MapToWindow(viewport_, ratio_);
}

bool MapScene::Paint(QPainter& painter, QSize window)
{
    EnsureLines();
    if (streets_) {
        streets_->Want(viewport_, ratio_);
        // The base map waits for the street tiles that the disk cache is reading.
        ground_.Tiles().SetPaused(streets_->ReadingDisk());
    }
    bool whole = true;
    for (TileLayer* layer : Layers())
        whole = layer->Paint(painter, viewport_) && whole;
    overlay_.PaintHighlights(painter, viewport_, ratio_, lines_.At(Scale()), lines_.levels.get());
    PaintAttribution(painter, window);
    if (viewport_.Zoom() != 1)
        MapOverlay::PaintScaleBar(painter, viewport_, window.height());
    if (base_ == MapBase::Density)
        MapOverlay::PaintDensityLegend(painter, window, densityMax_);
    lastPaintWhole_ = whole;
    return whole;
}

bool MapScene::Settled() const
{
    return !loader_.Running() && lastPaintWhole_ && TilesIdle() && (!streets_ || streets_->Settled());
}

void MapScene::SetStandby(bool standby)
{
    const double zoom = standby ? viewport_.FitZoom() : 0;
    ground_.Tiles().SetPrefetchZoom(zoom);
    rides_.Tiles().SetPrefetchZoom(zoom);
}

void MapScene::DropTiles()
{
    for (TileLayer* layer : Layers())
        layer->Tiles().Clear();
}

std::vector<size_t> MapScene::HitTest(QPoint windowPixel, RouteMask shown)
{
    EnsureLines();
    if (!lines_.coarse)
        loader_.WaitForCoarse();
    const LineIndex* lines = lines_.At(Scale());
    if (lines == nullptr)
        return {};
    const QPointF at = MapToWindow().inverted().map(QPointF(windowPixel) + QPointF(0.5, 0.5));
    const std::vector<uint32_t> hits = lines->HitTest(at.x(), at.y(), viewport_.HitRadius(), shown);
    return {hits.begin(), hits.end()};
}

std::shared_ptr<const LineIndex> MapScene::HitLines(bool* fine)
{
    EnsureLines();
    if (!lines_.coarse)
        loader_.WaitForCoarse();
    const LineIndex* lines = lines_.At(Scale());
    if (lines == nullptr)
        return nullptr;
    if (fine)
        *fine = lines == lines_.fine.get();
    return lines == lines_.fine.get() ? lines_.fine : lines_.coarse;
}
