#include "ridemap/core/scale_bar.h"

#include "ridemap/core/map_viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(ScaleBar, MetresPerMapPixel)
{
    // A column is 0.0028679003401 degrees of longitude; at the map's middle
    // row (54.866 N) a degree of longitude is 40000 km / 360 * cos(lat).
    const double lat = 55.52529489 - 393.5 * 0.0016751446027;
    const double expected = 0.0028679003401 * std::cos(lat * M_PI / 180) * 40000e3 / 360;
    EXPECT_NEAR(MetresPerMapPixel(), expected, 1e-6);
    EXPECT_NEAR(MetresPerMapPixel(), 183.4, 0.1);
    // Narrower in the north.
    EXPECT_LT(MetresPerMapPixel(0), MetresPerMapPixel(787));
}

TEST(ScaleBar, RoundLengthsThatFit)
{
    const double m = MetresPerMapPixel();
    struct Case {
        double zoom;
        double metres;
        const char* text;
    } cases[] = {
        {1, 20000, "20 км"},     // 120 pixels are 22 km
        {ZoomOfStep(-1), 20000, "20 км"},
        {ZoomOfStep(-3), 50000, "50 км"},
        {2, 10000, "10 км"},
        {8, 2000, "2 км"},
        {ZoomOfStep(7), 1000, "1 км"},
        {16, 1000, "1 км"},
        {32, 500, "500 м"},
    };
    for (const Case& c : cases) {
        const ScaleBar bar = ChooseScaleBar(c.zoom);
        EXPECT_EQ(bar.metres, c.metres) << c.zoom;
        EXPECT_EQ(bar.text, c.text) << c.zoom;
        EXPECT_NEAR(bar.pixels, c.metres / m * c.zoom, 1e-9);
    }
    // Every step: the bar fits and is never less than 2/5 of the room.
    for (int step = -8; step <= kMaxZoomStep; ++step) {
        for (double room : {60.0, 120.0, 200.0}) {
            const ScaleBar bar = ChooseScaleBar(ZoomOfStep(step), room);
            EXPECT_LE(bar.pixels, room) << step;
            EXPECT_GE(bar.pixels, room * 0.4) << step;
            const double decade = std::pow(10, std::floor(std::log10(bar.metres)));
            const double lead = bar.metres / decade;
            EXPECT_TRUE(lead == 1 || lead == 2 || lead == 5) << bar.metres;
        }
    }
    // An exact fit keeps its length.
    EXPECT_EQ(ChooseScaleBar(1, 1000 / m).metres, 1000);
}
