#pragma once
// A street map beneath the rides: the tiles of one source, warped from Web
// Mercator onto the region map's projection, in the zoomed map's tiles.
//
// The layer draws a map tile (of MapTiles) from the street tiles at hand,
// device pixel by device pixel: each device column and row is mapped to a
// world pixel exactly (web_mercator.h) and the street tiles are sampled
// there bilinearly. Where a tile of the chosen zoom is missing, a coarser
// one already held (up to four zooms up) stands in; where none is, nothing
// is drawn and the region's vectors beneath show. So no frame shows less
// than the one before.
//
// Where the tiles at hand are opaque and cover a map tile whole, the region
// beneath is not drawn at all (RenderOver): at the closer zooms its vectors
// cost as much as the warp.
//
// On the GUI thread the view says which tiles it needs (Want); the fetcher
// brings them in the background, and changedIn() names the map areas whose
// drawing the new tiles change, so that only the map tiles there are drawn
// again. Arrivals are gathered into one such report per frame (16 ms), or at
// once when the view has all its tiles. Render runs on the map tiles'
// threads and reads the held tiles under a lock.
#include "ridemap/core/map_viewport.h"
#include "ridemap/core/tile_source.h"
#include "ridemap/gui/tiles/tile_fetcher.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QDeadlineTimer>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QPainter;

class StreetLayer : public QObject {
    Q_OBJECT
public:
    // Zooms further up whose tiles stand in for missing ones.
    static constexpr int kStandInZooms = 4;
    // Tiles held in memory (about 64 MB of 256-pixel tiles).
    static constexpr int kHeldTiles = 256;
    // Reports while tiles still come in, at most one per this many ms (a frame).
    static constexpr int kChangedIntervalMs = 16;
    // The longest wait for a new view's tiles from the disk cache.
    static constexpr int kDiskWaitMs = 100;

    // Without `fetch` the layer only draws what InsertTile gives it.
    explicit StreetLayer(TileSource source, TileFetchOptions options = {}, bool fetch = true,
                         QObject* parent = nullptr);
    ~StreetLayer() override;

    const TileSource& Source() const { return source_; }
    // The XYZ zoom drawn at a scale (device pixels per map pixel), if any.
    std::optional<int> ZoomAt(double scale) const;

    // The tiles a view shows at a pixel ratio, the middle first; fetched
    // unless held.
    void Want(const MapViewport& view, double ratio);
    // Whether every tile the view wants is held or has failed.
    bool Settled() const;
    // Whether some of the view's tiles are still being read from the disk
    // cache (for kDiskWaitMs at most): the map tiles beneath had better
    // wait for them than draw the region that they will hide. A report
    // (changedIn) follows when the reading ends.
    bool ReadingDisk() const;
    // The last failure's note, or empty.
    QString Note() const;

    // Draws the tiles at hand over the painter's device (a map tile whose
    // transform takes map corner points to its device pixels, scale on the
    // diagonal only). Returns whether every tile of the zoom was there.
    bool Render(QPainter& painter, double scale) const;
    // The same over what `beneath` draws, which is left out where opaque
    // street tiles cover the whole device.
    bool RenderOver(QPainter& painter, double scale, const std::function<void(QPainter&)>& beneath) const;
    // The map area (map corner points) that a street tile covers.
    QRectF MapAreaOf(const TileAddress& address) const;

    // A street tile that came in: where it lies on the map, and its zoom.
    struct Arrival {
        QRectF mapArea;
        int z = 0;
    };
    // Whether a map tile over `mapRect` drawn at `scale` draws otherwise
    // after these arrivals.
    bool Redraws(const QList<Arrival>& arrivals, const QRectF& mapRect, double scale) const;

    void InsertTile(TileAddress address, const QImage& image);

signals:
    // Tiles came in or failed: the ones that came in (none when only the
    // view's state changed).
    void changedIn(QList<StreetLayer::Arrival> arrivals);
    void noteChanged(QString note);

private:
    // What a map tile gets: the warped tiles at hand, whether the view's
    // zoom had all its tiles, and whether opaque tiles cover every pixel.
    struct Warped {
        QImage picture;
        bool whole = false;
        bool covers = false;
        QRegion uncovered;  // device pixels that no opaque tile covers
    };
    Warped Warp(const QTransform& toDevice, QSize size, double scale) const;
    QImage Held(const TileAddress& address) const;  // under the lock
    void TileFailed(TileAddress address);
    void TileNotOnDisk(TileAddress address);
    bool ReadingDiskLocked() const;
    void ScheduleChanged();

    TileSource source_;
    std::unique_ptr<TileFetcher> fetcher_;
    mutable std::mutex mutex_;
    QHash<TileAddress, QImage> held_;
    QHash<TileAddress, quint64> used_;
    quint64 useClock_ = 0;
    QSet<TileAddress> failed_;
    QList<TileAddress> wanted_;
    QList<TileAddress> asked_;  // of the fetcher, last
    QTimer changedTimer_;
    QList<Arrival> arrivals_;  // since the last report
    QSet<TileAddress> notOnDisk_;  // of the wanted ones
    QDeadlineTimer readingUntil_{0};
    QTimer readingTimer_;
};
