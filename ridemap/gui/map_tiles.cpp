#include "ridemap/gui/map_tiles.h"

#include <QPainter>
#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr int kJobsPerThread = 4;

qint64 ImageBytes(const std::vector<QImage>& images)
{
    qint64 bytes = 0;
    for (const QImage& image : images)
        bytes += image.sizeInBytes() + image.colorTable().size() * qint64{sizeof(QRgb)};
    return bytes;
}

// A tile of one known colour in shades of alpha (a layer of rides) kept as
// 8-bit indices into that colour's 256 shades: a quarter of the memory, and
// drawn the same, since the painter premultiplies the table's colours
// exactly as the shades were. A tile with any other pixel stays as it is.
QImage Compact(QImage image, QRgb colour)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return image;
    QList<QRgb> table(256);
    QRgb shades[256];
    for (int a = 0; a < 256; ++a) {
        table[a] = qRgba(qRed(colour), qGreen(colour), qBlue(colour), a);
        shades[a] = qPremultiply(table[a]);
    }
    QImage indexed(image.width(), image.height(), QImage::Format_Indexed8);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (row[x] != shades[a])
                return image;
            out[x] = static_cast<uchar>(a);
        }
    }
    indexed.setColorTable(table);
    return indexed;
}

// Finer stand-ins further than this factor cost many small tiles (16 at 4)
// for one missing tile.
constexpr double kFinerLog2 = 2.0001;

// The tiles along one axis that a device-pixel span of the scaled map
// touches, within the scaled bitmap.
void TileSpan(double from, double to, double scaledExtent, int& first, int& last)
{
    const int count = static_cast<int>(std::ceil(scaledExtent / MapTiles::kTileSize));
    first = std::max(0, static_cast<int>(std::floor(from / MapTiles::kTileSize)));
    last = std::min(count - 1, static_cast<int>(std::ceil(to / MapTiles::kTileSize)) - 1);
}

}  // namespace

struct MapTiles::Wanted {
    std::mutex mutex;
    QSet<TileKey> keys;
};

size_t qHash(const TileKey& key, size_t seed)
{
    return qHashMulti(seed, key.zoom, key.tx, key.ty, key.generation);
}

MapTiles::MapTiles(TileRenderer renderer, QObject* parent)
    : QObject(parent),
      content_(std::make_shared<const Content>(Content{std::move(renderer), 1})),
      wanted_(std::make_shared<Wanted>())
{
}

MapTiles::~MapTiles() { Stop(); }

void MapTiles::Stop()
{
    stopped_ = true;
    queue_.clear();
    {
        // A job the pool has not begun finds its tile unwanted and draws nothing.
        std::lock_guard lock(wanted_->mutex);
        wanted_->keys.clear();
    }
    pool_.clear();
    pool_.waitForDone();
}

void MapTiles::SetPixelRatio(double ratio)
{
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    Clear();
}

void MapTiles::Clear()
{
    ++epoch_;
    tiles_.clear();
    bytes_ = 0;
    uses_.clear();
    levels_.clear();
    queue_.clear();
    inFlight_.clear();
    coarse_.reset();
    nextCoarse_.reset();
    QueuePrefetch();
}

void MapTiles::SetGeneration(uint64_t generation)
{
    if (generation == generation_)
        return;
    generation_ = generation;
    queue_.clear();
    QueuePrefetch();
}

void MapTiles::SetContent(uint64_t generation, TileRenderer renderer, int variants, std::vector<QRgb> colours)
{
    content_ = std::make_shared<const Content>(Content{std::move(renderer), std::max(1, variants), std::move(colours)});
    generation_ = generation;
    queue_.clear();
    QueuePrefetch();
}

void MapTiles::SetPrefetchZoom(double zoom)
{
    prefetchZoom_ = keepCoarse_ ? zoom : 0;
    QueuePrefetch();
}

// The whole region's tiles of the current generation that are neither
// cached nor under way, queued after what is queued; they are the coarse
// level, so that they stay cached.
void MapTiles::QueuePrefetch()
{
    if (!(prefetchZoom_ > 0))
        return;
    const Level wanted{prefetchZoom_, generation_};
    if (coarse_ && *coarse_ == wanted)
        return;
    nextCoarse_ = wanted;
    {
        std::lock_guard lock(wanted_->mutex);
        for (const TileKey& key : CoarseKeys(wanted.zoom, wanted.generation)) {
            if (tiles_.contains(key) || inFlight_.contains(key)
                || std::find(queue_.begin(), queue_.end(), key) != queue_.end())
                continue;
            queue_.push_back(key);
            wanted_->keys.insert(key);
        }
    }
    Dispatch();
}

