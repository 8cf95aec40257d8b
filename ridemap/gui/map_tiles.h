#pragma once
// Tiles of a zoomed map, drawn off the GUI thread and kept for the next
// paint: the tile cache of one map layer.
//
// At zoom z and device pixel ratio d the map is drawn at s = z * d device
// pixels per map pixel and cut into tiles of 256 x 256 device pixels: tile
// (tx, ty) covers the device pixels from 256 tx to 256 tx + 255 of that
// picture (map x from 256 tx / s). A tile is known by its zoom, its place
// and the content's generation, which the owner raises whenever what the
// layer shows changes, handing over the renderer of the new content (which
// holds its own immutable snapshot), so that old tiles are never taken for
// new ones and a worker never reads what the GUI thread changes.
//
// Paint draws the view from the tiles at hand and queues the missing ones,
// the middle of the view first; a pool of threads renders them and
// tilesReady() asks for the next paint. A job is dropped before it starts
// when the paints since it was queued no longer want its tile (the view
// moved on). Where a tile is missing the paint shows stand-ins scaled: the
// current generation's tiles of other zooms (the nearest first, coarser
// before finer), then older generations' (their own zoom first), each
// drawn under the better ones. Tiles that the last frame showed, and one
// coarse level of the whole map (the fit view's tiles, rendered after the
// view's own while nothing else waits), are never evicted: so no frame
// shows less of the layer than the frame before it, whatever the user did
// in between. The least recently painted other tiles go when the memory
// budget is full.
//
// A content may also change in part (new street tiles under some of the
// map): Refresh marks the current generation's tiles over the changed map
// areas as out of date. They are still painted, as their own stand-ins,
// and drawn again like missing ones; a tile being drawn when its area
// changed is drawn once more. The rest of the generation stays.
//
// A content may render several variants of each tile in one job (the rides
// in blue and in light blue): Paint shows the one asked for, so switching
// between them renders nothing.
#include "ridemap/core/map_viewport.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QRegion>
#include <QThreadPool>
#include <QTransform>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

struct TileKey {
    double zoom = 1;
    int tx = 0;
    int ty = 0;
    uint64_t generation = 0;
    bool operator==(const TileKey&) const = default;
};

size_t qHash(const TileKey& key, size_t seed = 0);

// What a tile shows, for the render callback.
struct TileRequest {
    TileKey key;
    double scale = 1;       // device pixels per map pixel
    double zoom = 1;        // window pixels per map pixel
    double pixelRatio = 1;  // device pixels per window pixel
    QRectF mapRect;         // the map area the tile covers
    int variant = 0;        // which of the content's variants
};

// Draws a tile in map pixels: the painter's transform already takes map
// pixels to the tile's device pixels, and the tile starts transparent. It
// runs on a pool thread, several at once, and must keep to data that does
// not change while it runs (an immutable snapshot it holds).
using TileRenderer = std::function<void(QPainter& painter, const TileRequest& request)>;

class MapTiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kTileSize = 256;
    static constexpr qint64 kDefaultBudgetBytes = qint64{128} << 20;

    explicit MapTiles(TileRenderer renderer, QObject* parent = nullptr);
    // Stops first thing (see Stop).
    ~MapTiles() override;

    // Stops for good, for an owner's destructor: drops the queue, lets no
    // queued job start and waits for the tiles being rendered. No tile is
    // rendered after it, and what the renders hand over dies with the
    // object.
    void Stop();

    // Drops every tile.
    void Clear();
    // A change of ratio drops every tile.
    void SetPixelRatio(double ratio);
    double PixelRatio() const { return ratio_; }
    // A new generation makes every tile out of date; they still serve as
    // stand-ins until the new ones come. The renderer stays the same.
    void SetGeneration(uint64_t generation);
    // The current generation's tiles for which `changed` holds (given the
    // map area a tile covers and its scale) are drawn again, the others kept.
    void Refresh(const std::function<bool(const QRectF& mapRect, double scale)>& changed);
    // A new generation with its own renderer and number of variants. Where
    // a variant draws one colour in shades of alpha only (colours[variant]),
    // its tiles are kept in 8 bits a pixel.
    void SetContent(uint64_t generation, TileRenderer renderer, int variants = 1, std::vector<QRgb> colours = {});
    uint64_t Generation() const { return generation_; }
    void SetBudgetBytes(qint64 bytes);
    // Drawing threads; one per core unless set.
    void SetThreadCount(int threads);
    int ThreadCount() const { return pool_.maxThreadCount(); }
    // Whether the fit view's tiles are rendered after the view's own and
    // kept as the last stand-in.
    void SetKeepCoarseLevel(bool keep) { keepCoarse_ = keep; }
    // While the window shows its default picture (and paints no tiles),
    // the whole region's tiles at this zoom are drawn in the background,
    // for every new content too, so that the first step away from it has
    // them to stand in; 0 stops that.
    void SetPrefetchZoom(double zoom);
    // While paused no job starts, so that a paint shows what stands in
    // (for tests; and while the street map's tiles are read from the disk).
    void SetPaused(bool paused);

    // Paints the view into the painter, which draws in window pixels with
    // (0, 0) at the window's top-left; the area outside the bitmap is left
    // as it is. Returns whether every tile was there.
    bool Paint(QPainter& painter, const MapViewport& view, int variant = 0);
    // The window area (in window pixels) that the last paint covered with
    // tiles or stand-ins.
    const QRegion& LastCoverage() const { return coverage_; }
    // Whether no tile is queued or being rendered.
    bool Idle() const { return (queue_.empty() || paused_) && running_ == 0; }
    int CachedTiles() const { return static_cast<int>(tiles_.size()); }
    qint64 CachedBytes() const;
    // Tiles rendered since the start (each job once, whatever its variants).
    int RenderedTiles() const { return rendered_; }
    // The tiles' grid offset of a view: the device pixel of the scaled map
    // at the window's top-left, rounded so that tiles land on whole device
    // pixels.
    static QPoint DeviceOrigin(const MapViewport& view, double ratio);
    // Map pixels to window pixels as the tiles lie: within half a device
    // pixel of the view's own mapping. What is drawn over the tiles in map
    // pixels (a selection, a ring) lines up with them through it.
    static QTransform MapToWindow(const MapViewport& view, double ratio);
    // The request for a tile, as the renderer gets it.
    TileRequest RequestFor(const TileKey& key) const;

signals:
    void tilesReady();

private:
    struct Cached {
        std::vector<QImage> images;
        std::list<TileKey>::iterator use;
        uint64_t frame = 0;
        bool outOfDate = false;  // shown until drawn again
    };
    // A zoom of a generation that has tiles in the cache.
    struct Level {
        double zoom;
        uint64_t generation;
        bool operator==(const Level&) const = default;
    };
    struct Content {
        TileRenderer renderer;
        int variants = 1;
        std::vector<QRgb> colours;
    };
    // The tiles the paints want, read by the jobs before they start.
    struct Wanted;
    const Cached* Find(const TileKey& key);
    // Whether a tile is to be drawn: neither at hand and up to date nor being drawn.
    bool NeedsDrawing(const TileKey& key) const;
    void Insert(const TileKey& key, std::vector<QImage> images, bool upToDate = true);
    void Remove(const TileKey& key);
    void Evict();
    void Dispatch();
    void QueuePrefetch();
    bool Pinned(const TileKey& key, const Cached& cached) const;
    std::vector<TileKey> CoarseKeys(double zoom, uint64_t generation) const;
    void PaintStandIn(QPainter& painter, const MapViewport& view, const TileKey& missing, int variant);
    int DrawFrom(QPainter& painter, const MapViewport& view, const TileKey& missing, const Level& level,
                 int variant, bool draw);

    std::shared_ptr<const Content> content_;
    double ratio_ = 1;
    uint64_t generation_ = 0;
    qint64 budget_ = kDefaultBudgetBytes;
    QHash<TileKey, Cached> tiles_;
    std::list<TileKey> uses_;  // most recent first
    std::vector<std::pair<Level, int>> levels_;  // with their tile counts
    std::deque<TileKey> queue_;
    // Being drawn; false once its area changed meanwhile.
    QHash<TileKey, bool> inFlight_;
    int running_ = 0;
    int rendered_ = 0;
    qint64 bytes_ = 0;
    uint64_t frame_ = 0;
    bool keepCoarse_ = false;
    double prefetchZoom_ = 0;
    bool paused_ = false;
    bool stopped_ = false;
    // The coarse level kept as the last stand-in, and the one that replaces
    // it once whole.
    std::optional<Level> coarse_;
    std::optional<Level> nextCoarse_;
    QRegion coverage_;
    std::shared_ptr<Wanted> wanted_;
    // Raised by a change of ratio: renders begun before it are dropped.
    uint64_t epoch_ = 0;
    QThreadPool pool_;
};
