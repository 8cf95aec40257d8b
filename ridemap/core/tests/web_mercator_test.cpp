#include "ridemap/core/web_mercator.h"

#include "common/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Places of the region: the city, the coast's north and the south-east.
constexpr LonLat kCity{20.51, 54.71};
constexpr LonLat kNorth{20.9, 55.3};
constexpr LonLat kSouthEast{22.6, 54.3};

}  // namespace

TEST(WebMercator, KnownWorldPixelsAndInverses)
{
    // Zoom 0 is one 256-pixel tile: the equator and the prime meridian at
    // its middle, the Mercator limit at its edges.
    EXPECT_DOUBLE_EQ(MercatorX(0, 0, 256), 128);
    EXPECT_DOUBLE_EQ(MercatorX(-180, 0, 256), 0);
    EXPECT_NEAR(MercatorY(0, 0, 256), 128, 1e-9);
    EXPECT_NEAR(MercatorY(kMercatorMaxLat, 0, 256), 0, 1e-6);
    EXPECT_NEAR(MercatorY(-kMercatorMaxLat, 0, 256), 256, 1e-6);
    // The city's tile at zoom 10, as every web map numbers it.
    EXPECT_EQ(static_cast<int>(MercatorX(kCity.lon, 10, 256) / 256), 570);
    EXPECT_EQ(static_cast<int>(MercatorY(kCity.lat, 10, 256) / 256), 325);
    for (LonLat p : {kCity, kNorth, kSouthEast}) {
        for (int z : {0, 9, 17}) {
            EXPECT_NEAR(LonOfMercatorX(MercatorX(p.lon, z, 512), z, 512), p.lon, 1e-9);
            EXPECT_NEAR(LatOfMercatorY(MercatorY(p.lat, z, 512), z, 512), p.lat, 1e-9);
        }
    }
}

TEST(WebMercator, ZoomClosestToTheScaleNeverMagnifiedTwice)
{
    const TileZoomRange world{0, 19};
    for (double scale : {0.5, 1.0, 1.5, 2.0, 8.0, 16.0, 45.25, 64.0}) {
        for (int tileSize : {256, 512}) {
            const std::optional<int> z = ChooseTileZoom(scale, kCity.lat, tileSize, world);
            ASSERT_TRUE(z.has_value()) << scale;
            const double magX = scale / TilePixelsPerMapPixelX(*z, tileSize);
            const double magY = scale / TilePixelsPerMapPixelY(*z, tileSize, kCity.lat);
            // Closest on the log scale: within a factor sqrt(2) either way.
            EXPECT_LE(std::sqrt(magX * magY), std::sqrt(2.0) * 1.0001) << scale;
            EXPECT_GE(std::sqrt(magX * magY), 1 / std::sqrt(2.0) / 1.0001) << scale;
            // Half the tile size takes one zoom more.
            if (tileSize == 256)
                EXPECT_EQ(ChooseTileZoom(scale, kCity.lat, 512, world), *z - 1) << scale;
        }
    }
    // The map's pixel is about 180 m: zoom 1 wants web zoom 9.
    EXPECT_EQ(ChooseTileZoom(1.0, kCity.lat, 256, world), 9);
    // Beyond what a source holds the choice stops at its last zoom while
    // that is magnified at most twice, then there is none.
    EXPECT_EQ(ChooseTileZoom(32.0, kCity.lat, 256, {0, 13}), 13);
    EXPECT_EQ(ChooseTileZoom(64.0, kCity.lat, 256, {0, 13}), std::nullopt);
    EXPECT_EQ(ChooseTileZoom(1.0, kCity.lat, 256, {12, 19}), std::nullopt);
    EXPECT_EQ(ChooseTileZoom(0.0, kCity.lat, 256, world), std::nullopt);
    EXPECT_EQ(ChooseTileZoom(NAN, kCity.lat, 256, world), std::nullopt);
}

TEST(WebMercator, TilesCoveringAViewAreTheOnesItTouches)
{
    // The whole region at zoom 9: a few tiles either way.
    const TileRange whole = TilesCovering({0, 0}, {kBitmapWidth, kBitmapHeight}, 9, 256);
    EXPECT_FALSE(whole.Empty());
    EXPECT_LE(whole.Count(), 30);
    for (LonLat p : {kCity, kNorth, kSouthEast}) {
        const int tx = static_cast<int>(MercatorX(p.lon, 9, 256) / 256);
        const int ty = static_cast<int>(MercatorY(p.lat, 9, 256) / 256);
        EXPECT_TRUE(tx >= whole.x0 && tx <= whole.x1 && ty >= whole.y0 && ty <= whole.y1);
    }
    // A rectangle inside one tile needs that tile alone.
    const MapPoint city = MapCornerOfLonLat(kCity);
    const TileRange one = TilesCovering(city, {city.x + 0.01, city.y + 0.01}, 12, 256);
    EXPECT_EQ(one.Count(), 1);
    EXPECT_EQ(one.x0, static_cast<int>(MercatorX(kCity.lon, 12, 256) / 256));
    // A view of the far side of the world's edge is clamped to it.
    const TileRange edge = TilesCovering({-1e6, -1e6}, {1e6, 1e6}, 3, 256);
    EXPECT_EQ(edge.x0, 0);
    EXPECT_EQ(edge.x1, 7);
    EXPECT_EQ(edge.y0, 0);
    EXPECT_EQ(edge.y1, 7);
}

// A map point and its world pixel go both ways at the view's zooms, so that
// a tile's pixel centre comes back to the map within a hundredth of a pixel.
TEST(WebMercator, MapCornersAndWorldPixelsAgree)
{
    for (double scale : {1.0, 8.0, 32.0, 64.0}) {
        const std::optional<int> z = ChooseTileZoom(scale, kCity.lat, 256, {0, 19});
        ASSERT_TRUE(z.has_value());
        for (LonLat p : {kCity, kNorth, kSouthEast}) {
            const MapPoint corner = MapCornerOfLonLat(p);
            const WorldPixel world = WorldPixelOfMapCorner(corner, *z, 256);
            EXPECT_NEAR(world.x, MercatorX(p.lon, *z, 256), 1e-6);
            EXPECT_NEAR(world.y, MercatorY(p.lat, *z, 256), 1e-6);
            const MapPoint back = MapCornerOfWorldPixel(world, *z, 256);
            EXPECT_NEAR(back.x, corner.x, 0.01 / scale);
            EXPECT_NEAR(back.y, corner.y, 0.01 / scale);
        }
    }
}