void MapTiles::Refresh(const std::function<bool(const QRectF& mapRect, double scale)>& changed)
{
    auto touched = [&](const TileKey& key) {
        return key.generation == generation_ && changed(RequestFor(key).mapRect, key.zoom * ratio_);
    };
    for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
        if (touched(it.key()))
            it->outOfDate = true;
    }
    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
        if (touched(it.key()))
            it.value() = false;
    }
}

bool MapTiles::NeedsDrawing(const TileKey& key) const
{
    if (inFlight_.contains(key))
        return false;
    auto found = tiles_.constFind(key);
    return found == tiles_.cend() || found->outOfDate;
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

void MapTiles::SetPaused(bool paused)
{
    paused_ = paused;
    if (!paused_)
        Dispatch();
}

qint64 MapTiles::CachedBytes() const
{
    return bytes_;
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
    request.zoom = key.zoom;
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
    found->frame = frame_;
    return &*found;
}

void MapTiles::Insert(const TileKey& key, std::vector<QImage> images, bool upToDate)
{
    if (auto found = tiles_.find(key); found != tiles_.end()) {
        // Drawn again after a change of content in its area.
        if (found->outOfDate && found->images.size() == images.size()) {
            bytes_ += ImageBytes(images) - ImageBytes(found->images);
            found->images = std::move(images);
            found->outOfDate = !upToDate;
        }
        return;
    }
    uses_.push_front(key);
    bytes_ += ImageBytes(images);
    tiles_.insert(key, Cached{std::move(images), uses_.begin(), 0, !upToDate});
    const Level level{key.zoom, key.generation};
    auto found = std::find_if(levels_.begin(), levels_.end(), [&](const auto& l) { return l.first == level; });
    if (found == levels_.end())
        levels_.emplace_back(level, 1);
    else
        ++found->second;
    Evict();
}

void MapTiles::Remove(const TileKey& key)
{
    auto found = tiles_.find(key);
    if (found == tiles_.end())
        return;
    uses_.erase(found->use);
    bytes_ -= ImageBytes(found->images);
    tiles_.erase(found);
    const Level level{key.zoom, key.generation};
    auto l = std::find_if(levels_.begin(), levels_.end(), [&](const auto& c) { return c.first == level; });
    if (l != levels_.end() && --l->second == 0)
        levels_.erase(l);
}

bool MapTiles::Pinned(const TileKey& key, const Cached& cached) const
{
    if (cached.frame == frame_ && frame_ != 0)
        return true;
    const Level level{key.zoom, key.generation};
    return (coarse_ && *coarse_ == level) || (nextCoarse_ && *nextCoarse_ == level);
}

// The least recently painted first; what the last frame showed, and the
// coarse levels, stay even over the budget.
void MapTiles::Evict()
{
    auto it = uses_.end();
    while (CachedBytes() > budget_ && it != uses_.begin()) {
        --it;
        const TileKey key = *it;
        const Cached& cached = tiles_[key];
        if (Pinned(key, cached))
            continue;
        ++it;  // past the one removed
        Remove(key);
    }
}

// The whole map's tiles at a zoom.
std::vector<TileKey> MapTiles::CoarseKeys(double zoom, uint64_t generation) const
{
    const double scale = zoom * ratio_;
    int tx0, tx1, ty0, ty1;
    TileSpan(0, kBitmapWidth * scale, kBitmapWidth * scale, tx0, tx1);
    TileSpan(0, kBitmapHeight * scale, kBitmapHeight * scale, ty0, ty1);
    std::vector<TileKey> keys;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            keys.push_back({zoom, tx, ty, generation});
    return keys;
}

bool MapTiles::Paint(QPainter& painter, const MapViewport& view, int variant)
{
    ++frame_;
    coverage_ = QRegion();
    const double zoom = view.Zoom();
    const double scale = zoom * ratio_;
    const QPoint origin = DeviceOrigin(view, ratio_);
    int tx0, tx1, ty0, ty1;
    TileSpan(origin.x(), origin.x() + view.WindowWidth() * ratio_, kBitmapWidth * scale, tx0, tx1);
    TileSpan(origin.y(), origin.y() + view.WindowHeight() * ratio_, kBitmapHeight * scale, ty0, ty1);
    std::vector<TileKey> missing;
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            const TileKey key{zoom, tx, ty, generation_};
            const QRectF place((tx * kTileSize - origin.x()) / ratio_, (ty * kTileSize - origin.y()) / ratio_,
                               kTileSize / ratio_, kTileSize / ratio_);
            if (const Cached* tile = Find(key)) {
                painter.drawImage(place.topLeft(), tile->images[std::min<size_t>(variant, tile->images.size() - 1)]);
                coverage_ += place.toAlignedRect();
                if (tile->outOfDate)
                    missing.push_back(key);
                continue;
            }
            missing.push_back(key);
            PaintStandIn(painter, view, key, variant);
        }
    }
    // Only the map's own part of the window counts as covered.
    const QRectF mapArea = MapToWindow(view, ratio_).mapRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight));
    coverage_ &= mapArea.toAlignedRect().intersected(QRect(0, 0, view.WindowWidth(), view.WindowHeight()));
    // The middle of the view first: that is where the eye is.
    const double midX = (origin.x() + view.WindowWidth() * ratio_ / 2) / kTileSize - 0.5;
    const double midY = (origin.y() + view.WindowHeight() * ratio_ / 2) / kTileSize - 0.5;
    std::stable_sort(missing.begin(), missing.end(), [&](const TileKey& a, const TileKey& b) {
        return std::hypot(a.tx - midX, a.ty - midY) < std::hypot(b.tx - midX, b.ty - midY);
    });
    queue_.assign(missing.begin(), missing.end());
    // Then the coarse level, which every later view can fall back on.
    if (keepCoarse_) {
        const Level wanted{view.FitZoom(), generation_};
        if (!coarse_ || !(*coarse_ == wanted))
            nextCoarse_ = wanted;
        if (nextCoarse_) {
            bool whole = true;
            for (const TileKey& key : CoarseKeys(nextCoarse_->zoom, nextCoarse_->generation)) {
                if (tiles_.contains(key))
                    continue;
                whole = false;
                queue_.push_back(key);
            }
            if (whole) {
                coarse_ = nextCoarse_;
                nextCoarse_.reset();
            }
        }
        // A part of the kept level whose content changed is drawn anew too.
        if (coarse_) {
            for (const TileKey& key : CoarseKeys(coarse_->zoom, coarse_->generation)) {
                if (auto found = tiles_.constFind(key); found != tiles_.cend() && found->outOfDate)
                    queue_.push_back(key);
            }
        }
    }
    {
        std::lock_guard lock(wanted_->mutex);
        wanted_->keys = QSet<TileKey>(queue_.begin(), queue_.end());
    }
    Dispatch();
    return missing.empty();
}

