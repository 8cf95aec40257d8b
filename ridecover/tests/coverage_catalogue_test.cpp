#include "ridecover/coverage_catalogue.h"
#include "ridecover/run_stop.h"

#include "common/catalogue_format.h"
#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/ridecode.h"

#include "testsupport/date_readings.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Test texts are written in UTF-8 and turned into the catalogue's code page.
std::string Cp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

RideEntry Entry(const std::string& head, const std::string& code, const std::string& date,
                const std::string& members = "Участники: Иван")
{
    return RideEntry{{Cp(head), Cp(code), Cp("Состоялся: " + date), Cp(members), Cp("Что посмотреть: GPS-трек")}};
}

double Date(int y, int m, int d) { return *EncodeDateValue(y, m, d); }

std::vector<std::string> Codes(const std::vector<RideEntry>& rides)
{
    std::vector<std::string> codes;
    for (const RideEntry& r : rides)
        codes.push_back(RideCode(r));
    return codes;
}

}  // namespace

TEST(ReadTrackedRides, GroupsByPosition)
{
    testsupport::TempDir dir;
    const std::string text =
        "Велопробег: A\r\nКод: V0001\r\nСостоялся: 1 мая 2010\r\nУчастники: a\r\nЧто посмотреть: Отчёт, GPS-трек\r\n"
        "\r\n"
        // no track
        "Велопробег: B\r\nКод: V0002\r\nСостоялся: 1 мая 2010\r\nУчастники: b\r\nЧто посмотреть: Отчёт\r\n"
        "\r\n"
        // four lines only
        "Велопробег: C\r\nКод: V0003\r\nСостоялся: 1 мая 2010\r\nЧто посмотреть: GPS-трек\r\n"
        "\r\n"
        // two entries without an empty line between them: one group
        "Бревет: D\r\nКод: b0004\r\nСостоялся: 1 мая 2010\r\nУчастники: d\r\nЧто посмотреть: GPS-трек\r\n"
        "Велопробег: E\r\nКод: V0005\r\nСостоялся: 1 мая 2010\r\nУчастники: e\r\nЧто посмотреть: GPS-трек\r\n"
        "\r\n"
        // the label not at the line's start
        "Велопробег: F\r\nКод: V0006\r\nСостоялся: 1 мая 2010\r\nУчастники: f\r\n Что посмотреть: GPS-трек\r\n"
        "\r\n"
        // a line of blanks is a line; a stray CR inside a line is dropped; no final line end
        "   \r\nКод: V0007\r\nСостоялся: 1 мая\r 2010\r\nУчастники: g\r\nЧто посмотреть: GPS-трек";
    const std::string path = (dir.path() / "vplist.txt").string();
    testsupport::WriteFile(path, Cp(text));
    std::vector<RideEntry> rides = ReadTrackedRides(path);
    EXPECT_EQ(Codes(rides), (std::vector<std::string>{"v0001", "b0004", "v0007"}));
    ASSERT_EQ(rides.size(), 3u);
    EXPECT_EQ(rides[0].lines[0], Cp("Велопробег: A"));
    EXPECT_EQ(rides[1].lines[3], Cp("Участники: d"));
    EXPECT_EQ(rides[2].lines[0], "   ");
    EXPECT_EQ(rides[2].lines[2], Cp("Состоялся: 1 мая 2010"));

    testsupport::WriteFile(path, "");
    EXPECT_TRUE(ReadTrackedRides(path).empty());
}

TEST(RideCode, LowerCaseLetters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Код: V0042", "v0042"}, {"Код: b0137 №5 П№2", "b0137"}, {"Код: V42", "v42"}, {"Код:", ""}};
    for (auto [line, code] : cases)
        EXPECT_EQ(RideCode(RideEntry{{"", Cp(line), "", "", ""}}), code) << line;
}

