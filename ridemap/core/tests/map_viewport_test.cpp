#include "ridemap/core/map_viewport.h"

#include "common/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MapViewport, StepsAreExactPowersOfTheRootOfTwo)
{
    for (int step = -12; step <= kMaxZoomStep; ++step) {
        if (step % 2 == 0) {
            EXPECT_EQ(ZoomOfStep(step), std::ldexp(1.0, step / 2)) << step;
        }
        EXPECT_DOUBLE_EQ(ZoomOfStep(step + 1) / ZoomOfStep(step), std::sqrt(2.0)) << step;
    }
    for (auto [zoom, step] : {std::pair{1.0, 0}, std::pair{8.0, 6}, std::pair{1.5, 1}, std::pair{0.5, -2},
                              std::pair{0.75, -1}, std::pair{1000.0, kMaxZoomStep}}) {
        EXPECT_EQ(StepOfZoom(zoom), step) << zoom;
    }
    EXPECT_EQ(ZoomOfStep(0), 1.0);
    EXPECT_EQ(ZoomOfStep(6), 8.0);
    EXPECT_GE(ZoomOfStep(kMaxZoomStep), 32.0);
}

TEST(MapViewport, DefaultWindowMapsPixelForPixel)
{
    // The default window starts at zoom 1 at the origin.
    const MapViewport view(1200, 809);
    EXPECT_TRUE(view.IsIdentity());
    EXPECT_EQ(view.Zoom(), 1.0);
    EXPECT_EQ(view.FitZoom(), 1.0);
    EXPECT_EQ(view.HitRadius(), 2.0);
    EXPECT_EQ(view.MaxZoomStep(), kMaxZoomStep);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{341, 487}, std::pair{1199, 808}, std::pair{1200, 787}}) {
        EXPECT_EQ(view.ToMap({double(x), double(y)}), (MapPoint{double(x), double(y)}));
        EXPECT_EQ(view.ToWindow({double(x), double(y)}), (WindowPoint{double(x), double(y)}));
    }
    // Its steps are the exact powers of sqrt(2), as --zoom names them.
    for (int step = 0; step <= kMaxZoomStep; ++step) {
        MapViewport at;
        at.ShowAt(step, {341, 487});
        EXPECT_EQ(at.Zoom(), ZoomOfStep(step)) << step;
        EXPECT_EQ(at.StepNearest(ZoomOfStep(step)), step);
    }
    // Zooming in and out about any point comes back to the same mapping.
    MapViewport zoomed;
    zoomed.ZoomAbout(3, {500.5, 300});
    zoomed.ZoomAbout(-3, {500.5, 300});
    EXPECT_TRUE(zoomed.IsIdentity());
}

