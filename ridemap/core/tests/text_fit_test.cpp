#include "ridemap/core/text_fit.h"

#include <gtest/gtest.h>

namespace {

// Every character (not byte) 7 pixels wide, as the recording canvas counts.
int Width(const std::string& text)
{
    int width = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            width += 7;
    return width;
}

TEST(FitTextTest, CutAfterTheLastWholeWordThatFits)
{
    struct Case {
        const char* text;
        int width;
        const char* fitted;
    } cases[] = {
        {"Участвовали: Анна Егорова", 175, "Участвовали: Анна Егорова"},       // exactly fits
        {"Участвовали: Анна Егорова", 174, "Участвовали: Анна …"},             // a pixel short
        {"Участвовали: Анна Егорова, Сергей Павлов", 210, "Участвовали: Анна Егорова, …"},
        {"1. v0042. 57 км. Калининград - Светлогорск", 140, "1. v0042. 57 км. …"},
        {"Калининградская", 70, "Калинингр…"},  // one long word: cut within it
        {"Калининградская область", 70, "Калинингр…"},
        {"ab", 6, "…"},                         // not even one character
        {"", 0, ""},
        {"€uro €uro", 49, "€uro …"},            // multi-byte characters kept whole
        {"€€€€€€€€", 28, "€€€…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
        const std::string fitted = FitText(c.text, c.width, Width);
        EXPECT_EQ(fitted, c.fitted);
        if (fitted != c.text && fitted != kEllipsis) {
            EXPECT_LE(Width(fitted), c.width);
        }
    }
}

}  // namespace