TEST(ReadDateRange, WorkedCases)
{
    struct Case {
        const char* date;
        bool valid;
        double first, last;
    };
    const Case cases[] = {
        {"1-3 мая 2010", true, Date(2010, 5, 1), Date(2010, 5, 3)},
        {"30 апреля - 2 мая 2010", true, Date(2010, 4, 30), Date(2010, 5, 2)},
        {"28 июня - 3 июля 2010", true, Date(2010, 6, 28), Date(2010, 7, 3)},
        {"30 декабря 2009 - 2 января 2010", true, Date(2009, 12, 30), Date(2010, 1, 2)},
        {"12 июня 2010", true, Date(2010, 6, 12), Date(2010, 6, 12)},
        {"9 сентября 2010", true, Date(2010, 9, 9), Date(2010, 9, 9)},
        {"10 - 12 октября 2010", true, Date(2010, 10, 10), Date(2010, 10, 12)},
        {"5-1 мая 2010", false, 0, 0},  // ends before it begins
        {"мая 2010", false, 0, 0},
        {"12 Июня 2010", false, 0, 0},  // month names are lower case
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        DateRange r = ReadDateRange(Cp(std::string("Состоялся: ") + c.date));
        EXPECT_EQ(r.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.last, c.last);
        }
    }
    // The label is skipped by position, whatever it says.
    EXPECT_TRUE(ReadDateRange(Cp("xxxxxxxxxx 1 мая 2010")).valid);
    // The right form but no calendar date.
    try {
        ReadDateRange(Cp("Состоялся: 31 февраля 2010"));
        ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_EQ(std::string(e.what()), "\"31.02.2010\" не является допустимой датой");
    }
}

// The coverage generator's column of the table that both programs'
// readings are pinned by.
TEST(ReadDateRange, PinnedBesideTheViewerReading)
{
    for (const testsupport::DateReading& c : testsupport::kDateReadings) {
        SCOPED_TRACE(c.text);
        const std::string line = Cp(std::string("Состоялся: ") + c.text);
        if (c.noCalendarDate) {
            EXPECT_THROW(ReadDateRange(line), RunStop);
            continue;
        }
        DateRange r = ReadDateRange(line);
        EXPECT_EQ(r.valid, c.rangeValid);
        if (c.rangeValid) {
            EXPECT_EQ(r.first, testsupport::DateOrZero(c.firstYear, c.firstMonth, c.firstDay));
            EXPECT_EQ(r.last, testsupport::DateOrZero(c.lastYear, c.lastMonth, c.lastDay));
        }
    }
}

