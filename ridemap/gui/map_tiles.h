#pragma once
// Tiles of a zoomed map, drawn off the GUI thread and kept for the next
// paint.
//
// At zoom step k and device pixel ratio d the map is drawn at s = zoom * d
// device pixels per map pixel and cut into tiles of 256 x 256 device pixels:
// tile (tx, ty) covers the device pixels from 256 tx to 256 tx + 255 of that
// picture (map x from 256 tx / s). A tile is known by its step, its place and
// the content's generation, which the owner raises whenever what the map
// shows changes (a selection, a filter), so that old tiles are never taken
// for new ones.
//
// Paint draws the view from the tiles at hand and queues the missing ones,
// the middle of the view first; a pool of threads renders them through the
// owner's callback and tilesReady() asks for the next paint. Where a tile is
// missing the paint shows the nearest zoom's tiles scaled (of the current
// generation first, then of older ones), so that a pan or a zoom step shows
// a picture at once. Tiles that a new view no longer needs are dropped from
// the queue. The least recently painted tiles go when the memory budget is
// full.
#include "ridemap/core/map_viewport.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QThreadPool>
#include <QTransform>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>

class QPainter;

struct TileKey {
    int step = 0;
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
};

// Draws a tile in map pixels: the painter's transform already takes map
// pixels to the tile's device pixels, and the tile starts transparent. It
// runs on a pool thread, several at once, and must keep to data that does
// not change while it runs (or that it locks itself).
using TileRenderer = std::function<void(QPainter& painter, const TileRequest& request)>;

class MapTiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kTileSize = 256;
    static constexpr qint64 kDefaultBudgetBytes = qint64{128} << 20;

    explicit MapTiles(TileRenderer renderer, QObject* parent = nullptr);
    // Waits for the tiles being rendered.
    ~MapTiles() override;

    // A change of ratio drops every tile.
    void SetPixelRatio(double ratio);
    double PixelRatio() const { return ratio_; }
    // A new generation makes every tile out of date; they still serve as
    // stand-ins until the new ones come.
    void SetGeneration(uint64_t generation);
    uint64_t Generation() const { return generation_; }
    void SetBudgetBytes(qint64 bytes);
    // Drawing threads; one per core unless set.
    void SetThreadCount(int threads);
    int ThreadCount() const { return pool_.maxThreadCount(); }

    // Paints the view into the painter, which draws in window pixels with
    // (0, 0) at the window's top-left; the area outside the bitmap is left
    // as it is. Returns whether every tile was there.
    bool Paint(QPainter& painter, const MapViewport& view);
    // Whether no tile is queued or being rendered.
    bool Idle() const { return queue_.empty() && running_ == 0; }
    int CachedTiles() const { return static_cast<int>(tiles_.size()); }
    qint64 CachedBytes() const;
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
        QImage image;
        std::list<TileKey>::iterator use;
    };
    const Cached* Find(const TileKey& key);
    void Insert(const TileKey& key, QImage image);
    void Evict();
    void Dispatch();
    void PaintStandIn(QPainter& painter, const MapViewport& view, const TileKey& missing);
    int DrawFrom(QPainter& painter, const MapViewport& view, const TileKey& missing, int step,
                 uint64_t generation, bool draw);

    TileRenderer renderer_;
    double ratio_ = 1;
    uint64_t generation_ = 0;
    qint64 budget_ = kDefaultBudgetBytes;
    QHash<TileKey, Cached> tiles_;
    std::list<TileKey> uses_;  // most recent first
    std::deque<TileKey> queue_;
    QHash<TileKey, bool> inFlight_;
    int running_ = 0;
    // Generations of the tiles at hand, newest first, for the stand-ins.
    std::deque<uint64_t> generations_;
    // Raised by a change of ratio: renders begun before it are dropped.
    uint64_t epoch_ = 0;
    QThreadPool pool_;
};
