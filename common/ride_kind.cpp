#include "common/ride_kind.h"

#include "common/catalogue_format.h"
#include "common/datevalue.h"

namespace {

constexpr std::string_view kNightLower = "\xED\xEE\xF7\xED\xEE\xE9";  // ночной
constexpr std::string_view kNightUpper = "\xCD\xEE\xF7\xED\xEE\xE9";  // Ночной

constexpr std::array<std::string_view, 6> kKindNames = {"day",       "night",      "short-trip",
                                                        "long-trip", "great-trip", "brevet"};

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
        throw NoCalendarDate(std::string(text));
    return *v;
}

}  // namespace

NoCalendarDate::NoCalendarDate(std::string dotted)
    : std::runtime_error("no calendar date: " + dotted), dotted_(std::move(dotted))
{
}

size_t RideKindIndex(RideKind kind)
{
    for (size_t i = 0; i < kRideKinds.size(); ++i)
        if (kRideKinds[i] == kind)
            return i;
    return 0;
}

std::string_view RideKindName(RideKind kind) { return kKindNames[RideKindIndex(kind)]; }

std::optional<RideKind> RideKindFromName(std::string_view name)
{
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name)
            return kRideKinds[i];
    return std::nullopt;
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

DateRange ReadRideDates(std::string_view dates)
{
    std::string s(dates);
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

RideKind RideKindOf(std::string_view header, std::string_view dates)
{
    if (header.starts_with(kPrefixRide))
        return header.find(kNightLower) != std::string_view::npos
                       || header.find(kNightUpper) != std::string_view::npos
                   ? RideKind::Night
                   : RideKind::Day;
    if (header.starts_with(kPrefixBrevet))
        return RideKind::Brevet;
    if (header.starts_with(kPrefixTrip)) {
        DateRange range = ReadRideDates(dates);
        if (!range.valid)
            return RideKind::ShortTrip;
        double days = range.last - range.first;
        if (days > 20)
            return RideKind::GreatTrip;
        if (days > 4)
            return RideKind::LongTrip;
        return RideKind::ShortTrip;
    }
    return RideKind::Day;
}
