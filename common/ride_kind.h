#pragma once
// The ride kinds by which the coverage generator styles rides and the viewer
// filters them, told from a catalogue entry's header line and its date.
//
// The header's prefix names the kind: a "Велопробег:" is a night ride when
// its header says so ("ночной"/"Ночной"), else a day ride; a "Бревет:" is a
// brevet; a "Велопоход:" is a touring trip whose length in days, last day
// minus first day of its date range, makes it short (up to 4), long (up to
// 20) or great (more). Anything else counts as a day ride.
//
// The date range: blanks are removed, month names become ".MM.", a one-digit
// day gets its leading zero, and a range that writes its month and year only
// once ("1-3 мая 2010") borrows them from its last day.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

enum class RideKind : uint8_t {
    Day = 0,
    Night = 1,
    ShortTrip = 2,  // up to 4 days
    LongTrip = 3,   // more than 4, up to 20 days
    GreatTrip = 4,  // more than 20 days
    Brevet = 11,
};

constexpr std::array<RideKind, 6> kRideKinds = {RideKind::Day,      RideKind::Night,
                                                RideKind::ShortTrip, RideKind::LongTrip,
                                                RideKind::GreatTrip, RideKind::Brevet};

// "day", "night", "short-trip", "long-trip", "great-trip", "brevet".
std::string_view RideKindName(RideKind kind);
std::optional<RideKind> RideKindFromName(std::string_view name);
// Position of the kind in kRideKinds, for masks and tables.
size_t RideKindIndex(RideKind kind);

// A date of the right form that is no calendar date ("31.02.2010").
class NoCalendarDate : public std::runtime_error {
public:
    explicit NoCalendarDate(std::string dotted);
    // The date as dd.mm.yyyy, code page 1251.
    const std::string& Dotted() const { return dotted_; }

private:
    std::string dotted_;
};

struct DateRange {
    bool valid = false;
    double first = 0;  // date values
    double last = 0;
};

// From a date text without its label ("1-3 мая 2010", code page 1251).
// Throws NoCalendarDate.
DateRange ReadRideDates(std::string_view dates);

// header: the entry's whole header line; dates: its date text without the
// label. A trip without a readable range counts as a short one. Throws
// NoCalendarDate.
RideKind RideKindOf(std::string_view header, std::string_view dates);

bool IsDateText(std::string_view text);
void RemoveBlanks(std::string& text);
void ReplaceAll(std::string& text, std::string_view what, std::string_view by);
