#include "ridemap/core/viewer_catalogue.h"

#include "ridemap/core/tests/catalogue_text.h"

#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/ioerror.h"
#include "testsupport/date_readings.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

std::string Cp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

double Date(int y, int m, int d) { return *EncodeDateValue(y, m, d); }

using cataloguetext::ReadText;

TEST(RussianDate, Table)
{
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"12 января 2010", Date(2010, 1, 12)},
        {"5 мая 2010", Date(2010, 5, 5)},
        {"10-12 января 2010", Date(2010, 1, 12)},
        {"30 апреля - 2 мая 2010", Date(2010, 5, 2)},
        {"28 февраля 2011", Date(2011, 2, 28)},
        {"1 сентября 2009", Date(2009, 9, 1)},
        {"31 декабря 1999", Date(1999, 12, 31)},
        {"7 ноября 2012", Date(2012, 11, 7)},
        {"   3 июля 2015", Date(2015, 7, 3)},
        {"весна 2010", 0},        // no month name at character 4
        {"12 Января 2010", 0},    // month names are lower case
        {"", 0},
        {"    ", 0},
        {"5", 0},
        {"12 января 2010 г.", 0},  // the year must end the text
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseRussianDate(Cp(c.text)), c.expected) << c.text;
}

// The viewer's column of the table that both programs' readings are pinned by.
TEST(RussianDate, PinnedBesideTheCoverageReading)
{
    for (const testsupport::DateReading& c : testsupport::kDateReadings) {
        SCOPED_TRACE(c.text);
        if (c.noCalendarDate) {
            EXPECT_THROW(ParseRussianDate(Cp(c.text)), ConvertError);
            continue;
        }
        EXPECT_EQ(ParseRussianDate(Cp(c.text)), testsupport::DateOrZero(c.viewerYear, c.viewerMonth, c.viewerDay));
    }
}

