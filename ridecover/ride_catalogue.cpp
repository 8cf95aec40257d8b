#include "ridecover/ride_catalogue.h"

#include "ridecover/run_stop.h"

#include "common/catalogue_format.h"
#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/textio.h"

#include <optional>

namespace {

constexpr std::string_view kNightLower = "\xED\xEE\xF7\xED\xEE\xE9";  // ночной
constexpr std::string_view kNightUpper = "\xCD\xEE\xF7\xED\xEE\xE9";  // Ночной

constexpr size_t kParticipantsShown = 180;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

double DateValueOf(std::string_view text)
{
    auto number = [&](size_t pos, size_t len) {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    std::optional<double> v = EncodeDateValue(number(6, 4), number(3, 2), number(0, 2));
    if (!v)
        throw RunStop("\"" + std::string(text) + Say("\" не является допустимой датой"));
    return *v;
}

}  // namespace

std::string ToUtf8(std::string_view text) { return Cp1251ToUtf8(text); }

std::vector<RideEntry> ReadTrackedRides(const std::string& path)
{
    std::vector<RideEntry> rides;
    RideEntry current;
    int c = 0;
    LineReader reader(path);
    std::string_view raw;
    std::string line;
    while (reader.Next(raw)) {
        line.clear();
        for (char ch : raw)
            if (ch != '\r')  // a carriage return inside a line is no part of it
                line += ch;
        if (line.empty()) {
            c = 0;
            current = RideEntry{};
            continue;
        }
        ++c;
        if (c > 5)
            continue;
        current.lines[c - 1] = line;
        if (c == 5 && line.starts_with(kPrefixContent) && line.find(kGpsTrackMark) != std::string::npos)
            rides.push_back(current);
    }
    return rides;
}

std::string RideCode(const RideEntry& ride)
{
    const std::string& line = ride.lines[1];
    std::string code = line.size() > 5 ? line.substr(5, 5) : std::string();
    for (char& ch : code)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return code;
}

int RideCategory(const RideEntry& ride)
{
    const std::string& head = ride.lines[0];
    if (head.starts_with(kPrefixRide))
        return head.find(kNightLower) != std::string::npos || head.find(kNightUpper) != std::string::npos
                   ? kNightRide
                   : kDayRide;
    if (head.starts_with(kPrefixBrevet))
        return kBrevet;
    if (head.starts_with(kPrefixTrip)) {
        DateRange range = ReadDateRange(ride.lines[2]);
        // A trip without a readable range is drawn as a short one.
        if (!range.valid)
            return kShortVoyage;
        double days = range.last - range.first;
        if (days > 20)
            return kGreatVoyage;
        if (days > 4)
            return kLongVoyage;
        return kShortVoyage;
    }
    return kDayRide;
}

std::string_view StyleId(int category)
{
    switch (category) {
    case kNightRide: return "sn_night_trip";
    case kShortVoyage: return "sn_short_voyage";
    case kLongVoyage: return "sn_long_voyage";
    case kGreatVoyage: return "sn_great_voyage";
    case kBrevet: return "sn_brevet";
    default: return "sn_day_trip";
    }
}

bool IsDateText(std::string_view text)
{
    if (text.size() != 10)
        return false;
    for (size_t i = 0; i < 10; ++i) {
        bool dot = i == 2 || i == 5;
        if (dot ? text[i] != '.' : !IsDigit(text[i]))
            return false;
    }
    return true;
}

void RemoveBlanks(std::string& text) { std::erase(text, ' '); }

void ReplaceAll(std::string& text, std::string_view what, std::string_view by)
{
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what))
        text.replace(p, what.size(), by);
}

DateRange ReadDateRange(std::string_view line)
{
    std::string s(line.size() > 11 ? line.substr(11) : std::string_view());
    RemoveBlanks(s);
    static const char* const kNumbers[12] = {".01.", ".02.", ".03.", ".04.", ".05.", ".06.",
                                             ".07.", ".08.", ".09.", ".10.", ".11.", ".12."};
    for (int m = 0; m < 12; ++m)
        ReplaceAll(s, kMonthNamesGenitive[m], kNumbers[m]);
    if (s.size() >= 2 && IsDigit(s[0]) && (s[1] == '-' || s[1] == '.'))
        s.insert(0, "0");

    std::string first, last;
    size_t p = s.find('-');
    if (p != std::string::npos) {
        std::string t = s.substr(p, 3);
        if (t.size() == 3 && IsDigit(t[1]) && t[2] == '.')
            ReplaceAll(s, t, std::string("-0") + t[1] + ".");
        first = s.substr(0, p);
        last = s.substr(p + 1);
        // A range writes its month and year once, after the last day.
        if (first.size() < last.size())
            first += last.substr(first.size());
    } else {
        first = last = s;
    }

    DateRange range;
    if (!IsDateText(first) || !IsDateText(last))
        return range;
    range.first = DateValueOf(first);
    range.last = DateValueOf(last);
    range.valid = range.last >= range.first;
    return range;
}

std::string RideDescription(const RideEntry& ride, const std::string& siteAddress)
{
    const std::string& head = ride.lines[0];
    size_t blank = head.find(' ');
    size_t p = blank == std::string::npos ? 0 : blank + 1;
    std::string participants = ride.lines[3];
    if (participants.size() > kParticipantsShown)
        participants = participants.substr(0, kParticipantsShown - 3) + "...";
    return ToUtf8(head.substr(0, p)) + "<a href=\"" + siteAddress + "/ru/vplist.php#"
           + ToUtf8(RideCode(ride)) + "\">" + ToUtf8(head.substr(p)) + "</a><br>" + ToUtf8(ride.lines[1])
           + "<br>" + ToUtf8(ride.lines[2]) + "<br>" + ToUtf8(participants);
}
