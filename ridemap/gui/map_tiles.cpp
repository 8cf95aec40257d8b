#include "ridemap/gui/map_tiles.h"

#include <QPainter>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr qint64 kTileBytes = qint64{MapTiles::kTileSize} * MapTiles::kTileSize * 4;
// Stand-ins further than this many steps away would be mostly blur; finer
// ones further than kFinerSteps cost many small tiles (16 at 2 steps) for
// one missing tile.
constexpr int kStandInSteps = 6;
constexpr int kFinerSteps = 2;
// Older generations kept as stand-ins.
constexpr size_t kOldGenerations = 2;

// The tiles along one axis that a device-pixel span of the scaled map
// touches, within the scaled bitmap.
void TileSpan(double from, double to, double scaledExtent, int& first, int& last)
{
    const int count = static_cast<int>(std::ceil(scaledExtent / MapTiles::kTileSize));
    first = std::max(0, static_cast<int>(std::floor(from / MapTiles::kTileSize)));
    last = std::min(count - 1, static_cast<int>(std::ceil(to / MapTiles::kTileSize)) - 1);
}

}  // namespace

size_t qHash(const TileKey& key, size_t seed)
{
    return qHashMulti(seed, key.step, key.tx, key.ty, key.generation);
}

MapTiles::MapTiles(TileRenderer renderer, QObject* parent) : QObject(parent), renderer_(std::move(renderer))
{
}

MapTiles::~MapTiles()
{
    pool_.clear();
    pool_.waitForDone();
}

void MapTiles::SetPixelRatio(double ratio)
{
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    ++epoch_;
    tiles_.clear();
    uses_.clear();
    queue_.clear();
    inFlight_.clear();
    generations_.clear();
}

void MapTiles::SetGeneration(uint64_t generation)
{
    if (generation == generation_)
        return;
    generations_.push_front(generation_);
    if (generations_.size() > kOldGenerations)
        generations_.pop_back();
    generation_ = generation;
    queue_.clear();
}

void MapTiles::SetBudgetBytes(qint64 bytes)
{
    budget_ = bytes;
    Evict();
}

void MapTiles::SetThreadCount(int threads)
{
    pool_.setMaxThreadCount(std::max(1, threads));
}

qint64 MapTiles::CachedBytes() const
{
    return tiles_.size() * kTileBytes;
}

QPoint MapTiles::DeviceOrigin(const MapViewport& view, double ratio)
{
    const double scale = view.Zoom() * ratio;
    return {static_cast<int>(std::lround(view.Origin().x * scale)),
            static_cast<int>(std::lround(view.Origin().y * scale))};
}

QTransform MapTiles::MapToWindow(const MapViewport& view, double ratio)
{
    const QPoint origin = DeviceOrigin(view, ratio);
    return QTransform(view.Zoom(), 0, 0, view.Zoom(), -origin.x() / ratio, -origin.y() / ratio);
}

TileRequest MapTiles::RequestFor(const TileKey& key) const
{
    TileRequest request;
    request.key = key;
    request.zoom = ZoomOfStep(key.step);
    request.pixelRatio = ratio_;
    request.scale = request.zoom * ratio_;
    const double side = kTileSize / request.scale;
    request.mapRect = QRectF(key.tx * side, key.ty * side, side, side);
    return request;
}

const MapTiles::Cached* MapTiles::Find(const TileKey& key)
{
    auto found = tiles_.find(key);
    if (found == tiles_.end())
        return nullptr;
    uses_.splice(uses_.begin(), uses_, found->use);
    return &*found;
}

void MapTiles::Insert(const TileKey& key, QImage image)
{
    if (tiles_.contains(key))
        return;
    uses_.push_front(key);
    tiles_.insert(key, Cached{std::move(image), uses_.begin()});
    Evict();
}

void MapTiles::Evict()
{
    while (CachedBytes() > budget_ && !uses_.empty()) {
        tiles_.remove(uses_.back());
        uses_.pop_back();
    }
}

bool MapTiles::Paint(QPainter& painter, const MapViewport& view)
{
    const double scale = view.Zoom() * ratio_;
    const QPoint origin = DeviceOrigin(view, ratio_);
    int tx0, tx1, ty0, ty1;
    TileSpan(origin.x(), origin.x() + view.WindowWidth() * ratio_, kBitmapWidth * scale, tx0, tx1);
    TileSpan(origin.y(), origin.y() + view.WindowHeight() * ratio_, kBitmapHeight * scale, ty0, ty1);
    std::vector<TileKey> missing;
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            const TileKey key{view.ZoomStep(), tx, ty, generation_};
            const QPointF at((tx * kTileSize - origin.x()) / ratio_, (ty * kTileSize - origin.y()) / ratio_);
            if (const Cached* tile = Find(key)) {
                painter.drawImage(at, tile->image);
                continue;
            }
            missing.push_back(key);
            PaintStandIn(painter, view, key);
        }
    }
    // The middle of the view first: that is where the eye is.
    const double midX = (origin.x() + view.WindowWidth() * ratio_ / 2) / kTileSize - 0.5;
    const double midY = (origin.y() + view.WindowHeight() * ratio_ / 2) / kTileSize - 0.5;
    std::stable_sort(missing.begin(), missing.end(), [&](const TileKey& a, const TileKey& b) {
        return std::hypot(a.tx - midX, a.ty - midY) < std::hypot(b.tx - midX, b.ty - midY);
    });
    queue_.assign(missing.begin(), missing.end());
    Dispatch();
    return missing.empty();
}

