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
// On the GUI thread the view says which tiles it needs (Want); the fetcher
// brings them in the background, and changed() asks for the map's tiles to
// be drawn again: at once when the view has all its tiles, else at most every
// 100 ms. Render runs on the map tiles'
// threads and reads the held tiles under a lock.
#include "ridemap/core/map_viewport.h"
#include "ridemap/core/tile_source.h"
#include "ridemap/gui/tiles/tile_fetcher.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QTimer>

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
    // Redraws while tiles still come in, at most one per this many ms.
    static constexpr int kChangedIntervalMs = 100;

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
    // The last failure's note, or empty.
    QString Note() const;

    // Draws the tiles at hand over the painter's device (a map tile whose
    // transform takes map corner points to its device pixels, scale on the
    // diagonal only). Returns whether every tile of the zoom was there.
    bool Render(QPainter& painter, double scale) const;

    void InsertTile(TileAddress address, const QImage& image);

signals:
    void changed();
    void noteChanged(QString note);

private:
    QImage Held(const TileAddress& address) const;  // under the lock
    void TileFailed(TileAddress address);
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
};
