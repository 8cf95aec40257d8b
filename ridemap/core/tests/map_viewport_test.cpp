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
    // The default window, and any larger one, starts at zoom 1 at the origin.
    for (auto [width, height] : {std::pair{1200, 809}, std::pair{1920, 1080}, std::pair{1200, 2000}}) {
        const MapViewport view(width, height);
        EXPECT_TRUE(view.IsIdentity()) << width << "x" << height;
        EXPECT_EQ(view.Zoom(), 1.0);
        EXPECT_EQ(view.HitRadius(), 2.0);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{341, 487}, std::pair{1199, 808}, std::pair{1200, 787}}) {
            EXPECT_EQ(view.ToMap({double(x), double(y)}), (MapPoint{double(x), double(y)}));
            EXPECT_EQ(view.ToWindow({double(x), double(y)}), (WindowPoint{double(x), double(y)}));
        }
    }
    // Zooming in and out about any point comes back to the same mapping.
    MapViewport view;
    view.ZoomAbout(3, {500.5, 300});
    view.ZoomAbout(-3, {500.5, 300});
    EXPECT_TRUE(view.IsIdentity());
}

TEST(MapViewport, ZoomStepKeepsTheMapPointUnderThePointer)
{
    struct Case {
        int width, height, step;
        MapPoint centre;
        int steps;
        WindowPoint pointer;
    } cases[] = {
        {1200, 809, 0, {600, 404.5}, 1, {341, 487}},     // the club's start, first wheel step
        {1200, 809, 0, {600, 404.5}, 1, {600.25, 404.75}},
        {1200, 809, 4, {341, 487}, 1, {10, 20}},         // near the window's corner
        {1200, 809, 4, {341, 487}, -1, {1190, 800}},
        {1200, 809, 6, {341.3, 487.7}, 2, {777, 333}},
        {1000, 650, 2, {500, 400}, -2, {123.5, 456.5}},
        {1000, 650, -1, {600, 404}, 1, {420, 300}},      // from the whole region inwards
        {1920, 1080, 9, {700, 300}, 1, {1919, 1079}},    // to the largest zoom
        {640, 480, 10, {341, 487}, -1, {320, 240}},
    };
    for (const Case& c : cases) {
        MapViewport view(c.width, c.height);
        view.ShowAt(c.step, c.centre);
        const MapPoint before = view.ToMap(c.pointer);
        ASSERT_TRUE(view.ZoomAbout(c.steps, c.pointer));
        EXPECT_EQ(view.ZoomStep(), c.step + c.steps);
        const MapPoint after = view.ToMap(c.pointer);
        EXPECT_NEAR(after.x, before.x, 1e-9) << c.step << " " << c.pointer.x;
        EXPECT_NEAR(after.y, before.y, 1e-9) << c.step << " " << c.pointer.y;
        const WindowPoint back = view.ToWindow(before);
        EXPECT_NEAR(back.x, c.pointer.x, 1e-9);
        EXPECT_NEAR(back.y, c.pointer.y, 1e-9);
    }
}

TEST(MapViewport, SmallWindowShowsTheWholeRegion)
{
    struct Case {
        int width, height, step;
    } cases[] = {
        {1000, 650, -1},  // 0.71: the whole 1201 x 809 bitmap in 849 x 572
        {1199, 809, -1},  // one column too narrow for zoom 1
        {1366, 700, -1},
        {600, 400, -3},
        {100, 100, -8},
    };
    for (const Case& c : cases) {
        const MapViewport view(c.width, c.height);
        EXPECT_EQ(view.ZoomStep(), c.step) << c.width << "x" << c.height;
        EXPECT_EQ(view.MinZoomStep(), c.step);
        EXPECT_EQ(view.Origin(), (MapPoint{0, 0}));
        EXPECT_GE(view.VisibleMax().x, kBitmapWidth);
        EXPECT_GE(view.VisibleMax().y, kBitmapHeight);
        // One step more would cut the bitmap.
        EXPECT_TRUE(kBitmapWidth * ZoomOfStep(c.step + 1) > c.width
                    || kBitmapHeight * ZoomOfStep(c.step + 1) > c.height);
    }
}

TEST(MapViewport, ClampingKeepsTheMapInView)
{
    MapViewport view(1000, 650);
    // The whole region in view: nothing to pan, nothing further out.
    EXPECT_FALSE(view.PanBy(100, -50));
    EXPECT_FALSE(view.ZoomAboutCentre(-1));
    EXPECT_EQ(view.ZoomStep(), -1);

    view.ShowAt(4, {341, 487});
    // Dragged far to the right and down: the map's top-left corner stops at
    // the window's.
    EXPECT_TRUE(view.PanBy(1e6, 1e6));
    EXPECT_EQ(view.Origin(), (MapPoint{0, 0}));
    // Far the other way: the bitmap's far corner stops at the window's.
    view.PanBy(-1e7, -1e7);
    EXPECT_DOUBLE_EQ(view.VisibleMax().x, kBitmapWidth);
    EXPECT_DOUBLE_EQ(view.VisibleMax().y, kBitmapHeight);
    // A zoom out about a pointer near the edge stays inside as well.
    view.ZoomAbout(-2, {990, 640});
    EXPECT_LE(view.VisibleMax().x, kBitmapWidth + 1e-9);
    EXPECT_LE(view.VisibleMax().y, kBitmapHeight + 1e-9);
    EXPECT_GE(view.Origin().x, 0);

    // Steps beyond the range stop at its ends.
    view.ZoomAboutCentre(100);
    EXPECT_EQ(view.ZoomStep(), kMaxZoomStep);
    EXPECT_DOUBLE_EQ(view.HitRadius(), 2 / 32.0);
    EXPECT_FALSE(view.ZoomAboutCentre(1));
    view.ZoomAboutCentre(-100);
    EXPECT_EQ(view.ZoomStep(), view.MinZoomStep());

    // At zoom 1 the default window stays put: the bitmap's one column more
    // is not worth a view of its own.
    MapViewport standard;
    EXPECT_FALSE(standard.PanBy(-5, -5));
    EXPECT_TRUE(standard.IsIdentity());
    // From the whole region back in about a pointer: the default view again.
    ASSERT_TRUE(standard.ZoomAbout(-1, {900, 400}));
    ASSERT_TRUE(standard.ZoomAbout(1, {900, 400}));
    EXPECT_TRUE(standard.IsIdentity());
}

TEST(MapViewport, ResizeKeepsTheTopLeftAndTheRange)
{
    MapViewport view(1000, 650);
    view.ShowAt(6, {341, 487});
    const MapPoint topLeft = view.Origin();
    view.Resize(1200, 900);
    EXPECT_EQ(view.ZoomStep(), 6);
    EXPECT_EQ(view.Origin(), topLeft);
    // A window grown past the default size has no zoom below 1.
    MapViewport small(1000, 650);
    small.Resize(1920, 1080);
    EXPECT_EQ(small.ZoomStep(), 0);
    EXPECT_EQ(small.MinZoomStep(), 0);
    EXPECT_TRUE(small.IsIdentity());
    // Shrunk again, the zoom may go lower than before.
    small.Resize(800, 600);
    EXPECT_EQ(small.ZoomStep(), 0);
    EXPECT_EQ(small.MinZoomStep(), -2);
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
