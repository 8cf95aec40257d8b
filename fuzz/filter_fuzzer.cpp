// The viewer's ride filter and statistics. The input holds filter options,
// one a line in UTF-8, then a zero byte and a catalogue as vplist.txt (code
// page 1251); without a zero byte it is all catalogue. Each catalogue record
// gives a route of its code whose length is its "№" number, and one whose
// code is its trip number, which mostly has no record.
//
// Checked:
// - an option that is refused leaves the filter as it was; an accepted one
//   sets what a plain reading of it says (ranges of up to 9 digits each,
//   an open end, from not above to; kinds by name; texts trimmed of blanks;
//   reset); the set criteria written as options read back to the same
//   filter;
// - every route's match, and the statistics, against versions written here:
//   a text is converted to code page 1251 by a table of its own (a character
//   the code page lacks, or bytes that are no UTF-8, match no ride), case
//   folded from the characters' Unicode capitals with "ё" as "е", and looked
//   for in the folded participants line or title of the first record with
//   the route's code; a route without a record passes only a filter with no
//   catalogue criterion. The ride's year and kind come from the catalogue's
//   own date and kind rules.
#include "common/ioerror.h"
#include "common/ride_kind.h"
#include "fuzz/fuzz_support.h"
#include "ridemap/core/ride_filter.h"
#include "ridemap/core/ride_statistics.h"
#include "ridemap/core/viewer_catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The viewer's calls this target makes, all here: reading the catalogue,
// the options, the matches and the statistics. The rest reads fields only.
struct Viewer {
    static void ReadRides(RideCatalogue& catalogue)
    {
        try {
            ReadCatalogue("vplist.txt", catalogue);
        } catch (const ConvertError&) {
        } catch (const IoError&) {
        }
    }
    static std::string Apply(RideFilter& filter, std::string_view option) { return ApplyFilterOption(filter, option); }
    static std::vector<std::string> Options(const RideFilter& filter) { return FilterOptions(filter); }
    // The catalogue's own rules for a ride's date and kind.
    static double DateValue(const Tveloprobeg& ride) { return ParseRussianDate(ride.dateText); }
    static RideKind Kind(const Tveloprobeg& ride) { return RideKindOf(ride.header, ride.dateText); }

    explicit Viewer(const RideCatalogue& catalogue) : facts(catalogue) {}
    // Both ways: the texts folded for the call, and once beforehand.
    std::pair<bool, bool> Matches(const RideFilter& filter, uint16_t code, uint16_t km) const
    {
        return {facts.Matches(filter, code, km), RideMatcher(facts, filter)(code, km)};
    }
    RideStatistics Statistics(const RouteTable& routes, const RideFilter& filter) const
    {
        return ComputeStatistics(routes, facts, filter);
    }

    const CatalogueFacts facts;
};

// Code page 1251's upper half as Unicode; 0 for the undefined 0x98.
constexpr std::array<uint16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0 to 0xFF: А to я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

uint32_t Unicode(unsigned char byte)
{
    return byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
}

std::optional<unsigned char> Cp1251(uint32_t c)
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    for (size_t i = 0; i < kUpperHalf.size(); ++i)
        if (kUpperHalf[i] == c && c != 0)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Strict UTF-8 in code page 1251; nothing when a character has no place
// there or the bytes are no UTF-8 (overlong forms, surrogates, cut
// sequences).
std::optional<std::string> PlainToCp1251(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        const std::optional<unsigned char> byte = Cp1251(c);
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
        i += length;
    }
    return out;
}

std::string PlainFold(std::string_view cp1251)
{
    std::string out;
    for (char ch : cp1251) {
        uint32_t c = Unicode(static_cast<unsigned char>(ch));
        if (c >= 'A' && c <= 'Z')
            c += 0x20;
        else if (c >= 0x0410 && c <= 0x042F)
            c += 0x20;
        else if (c >= 0x0400 && c <= 0x040F)
            c += 0x50;
        else if (c == 0x0490)
            c = 0x0491;
        if (c == 0x0451)
            c = 0x0435;  // ё as е
        out += c == 0 ? ch : static_cast<char>(*Cp1251(c));
    }
    return out;
}

std::string_view PlainTrim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

