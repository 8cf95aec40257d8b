#include "common/datevalue.h"

#include <gtest/gtest.h>

TEST(DateValue, EncodesAndDecodes)
{
    EXPECT_EQ(EncodeDateValue(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDateValue(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDateValue(2010, 1, 4), 40182.0);
    EXPECT_EQ(EncodeDateValue(2000, 2, 29), 36585.0);
    for (auto [y, m, d] : {std::tuple{2011, 2, 29}, {2011, 4, 31}, {2011, 13, 1}, {2011, 0, 1},
                           {0, 1, 1}, {2011, 1, 0}}) {
        EXPECT_FALSE(EncodeDateValue(y, m, d).has_value()) << y << "-" << m << "-" << d;
    }
    int y, m, d;
    DecodeDateValue(40182.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20100104);
    EXPECT_DOUBLE_EQ(*EncodeTimeValue(12, 0, 0), 0.5);
    EXPECT_FALSE(EncodeTimeValue(24, 0, 0).has_value());
    EXPECT_GT(NowDateValue(), 46000.0);
}
