// The bundled catalogues must be in the exact file format that the viewer,
// the coverage generator and the updater read, and every ride that claims a
// GPS track must have it: in demo/tracks, or as an archive on the demo site.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/catalogue_format.h"
#include "common/clubsettings.h"
#include "common/codepage.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

fs::path DemoDir() { return testsupport::SourceDir() / "demo"; }
fs::path SiteCatalogue() { return testsupport::SourceDir() / "tools" / "tests" / "data" / "vplist_from_site.txt"; }

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string Cp(std::string_view utf8) { return Utf8ToCp1251(utf8); }

struct Record {
    std::vector<std::string> lines;
    std::string code;  // "v0042" / "b0005"
    bool hasTrack = false;
};

// Checks the byte-level layout and splits the file into its records.
std::vector<Record> ReadCatalogue(const fs::path& path)
{
    std::string bytes = testsupport::ReadFile(path);
    std::vector<Record> records;
    EXPECT_FALSE(bytes.empty()) << path;
    if (bytes.empty())
        return records;
    EXPECT_TRUE(bytes.ends_with("\r\n")) << path;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = bytes[i];
        if (c == '\n')
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << path << ": bare LF at byte " << i;
        else if (c == '\r')
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << path << ": lone CR at byte " << i;
        else
            EXPECT_TRUE(c >= 0x20 && c != 0x7F && c != 0x98) << path << ": byte " << int(c) << " at " << i;
    }
    // Code page 1251 throughout: every byte is a character that survives a round trip.
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(bytes)), bytes) << path;

    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    // Five lines a record, one empty line between records, none before or after.
    EXPECT_EQ(lines.size() % 6, 5u) << path;
    for (size_t i = 0; i + 5 <= lines.size(); i += 6) {
        Record r;
        r.lines.assign(lines.begin() + i, lines.begin() + i + 5);
        if (i + 5 < lines.size()) {
            EXPECT_EQ(lines[i + 5], "") << path << " line " << i + 6;
        }
        records.push_back(r);
    }
    return records;
}

bool AllDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The record's five lines: their prefixes, each followed by exactly one space,
// and a code line that all three readers take apart the same way.
void CheckRecord(Record& r, const std::string& where)
{
    const std::string& head = r.lines[0];
    bool brevet = StartsWith(head, std::string(kPrefixBrevet) + " ");
    bool trip = StartsWith(head, std::string(kPrefixTrip) + " ");
    bool ride = StartsWith(head, std::string(kPrefixRide) + " ");
    ASSERT_TRUE(brevet || trip || ride) << where;
    size_t prefix = brevet ? kPrefixBrevet.size() : trip ? kPrefixTrip.size() : kPrefixRide.size();
    EXPECT_GT(head.size(), prefix + 1) << where << ": no title";
    EXPECT_NE(head[prefix + 1], ' ') << where;

    const std::string& code = r.lines[1];
    ASSERT_TRUE(StartsWith(code, std::string(kPrefixCode) + " ")) << where;
    ASSERT_GE(code.size(), 10u) << where;
    EXPECT_EQ(code[5], brevet ? 'b' : 'V') << where;
    EXPECT_TRUE(AllDigits(code.substr(6, 4))) << where;
    r.code = std::string(1, brevet ? 'b' : 'v') + code.substr(6, 4);
    // After the code: " №<n>" and, for a trip, " П№<n>".
    std::string rest = code.substr(10);
    std::string number = " " + std::string(kNumberSign);
    std::string tripNumber = " " + std::string(kTripNumberSign);
    if (StartsWith(rest, number)) {
        size_t end = rest.find(' ', 1);
        EXPECT_TRUE(AllDigits(rest.substr(number.size(), end - number.size()))) << where;
        rest = end == std::string::npos ? "" : rest.substr(end);
    }
    EXPECT_EQ(trip, StartsWith(rest, tripNumber)) << where << ": a trip, and only a trip, has a trip number";
    if (StartsWith(rest, tripNumber)) {
        EXPECT_TRUE(AllDigits(rest.substr(tripNumber.size()))) << where;
        rest.clear();
    }
    EXPECT_EQ(rest, "") << where;

    for (auto [line, prefix] : {std::pair{2, kPrefixDate}, {3, kPrefixMembers}, {4, kPrefixContent}}) {
        EXPECT_TRUE(StartsWith(r.lines[line], std::string(prefix) + " ")) << where << " line " << line + 1;
        EXPECT_GT(r.lines[line].size(), prefix.size() + 1) << where << " line " << line + 1;
    }
    // Dates end in the year, as the viewer reads them.
    const std::string& date = r.lines[2];
    EXPECT_TRUE(AllDigits(date.substr(date.size() - 4))) << where;
    r.hasTrack = r.lines[4].find(kGpsTrackMark) != std::string::npos;
}