constexpr std::array<std::string_view, 6> kKindNames = {"day", "night", "short-trip", "long-trip", "great-trip",
                                                        "brevet"};

int KindBit(RideKind kind)
{
    switch (kind) {
    case RideKind::Day: return 0;
    case RideKind::Night: return 1;
    case RideKind::ShortTrip: return 2;
    case RideKind::LongTrip: return 3;
    case RideKind::GreatTrip: return 4;
    case RideKind::Brevet: return 5;
    }
    FUZZ_CHECK(false, "a kind without a name");
}

// A number of up to 9 digits within 0..max, blanks around it allowed.
std::optional<int> PlainNumber(std::string_view text, int max)
{
    text = PlainTrim(text);
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return std::nullopt;
    return static_cast<int>(value);
}

// "A-B", "A", "A-" or "-B"; an open end is `open`; nothing when refused.
std::optional<std::pair<int, int>> PlainRange(std::string_view text, int max, int open)
{
    const size_t dash = text.find('-');
    const std::string_view first = text.substr(0, dash);
    const std::string_view second = dash == std::string_view::npos ? text : text.substr(dash + 1);
    int a = open, b = open;
    for (auto [part, value] : {std::pair{first, &a}, std::pair{second, &b}}) {
        if (PlainTrim(part).empty())
            continue;
        const std::optional<int> number = PlainNumber(part, max);
        if (!number)
            return std::nullopt;
        *value = *number;
    }
    if ((a == open && b == open) || (a != open && b != open && a > b))
        return std::nullopt;
    return std::pair{a, b};
}

// The filter after the option, or nothing when it must be refused.
std::optional<RideFilter> PlainApply(const RideFilter& filter, std::string_view option)
{
    const size_t equals = option.find('=');
    const std::string_view key = option.substr(0, equals);
    if (equals == std::string_view::npos)
        return key == "reset" ? std::optional<RideFilter>(RideFilter{}) : std::nullopt;
    const std::string_view value = option.substr(equals + 1);
    RideFilter changed = filter;
    if (key == "rider") {
        changed.rider = PlainTrim(value);
    } else if (key == "name") {
        changed.name = PlainTrim(value);
    } else if (key == "years" || key == "km") {
        const bool years = key == "years";
        const int open = years ? 0 : -1;
        int& from = years ? changed.yearFrom : changed.kmFrom;
        int& to = years ? changed.yearTo : changed.kmTo;
        from = to = open;
        if (!PlainTrim(value).empty()) {
            const std::optional<std::pair<int, int>> range = PlainRange(value, years ? 9999 : 65535, open);
            if (!range)
                return std::nullopt;
            std::tie(from, to) = *range;
        }
    } else if (key == "kinds") {
        changed.kinds = 0;
        std::string_view rest = value;
        while (!PlainTrim(rest).empty()) {
            const size_t comma = rest.find(',');
            const std::string_view name = PlainTrim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            const auto found = std::find(kKindNames.begin(), kKindNames.end(), name);
            if (found == kKindNames.end())
                return std::nullopt;
            changed.kinds |= static_cast<uint8_t>(1u << (found - kKindNames.begin()));
        }
    } else {
        return std::nullopt;
    }
    return changed;
}

std::string Describe(const RideFilter& f)
{
    std::string text = "years " + std::to_string(f.yearFrom) + ".." + std::to_string(f.yearTo) + " kinds "
                       + std::to_string(f.kinds) + " km " + std::to_string(f.kmFrom) + ".." + std::to_string(f.kmTo)
                       + " rider \"" + f.rider + "\" name \"" + f.name + "\"";
    return text;
}

// Days since 30 December 1899 to the year (Gregorian, proleptic).
int YearOfDateValue(double value)
{
    long days = static_cast<long>(std::floor(value)) - 25569 + 719468;  // from 1 March of year 0
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthShifted = (5 * dayOfYear + 2) / 153;
    const long month = monthShifted < 10 ? monthShifted + 3 : monthShifted - 9;
    return static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

struct PlainRide {
    int year = 0;
    int kindBit = 0;
    std::string riders;  // folded
    std::string name;    // folded
    std::vector<std::string> names;  // as written, each once
};

std::vector<std::string> PlainParticipants(std::string_view line)
{
    static const std::string remark = PlainFold(*PlainToCp1251(" и ещё "));
    std::vector<std::string> names;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = line.size();
        std::string_view piece = line.substr(start, end - start);
        const size_t at = PlainFold(piece).find(remark);
        if (at != std::string::npos)
            piece = piece.substr(0, at);
        piece = PlainTrim(piece);
        if (!piece.empty() && std::find(names.begin(), names.end(), piece) == names.end())
            names.emplace_back(piece);
        start = end + 1;
    }
    return names;
}

