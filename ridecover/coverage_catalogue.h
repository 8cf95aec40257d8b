#pragma once
// The coverage generator's reading of the ride catalogue: the rides that have
// a GPS track, read by position from the catalogue's records, and what
// the KML writer derives from each: code, category, style and description.
#include "common/ride_kind.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The first five lines of a catalogue entry, code page 1251.
struct RideEntry {
    std::array<std::string, 5> lines;
};

// The numbers of the ride kinds (common/ride_kind.h).
enum RideCategoryNumber {
    kDayRide = static_cast<int>(RideKind::Day),
    kNightRide = static_cast<int>(RideKind::Night),
    kShortVoyage = static_cast<int>(RideKind::ShortTrip),
    kLongVoyage = static_cast<int>(RideKind::LongTrip),
    kGreatVoyage = static_cast<int>(RideKind::GreatTrip),
    kBrevet = static_cast<int>(RideKind::Brevet),
};

// Throws IoError when the file cannot be read.
std::vector<RideEntry> ReadTrackedRides(const std::string& path);

// Characters 6 to 10 of the code line, A-Z in lower case: "v0042", "b0137".
std::string RideCode(const RideEntry& ride);
// Throws RunStop for a trip whose date range is no calendar date.
int RideCategory(const RideEntry& ride);
std::string_view StyleId(int category);
// The balloon text, UTF-8; siteAddress is UTF-8 too.
std::string RideDescription(const RideEntry& ride, const std::string& siteAddress);

// From a date line ("Состоялся: 1-3 мая 2010"); throws RunStop when a date
// of the right form is no calendar date.
DateRange ReadDateRange(std::string_view line);

// Code page 1251 to UTF-8, every defined character kept.
std::string ToUtf8(std::string_view text);
