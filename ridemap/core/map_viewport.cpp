#include "ridemap/core/map_viewport.h"

#include "common/geodesy.h"

#include <algorithm>
#include <cmath>

namespace {

// Far below any window's fit; keeps FitZoomStep finite for empty windows.
constexpr int kLowestStep = -20;
constexpr double kSqrt2 = 1.41421356237309504880;

// The origin along one axis: within the bitmap where it is larger than the
// window, at 0 where it is smaller or larger by a pixel at most (the
// bitmap's last column, which the default window has never shown: its view
// stays put rather than move by one pixel).
double ClampAxis(double origin, double extent, double visible)
{
    if (extent <= visible + 1)
        return 0;
    return std::clamp(origin, 0.0, extent - visible);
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

int FitZoomStep(int windowWidth, int windowHeight)
{
    for (int step = kMaxZoomStep; step > kLowestStep; --step) {
        const double zoom = ZoomOfStep(step);
        if (kBitmapWidth * zoom <= windowWidth && kBitmapHeight * zoom <= windowHeight)
            return step;
    }
    return kLowestStep;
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

int MapViewport::MinZoomStep() const
{
    return std::min(FitZoomStep(width_, height_), 0);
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
    if (width_ >= kDefaultWindowWidth && height_ >= kDefaultWindowHeight)
        SetStep(0);
    else
        SetStep(FitZoomStep(width_, height_));
    Clamp();
}

void MapViewport::Resize(int windowWidth, int windowHeight)
{
    width_ = windowWidth;
    height_ = windowHeight;
    SetStep(step_);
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
    step_ = std::clamp(step, MinZoomStep(), kMaxZoomStep);
    zoom_ = ZoomOfStep(step_);
}

void MapViewport::Clamp()
{
    origin_.x = ClampAxis(origin_.x, kBitmapWidth, width_ / zoom_);
    origin_.y = ClampAxis(origin_.y, kBitmapHeight, height_ / zoom_);
    // Zooming out to zoom 1 about the pointer that zoomed in lands within a
    // rounding error of where it began: the default view's whole pixels are
    // taken for it, so that its picture comes back exactly.
    if (step_ == 0) {
        for (double* axis : {&origin_.x, &origin_.y})
            if (std::abs(*axis - std::round(*axis)) < 1e-6)
                *axis = std::round(*axis);
    }
}