TEST(RideCategory, KindsAndTripLengths)
{
    struct Case {
        const char* head;
        const char* date;
        int category;
        const char* style;
    };
    const Case cases[] = {
        {"Велопробег: По Куршской косе", "12 июня 2010", kDayRide, "sn_day_trip"},
        {"Велопробег: Ночной Калининград", "12 июня 2010", kNightRide, "sn_night_trip"},
        {"Велопробег: Большой ночной пробег", "12 июня 2010", kNightRide, "sn_night_trip"},
        {"Велопробег: НОЧНОЙ", "12 июня 2010", kDayRide, "sn_day_trip"},
        {"Велопоход: ночной поход", "1-3 мая 2010", kShortVoyage, "sn_short_voyage"},
        {"Велопоход: 4 дня", "1-5 мая 2010", kShortVoyage, "sn_short_voyage"},
        {"Велопоход: 5 дней", "1-6 мая 2010", kLongVoyage, "sn_long_voyage"},
        {"Велопоход: через месяц", "28 июня - 3 июля 2010", kLongVoyage, "sn_long_voyage"},
        {"Велопоход: 20 дней", "1-21 мая 2010", kLongVoyage, "sn_long_voyage"},
        {"Велопоход: 21 день", "1-22 мая 2010", kGreatVoyage, "sn_great_voyage"},
        {"Велопоход: Новый год", "30 декабря 2009 - 2 января 2010", kShortVoyage, "sn_short_voyage"},
        {"Велопоход: без дат", "летом 2010", kShortVoyage, "sn_short_voyage"},
        {"Бревет: 600 км", "1-22 мая 2010", kBrevet, "sn_brevet"},
        {"Прогулка: ночной", "12 июня 2010", kDayRide, "sn_day_trip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        int category = RideCategory(Entry(c.head, "Код: V0001", c.date));
        EXPECT_EQ(category, c.category);
        EXPECT_EQ(StyleId(category), c.style);
    }
}

TEST(RideDescription, LinkLinesAndParticipants)
{
    RideEntry ride = Entry("Бревет: 200 км «Янтарное кольцо»", "Код: b0021 №5", "6 июня 2026",
                           "Участники: Ольга, Юрий");
    EXPECT_EQ(RideDescription(ride, "http://velo.example.org"),
              "Бревет: <a href=\"http://velo.example.org/ru/vplist.php#b0021\">200 км «Янтарное кольцо»</a><br>"
              "Код: b0021 №5<br>Состоялся: 6 июня 2026<br>Участники: Ольга, Юрий");

    // No blank in the first line: no head, the whole line is the link text.
    ride.lines[0] = Cp("Велопробег:Без_пробела");
    EXPECT_TRUE(RideDescription(ride, "S").starts_with("<a href=\"S/ru/vplist.php#b0021\">Велопробег:Без_пробела</a>"));

    for (size_t length : {179u, 180u, 181u, 300u}) {
        SCOPED_TRACE(length);
        ride.lines[3] = std::string(length, '\xE0');  // "а"
        std::string expected = length <= 180 ? std::string(length, '\xE0') : std::string(177, '\xE0') + "...";
        EXPECT_TRUE(RideDescription(ride, "S").ends_with("<br>" + Cp1251ToUtf8(expected)));
    }
}

TEST(ToUtf8, WholeCodePage)
{
    const std::pair<std::string, std::string> cases[] = {
        {Cp("Ёлка № 5"), "Ёлка № 5"},
        {"\x97 \x96 \xAB\xBB \x84\x93\x94", "— – «» „“”"},  // dashes and quotes survive
        {"\xAF\xBF\xB2\xB3\xA5\xB4\xAA\xBA\xA1\xA2", "ЇїІіҐґЄєЎў"},
        {"a\x98" "b", "ab"},  // the one undefined byte
        {"plain ASCII <&>", "plain ASCII <&>"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ToUtf8(in), out) << out;
}

// Every ride of the demo catalogue that has a track has its file, or is
// published only on the demo site.
TEST(CoverageDemoCatalogue, EveryTrackedRideHasItsTrack)
{
    const fs::path demo = testsupport::SourceDir() / "demo";
    if (!fs::exists(demo / kCatalogueName))
        GTEST_SKIP() << "no demo catalogue in this tree";
    const std::string bytes = testsupport::ReadFile(demo / kCatalogueName);
    size_t marked = 0;
    for (size_t p = bytes.find(kGpsTrackMark); p != std::string::npos; p = bytes.find(kGpsTrackMark, p + 1))
        ++marked;

    std::vector<RideEntry> rides = ReadTrackedRides((demo / kCatalogueName).string());
    EXPECT_EQ(rides.size(), marked) << "a tracked ride is not read as one";
    EXPECT_GT(rides.size(), 0u);
    size_t local = 0;
    for (const RideEntry& ride : rides) {
        const std::string code = RideCode(ride);
        SCOPED_TRACE(code);
        EXPECT_TRUE(ride.lines[4].starts_with(kPrefixContent));
        bool inTracks = fs::is_regular_file(demo / "tracks" / (code + "tr.gpx"));
        bool onSite = fs::is_regular_file(demo / "site/maps" / (code + "tr.rar"));
        EXPECT_TRUE(inTracks || onSite);
        local += inTracks;
        // The style and description must come out of every entry.
        EXPECT_NO_THROW(RideCategory(ride));
        EXPECT_FALSE(RideDescription(ride, "http://127.0.0.1:8765").empty());
    }
    EXPECT_GT(local, 0u);
}
