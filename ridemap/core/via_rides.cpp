#include "ridemap/core/via_rides.h"

#include "ridemap/core/track_times.h"

#include "common/ridecode.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// One decimal with "." whatever the locale, as the data files write numbers.
std::string OneDecimal(double value)
{
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    return std::string(text, end);
}

}  // namespace

void ViaRides::Take(const RouteIndex& routes, std::vector<RideSection> sections)
{
    SortByLength(sections);
    rides_.clear();
    for (const RideSection& section : sections) {
        ViaRide ride;
        ride.code = routes.Table()[section.route].code;
        ride.section = section;
        rides_.push_back(std::move(ride));
    }
}

void ViaRides::FindInDatabase(const RouteIndex& routes, int ax, int ay, int bx, int by, RouteMask shown)
{
    Take(routes, FindSections(routes, ax, ay, bx, by, shown));
    for (ViaRide& ride : rides_) {
        ride.xy = DatabaseRoutePoints(routes, ride.section.route);
        ride.jumpLimit = JumpLimit(ride.code);
    }
}

void ViaRides::FindInLines(const RouteIndex& routes, const LineIndex& lines, bool wholePixels, MapPoint a, MapPoint b,
                           double radius, RouteMask shown)
{
    Take(routes, FindSections(lines, a, b, radius, shown));
    for (ViaRide& ride : rides_) {
        const std::span<const float> xy = lines.Lines().Points(ride.section.route);
        ride.xy.assign(xy.begin(), xy.end());
        ride.wholePixels = wholePixels;
    }
}

std::vector<uint16_t> ViaRides::Codes() const
{
    std::vector<uint16_t> codes;
    for (const ViaRide& ride : rides_)
        codes.push_back(ride.code);
    return codes;
}

std::optional<double> ViaRides::Seconds(size_t row)
{
    ViaRide& ride = rides_.at(row);
    if (!ride.timesRead) {
        ride.timesRead = true;
        try {
            const std::vector<TimedPoint> track = ReadTrackTimes(TrackFileName(ride.code));
            ride.seconds = SectionSeconds(ride.xy, ride.wholePixels, track, ride.section.from, ride.section.to);
        } catch (const std::exception&) {
            // An unreadable track gives no time; the section is listed all the same.
            ride.seconds.reset();
        }
    }
    return ride.seconds;
}

std::string ViaRides::Note(size_t row)
{
    std::string note = "участок " + OneDecimal(rides_.at(row).section.km) + " км";
    if (const std::optional<double> seconds = Seconds(row)) {
        char text[40];
        const long long minutes = std::llround(*seconds / 60);
        std::snprintf(text, sizeof text, ", %lld:%02lld", minutes / 60, minutes % 60);
        note += text;
    }
    return note + ". ";
}

std::string ViaRides::ListText()
{
    std::string text;
    for (size_t row = 0; row < rides_.size(); ++row) {
        text += RideCodeText(rides_[row].code) + " " + OneDecimal(rides_[row].section.km) + " ";
        const std::optional<double> seconds = Seconds(row);
        text += seconds ? std::to_string(std::llround(*seconds / 60)) : std::string("-");
        text += '\n';
    }
    return text;
}

std::vector<std::vector<MapPoint>> ViaRides::Parts(size_t row) const
{
    const ViaRide& ride = rides_.at(row);
    return SectionParts(ride.xy, ride.section.from, ride.section.to, ride.jumpLimit);
}
