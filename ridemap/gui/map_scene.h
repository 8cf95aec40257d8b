#pragma once
// The map in any other view than the default one (another zoom, another
// part of the map), as layers: the base map (the region), the rides, the
// town names, each drawn in tiles at the view's scale with stand-ins while
// tiles are missing, and the overlay drawn on every frame over them (the
// listed and selected rides, the scale bar, the density legend). It also
// hit-tests at the view's scale.
//
// The default view draws the routes into the window's surface pixel by
// pixel, as ever. Any other view draws them from lines: where a map pixel
// takes at most one device pixel the lines of ridemap.dat's points (the same
// pixels the default view joins), where it takes more (beyond zoom 1, or on
// a screen with more device pixels than window pixels) the full-precision
// lines of ridemap.gpkg, and the region's vectors. Both files are read in
// the background as soon as the window is up; until they are, or when a
// file is missing or unreadable, ridemap.dat's lines and the bitmap stand
// in, magnified. A route that the GeoPackage lacks (a file left by an older
// compile) keeps its database line. Painting and hit testing read no file.
//
// Lines hold map pixels with whole numbers at pixel centres; the tiles and
// the window measure from pixel corners: a pixel centre m lies at m + 0.5.
#include "ridemap/core/canvas.h"
#include "ridemap/core/line_index.h"
#include "ridemap/core/map_viewport.h"
#include "ridemap/core/route_index.h"
#include "ridemap/gui/layers/base_layer.h"
#include "ridemap/gui/layers/overlay.h"
#include "ridemap/gui/layers/rides_layer.h"
#include "ridemap/gui/line_loader.h"

#include <QImage>
#include <QObject>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class StreetLayer;

// What lies under the highlighted routes.
enum class MapBase { Plain, AllRoutes, LightRoutes, Density };

class MapScene : public QObject {
    Q_OBJECT
public:
    // The routes must outlive the scene.
    explicit MapScene(const RouteIndex& routes, QObject* parent = nullptr);
    // Stops the workers first thing, whatever the members' order.
    ~MapScene() override;
    // Stops every worker for good (the line loader, the layers' tiles) and
    // waits for them: for the owner's destructor, before what the scene
    // reads from it goes. Nothing is drawn or read after.
    void StopWorkers();

    MapViewport& Viewport() { return viewport_; }
    const MapViewport& Viewport() const { return viewport_; }
    // Whether the view is another than the default one, or the screen has
    // more device pixels than window pixels (where the default view's
    // picture would be magnified): then the window draws through the scene.
    bool DrawsMap() const { return !viewport_.IsIdentity() || ratio_ != 1 || streets_ != nullptr; }

    void SetPixelRatio(double ratio);
    double PixelRatio() const { return ratio_; }
    void SetBitmap(const QImage& bitmap);
    // Beyond zoom 1 the region is drawn by this instead of the bitmap.
    void SetRegionRenderer(RegionTileRenderer renderer);
    // A street map beneath the routes instead of the region alone (whose
    // vectors show where its tiles are missing), or none: the base layer's
    // source.
    void SetStreetLayer(std::shared_ptr<StreetLayer> streets);
    StreetLayer* Streets() const { return streets_.get(); }
    // Where the street map's attribution is drawn in a window of this size
    // (empty while none is shown).
    QRect AttributionRect(QSize window) const;
    // The routes under the highlights: shown[i] for table entry i.
    void SetBase(MapBase base, std::vector<uint8_t> shown);
    MapBase Base() const { return base_; }
    void ClearHighlights();
    // Over the base and the highlights before it, with the selection's pen.
    void AddHighlight(uint16_t code, Colour colour);
    // The density counts' highest value that the density colours are scaled to.
    void SetDensityMax(uint32_t maxCount);

    // Starts reading the lines and the region's vectors if they are not at
    // hand or being read.
    void EnsureLines();
    // Reads them if they are not at hand, and waits for the reading.
    void WaitForLines();
    // The route database was read again: its lines are read anew.
    void RoutesChanged();
    // Whether the full-precision lines were looked for and are not there.
    bool FineLinesMissing() const { return fineMissing_; }
    bool FineLinesReady() const { return lines_.fine != nullptr; }
    // Whether the full-precision lines' levels of detail are built.
    bool LineLevelsReady() const { return lines_.levels != nullptr; }

    // Paints the layers of the view over the window (from its top-left), the
    // scale bar and the density legend. Returns whether the picture was whole.
    bool Paint(QPainter& painter, QSize window);
    // Whether the lines are read and nothing is being drawn.
    bool Settled() const;
    // While the window shows the default picture, the layers draw the
    // whole region's tiles in the background, to stand in at the first
    // step away from it.
    void SetStandby(bool standby);

    // Table entries (ascending) of the shown routes within the hit radius of
    // a window pixel, at the view's scale, from the lines in memory (the
    // database's until the full-precision ones are read).
    std::vector<size_t> HitTest(QPoint windowPixel, RouteMask shown);
    // The lines that HitTest reads in this view (waiting for them as it
    // does), null when there are none; their hit radius is the viewport's.
    // fine tells whether they are the full-precision ones.
    std::shared_ptr<const LineIndex> HitLines(bool* fine = nullptr);
    // The full-precision lines when they are read (null before, or without
    // ridemap.gpkg): what lengths along a ride are measured on at any zoom.
    std::shared_ptr<const LineIndex> FineLines() const { return lines_.fine; }
    // Map pixels (whole numbers at centres) to window coordinates.
    QTransform MapToWindow() const;

    // Whether no layer has a tile queued or being drawn.
    bool TilesIdle() const { return ground_.Idle() && rides_.Idle() && towns_.Idle(); }
    // Every layer's tiles dropped (for measuring a view drawn from nothing).
    void DropTiles();
    BaseLayer& Ground() { return ground_; }
    RidesLayer& Rides() { return rides_; }
    TownsLayer& Towns() { return towns_; }
    // Every tiled layer, bottom first.
    std::vector<TileLayer*> Layers() { return {&ground_, &rides_, &towns_}; }

signals:
    // Something to show has changed, or more tiles are ready.
    void changed();
    // The full-precision lines were read, or found missing.
    void linesChanged();

private:
    void TakeLoaded();
    void PushRegion();
    void PushGround();
    void PaintAttribution(QPainter& painter, QSize window) const;
    void PushRides();
    double Scale() const { return viewport_.Zoom() * ratio_; }

    const RouteIndex& routes_;
    MapViewport viewport_;
    double ratio_ = 1;
    std::shared_ptr<const RegionContent> region_;
    RideLines lines_;
    bool fineMissing_ = false;
    bool regionAsked_ = false;
    MapBase base_ = MapBase::Plain;
    std::shared_ptr<const std::vector<uint8_t>> shown_;
    uint32_t densityMax_ = 0;
    MapOverlay overlay_;
    bool lastPaintWhole_ = true;
    BaseLayer ground_;
    RidesLayer rides_;
    TownsLayer towns_;
    std::shared_ptr<StreetLayer> streets_;
    LineLoader loader_;
};
