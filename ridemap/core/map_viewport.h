#pragma once
// Which part of the map a window shows, and how large: the mapping between
// map pixels (fractional) and window pixels for a zoom and a position.
//
// window = (map - origin) * zoom, where origin is the map point at the
// window's top-left. Step 0 is the whole-region view: the map (the 1200 x
// 809 pixels that the default window shows) fitted to the window exactly,
// at whatever factor that takes, and centred. Step k is that fit times
// 2^(k/2), so that every step is a factor of sqrt(2), up to the first step
// at or beyond 32 times. The default window's fit is exactly 1: its steps
// are the powers of sqrt(2) and step 0 at origin (0, 0) maps window (x, y)
// to map (x, y) without rounding, as ever.
//
// The origin is clamped so that the map stays in view: where the scaled map
// is narrower than the window it is centred across it, where it is lower it
// keeps to the top (under the panels there); where it is wider no more
// blank shows beyond its sides than the whole-region view shows there, so
// that a wheel step keeps the map point under the pointer from the whole
// region inwards.

#include "common/geodesy.h"

// The bitmap that the view shows; its map area (kMapMaxX, kMapMaxY of
// common/geodesy.h) lies inside it.
constexpr int kBitmapWidth = 1201;
constexpr int kBitmapHeight = 809;
// The rows of the map area itself; below them the bitmap holds the strip.
constexpr int kMapAreaRows = kMapMaxY + 1;
// The default window's client area: zoom 1 shows the bitmap in it as ever.
constexpr int kDefaultWindowWidth = 1200;
constexpr int kDefaultWindowHeight = 809;
// 2^5 = 32 times, about 6 m per window pixel, the largest zoom.
constexpr int kMaxZoomStep = 10;
constexpr double kMaxZoom = 32;
// A click finds the routes within this many window pixels.
constexpr double kHitRadiusWindowPixels = 2;

struct MapPoint {
    double x = 0;
    double y = 0;
    bool operator==(const MapPoint&) const = default;
};

struct WindowPoint {
    double x = 0;
    double y = 0;
    bool operator==(const WindowPoint&) const = default;
};

struct LonLat {
    double lon = 0;
    double lat = 0;
};

// 2^(step/2); exact for even steps.
double ZoomOfStep(int step);
// The step whose zoom is nearest to a zoom factor (on the scale of steps).
int StepOfZoom(double zoom);
// The zoom that fits the map to a window of this size exactly.
double FitZoom(int windowWidth, int windowHeight);

// Through the region map's projection, without rounding.
LonLat MapToLonLat(MapPoint point);
MapPoint LonLatToMap(LonLat point);

class MapViewport {
public:
    // The default view for the window size.
    explicit MapViewport(int windowWidth = kDefaultWindowWidth, int windowHeight = kDefaultWindowHeight);

    int WindowWidth() const { return width_; }
    int WindowHeight() const { return height_; }
    // Steps from the whole-region view.
    int ZoomStep() const { return step_; }
    double Zoom() const { return zoom_; }
    int MinZoomStep() const { return 0; }
    int MaxZoomStep() const;
    // The zoom of the whole-region view.
    double FitZoom() const { return fit_; }
    // The step whose zoom is nearest to a zoom factor, within the range.
    int StepNearest(double zoom) const;
    // The map point at the window's top-left, and at its centre.
    MapPoint Origin() const { return origin_; }
    MapPoint Centre() const;
    // Whether window and map pixels are the same: the default window's
    // view, where the zoom-1 drawing and hit test apply unchanged.
    bool IsIdentity() const { return zoom_ == 1 && origin_.x == 0 && origin_.y == 0; }

    MapPoint ToMap(WindowPoint point) const;
    WindowPoint ToWindow(MapPoint point) const;
    // The map area that the window shows (it may reach beyond the bitmap).
    MapPoint VisibleMin() const { return origin_; }
    MapPoint VisibleMax() const;
    // The hit radius of a click in map pixels: 2 window pixels.
    double HitRadius() const { return kHitRadiusWindowPixels / zoom_; }

    // The whole-region view: in the default window's size, zoom 1 at the
    // origin.
    void ResetToDefault();
    // The window's new size. The whole-region view stays so; any other
    // keeps the step nearest to its zoom and the map point at the window's
    // top-left where the clamping allows.
    void Resize(int windowWidth, int windowHeight);
    // Changes the step by `steps` (clamped to the range) keeping the map
    // point under `anchor` there where the clamping allows. Returns whether
    // the view changed.
    bool ZoomAbout(int steps, WindowPoint anchor);
    // The same about the window's centre.
    bool ZoomAboutCentre(int steps);
    // Shows the given step with the map point at the window's centre.
    void ShowAt(int step, MapPoint centre);
    // Moves the map with the pointer: a drag by (dx, dy) window pixels
    // brings the map point that was under the pointer along with it.
    bool PanBy(double dx, double dy);

private:
    void SetStep(int step);
    void Clamp();

    int width_ = kDefaultWindowWidth;
    int height_ = kDefaultWindowHeight;
    int step_ = 0;
    double fit_ = 1;
    double zoom_ = 1;
    MapPoint origin_;
};