TEST(RussianDate, ImpossibleDateIsAnError)
{
    for (const char* text : {"29 февраля 2011", "31 апреля 2010", "12 января 0000"}) {
        try {
            ParseRussianDate(Cp(text));
            ADD_FAILURE() << text << " was accepted";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
    }
}

TEST(DottedDate, PartsAreStrictIntegers)
{
    EXPECT_EQ(ParseDottedDate("04.01.2010"), Date(2010, 1, 4));
    EXPECT_EQ(ParseDottedDate(" 4.+1.2010"), Date(2010, 1, 4));
    EXPECT_EQ(ParseDottedDate("04..2010"), 0);
    EXPECT_EQ(ParseDottedDate("4a.01.2010"), 0);
    EXPECT_EQ(ParseDottedDate(""), 0);
    EXPECT_THROW(ParseDottedDate("00.01.2010"), ConvertError);
    EXPECT_THROW(ParseDottedDate("01.13.2010"), ConvertError);
}

TEST(DecimalInteger, Grammar)
{
    EXPECT_EQ(ParseDecimalInteger("0042"), 42);
    EXPECT_EQ(ParseDecimalInteger("  -7"), -7);
    EXPECT_EQ(ParseDecimalInteger("+7"), 7);
    EXPECT_FALSE(ParseDecimalInteger(""));
    EXPECT_FALSE(ParseDecimalInteger("7 "));
    EXPECT_FALSE(ParseDecimalInteger("- 7"));
    EXPECT_FALSE(ParseDecimalInteger("x7"));
    EXPECT_FALSE(ParseDecimalInteger("99999999999"));
}

TEST(Catalogue, CodeLines)
{
    struct Case {
        const char* line;
        uint16_t code;
        uint16_t number;
        uint16_t trip;
    };
    const Case cases[] = {
        {"Код: V0042", 42, 0, 0},
        {"Код: v0042", 42, 0, 0},
        {"Код: b0005", 10005, 0, 0},
        {"Код: B0005", 5, 0, 0},
        {"Код: V0042 №45 П№7", 42, 45, 7},
        {"Код: V0042 №45", 42, 45, 0},
        {"Код: V0042 П№7", 42, 7, 0},
        {"Код: V0042 П№7 №3", 42, 7, 0},
        {"Код: V0042 №70000", 42, 70000 & 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        RideCatalogue catalogue = ReadText(std::string("Велопробег: X\n") + c.line + "\n");
        ASSERT_EQ(catalogue.rides.size(), 1u) << c.line;
        EXPECT_EQ(catalogue.rides[0].code, c.code) << c.line;
        EXPECT_EQ(catalogue.rides[0].number, c.number) << c.line;
        EXPECT_EQ(catalogue.rides[0].tripNumber, c.trip) << c.line;
    }
}

TEST(Catalogue, UnreadableNumberStopsWithItsText)
{
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"Код: V00x2", "'00x2' is not a valid integer value"},
        {"Код: V0042 № 12", "'' is not a valid integer value"},
        {"Код: V0042 №12 П№7б", "'7б' is not a valid integer value"},
        {"Код: V", "'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        try {
            ReadText(std::string("Велопробег: A\nКод: V0001\nВелопробег: B\n") + c.line + "\n");
            ADD_FAILURE() << c.line << " was accepted";
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Catalogue, RecordsNamesAndFields)
{
    RideCatalogue catalogue = ReadText(
        "Участники: before any header\n"
        "Бревет: 200 км\n"
        "Код: b0005 №3\n"
        "Состоялся: 10-12 января 2010\n"
        "Участники: Иван, Пётр\n"
        "Что посмотреть: Отчёт, GPS-трек\n"
        "\n"
        "Велопоход: По Карелии\n"
        "Код: V0042 №12 П№3\n"
        "Участники: first\n"
        "Участники: second\n"
        "stray line\n"
        "Велопробег: Ночной\n");
    ASSERT_EQ(catalogue.rides.size(), 3u);
    EXPECT_EQ(catalogue.rides[0].name, Cp("200 км"));
    EXPECT_EQ(catalogue.rides[0].code, 10005);
    EXPECT_EQ(catalogue.rides[0].dateText, Cp("10-12 января 2010"));
    EXPECT_EQ(catalogue.rides[0].participants, Cp("Иван, Пётр"));
    EXPECT_EQ(catalogue.rides[0].whatToSee, Cp("Отчёт, GPS-трек"));
    EXPECT_EQ(catalogue.rides[1].name, Cp("По Карелии"));
    EXPECT_EQ(catalogue.rides[1].participants, Cp("second"));
    EXPECT_EQ(catalogue.rides[2].name, Cp("Ночной"));
    EXPECT_EQ(catalogue.rides[2].code, 0);
    EXPECT_EQ(catalogue.date, Date(2010, 1, 12));

    EXPECT_EQ(RideName(catalogue, 42), Cp("По Карелии"));
    EXPECT_EQ(RideName(catalogue, 7), "");
    EXPECT_EQ(FindRide(catalogue, 10005), &catalogue.rides[0]);
}

TEST(Catalogue, DateIsTheFirstReadableOne)
{
    RideCatalogue catalogue = ReadText(
        "Велопробег: A\nСостоялся: зима 2010\n"
        "Велопробег: B\nСостоялся: 5 мая 2010\n"
        "Велопробег: C\nСостоялся: 1 июня 2010\n"
        "Велопробег: D\nСостоялся: 3 апреля 2010\n");
    EXPECT_EQ(catalogue.date, Date(2010, 5, 5));
    EXPECT_EQ(catalogue.rides[0].dateText, Cp("зима 2010"));
}

TEST(Catalogue, EmptyAndMissingFiles)
{
    RideCatalogue empty = ReadText("");
    EXPECT_TRUE(empty.rides.empty());
    EXPECT_EQ(empty.date, 0);

    testsupport::TempDir dir;
    RideCatalogue catalogue;
    const std::string path = (dir.path() / "vplist.txt").string();
    try {
        ReadCatalogue(path, catalogue);
        ADD_FAILURE() << "a missing file was read";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": No such file or directory");
    }
}

// The demo catalogue: every ride has a code, and every date text that names
// a month gives a date (the demo also holds a season without a date).
TEST(Catalogue, DemoCatalogue)
{
    const auto path = testsupport::SourceDir() / "demo" / "vplist.txt";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no demo catalogue at " << path;
    RideCatalogue catalogue;
    ReadCatalogue(path.string(), catalogue);

    const std::string bytes = testsupport::ReadFile(path);
    size_t headers = 0;
    for (size_t pos = 0; pos < bytes.size(); pos = bytes.find('\n', pos) + 1) {
        std::string_view line = std::string_view(bytes).substr(pos);
        if (line.starts_with(Cp("Велопробег:")) || line.starts_with(Cp("Велопоход:"))
            || line.starts_with(Cp("Бревет:")))
            ++headers;
        if (bytes.find('\n', pos) == std::string::npos)
            break;
    }
    ASSERT_GT(catalogue.rides.size(), 0u);
    EXPECT_EQ(catalogue.rides.size(), headers);

    const char* months[] = {"января", "февраля", "марта", "апреля", "мая", "июня", "июля",
                            "августа", "сентября", "октября", "ноября", "декабря"};
    for (const Tveloprobeg& ride : catalogue.rides) {
        const std::string name = Cp1251ToUtf8(ride.name);
        const std::string date = Cp1251ToUtf8(ride.dateText);
        EXPECT_GE(ride.code, 1) << name;
        EXPECT_LE(ride.code, 19999) << name;
        bool namesMonth = std::any_of(std::begin(months), std::end(months), [&](const char* m) {
            return date.find(m) != std::string::npos;
        });
        if (namesMonth)
            EXPECT_GT(ParseRussianDate(ride.dateText), 0) << name << ": " << date;
        else
            EXPECT_EQ(ParseRussianDate(ride.dateText), 0) << name << ": " << date;
    }
    EXPECT_GT(catalogue.date, 0);
}

}  // namespace
