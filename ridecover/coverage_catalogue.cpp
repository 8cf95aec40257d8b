#include "ridecover/coverage_catalogue.h"

#include "ridecover/run_stop.h"

#include "common/catalogue_format.h"
#include "common/catalogue_records.h"
#include "common/clubsettings.h"
#include "common/codepage.h"

namespace {

constexpr size_t kParticipantsShown = 180;

RunStop NoDateStop(const NoCalendarDate& error)
{
    return RunStop("\"" + error.Dotted() + Say("\" не является допустимой датой"));
}

std::string_view DatesOf(std::string_view line) { return line.size() > 11 ? line.substr(11) : std::string_view(); }

}  // namespace

std::string ToUtf8(std::string_view text) { return Cp1251ToUtf8(text); }

std::vector<RideEntry> ReadTrackedRides(const std::string& path)
{
    std::vector<RideEntry> rides;
    CatalogueRecordReader reader(path);
    std::vector<std::string> record;
    while (reader.Next(record)) {
        // A ride with a track names it on the fifth line; later lines are
        // not read.
        if (record.size() < 5)
            continue;
        RideEntry entry;
        for (size_t i = 0; i < entry.lines.size(); ++i) {
            // A carriage return inside a line is no part of it.
            std::string& line = entry.lines[i];
            for (char ch : record[i])
                if (ch != '\r')
                    line += ch;
        }
        const std::string& content = entry.lines[4];
        if (content.starts_with(kPrefixContent) && content.find(kGpsTrackMark) != std::string::npos)
            rides.push_back(std::move(entry));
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
    try {
        return static_cast<int>(RideKindOf(ride.lines[0], DatesOf(ride.lines[2])));
    } catch (const NoCalendarDate& error) {
        throw NoDateStop(error);
    }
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

DateRange ReadDateRange(std::string_view line)
{
    try {
        return ReadRideDates(DatesOf(line));
    } catch (const NoCalendarDate& error) {
        throw NoDateStop(error);
    }
}

std::string RideDescription(const RideEntry& ride, const std::string& siteAddress)
{
    const std::string& head = ride.lines[0];
    size_t blank = head.find(' ');
    size_t p = blank == std::string::npos ? 0 : blank + 1;
    std::string participants = ride.lines[3];
    if (participants.size() > kParticipantsShown)
        participants = participants.substr(0, kParticipantsShown - 3) + "...";
    return ToUtf8(head.substr(0, p)) + "<a href=\"" + RidePageAddress(siteAddress, ToUtf8(RideCode(ride)))
           + "\">" + ToUtf8(head.substr(p)) + "</a><br>" + ToUtf8(ride.lines[1])
           + "<br>" + ToUtf8(ride.lines[2]) + "<br>" + ToUtf8(participants);
}