TEST(MapViewport, ZoomStepKeepsTheMapPointUnderThePointer)
{
    struct Case {
        int width, height, step;
        MapPoint centre;
        int steps;
        WindowPoint pointer;
        double zoomBefore;  // 0: not checked
    } cases[] = {
        {1200, 809, 0, {600, 404.5}, 1, {341, 487}, 1},  // the club's start, first wheel step
        {1200, 809, 0, {600, 404.5}, 1, {600.25, 404.75}, 1},
        {1200, 809, 4, {341, 487}, 1, {10, 20}, 4},      // near the window's corner
        {1200, 809, 4, {341, 487}, -1, {1190, 800}, 4},
        {1200, 809, 6, {341.3, 487.7}, 2, {777, 333}, 8},
        {1200, 809, 6, {341.3, 487.7}, -1, {600, 400}, 8},
        {600, 404, 0, {600, 404}, 1, {300, 200}, 0.5},    // from the whole region at 0.5 inwards
        {600, 404, 1, {520, 647}, 1, {250, 210}, 0},      // at 0.71
        {600, 404, 2, {520, 500}, -1, {250, 210}, 0.9988},     // from 1 at a fit of 0.5
        {849, 572, 0, {600, 404}, 1, {420, 300}, 0.7075},  // a 0.71 fit
        {1000, 650, 2, {500, 400}, -1, {123.5, 456.5}, 0},
        {1920, 1080, 9, {700, 300}, 1, {1919, 1079}, 0},  // to the largest zoom
        {640, 480, 10, {341, 487}, -1, {320, 240}, 0},
    };
    for (const Case& c : cases) {
        MapViewport view(c.width, c.height);
        view.ShowAt(c.step, c.centre);
        if (c.zoomBefore > 0)
            EXPECT_NEAR(view.Zoom(), c.zoomBefore, 1e-3) << c.width << "x" << c.height;
        const MapPoint before = view.ToMap(c.pointer);
        ASSERT_TRUE(view.ZoomAbout(c.steps, c.pointer));
        EXPECT_EQ(view.ZoomStep(), c.step + c.steps);
        const MapPoint after = view.ToMap(c.pointer);
        EXPECT_NEAR(after.x, before.x, 1e-9) << c.width << "x" << c.height << " step " << c.step;
        EXPECT_NEAR(after.y, before.y, 1e-9) << c.width << "x" << c.height << " step " << c.step;
        const WindowPoint back = view.ToWindow(before);
        EXPECT_NEAR(back.x, c.pointer.x, 1e-9);
        EXPECT_NEAR(back.y, c.pointer.y, 1e-9);
    }
}

TEST(MapViewport, TheWholeRegionFillsTheWindow)
{
    for (auto [width, height] : {std::pair{1366, 707}, std::pair{1366, 768}, std::pair{1000, 650},
                                 std::pair{1199, 809}, std::pair{1600, 1000}, std::pair{1920, 1080},
                                 std::pair{600, 400}, std::pair{100, 100}}) {
        const MapViewport view(width, height);
        EXPECT_EQ(view.ZoomStep(), 0);
        const WindowPoint first = view.ToWindow({0, 0});
        const WindowPoint last = view.ToWindow({kDefaultWindowWidth, kBitmapHeight});
        // The map's width or height is the window's, within a pixel ...
        const bool fillsWidth = std::abs(first.x) < 1e-9 && std::abs(last.x - width) < 1;
        const bool fillsHeight = std::abs(first.y) < 1e-9 && std::abs(last.y - height) < 1;
        EXPECT_TRUE(fillsWidth || fillsHeight) << width << "x" << height;
        // ... centred across and at the top down it.
        EXPECT_NEAR(first.x, width - last.x, 1e-9) << width << "x" << height;
        EXPECT_NEAR(first.y, 0, 1e-9) << width << "x" << height;
        EXPECT_GE(first.x, 0);
        EXPECT_GE(first.y, 0);
        // Up to 32 times from there.
        EXPECT_GE(view.FitZoom() * ZoomOfStep(view.MaxZoomStep()), 32 - 1e-9);
        EXPECT_LT(view.FitZoom() * ZoomOfStep(view.MaxZoomStep() - 1), 32);
    }
}