std::vector<Record> CheckedCatalogue(const fs::path& path)
{
    std::vector<Record> records = ReadCatalogue(path);
    std::set<std::string> codes;
    for (size_t i = 0; i < records.size(); ++i) {
        CheckRecord(records[i], path.string() + " record " + std::to_string(i + 1));
        EXPECT_TRUE(codes.insert(records[i].code).second) << "code " << records[i].code << " twice";
    }
    return records;
}

TEST(DemoCatalogue, HasTheExactFileFormatAndTheTracksItNames)
{
    std::vector<Record> records = CheckedCatalogue(DemoDir() / kCatalogueName);
    ASSERT_GE(records.size(), 60u);
    std::set<std::string> tracked;
    int withoutTrack = 0, brevets = 0, trips = 0, nights = 0;
    for (const Record& r : records) {
        if (r.hasTrack) {
            tracked.insert(r.code + "tr.gpx");
            // The coverage generator stops at the first missing track, so the
            // demo's own catalogue names no track that demo/tracks lacks.
            EXPECT_TRUE(fs::is_regular_file(DemoDir() / "tracks" / (r.code + "tr.gpx"))) << r.code;
        } else {
            ++withoutTrack;
        }
        brevets += r.code[0] == 'b';
        trips += StartsWith(r.lines[0], kPrefixTrip);
        nights += r.lines[0].find(Cp("Ночной")) != std::string::npos;
    }
    EXPECT_GT(withoutTrack, 0);
    EXPECT_GT(brevets, 0);
    EXPECT_GT(trips, 0);
    EXPECT_GT(nights, 0);
    // And no track lies there that the catalogue does not name.
    for (const auto& e : fs::directory_iterator(DemoDir() / "tracks"))
        EXPECT_TRUE(tracked.count(e.path().filename().string())) << e.path();
}

TEST(DemoCatalogue, SiteListsEveryRideAndPublishesEveryTrack)
{
    std::vector<Record> site = CheckedCatalogue(SiteCatalogue());
    std::string siteBytes = testsupport::ReadFile(SiteCatalogue());
    std::string demoBytes = testsupport::ReadFile(DemoDir() / kCatalogueName);
    // The demo's catalogue is an older state of the site's list: its tail.
    ASSERT_GT(siteBytes.size(), demoBytes.size());
    EXPECT_TRUE(siteBytes.ends_with("\r\n\r\n" + demoBytes));

    std::string ridePages = testsupport::ReadFile(DemoDir() / "site" / "ru" / "vplist.php");
    int fetchable = 0;
    for (const Record& r : site) {
        EXPECT_NE(ridePages.find("id=\"" + r.code + "\""), std::string::npos) << r.code;
        EXPECT_NE(ridePages.find("name=\"" + r.code + "\""), std::string::npos) << r.code;
        if (!r.hasTrack)
            continue;
        bool local = fs::is_regular_file(DemoDir() / "tracks" / (r.code + "tr.gpx"));
        bool archived = fs::is_regular_file(DemoDir() / "site" / "maps" / (r.code + "tr.rar"));
        EXPECT_TRUE(local != archived) << r.code << ": the track must be in exactly one place";
        fetchable += archived;
    }
    EXPECT_GT(fetchable, 0) << "the updater needs something to fetch";

    std::string page = testsupport::ReadFile(DemoDir() / "site" / "vplist");
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    ClubSettings club = LoadClubSettings(DemoDir().string());
    EXPECT_EQ(club.siteAddress, "http://127.0.0.1:8765");
    EXPECT_NE(page.find(club.footerMarker), std::string::npos);
}

TEST(DemoCatalogue, SettingsFilesPointIntoTheWorkingFolder)
{
    std::string button = testsupport::ReadFile(DemoDir() / "button.ini");
    EXPECT_NE(button.find("\r\n"), std::string::npos);
    EXPECT_NE(button.find("{vpcode}"), std::string::npos);
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(button)), button);

    std::string cover = testsupport::ReadFile(DemoDir() / "ridecover.ini");
    for (const char* line : {"vplistname=vplist.txt\r\n", "gpxpath=tracks/\r\n", "kmlpath=./\r\n"})
        EXPECT_NE(cover.find(line), std::string::npos) << line;
    EXPECT_NE(cover.find("minspeed="), std::string::npos);
    EXPECT_NE(cover.find("mincorner="), std::string::npos);
}

}  // namespace
