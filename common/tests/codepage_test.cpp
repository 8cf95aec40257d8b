#include "common/catalogue_format.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, WholeCodePageRoundTrips)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98)
            all += static_cast<char>(b);
    std::string utf8 = Cp1251ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1251(utf8), all);
    // Dashes, quotes, the number sign and Ukrainian and Belarusian letters.
    EXPECT_EQ(Cp1251ToUtf8("\x96\x97\xAB\xBB\xB9\xAA\xAF\xA1\xB3"), "–—«»№ЄЇЎі");
    EXPECT_EQ(Cp1251ToUtf8("a\x98" "b"), "ab");
}

TEST(Codepage, PrefixesAreTheCatalogueBytes)
{
    EXPECT_EQ(Cp1251ToUtf8(kPrefixRide), "Велопробег:");
    EXPECT_EQ(Cp1251ToUtf8(kPrefixContent), "Что посмотреть:");
    EXPECT_EQ(Cp1251ToUtf8(kTripNumberSign), "П№");
    EXPECT_EQ(Utf8ToCp1251("GPS-трек"), kGpsTrackMark);
}

TEST(Codepage, UnrepresentableBecomesQuestionMark)
{
    EXPECT_EQ(Utf8ToCp1251("a€b"), "a\x88" "b");  // the euro sign exists
    EXPECT_EQ(Utf8ToCp1251("日本"), "??");
    EXPECT_EQ(Utf8ToCp1251("x😀y"), "x?y");
    EXPECT_EQ(Utf8ToCp1251("bad\xC3(end"), "bad?(end");
    EXPECT_EQ(Utf8ToCp1251("\xD0"), "?");
    EXPECT_EQ(Utf8ToCp1251("\xC0\xAF"), "??");  // overlong "/"
}

TEST(Codepage, FoldForComparison)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Павлов", "павлов"},
        {"ПАВЛОВ Pavlov", "павлов pavlov"},
        {"Соловьёв", "соловьев"},
        {"ЁЛКА", "елка"},
        {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдежзийклмнопрстуфхцчшщъыьэюя"},
        {"ЄЇІЎҐ", "єїіўґ"},
        {"№ 5, «кольцо» - 200 км", "№ 5, «кольцо» - 200 км"},
    };
    for (auto [text, folded] : cases)
        EXPECT_EQ(Cp1251ToUtf8(FoldCp1251(Utf8ToCp1251(text))), folded) << text;
}
