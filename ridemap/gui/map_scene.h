#pragma once
// The map in any other view than the default one (another zoom, another
// part of the map): the region and the routes drawn in tiles at the view's
// scale, the hit test at that scale, and the scale bar.
//
// The default view draws the routes into the window's surface pixel by
// pixel, as ever. Any other view draws them from lines: where a map pixel
// takes at most one device pixel the lines of ridemap.dat's points (the same
// pixels the default view joins), where it takes more (beyond zoom 1, or on
// a screen with more device pixels than window pixels) the full-precision
// lines of ridemap.gpkg and the region's vectors, read in the
// background on first need. Until they are read, or when the file is
// missing or unreadable, ridemap.dat's lines stand in, magnified. A route
// that the GeoPackage lacks (a file left by an older compile) keeps its
// database line.
//
// What the tiles show is one immutable content (region, lines, the routes
// shown under the highlights, the highlighted routes and their colours);
// each change makes a new one under a new tile generation, so that the
// drawing threads never see a half-made change.
//
// Lines hold map pixels with whole numbers at pixel centres; the tiles and
// the window measure from pixel corners: a pixel centre m lies at m + 0.5.
#include "ridemap/core/canvas.h"
#include "ridemap/core/line_index.h"
#include "ridemap/core/map_viewport.h"
#include "ridemap/core/route_index.h"
#include "ridemap/gui/map_tiles.h"

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QPainter;
class StreetLayer;

// The region's vectors beside its bitmap.
constexpr char kRegionVectorsName[] = "klgreg.gpkg";

// What lies under the highlighted routes.
enum class MapBase { Plain, AllRoutes, LightRoutes, Density };

// Draws the region's vectors over a tile (see RegionPainter), the ground or
// (over the routes) the town names; null draws the bitmap.
using RegionTileRenderer = std::function<void(QPainter& painter, const TileRequest& request, bool towns)>;

class MapScene : public QObject {
    Q_OBJECT
public:
    // The routes must outlive the scene.
    explicit MapScene(const RouteIndex& routes, QObject* parent = nullptr);
    ~MapScene() override;

    MapViewport& Viewport() { return viewport_; }
    const MapViewport& Viewport() const { return viewport_; }
    // Whether the view is another than the default one, or the screen has
    // more device pixels than window pixels (where the default view's
    // picture would be magnified): then the window draws through the scene.
    bool DrawsMap() const { return !viewport_.IsIdentity() || tiles_.PixelRatio() != 1 || streets_ != nullptr; }

    void SetPixelRatio(double ratio);
    void SetBitmap(const QImage& bitmap);
    // Beyond zoom 1 the region is drawn by this instead of the bitmap.
    void SetRegionRenderer(RegionTileRenderer renderer);
    // A street map beneath the routes instead of the region alone (whose
    // vectors show where its tiles are missing), or none.
    void SetStreetLayer(std::shared_ptr<StreetLayer> streets);
    StreetLayer* Streets() const { return streets_.get(); }
    // Where the street map's attribution is drawn in a window of this size
    // (empty while none is shown).
    QRect AttributionRect(QSize window) const;
    // The routes under the highlights: shown[i] for table entry i.
    void SetBase(MapBase base, std::vector<uint8_t> shown);
    MapBase Base() const;
    void ClearHighlights();
    // Over the base and the highlights before it, with the selection's pen.
    void AddHighlight(uint16_t code, Colour colour);
    // The density counts' highest value that the density colours are scaled to.
    void SetDensityMax(uint32_t maxCount);

    // Starts reading the lines if they are not at hand.
    void EnsureLines();
    // Waits for the reading under way and takes its lines: call before the
    // route database is read again, and before a hit test needs the lines.
    void WaitForLines();
    // The route database was read again: its lines are read anew.
    void RoutesChanged();
    // Whether the full-precision lines were looked for and are not there.
    bool FineLinesMissing() const { return fineMissing_; }
    bool FineLinesReady() const { return content_->fine != nullptr; }

    // Paints the tiles of the view over the window (from its top-left), the
    // scale bar and the density legend. Returns whether the picture was whole.
    bool Paint(QPainter& painter, QSize window);
    // Whether the lines are read and nothing is being drawn.
    bool Settled() const;

    // Table entries (ascending) of the shown routes within the hit radius of
    // a window pixel, at the view's scale.
    std::vector<size_t> HitTest(QPoint windowPixel, RouteMask shown);
    // The lines that HitTest reads in this view (waiting for them as it
    // does), null when there are none; their hit radius is the viewport's.
    // fine tells whether they are the full-precision ones.
    std::shared_ptr<const LineIndex> HitLines(bool* fine = nullptr);
    // Map pixels (whole numbers at centres) to window coordinates.
    QTransform MapToWindow() const;
    MapTiles& Tiles() { return tiles_; }

signals:
    // Something to show has changed, or more tiles are ready.
    void changed();
    // The full-precision lines were read, or found missing.
    void linesChanged();

private:
    struct Content {
        QImage bitmap;
        RegionTileRenderer region;
        std::shared_ptr<const LineIndex> coarse;
        std::shared_ptr<const LineIndex> fine;
        MapBase base = MapBase::Plain;
        std::vector<uint8_t> shown;
        // Table entries with their colours, in drawing order.
        std::vector<std::pair<uint32_t, Colour>> highlights;
        uint32_t densityMax = 0;
        std::shared_ptr<const StreetLayer> streets;
    };
    void Change(const std::function<void(Content&)>& edit);
    std::shared_ptr<const Content> Current() const;
    void RenderTile(QPainter& painter, const TileRequest& request) const;
    // The lines drawn and hit-tested at a scale (device pixels per map
    // pixel): beyond 1 the full-precision ones when they are read.
    static const LineIndex* LinesAt(double scale, const Content& content);
    double Scale() const { return viewport_.Zoom() * tiles_.PixelRatio(); }
    static void RenderRegion(QPainter& painter, const TileRequest& request, const Content& content);
    static void PaintTowns(QPainter& painter, const TileRequest& request, const Content& content);
    static void PaintHighlights(QPainter& painter, const TileRequest& request, const Content& content);
    void TakeLoaded();
    void EnsureRegion();
    void PaintScaleBar(QPainter& painter, int windowHeight) const;
    void PaintAttribution(QPainter& painter, QSize window) const;
    static void RenderStreets(QPainter& painter, const TileRequest& request, const Content& content);

    const RouteIndex& routes_;
    MapViewport viewport_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Content> content_;
    uint64_t generation_ = 0;
    MapTiles tiles_;
    QThreadPool loader_;
    bool loading_ = false;
    bool fineMissing_ = false;
    // Handed from the loader to the GUI thread under the mutex.
    std::shared_ptr<const LineIndex> loadedCoarse_;
    std::shared_ptr<const LineIndex> loadedFine_;
    bool loadedFineMissing_ = false;
    bool fineDone_ = false;
    uint64_t loadEpoch_ = 0;
    bool lastPaintWhole_ = true;
    bool regionTried_ = false;
    std::shared_ptr<StreetLayer> streets_;
};
