// The box is taken from the route's own drawing (through a canvas that only
// notes the points it is sent), so that it holds exactly what the map draws,
// pen-up jumps included.
#include "ridemap/core/route_fit.h"

#include <algorithm>

namespace {

class BoxCanvas : public BlankCanvas {
public:
    void MoveTo(int x, int y) override { Take(x, y); }
    void LineTo(int x, int y) override { Take(x, y); }
    void Polyline(std::span<const CanvasPoint> points) override
    {
        for (const CanvasPoint& p : points)
            Take(p.x, p.y);
    }
    std::optional<MapBox> box;

private:
    void Take(int x, int y)
    {
        const MapPoint p{static_cast<double>(x), static_cast<double>(y)};
        if (!box) {
            box = MapBox{p, p};
            return;
        }
        box->min = {std::min(box->min.x, p.x), std::min(box->min.y, p.y)};
        box->max = {std::max(box->max.x, p.x), std::max(box->max.y, p.y)};
    }
};

}  // namespace

std::optional<MapBox> RouteBox(const RouteIndex& routes, uint16_t code)
{
    const std::optional<size_t> entry = routes.Find(code);
    if (!entry)
        return std::nullopt;
    BoxCanvas canvas;
    routes.DrawEntry(*entry, canvas);
    return canvas.box;
}

FittedView FitBox(const MapBox& box, const MapViewport& viewport, double margin)
{
    // A pixel's whole width: the line is drawn over the pixels it names.
    const double width = box.max.x - box.min.x + 1;
    const double height = box.max.y - box.min.y + 1;
    const double roomX = std::max(1.0, viewport.WindowWidth() - 2 * margin);
    const double roomY = std::max(1.0, viewport.WindowHeight() - 2 * margin);
    int step = viewport.MaxZoomStep();
    while (step > viewport.MinZoomStep() && (width * viewport.FitZoom() * ZoomOfStep(step) > roomX || height * viewport.FitZoom() * ZoomOfStep(step) > roomY))
        --step;
    return {step, MapPoint{(box.min.x + box.max.x + 1) / 2, (box.min.y + box.max.y + 1) / 2}};
}
