#include "common/numtext.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <gtest/gtest.h>

TEST(ParseNumber, AcceptsTheDataFileGrammar)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"54.71", 54.71}, {"  20.5", 20.5}, {"+3", 3}, {"-0.25", -0.25}, {"1e3", 1000},
        {"1.5E-2", 0.015}, {"7e+1", 70}, {"007", 7}, {"1e-400", 0},
        {"40.18894976936280727386474609375", 40.18894976936280727386474609375},
    };
    for (const Case& c : cases) {
        auto v = ParseNumber(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
    }
}

TEST(ParseNumber, RejectsEverythingElse)
{
    for (const char* text : {"", " ", "+", ".5", "5.", "1,5", "20.5 ", "\t1", "nan", "inf",
                             "0x10", "1e", "1e+", "--1", "1.2.3", "1e999", "undefined", "+-1",
                             // Eight characters and more, next to the digits in the code table.
                             "54.7914/8", "54.791:98", "20.1380 1", "-20.13807a", "54.79149\x80",
                             "-54.12345.", "12345.6e1x", "54.-12345", "54..12345", "-", "1-2", "54..7"}) {
        EXPECT_FALSE(ParseNumber(text).has_value()) << '"' << text << '"';
    }
}

TEST(ParseNumber, IgnoresTheLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    if (!previous)
        previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(*ParseNumber("1.25"), 1.25);
    EXPECT_FALSE(ParseNumber("1,25").has_value());
    std::setlocale(LC_NUMERIC, "C");
}

TEST(ParseNumber, AgreesWithTheFullConversion)
{
    // The quick path for short mantissas must give the correctly rounded
    // value, bit for bit.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        std::string text = std::to_string(rng() % 1000000000000000000ULL);
        text.resize(1 + rng() % text.size());
        if (rng() % 2)
            text.insert(1 + rng() % text.size(), ".");
        if (text.back() == '.')
            text += "5";
        if (rng() % 4 == 0)
            text += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
        if (rng() % 2)
            text.insert(0, "-");
        auto parsed = ParseNumber(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, std::strtod(text.c_str(), nullptr)) << text;
    }
}

TEST(ParseNumber, DecimalsAsGpsToolsWriteThem)
{
    // The quick path for the usual coordinate form, against the C library.
    for (const char* text : {"54.7", "-20.5", "0", "-0", "54.123456789012", "123456789012345",
                             "1234567890123456", "0.1234567890123456", "54.71000", "99999999999999.9",
                             "0.000000000000001", "-122.33706000000001"}) {
        auto parsed = ParseNumber(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, std::strtod(text, nullptr)) << text;
        EXPECT_EQ(std::signbit(*parsed), text[0] == '-') << text;
    }
    uint64_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        char text[40];
        int decimals = static_cast<int>((state >> 20) % 15);
        std::snprintf(text, sizeof text, "%s%.*f", (state >> 40) % 2 ? "-" : "", decimals,
                      static_cast<double>(state >> 11) / 9007199254740992.0 * 180);
        auto parsed = ParseNumber(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        ASSERT_EQ(*parsed, std::strtod(text, nullptr)) << text;
    }
}