void MapTiles::PaintStandIn(QPainter& painter, const MapViewport& view, const TileKey& missing, int variant)
{
    // The current generation's other zooms, nearest first and coarser
    // before finer; then older generations, newest first, their own zoom
    // first.
    std::vector<std::pair<double, Level>> order;
    for (const auto& [level, count] : levels_) {
        const double distance = std::log2(level.zoom / missing.zoom);
        if (distance > kFinerLog2)
            continue;
        const bool current = level.generation == generation_;
        if (current && level.zoom == missing.zoom)
            continue;
        const double rank = std::abs(distance) + (distance > 0 ? 0.25 : 0);
        order.emplace_back(current ? rank : 1e6 * double(generation_ - level.generation + 1) + rank, level);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Sources up to the first that covers the tile whole, drawn worst first
    // so that the better ones end on top.
    std::vector<Level> used;
    bool whole = false;
    for (const auto& [rank, level] : order) {
        const int coverage = DrawFrom(painter, view, missing, level, variant, false);
        if (coverage > 0)
            used.push_back(level);
        if (coverage == 2) {
            whole = true;
            break;
        }
    }
    if (used.empty())
        return;
    painter.save();
    const QPoint origin = DeviceOrigin(view, ratio_);
    const QRectF place((missing.tx * kTileSize - origin.x()) / ratio_, (missing.ty * kTileSize - origin.y()) / ratio_,
                       kTileSize / ratio_, kTileSize / ratio_);
    painter.setClipRect(place);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (auto level = used.rbegin(); level != used.rend(); ++level)
        DrawFrom(painter, view, missing, *level, variant, true);
    painter.restore();
    if (whole)
        coverage_ += place.toAlignedRect();
}

// Draws (or, without draw, only looks up) the cached tiles of a level over
// the missing tile's place. Returns 0 when none is cached, 1 when some are
// and 2 when they cover the place whole.
int MapTiles::DrawFrom(QPainter& painter, const MapViewport& view, const TileKey& missing, const Level& level,
                       int variant, bool draw)
{
    const QRectF place = RequestFor(missing).mapRect;
    const double scale = level.zoom * ratio_;
    int tx0, tx1, ty0, ty1;
    TileSpan(place.left() * scale, place.right() * scale, kBitmapWidth * scale, tx0, tx1);
    TileSpan(place.top() * scale, place.bottom() * scale, kBitmapHeight * scale, ty0, ty1);
    // Map pixels to window pixels as the view's own tiles place them.
    const double viewScale = view.Zoom() * ratio_;
    const QPoint origin = DeviceOrigin(view, ratio_);
    const QRectF tileRect((missing.tx * kTileSize - origin.x()) / ratio_, (missing.ty * kTileSize - origin.y()) / ratio_,
                          kTileSize / ratio_, kTileSize / ratio_);
    int found = 0;
    int wanted = 0;
    for (int ty = ty0; ty <= ty1; ++ty) {
        for (int tx = tx0; tx <= tx1; ++tx) {
            ++wanted;
            const Cached* tile = Find({level.zoom, tx, ty, level.generation});
            if (tile == nullptr)
                continue;
            ++found;
            if (!draw)
                continue;
            const double side = kTileSize / scale;
            const QRectF target((tx * side * viewScale - origin.x()) / ratio_,
                                (ty * side * viewScale - origin.y()) / ratio_, side * viewScale / ratio_,
                                side * viewScale / ratio_);
            painter.drawImage(target, tile->images[std::min<size_t>(variant, tile->images.size() - 1)],
                              QRectF(0, 0, kTileSize, kTileSize));
            coverage_ += target.intersected(tileRect).toAlignedRect();
        }
    }
    return found == 0 ? 0 : found == wanted ? 2 : 1;
}

// A few jobs a thread are handed over at once, so that the threads go on
// from one to the next without waiting for the GUI thread to take each
// result (a job no longer wanted when it starts costs nothing).
void MapTiles::Dispatch()
{
    while (!paused_ && !stopped_ && running_ < kJobsPerThread * pool_.maxThreadCount() && !queue_.empty()) {
        const TileKey key = queue_.front();
        queue_.pop_front();
        if (!NeedsDrawing(key))
            continue;
        inFlight_.insert(key, true);
        ++running_;
        const TileRequest request = RequestFor(key);
        const uint64_t epoch = epoch_;
        // The job holds what it draws and what it checks; only its result
        // comes back to this object, on the GUI thread, and with it the
        // job's hold of the content, so that a content replaced meanwhile
        // (which may hold objects of the GUI thread) is never destroyed on
        // a worker.
        pool_.start([this, content = content_, wanted = wanted_, request, epoch]() mutable {
            bool stale;
            {
                std::lock_guard lock(wanted->mutex);
                stale = !wanted->keys.contains(request.key);
            }
            std::vector<QImage> images;
            if (!stale) {
                for (int variant = 0; variant < content->variants; ++variant) {
                    QImage image(kTileSize, kTileSize, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::transparent);
                    {
                        QPainter painter(&image);
                        painter.translate(-request.key.tx * kTileSize, -request.key.ty * kTileSize);
                        painter.scale(request.scale, request.scale);
                        TileRequest one = request;
                        one.variant = variant;
                        content->renderer(painter, one);
                    }
                    if (static_cast<size_t>(variant) < content->colours.size())
                        image = Compact(std::move(image), content->colours[variant]);
                    image.setDevicePixelRatio(request.pixelRatio);
                    images.push_back(std::move(image));
                }
            }
            // The destructor waits for this thread, and a posted call dies
            // with the object.
            QMetaObject::invokeMethod(
                this,
                [this, request, epoch, images = std::move(images), content = std::move(content)]() mutable {
                    content.reset();
                    --running_;
                    const bool current = epoch == epoch_;
                    const bool drawn = !images.empty();
                    if (current) {
                        const bool upToDate = inFlight_.take(request.key);
                        if (drawn) {
                            ++rendered_;
                            Insert(request.key, std::move(images), upToDate);
                        }
                    }
                    Dispatch();
                    if (current && drawn)
                        emit tilesReady();
                },
                Qt::QueuedConnection);
        });
    }
}
