#pragma once
// The list of the rides from A to B that the viewer shows and writes: each
// ride's section (ride_sections.h), its points as the section indexes them,
// and its duration, read from the ride's track the first time a row needs
// it, so that only the rides a list shows have their tracks read.
#include "ridemap/core/ride_sections.h"

#include <optional>
#include <string>
#include <vector>

struct ViaRide {
    uint16_t code = 0;
    RideSection section;
    std::vector<float> xy;     // the ride's points, x, y pairs, NaN lifting the pen
    bool wholePixels = true;   // the database's points rather than full-precision lines
    int jumpLimit = 0;         // where a drawing of the database's points lifts the pen
    bool timesRead = false;
    std::optional<double> seconds;
};

class ViaRides {
public:
    // The default view's rule on the database's records.
    void FindInDatabase(const RouteIndex& routes, int ax, int ay, int bx, int by, RouteMask shown);
    // Lines laid out like the route table (route i is entry i); wholePixels
    // when they are the database's points.
    void FindInLines(const RouteIndex& routes, const LineIndex& lines, bool wholePixels, MapPoint a, MapPoint b,
                     double radius, RouteMask shown);
    void Clear() { rides_.clear(); }

    // Shortest section first.
    const std::vector<ViaRide>& Rides() const { return rides_; }
    std::vector<uint16_t> Codes() const;
    // The section's duration by the track's times (tracks/v0042tr.gpx in the
    // working folder), read once; nothing without times or a track.
    std::optional<double> Seconds(size_t row);
    // "участок 12.3 км, 1:05. " (hours and minutes), the time left out when
    // unknown: the row's note in the list (UTF-8).
    std::string Note(size_t row);
    // One ride a line: code, section km with one decimal, whole minutes or
    // "-", separated by a space ("v0042 12.3 65").
    std::string ListText();
    // The section's lines on the map, in map pixels (whole at centres).
    std::vector<std::vector<MapPoint>> Parts(size_t row) const;

private:
    void Take(const RouteIndex& routes, std::vector<RideSection> sections);
    std::vector<ViaRide> rides_;
};
