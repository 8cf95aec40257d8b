#pragma once
// Which part of the map a window shows, and how large: the mapping between
// map pixels (fractional) and window pixels for a zoom and a position.
//
// window = (map - origin) * zoom, where origin is the map point at the
// window's top-left. Zooms are 2^(step/2) for whole steps, so that every
// step is a factor of sqrt(2) and step 0 is exactly 1: the default view
// (step 0, origin 0, 0) maps window (x, y) to map (x, y) without rounding.
//
// The smallest step shows the whole bitmap (1201 x 809) in the window, or is
// 0 when the window holds it at zoom 1; the largest is kMaxZoomStep. The
// origin is clamped so that the map stays in view: along an axis where the
// scaled bitmap is larger than the window no blank shows beyond its edges;
// along one where it is smaller the bitmap keeps to the top-left, as the
// default window shows it, and the panels that sit there stay over the map.

// The bitmap that the view shows; its map area (kMapMaxX, kMapMaxY of
// common/geodesy.h) lies inside it.
constexpr int kBitmapWidth = 1201;
constexpr int kBitmapHeight = 809;
// The default window's client area: zoom 1 shows the bitmap in it as ever.
constexpr int kDefaultWindowWidth = 1200;
constexpr int kDefaultWindowHeight = 809;
// 2^5 = 32 times, about 6 m per window pixel.
constexpr int kMaxZoomStep = 10;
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
// The largest step whose zoom shows the whole bitmap in a window of this
// size (negative below zoom 1).
int FitZoomStep(int windowWidth, int windowHeight);

// Through the region map's projection, without rounding.
LonLat MapToLonLat(MapPoint point);
MapPoint LonLatToMap(LonLat point);

class MapViewport {
public:
    // The default view for the window size.
    explicit MapViewport(int windowWidth = kDefaultWindowWidth, int windowHeight = kDefaultWindowHeight);

    int WindowWidth() const { return width_; }
    int WindowHeight() const { return height_; }
    int ZoomStep() const { return step_; }
    double Zoom() const { return zoom_; }
    int MinZoomStep() const;
    int MaxZoomStep() const { return kMaxZoomStep; }
    // The zoom of the whole-region view.
    double FitZoom() const { return ZoomOfStep(MinZoomStep()); }
    // The map point at the window's top-left, and at its centre.
    MapPoint Origin() const { return origin_; }
    MapPoint Centre() const;
    // Whether window and map pixels are the same: the default window's
    // view, where the zoom-1 drawing and hit test apply unchanged.
    bool IsIdentity() const { return step_ == 0 && origin_.x == 0 && origin_.y == 0; }

    MapPoint ToMap(WindowPoint point) const;
    WindowPoint ToWindow(MapPoint point) const;
    // The map area that the window shows (it may reach beyond the bitmap).
    MapPoint VisibleMin() const { return origin_; }
    MapPoint VisibleMax() const;
    // The hit radius of a click in map pixels: 2 window pixels.
    double HitRadius() const { return kHitRadiusWindowPixels / zoom_; }

    // Zoom 1 at the origin when the window holds the default window's
    // client area, else the whole bitmap in view.
    void ResetToDefault();
    // The window's new size; the map point at its top-left stays there
    // where the clamping allows.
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
    double zoom_ = 1;
    MapPoint origin_;
};