PlainRide RideOf(const Tveloprobeg& ride)
{
    PlainRide plain;
    try {
        const double date = Viewer::DateValue(ride);
        if (date != 0)
            plain.year = YearOfDateValue(date);
    } catch (const ConvertError&) {
    }
    try {
        plain.kindBit = KindBit(Viewer::Kind(ride));
    } catch (const NoCalendarDate&) {
        plain.kindBit = KindBit(RideKind::ShortTrip);
    }
    plain.riders = PlainFold(ride.participants);
    plain.name = PlainFold(ride.name);
    plain.names = PlainParticipants(ride.participants);
    return plain;
}

bool PlainMatches(const RideFilter& f, const std::map<uint16_t, PlainRide>& rides, uint16_t code, uint16_t km)
{
    if ((f.kmFrom >= 0 && km < f.kmFrom) || (f.kmTo >= 0 && km > f.kmTo))
        return false;
    if (f.yearFrom == 0 && f.yearTo == 0 && f.kinds == 0 && f.rider.empty() && f.name.empty())
        return true;
    const auto found = rides.find(code);
    if (found == rides.end())
        return false;
    const PlainRide& ride = found->second;
    if ((f.yearFrom > 0 || f.yearTo > 0)
        && (ride.year == 0 || (f.yearFrom > 0 && ride.year < f.yearFrom) || (f.yearTo > 0 && ride.year > f.yearTo)))
        return false;
    if (f.kinds != 0 && !(f.kinds & (1 << ride.kindBit)))
        return false;
    const std::optional<std::string> rider = PlainToCp1251(f.rider);
    const std::optional<std::string> name = PlainToCp1251(f.name);
    if (!rider || !name)
        return false;
    return ride.riders.find(PlainFold(*rider)) != std::string::npos && ride.name.find(PlainFold(*name)) != std::string::npos;
}

