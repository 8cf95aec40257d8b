#include "ridemap/core/stroke_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

int At(const StrokeMask& mask, int x, int y)
{
    return mask.Alpha()[static_cast<size_t>(y) * mask.Width() + x];
}

int Sum(const StrokeMask& mask)
{
    int sum = 0;
    for (uint8_t a : mask.Alpha())
        sum += a;
    return sum;
}

}  // namespace

TEST(StrokeMask, HorizontalLineOnAPixelEdgeCoversTwoRowsWhole)
{
    StrokeMask mask(32, 16, 2, true);
    mask.MoveTo(4, 8);
    mask.LineTo(20, 8);
    for (int x = 4; x < 20; ++x) {
        EXPECT_EQ(At(mask, x, 6), 0) << x;
        EXPECT_EQ(At(mask, x, 7), 255) << x;
        EXPECT_EQ(At(mask, x, 8), 255) << x;
        EXPECT_EQ(At(mask, x, 9), 0) << x;
    }
    EXPECT_EQ(At(mask, 2, 8), 0);
    EXPECT_EQ(At(mask, 21, 8), 0);
}

// Whatever the direction, a line's ink is its length times the pen's width,
// within what its cut ends and the pixel grid add or take.
TEST(StrokeMask, InkOfALineIsItsLengthTimesThePen)
{
    const struct {
        double x0, y0, x1, y1, pen;
    } cases[] = {
        {5.2, 10.7, 55.9, 20.1, 2},  {50.3, 5.5, 12.6, 58.2, 2}, {30, 5, 30.4, 60, 1},
        {8.5, 8.5, 56.5, 56.5, 3}, {60, 40, 4, 41.3, 1.5},
    };
    for (const auto& c : cases) {
        StrokeMask mask(64, 64, c.pen, true);
        mask.MoveTo(c.x0, c.y0);
        mask.LineTo(c.x1, c.y1);
        const double expected = std::hypot(c.x1 - c.x0, c.y1 - c.y0) * c.pen * 255;
        EXPECT_NEAR(Sum(mask), expected, 0.05 * expected) << c.x0 << "," << c.y0;
    }
}

// Thousands of steps far below a pixel, as a dense track gives, draw the
// line that their ends give, with no column left out.
TEST(StrokeMask, ShortStepsOfAPolylineLeaveNoGaps)
{
    StrokeMask dense(64, 64, 2, true), once(64, 64, 2, true);
    dense.MoveTo(3.3, 7.1);
    once.MoveTo(3.3, 7.1);
    const int steps = 2000;
    for (int k = 1; k <= steps; ++k)
        dense.LineTo(3.3 + 55.0 * k / steps, 7.1 + 40.0 * k / steps);
    once.LineTo(58.3, 47.1);
    for (int x = 4; x < 58; ++x) {
        int column = 0;
        for (int y = 0; y < 64; ++y)
            column += At(dense, x, y);
        EXPECT_GT(column, 255 * 2) << x;
    }
    EXPECT_NEAR(Sum(dense), Sum(once), 0.01 * Sum(once));
}

TEST(StrokeMask, WithoutAntialiasingEveryPixelIsFullOrEmpty)
{
    StrokeMask mask(64, 64, 2, false);
    mask.MoveTo(3.7, 60.2);
    mask.LineTo(40.1, 12.9);
    mask.LineTo(61.5, 30.4);
    mask.Dot(10, 10);
    int full = 0;
    for (uint8_t a : mask.Alpha()) {
        EXPECT_TRUE(a == 0 || a == 255);
        full += a == 255;
    }
    EXPECT_GT(full, 2 * 60);
}

TEST(StrokeMask, ADotIsThePensDisc)
{
    StrokeMask mask(16, 16, 4, true);
    EXPECT_TRUE(mask.Empty());
    mask.Dot(8, 8);
    EXPECT_FALSE(mask.Empty());
    EXPECT_EQ(At(mask, 7, 7), 255);
    EXPECT_EQ(At(mask, 8, 8), 255);
    EXPECT_EQ(At(mask, 3, 8), 0);
    EXPECT_NEAR(Sum(mask), M_PI * 4 * 255, 0.05 * M_PI * 4 * 255);
}

// Lines beyond the mask, or crossing it from far away, touch only what
// lies under them; the mask's edges clip them.
TEST(StrokeMask, LinesBeyondTheMaskAreClipped)
{
    StrokeMask mask(32, 32, 2, true);
    mask.MoveTo(-500, -20);
    mask.LineTo(-10, 400);
    mask.Dot(-40, 16);
    mask.MoveTo(1e5, 1e5);
    mask.LineTo(2e5, 1e5);
    EXPECT_EQ(Sum(mask), 0);
    mask.MoveTo(-1e4, 16);
    mask.LineTo(1e4, 16);
    EXPECT_EQ(Sum(mask), 32 * 2 * 255);
}
