// The catalogue's records are read as the viewer reads them: a header line
// ("Велопробег:", "Велопоход:", "Бревет:") begins a ride and names it, the
// lines after it give its code ("Код: v0042" or "b0005"), date
// ("Состоялся:") and participants ("Участники:"); the first ride of a code
// counts. The date is the first day of the date text, in ISO form; the page
// address is the one the viewer opens.
#include "trackbase/ride_catalogue_fields.h"

#include "common/catalogue_format.h"
#include "common/catalogue_records.h"
#include "common/clubsettings.h"
#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/ride_kind.h"

#include <cstdio>
#include <exception>

namespace {

constexpr uint16_t kLastCode = 19999;

// "ещё" and "человек" in code page 1251.
constexpr std::string_view kAndMore = " \xE8 \xE5\xF9\xB8 ";  // " и ещё "
constexpr std::string_view kAndMoreE = " \xE8 \xE5\xF9\xE5 ";  // " и еще "

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The text after a line's label ("Код:" and the like).
std::string_view AfterLabel(std::string_view line, std::string_view label)
{
    return Trimmed(line.substr(label.size()));
}

// The code of "Код: v0042 №12": the letter at the sixth character, four
// digits after it; 0 when unreadable.
uint16_t CodeOf(std::string_view line)
{
    if (line.size() < 10)
        return 0;
    int value = 0;
    for (size_t i = 6; i < 10; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        value = value * 10 + (line[i] - '0');
    }
    if (line[5] == 'b')
        value += 10000;
    return value >= 1 && value <= kLastCode ? static_cast<uint16_t>(value) : 0;
}

std::string IsoDate(std::string_view dates)
{
    try {
        const DateRange range = ReadRideDates(dates);
        if (!range.valid)
            return {};
        int year = 0, month = 0, day = 0;
        DecodeDateValue(range.first, year, month, day);
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        return text;
    } catch (const NoCalendarDate&) {
        return {};
    }
}

}  // namespace

int CountParticipants(std::string_view line)
{
    int count = 0;
    size_t begin = 0;
    while (begin <= line.size()) {
        size_t end = line.find_first_of(",;", begin);
        if (end == std::string_view::npos)
            end = line.size();
        std::string_view piece = Trimmed(line.substr(begin, end - begin));
        size_t more = piece.find(kAndMore);
        if (more == std::string_view::npos)
            more = piece.find(kAndMoreE);
        if (more != std::string_view::npos) {
            int others = 0;
            for (size_t i = more + kAndMore.size(); i < piece.size() && piece[i] >= '0' && piece[i] <= '9' && others < 100000; ++i)
                others = others * 10 + (piece[i] - '0');
            count += others;
            piece = Trimmed(piece.substr(0, more));
        }
        if (!piece.empty())
            ++count;
        begin = end + 1;
    }
    return count;
}

RideCatalogueFieldsByCode RideCatalogueFieldsByCode::Load(const std::string& folder)
{
    RideCatalogueFieldsByCode out;
    out.byCode_.assign(kLastCode + 1, -1);
    std::string site;
    try {
        site = LoadClubSettings(folder).siteAddress;
    } catch (const std::exception&) {
        site = kDefaultSiteAddress;
    }
    // The ride being read: its fields and code, and its raw header and date.
    RideCatalogueFields ride;
    uint16_t code = 0;
    bool open = false;
    auto close = [&]() {
        if (open && code != 0 && out.byCode_[code] < 0) {
            ride.pageUrl = RidePageAddress(site, code);
            out.byCode_[code] = static_cast<int32_t>(out.fields_.size());
            out.fields_.push_back(std::move(ride));
        }
        ride = {};
        code = 0;
        open = false;
    };
    try {
        CatalogueRecordReader reader(folder + "/" + kCatalogueName);
        std::vector<std::string> record;
        while (reader.Next(record)) {
            for (const std::string& line : record) {
                const std::string_view text = line;
                for (std::string_view prefix : {kPrefixRide, kPrefixTrip, kPrefixBrevet}) {
                    if (text.starts_with(prefix)) {
                        close();
                        open = true;
                        ride.name = Cp1251ToUtf8(AfterLabel(text, prefix));
                        ride.kind = prefix == kPrefixBrevet ? "brevet" : "ride";
                    }
                }
                if (!open)
                    continue;
                if (text.starts_with(kPrefixCode)) {
                    code = CodeOf(text);
                } else if (text.starts_with(kPrefixDate)) {
                    ride.date = IsoDate(AfterLabel(text, kPrefixDate));
                } else if (text.starts_with(kPrefixMembers)) {
                    const std::string_view members = AfterLabel(text, kPrefixMembers);
                    ride.participantNames = Cp1251ToUtf8(members);
                    ride.participants = CountParticipants(members);
                }
            }
        }
    } catch (const std::exception&) {
        // What was read stays; the rest has no fields.
    }
    close();
    return out;
}

const RideCatalogueFields* RideCatalogueFieldsByCode::Find(uint16_t code) const
{
    if (code >= byCode_.size() || byCode_[code] < 0)
        return nullptr;
    return &fields_[static_cast<size_t>(byCode_[code])];
}
