#pragma once
// The pictures that a click or a filter change starts from, drawn once and
// kept: the region bitmap, read again only when its file changes, and the
// map with every shown route, in blue for the view of all routes, light
// under a list or a selection, or the density picture that stands for both.
// One set is kept for the default view and one for the filter.
//
// In a closer view (another zoom or part of the map) the scene draws the
// map and its routes: a picture is then a clear surface of the window's
// size, for the panels, and the routes that the default view would draw
// into it are handed to the scene.
#include "ridemap/core/route_density.h"
#include "ridemap/core/route_index.h"
#include "ridemap/gui/drawing_surface.h"

#include "common/filestamp.h"

#include <memory>
#include <optional>

class MapScene;
enum class MapBase;
class RouteView;

class MapPictures {
public:
    // The pictures are drawn in the window's surface (so that a failure
    // leaves there what was drawn until then), which must outlive this.
    MapPictures(DrawingSurface& surface, const RouteIndex& routes, const RouteView& view);

    // Reads the bitmap into the surface when its file changed. Throws
    // IoError when it is gone or damaged.
    void EnsureMap();
    const DrawingSurface& PlainMap();
    // The map with the shown routes, or their density when that view is on.
    const DrawingSurface& Picture(bool light);
    // The counts behind the density picture last drawn (empty before).
    const RouteDensity& Density() const;

    // Whether the scene shows the map, and the window's size then.
    void SetCloser(MapScene* scene, int windowWidth, int windowHeight);
    // The scene that a step away from the default view draws through: the
    // default view's pictures tell it what they show, so that it can draw
    // the whole region's tiles in the background beforehand.
    void SetStandby(MapScene* scene) { standby_ = scene; }
    bool Closer() const { return scene_ != nullptr; }
    // Draws a listed or selected route over the picture last taken.
    void DrawRoute(uint16_t code, Colour colour);

    // The filter changed: its pictures are drawn anew when next asked.
    void DropFiltered() { filtered_ = {}; }
    // The routes were read anew.
    void DropAll()
    {
        unfiltered_ = {};
        filtered_ = {};
    }

private:
    struct Pictures {
        std::optional<DrawingSurface> all;
        std::optional<DrawingSurface> light;
        std::optional<DrawingSurface> density;
        std::shared_ptr<const RouteDensity> counts;
    };
    Pictures& Current();
    // The density counts of the shown routes, counted once per set.
    const RouteDensity& Counts(Pictures& pictures);

    const DrawingSurface& Clear();
    // What the scene draws under the highlights for the shown routes.
    MapBase BaseNow(bool light);

    DrawingSurface& surface_;
    const RouteIndex& routes_;
    MapScene* scene_ = nullptr;
    MapScene* standby_ = nullptr;
    DrawingSurface clear_;
    const RouteView& view_;
    std::optional<FileStamp> mapStamp_;
    DrawingSurface plainMap_;
    Pictures unfiltered_;
    Pictures filtered_;
};