void CheckStatistics(const RideStatistics& got, const RouteTable& routes, const RideFilter& filter,
                     const std::map<uint16_t, PlainRide>& rides)
{
    std::map<int, YearFigures> years;
    std::map<std::string, RiderFigures> riders;
    int count = 0;
    long km = 0;
    for (const RouteEntry& route : routes) {
        if (!PlainMatches(filter, rides, route.code, route.length))
            continue;
        ++count;
        km += route.length;
        const auto ride = rides.find(route.code);
        const int year = ride == rides.end() ? 0 : ride->second.year;
        YearFigures& y = years[year];
        y.year = year;
        ++y.rides;
        y.km += route.length;
        if (y.rides == 1 || route.length > y.longestKm) {
            y.longestKm = route.length;
            y.longestCode = route.code;
        }
        if (ride == rides.end())
            continue;
        for (const std::string& name : ride->second.names) {
            RiderFigures& r = riders[name];
            r.name = name;
            ++r.rides;
            r.km += route.length;
        }
    }
    FUZZ_CHECK(got.rides == count && got.km == km, "the totals: " + std::to_string(got.rides) + " rides, "
                                                       + std::to_string(got.km) + " km; expected "
                                                       + std::to_string(count) + ", " + std::to_string(km));
    std::vector<YearFigures> wantYears;
    for (const auto& [year, figures] : years)
        if (year != 0)
            wantYears.push_back(figures);
    if (years.count(0))
        wantYears.push_back(years[0]);
    FUZZ_CHECK(got.years.size() == wantYears.size(), "the number of years");
    for (size_t i = 0; i < wantYears.size(); ++i) {
        const YearFigures& a = got.years[i];
        const YearFigures& b = wantYears[i];
        FUZZ_CHECK(a.year == b.year && a.rides == b.rides && a.km == b.km && a.longestCode == b.longestCode
                       && a.longestKm == b.longestKm,
                   "the figures of year " + std::to_string(b.year));
    }
    std::vector<RiderFigures> wantRiders;
    for (auto& [name, figures] : riders)
        wantRiders.push_back(figures);
    std::stable_sort(wantRiders.begin(), wantRiders.end(),
                     [](const RiderFigures& a, const RiderFigures& b) { return a.rides > b.rides; });
    FUZZ_CHECK(got.riders.size() == wantRiders.size(), "the number of participants: "
                                                           + std::to_string(got.riders.size()) + ", expected "
                                                           + std::to_string(wantRiders.size()));
    for (size_t i = 0; i < wantRiders.size(); ++i)
        FUZZ_CHECK(got.riders[i].name == wantRiders[i].name && got.riders[i].rides == wantRiders[i].rides
                       && got.riders[i].km == wantRiders[i].km,
                   "participant " + std::to_string(i) + ": \"" + got.riders[i].name + "\", expected \""
                       + wantRiders[i].name + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    const std::string_view input = AsText(data, size);
    const size_t zero = input.find('\0');
    const std::string_view options = zero == std::string_view::npos ? std::string_view() : input.substr(0, zero);
    WriteInputFile("vplist.txt", zero == std::string_view::npos ? input : input.substr(zero + 1));
    RideCatalogue catalogue;
    Viewer::ReadRides(catalogue);

    RouteTable routes;
    std::map<uint16_t, PlainRide> rides;  // the first record of each code
    for (const Tveloprobeg& ride : catalogue.rides) {
        routes.push_back({ride.code, 0, ride.number});
        routes.push_back({ride.tripNumber, 0, static_cast<uint16_t>(ride.number ^ ride.tripNumber)});
        if (!rides.count(ride.code))
            rides.emplace(ride.code, RideOf(ride));
    }

    RideFilter filter;
    size_t start = 0;
    while (start < options.size()) {
        size_t end = options.find('\n', start);
        if (end == std::string_view::npos)
            end = options.size();
        const std::string_view option = options.substr(start, end - start);
        start = end + 1;
        const RideFilter before = filter;
        const std::string error = Viewer::Apply(filter, option);
        const std::optional<RideFilter> want = PlainApply(before, option);
        const std::string shown = "option \"" + std::string(option) + "\"";
        if (!error.empty()) {
            FUZZ_CHECK(filter == before, shown + " refused (" + error + ") but changed the filter");
            FUZZ_CHECK(!want, shown + " refused: " + error);
        } else {
            FUZZ_CHECK(want, shown + " accepted");
            FUZZ_CHECK(filter == *want, shown + " gave " + Describe(filter) + ", expected " + Describe(*want));
        }
        // The set criteria read back, from nothing and over themselves.
        RideFilter again;
        RideFilter same = filter;
        for (const std::string& back : Viewer::Options(filter)) {
            FUZZ_CHECK(Viewer::Apply(again, back).empty(), "option \"" + back + "\" does not read back");
            FUZZ_CHECK(Viewer::Apply(same, back).empty(), "option \"" + back + "\" does not read back");
        }
        FUZZ_CHECK(again == filter && same == filter, Describe(filter) + " reads back as " + Describe(again));
    }

    const Viewer viewer(catalogue);
    for (const RouteEntry& route : routes) {
        const std::string which = "route " + std::to_string(route.code) + " of " + std::to_string(route.length)
                                  + " km under " + Describe(filter);
        const auto [matches, matchesFolded] = viewer.Matches(filter, route.code, route.length);
        FUZZ_CHECK(matchesFolded == matches, which + ", texts folded once");
        // A whole participant's name (a statistics row's double click) is
        // compared by the product's own paths only: the plain version knows
        // the typed substring.
        if (!filter.riderExact)
            FUZZ_CHECK(matches == PlainMatches(filter, rides, route.code, route.length), which);
    }
    if (!filter.riderExact)
        CheckStatistics(viewer.Statistics(routes, filter), routes, filter, rides);
    // The same with nothing but the length set, where routes without a
    // record count.
    RideFilter lengthOnly;
    lengthOnly.kmFrom = filter.kmFrom;
    lengthOnly.kmTo = filter.kmTo;
    CheckStatistics(viewer.Statistics(routes, lengthOnly), routes, lengthOnly, rides);
    return 0;
}
