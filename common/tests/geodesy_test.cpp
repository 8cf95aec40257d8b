#include "common/geodesy.h"
#include "common/ridecode.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RideCode, TextAndTrackFileName)
{
    struct Case {
        unsigned code;
        const char* text;
        const char* file;
    } cases[] = {
        {0, "v0000", "tracks/v0000tr.gpx"},
        {42, "v0042", "tracks/v0042tr.gpx"},
        {9999, "v9999", "tracks/v9999tr.gpx"},
        {10000, "b0000", "tracks/b0000tr.gpx"},
        {10005, "b0005", "tracks/b0005tr.gpx"},
        {19999, "b9999", "tracks/b9999tr.gpx"},
        {20000, "20000", ""},
        {65535, "65535", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RideCodeText(static_cast<uint16_t>(c.code)), c.text) << c.code;
        EXPECT_EQ(TrackFileName(static_cast<uint16_t>(c.code)), c.file) << c.code;
    }
}

TEST(Projection, PixelTable)
{
    struct Case {
        double lon, lat;
        int x, y;
    } cases[] = {
        {19.53290991, 55.52529489, 0, 0},
        {20.5, 54.7, 337, 493},
        {19.5315, 55.52529489, 0, 0},
        {19.53290991, 55.5265, 0, -1},
        {22.97439031812, 54.2069560876751, 1200, 787},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LonToMapX(c.lon), c.x) << c.lon;
        EXPECT_EQ(LatToMapY(c.lat), c.y) << c.lat;
        // The unrounded projection lies within half a pixel of its pixel.
        EXPECT_LE(std::abs(MapXOfLon(c.lon) - c.x), 0.5) << c.lon;
        EXPECT_LE(std::abs(MapYOfLat(c.lat) - c.y), 0.5) << c.lat;
    }
    EXPECT_NEAR(MapXOfLon(20.5), 337.21189, 1e-5);
    EXPECT_NEAR(MapYOfLat(54.7), 492.67083, 1e-5);
    EXPECT_TRUE(OnMap(0, 0));
    EXPECT_TRUE(OnMap(1200, 787));
    EXPECT_FALSE(OnMap(0, -1));
    EXPECT_FALSE(OnMap(1201, 0));
    EXPECT_FALSE(OnMap(0, 788));
}

TEST(Projection, FarOffPointsStayOffTheMap)
{
    // Instead of wrapping onto it through an integer overflow.
    EXPECT_FALSE(OnMap(LonToMapX(1e300), LatToMapY(55)));
    EXPECT_FALSE(OnMap(LonToMapX(20), LatToMapY(-1e300)));
    EXPECT_FALSE(OnMap(LonToMapX(-1e19), LatToMapY(1e19)));
}

TEST(Distance, Table)
{
    EXPECT_EQ(TrackDistance(20, 54, 20, 54), 0.0L);
    EXPECT_NEAR(static_cast<double>(TrackDistance(20, 54, 20, 55)), 111.134866666666667, 1e-12);
    EXPECT_NEAR(static_cast<double>(TrackDistance(20, 60, 21, 60)), 55.5556, 1e-4);
    EXPECT_NEAR(static_cast<double>(TrackDistance(20, 54, 21, 55)), 128.904, 1e-3);
    EXPECT_NEAR(static_cast<double>(TrackDistance(21, 55, 20, 54)), 128.112, 1e-3);
}

// The estimate may only settle what lies farther than a hair from a
// threshold, so it must stay within a few units in the last place.
TEST(Distance, EstimateAgreesWithTheExactDistance)
{
    const double points[][4] = {
        {20, 54, 20, 54},         {20, 54, 20, 55},        {21, 55, 20, 54},     {20.5, 54.7, 20.50001, 54.70001},
        {-179, -89, 179, 89},     {22.9, 55.3, 19.6, 54.3}, {0, 0, 1e-9, 0},      {20, 60, 21, 60},
    };
    for (const auto& p : points) {
        const double exact = static_cast<double>(TrackDistance(p[0], p[1], p[2], p[3]));
        EXPECT_NEAR(TrackDistanceEstimate(p[0], p[1], p[2], p[3]), exact, 1e-14 * exact)
            << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
    }
}
