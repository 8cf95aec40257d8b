#include "ridemap/core/route_density.h"

#include "ridemap/core/tests/route_lines.h"

#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

class RouteDensityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<testroutes::Route> routes = testroutes::CrossingRoutes();
        // Route 60 comes back to (800, 600) again and again.
        routes.push_back({60, 5, {{790, 600}, {800, 600}, {800, 600}, {800, 600}, {810, 600}, {800, 600}, {800, 610},
                                  {800, 600}, kBreakRecord, {800, 600}, {790, 600}}});
        // Route 70's points are 31 pixels apart: the pen is lifted between them.
        routes.push_back({70, 1, {{100, 500}, {131, 500}, {162, 500}}});
        testroutes::WriteRouteDatabase(kRouteDatabaseName, routes);
        index_.Load(kRouteDatabaseName);
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    RouteIndex index_;
};

TEST_F(RouteDensityTest, CountsEachRouteOncePerPixelAlongItsDrawnLines)
{
    RouteDensity density;
    density.Count(index_, {}, 1201, 788);
    EXPECT_EQ(density.Width(), 1201);
    EXPECT_EQ(density.Height(), 788);
    struct Case {
        int x;
        int y;
        uint32_t count;
    };
    const Case cases[] = {
        {100, 300, 1}, {135, 300, 1},  // between two stored points: the line joins them
        {135, 301, 1},                 // the 2-pixel pen
        {135, 302, 0}, {160, 300, 1},  // the last point is the end of a line
        {600, 400, 3}, {580, 400, 1}, {600, 380, 1}, {580, 380, 1},
        {800, 600, 1}, {805, 600, 1}, {800, 605, 1},  // repeated, in loops and across a break
        {115, 500, 0}, {100, 500, 0}, {131, 500, 0},  // no line over a lifted pen
        {-1, 300, 0},  {2000, 300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(density.At(c.x, c.y), c.count) << c.x << "," << c.y;
    EXPECT_EQ(density.MaxCount(), 3u);
}

TEST_F(RouteDensityTest, OnlyShownRoutesCount)
{
    // Entries: 42, 50, 51, 52, 60, 70.
    const std::vector<uint8_t> shown = {0, 1, 0, 1, 0, 0};
    RouteDensity density;
    density.Count(index_, shown, 1201, 788);
    EXPECT_EQ(density.At(600, 400), 2u);
    EXPECT_EQ(density.At(600, 380), 0u);
    EXPECT_EQ(density.At(135, 300), 0u);
    EXPECT_EQ(density.MaxCount(), 2u);
    // A smaller picture clips the counting and keeps the counts inside it.
    RouteDensity full;
    full.Count(index_, {}, 1201, 788);
    density.Count(index_, {}, 600, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            ASSERT_EQ(density.At(x, y), full.At(x, y)) << x << "," << y;
    EXPECT_EQ(density.At(600, 400), 0u);
    // A picture without a row or a column counts nothing, and writes nowhere.
    for (auto [width, height] : {std::pair{0, 788}, {1201, 0}, {0, 0}, {-5, 10}}) {
        density.Count(index_, {}, width, height);
        EXPECT_EQ(density.MaxCount(), 0u) << width << "x" << height;
        EXPECT_EQ(density.At(0, 0), 0u);
    }
}

TEST(DensityPalette, LogarithmicViridisAndLegendStops)
{
    EXPECT_EQ(DensityPosition(1, 1000), 0);
    EXPECT_EQ(DensityPosition(1000, 1000), 1);
    EXPECT_NEAR(DensityPosition(10, 100), 0.5, 1e-12);
    EXPECT_NEAR(DensityPosition(10, 1000), 1.0 / 3, 1e-12);
    EXPECT_EQ(DensityPosition(1, 1), 0);
    // Viridis from dark purple to yellow, as 0x00BBGGRR.
    EXPECT_EQ(DensityPaletteColour(0), 0x540144u);
    EXPECT_EQ(DensityPaletteColour(1), 0x25E7FDu);
    EXPECT_EQ(DensityPaletteColour(6.0 / 9), 0x79B735u);
    EXPECT_EQ(DensityColour(1000, 1000), 0x25E7FDu);
    // Brightness grows along the palette, so counts read in grey too.
    auto luminance = [](Colour c) { return 299 * (c & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c >> 16); };
    for (int i = 1; i <= 100; ++i)
        EXPECT_GT(luminance(DensityPaletteColour(i / 100.0)), luminance(DensityPaletteColour((i - 1) / 100.0)));

    EXPECT_EQ(DensityLegendCounts(1000), (std::vector<uint32_t>{1, 6, 32, 178, 1000}));
    EXPECT_EQ(DensityLegendCounts(3), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(DensityLegendCounts(1), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(DensityLegendCounts(0).empty());
    for (uint32_t count : DensityLegendCounts(19999))
        EXPECT_GE(DensityPosition(count, 19999) + 1e-12, DensityPosition(count - 1, 19999));
}

// The legend's stop counts against a plain search in whole numbers, and each
// label's colour at or past its stop while the count below it stays before.
TEST(DensityPalette, LegendLabelsAndColoursComeFromOneScale)
{
    // Exact powers, where a floating-point root or logarithm lands an ulp off.
    EXPECT_EQ(DensityLegendCounts(10000), (std::vector<uint32_t>{1, 10, 100, 1000, 10000}));
    EXPECT_EQ(DensityPosition(1000, 10000), 0.75);
    EXPECT_EQ(DensityColour(1000, 10000), DensityPaletteColour(0.75));
    EXPECT_EQ(DensityLegendCounts(83521), (std::vector<uint32_t>{1, 17, 289, 4913, 83521}));
    EXPECT_EQ(DensityPosition(4913, 83521), 0.75);
    EXPECT_EQ(DensityPosition(289, 83521), 0.5);
    EXPECT_EQ(DensityColour(4913, 83521), DensityPaletteColour(0.75));

    auto power = [](uint64_t base, int exponent) {
        unsigned __int128 result = 1;
        while (exponent-- > 0)
            result *= base;
        return result;
    };
    const uint32_t maxima[] = {2,     3,     4,     5,      15,     16,      17,        81,        255,
                               256,   625,   1000,  1296,   2401,   9999,    10000,     10001,     19999,
                               20736, 65535, 65536, 83520,  83521,  1000000, 16777216,  99999999,  2147483647,
                               4294967295u, 4294705156u};  // the last: 65534^2, so its middle stop is exact
    for (uint32_t max : maxima) {
        SCOPED_TRACE(max);
        const DensityScale scale(max);
        EXPECT_EQ(scale.StopCount(0), 1u);
        EXPECT_EQ(scale.StopCount(DensityScale::kStops - 1), max);
        for (size_t stop = 0; stop < DensityScale::kStops; ++stop) {
            const uint32_t count = scale.StopCount(stop);
            const double at = static_cast<double>(stop) / (DensityScale::kStops - 1);
            // The lowest count with count^4 >= max^stop.
            EXPECT_GE(power(count, 4), power(max, static_cast<int>(stop)));
            if (count > 1) {
                EXPECT_LT(power(count - 1, 4), power(max, static_cast<int>(stop)));
                EXPECT_LT(scale.Position(count - 1), at);
            }
            EXPECT_GE(scale.Position(count), at);
            if (power(count, 4) == power(max, static_cast<int>(stop))) {
                EXPECT_EQ(scale.Position(count), at);
            }
        }
        // The position never falls as the count grows.
        for (uint32_t count = 2; count <= std::min<uint32_t>(max, 3000); ++count)
            EXPECT_LE(scale.Position(count - 1), scale.Position(count)) << count;
    }
}

}  // namespace
