#include "ridemap/core/map_viewport.h"

#include "common/geodesy.h"

#include <algorithm>
#include <cmath>

namespace {

// Far below any window's fit; keeps StepOfZoom finite.
constexpr int kLowestStep = -20;
constexpr double kSqrt2 = 1.41421356237309504880;
// The map that the whole-region view fits: the bitmap less its last column,
// which the default window has never shown.
constexpr double kFitWidth = kDefaultWindowWidth;
constexpr double kFitHeight = kBitmapHeight;

// The origin along one axis: centred where the map (`fitted` pixels of it)
// is no larger than the window (or at its start, when not `centred`), else
// within the bitmap's `extent` and the
// blank `margin` (map pixels) that the whole-region view leaves at its
// sides, so that a zoom about the pointer keeps the map point there.
double ClampAxis(double origin, double fitted, double extent, double visible, double margin, bool centred)
{
    if (fitted <= visible)
        return centred ? (fitted - visible) / 2 : 0;
    return std::clamp(origin, -margin, extent - visible + margin);
}

}  // namespace

double ZoomOfStep(int step)
{
    // floor division, so that odd negative steps take sqrt(2) upwards too.
    const int half = step >= 0 ? step / 2 : -((1 - step) / 2);
    return std::ldexp(step - 2 * half == 1 ? kSqrt2 : 1.0, half);
}

int StepOfZoom(double zoom)
{
    if (!(zoom > 0))
        return kLowestStep;
    return static_cast<int>(std::clamp(std::lround(2 * std::log2(zoom)), long{kLowestStep}, long{kMaxZoomStep}));
}

double FitZoom(int windowWidth, int windowHeight)
{
    const double fit = std::min(windowWidth / kFitWidth, windowHeight / kFitHeight);
    // An empty window still gets a finite view.
    return std::max(fit, 1.0 / 1024);
}

LonLat MapToLonLat(MapPoint point)
{
    return {LonOfMapX(point.x), LatOfMapY(point.y)};
}

MapPoint LonLatToMap(LonLat point)
{
    return {MapXOfLon(point.lon), MapYOfLat(point.lat)};
}

MapViewport::MapViewport(int windowWidth, int windowHeight) : width_(windowWidth), height_(windowHeight)
{
    ResetToDefault();
}

int MapViewport::MaxZoomStep() const
{
    return std::max(0, static_cast<int>(std::ceil(2 * std::log2(kMaxZoom / fit_) - 1e-9)));
}

int MapViewport::StepNearest(double zoom) const
{
    if (!(zoom > 0))
        return 0;
    return static_cast<int>(std::clamp(std::lround(2 * std::log2(zoom / fit_)), 0L, long{MaxZoomStep()}));
}

MapPoint MapViewport::Centre() const
{
    return ToMap({width_ / 2.0, height_ / 2.0});
}

MapPoint MapViewport::ToMap(WindowPoint point) const
{
    return {origin_.x + point.x / zoom_, origin_.y + point.y / zoom_};
}

WindowPoint MapViewport::ToWindow(MapPoint point) const
{
    return {(point.x - origin_.x) * zoom_, (point.y - origin_.y) * zoom_};
}

MapPoint MapViewport::VisibleMax() const
{
    return ToMap({static_cast<double>(width_), static_cast<double>(height_)});
}

void MapViewport::ResetToDefault()
{
    origin_ = {};
    fit_ = ::FitZoom(width_, height_);
    SetStep(0);
    Clamp();
}

void MapViewport::Resize(int windowWidth, int windowHeight)
{
    const double zoom = zoom_;
    const bool whole = step_ == 0;
    width_ = windowWidth;
    height_ = windowHeight;
    fit_ = ::FitZoom(width_, height_);
    SetStep(whole ? 0 : StepNearest(zoom));
    Clamp();
}

bool MapViewport::ZoomAbout(int steps, WindowPoint anchor)
{
    const MapPoint before = origin_;
    const int oldStep = step_;
    const MapPoint fixed = ToMap(anchor);
    SetStep(step_ + steps);
    origin_ = {fixed.x - anchor.x / zoom_, fixed.y - anchor.y / zoom_};
    Clamp();
    return step_ != oldStep || !(origin_ == before);
}

bool MapViewport::ZoomAboutCentre(int steps)
{
    return ZoomAbout(steps, {width_ / 2.0, height_ / 2.0});
}

void MapViewport::ShowAt(int step, MapPoint centre)
{
    SetStep(step);
    origin_ = {centre.x - width_ / 2.0 / zoom_, centre.y - height_ / 2.0 / zoom_};
    Clamp();
}

bool MapViewport::PanBy(double dx, double dy)
{
    const MapPoint before = origin_;
    origin_ = {origin_.x - dx / zoom_, origin_.y - dy / zoom_};
    Clamp();
    return !(origin_ == before);
}

void MapViewport::SetStep(int step)
{
    step_ = std::clamp(step, MinZoomStep(), MaxZoomStep());
    // Exact powers of sqrt(2) where the fit is 1.
    zoom_ = fit_ == 1 ? ZoomOfStep(step_) : fit_ * ZoomOfStep(step_);
}

void MapViewport::Clamp()
{
    const double marginX = std::max(0.0, (width_ - kFitWidth * fit_) / 2) / zoom_;
    // Across the window the map is centred; down it, it keeps to the top,
    // under the panels that sit there.
    origin_.x = ClampAxis(origin_.x, kFitWidth, kBitmapWidth, width_ / zoom_, marginX, true);
    origin_.y = ClampAxis(origin_.y, kFitHeight, kBitmapHeight, height_ / zoom_, 0, false);
    // Zooming out to zoom 1 about the pointer that zoomed in lands within a
    // rounding error of where it began: the default view's whole pixels are
    // taken for it, so that its picture comes back exactly.
    if (zoom_ == 1) {
        for (double* axis : {&origin_.x, &origin_.y})
            if (std::abs(*axis - std::round(*axis)) < 1e-6)
                *axis = std::round(*axis);
    }
}