TEST(MapViewport, ClampingKeepsTheMapInView)
{
    MapViewport view(1000, 650);
    // The whole region in view: nothing to pan, nothing further out.
    EXPECT_FALSE(view.PanBy(100, -50));
    EXPECT_FALSE(view.ZoomAboutCentre(-1));
    EXPECT_EQ(view.ZoomStep(), 0);

    view.ShowAt(4, {341, 487});
    // Dragged far to the right and down: the map's top-left corner stops
    // where the whole region's view has it (centred across, at the top).
    const double margin = (1000 - 1200 * view.FitZoom()) / 2;
    ASSERT_GT(margin, 10);
    EXPECT_TRUE(view.PanBy(1e6, 1e6));
    EXPECT_NEAR(view.ToWindow({0, 0}).x, margin, 1e-9);
    EXPECT_NEAR(view.ToWindow({0, 0}).y, 0, 1e-9);
    // Far the other way: the bitmap's far corner likewise.
    view.PanBy(-1e7, -1e7);
    EXPECT_NEAR(view.ToWindow({kBitmapWidth, kBitmapHeight}).x, 1000 - margin, 1e-9);
    EXPECT_NEAR(view.ToWindow({kBitmapWidth, kBitmapHeight}).y, 650, 1e-9);
    // A zoom out about a pointer near the edge stays inside as well.
    view.ZoomAbout(-2, {990, 640});
    EXPECT_GE(view.ToWindow({kBitmapWidth, kBitmapHeight}).x, 1000 - margin - 1e-9);
    EXPECT_GE(view.ToWindow({kBitmapWidth, kBitmapHeight}).y, 650 - 1e-9);
    EXPECT_LE(view.ToWindow({0, 0}).x, margin + 1e-9);

    // Steps beyond the range stop at its ends.
    view.ZoomAboutCentre(100);
    EXPECT_EQ(view.ZoomStep(), view.MaxZoomStep());
    EXPECT_DOUBLE_EQ(view.HitRadius(), 2 / view.Zoom());
    EXPECT_FALSE(view.ZoomAboutCentre(1));
    view.ZoomAboutCentre(-100);
    EXPECT_EQ(view.ZoomStep(), view.MinZoomStep());

    // At zoom 1 the default window stays put: the bitmap's one column more
    // is not worth a view of its own.
    MapViewport standard;
    EXPECT_FALSE(standard.PanBy(-5, -5));
    EXPECT_TRUE(standard.IsIdentity());
    // It is the whole region: nothing further out.
    EXPECT_FALSE(standard.ZoomAbout(-1, {900, 400}));
    EXPECT_TRUE(standard.IsIdentity());
}

TEST(MapViewport, ResizeKeepsTheZoomOrTheWholeRegion)
{
    MapViewport view(1200, 809);
    view.ShowAt(6, {341, 487});
    const MapPoint topLeft = view.Origin();
    view.Resize(1300, 809);
    EXPECT_EQ(view.Zoom(), 8);
    EXPECT_EQ(view.Origin(), topLeft);
    // Another fit: the step nearest to the zoom it had.
    view.Resize(1000, 650);
    EXPECT_NEAR(view.Zoom(), 8, 8 * (std::sqrt(std::sqrt(2.0)) - 1));
    // The whole region stays whole, filling the window grown or shrunk.
    MapViewport whole(1000, 650);
    for (auto [width, height] : {std::pair{1920, 1080}, std::pair{800, 600}, std::pair{1200, 809}}) {
        whole.Resize(width, height);
        EXPECT_EQ(whole.ZoomStep(), 0);
        EXPECT_EQ(whole.Zoom(), FitZoom(width, height));
    }
    EXPECT_TRUE(whole.IsIdentity());
}

TEST(MapViewport, MapPixelsAndLongitudeLatitude)
{
    // The integer projection rounds the exact one.
    for (double lon : {19.53290991, 19.5315, 20.5, 21.0012345, 22.97439031812})
        EXPECT_EQ(LonToMapX(lon), std::nearbyint(MapXOfLon(lon))) << lon;
    for (double lat : {55.52529489, 55.5265, 54.7, 54.9999, 54.2069560876751})
        EXPECT_EQ(LatToMapY(lat), std::nearbyint(MapYOfLat(lat))) << lat;

    const LonLat origin = MapToLonLat({0, 0});
    EXPECT_DOUBLE_EQ(origin.lon, 19.53290991);
    EXPECT_DOUBLE_EQ(origin.lat, 55.52529489);
    const LonLat corner = MapToLonLat({1200, 787});
    EXPECT_NEAR(corner.lon, 22.97439032, 1e-8);
    EXPECT_NEAR(corner.lat, 54.20695609, 1e-8);
    for (MapPoint p : {MapPoint{341.25, 487.75}, MapPoint{-3.5, 900.125}, MapPoint{1200, 0}}) {
        const MapPoint back = LonLatToMap(MapToLonLat(p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
}