void MapTiles::PaintStandIn(QPainter& painter, const MapViewport& view, const TileKey& missing)
{
    struct Source {
        int step;
        uint64_t generation;
    };
    std::vector<Source> order;
    // Nearest steps first, the coarser before the finer; the current
    // generation's before the older ones', whose own step comes first.
    auto addSteps = [&](uint64_t generation, int nearest) {
        for (int d = nearest; d <= kStandInSteps; ++d) {
            order.push_back({missing.step - d, generation});
            if (d > 0 && d <= kFinerSteps)
                order.push_back({missing.step + d, generation});
        }
    };
    addSteps(generation_, 1);
    for (uint64_t old : generations_)
        addSteps(old, 0);
    // Sources up to the first that covers the tile whole, drawn worst first
    // so that the better ones end on top.
    std::vector<Source> used;
    for (const Source& source : order) {
        const int coverage = DrawFrom(painter, view, missing, source.step, source.generation, false);
        if (coverage > 0)
            used.push_back(source);
        if (coverage == 2)
            break;
    }
    if (used.empty())
        return;
    painter.save();
    const QPoint origin = DeviceOrigin(view, ratio_);
    painter.setClipRect(QRectF((missing.tx * kTileSize - origin.x()) / ratio_,
                               (missing.ty * kTileSize - origin.y()) / ratio_, kTileSize / ratio_,
                               kTileSize / ratio_));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (auto source = used.rbegin(); source != used.rend(); ++source)
        DrawFrom(painter, view, missing, source->step, source->generation, true);
    painter.restore();
}

// Draws (or, without draw, only looks up) the cached tiles of a step and
// generation over the missing tile's place. Returns 0 when none is cached,
// 1 when some are and 2 when they cover the place whole.
int MapTiles::DrawFrom(QPainter& painter, const MapViewport& view, const TileKey& missing, int step,
                       uint64_t generation, bool draw)
{
    const QRectF place = RequestFor(missing).mapRect;
    const double scale = ZoomOfStep(step) * ratio_;
    int tx0, tx1, ty0, ty1;
    TileSpan(place.left() * scale, place.right() * scale, kBitmapWidth * scale, tx0, tx1);
    TileSpan(place.top() * scale, place.bottom() * scale, kBitmapHeight * scale, ty0, ty1);
    // Map pixels to window pixels as the view's own tiles place them.
    const double viewScale = view.Zoom() * ratio_;
    const QPoint origin = DeviceOrigin(view, ratio_);
    int found = 0;
    int wanted = 0;
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            ++wanted;
            const Cached* tile = Find({step, tx, ty, generation});
            if (tile == nullptr)
                continue;
            ++found;
            if (!draw)
                continue;
            const double side = kTileSize / scale;
            const QRectF target((tx * side * viewScale - origin.x()) / ratio_,
                                (ty * side * viewScale - origin.y()) / ratio_, side * viewScale / ratio_,
                                side * viewScale / ratio_);
            painter.drawImage(target, tile->image, QRectF(0, 0, kTileSize, kTileSize));
        }
    }
    return found == 0 ? 0 : found == wanted ? 2 : 1;
}

void MapTiles::Dispatch()
{
    while (running_ < pool_.maxThreadCount() && !queue_.empty()) {
        const TileKey key = queue_.front();
        queue_.pop_front();
        if (tiles_.contains(key) || inFlight_.contains(key))
            continue;
        inFlight_.insert(key, true);
        ++running_;
        const TileRequest request = RequestFor(key);
        const uint64_t epoch = epoch_;
        pool_.start([this, request, epoch] {
            QImage image(kTileSize, kTileSize, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.translate(-request.key.tx * kTileSize, -request.key.ty * kTileSize);
                painter.scale(request.scale, request.scale);
                renderer_(painter, request);
            }
            image.setDevicePixelRatio(request.pixelRatio);
            // Back on the GUI thread; the destructor waits for this thread,
            // and a posted call dies with the object.
            QMetaObject::invokeMethod(
                this,
                [this, request, epoch, image = std::move(image)] {
                    --running_;
                    const bool current = epoch == epoch_;
                    if (current) {
                        inFlight_.remove(request.key);
                        Insert(request.key, image);
                    }
                    Dispatch();
                    if (current)
                        emit tilesReady();
                },
                Qt::QueuedConnection);
        });
    }
}
