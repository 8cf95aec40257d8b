#pragma once
// The rides from here to there: which shown rides pass a point A and, later
// along the same ride, a point B, and the section of each between them.
//
// A pass is where a ride comes within the click's reach of a point. In the
// default view that is a click's own rule on ridemap.dat: a stored record
// within 2 pixels in x and in y; the records come from the route index's
// 8 x 8 pixel cells, so only the records near A and near B are read. In any
// other view it is a segment (or a lone point) of the drawn lines within the
// hit radius, the pass lying at the segment's point nearest to A (or B);
// the routes that pass both come from the line index's hit test.
//
// The section. Every pass at B is paired with the last pass at A before
// it; the ride's section is the shortest of these pairs (ties: the
// earliest), so a ride passing A several times counts once, and an out and
// back through B counts the way out only. Only the first pass at B after a
// given pass at A can be the shortest from it, so the records walked for
// the lengths are the sections' own and never overlap.
//
// Lengths are TrackDistance's kilometres between the line's points (the
// newer point first, as the compiler measures a track), the pixels at their
// centres. A section may run over a gap between two track elements of the
// file (a break record, a lifted pen): no leg is counted across the gap, as
// the ride's own length counts none, and nothing is drawn over it, but the
// ride did go from A to B and is listed.
#include "ridemap/core/line_index.h"
#include "ridemap/core/map_viewport.h"
#include "ridemap/core/route_index.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// A place on a route's points: point `index` and the fraction `t` of the
// way to the next one.
struct LinePlace {
    uint32_t index = 0;
    double t = 0;
    bool operator==(const LinePlace&) const = default;
};

struct RideSection {
    uint32_t route = 0;  // the table entry, or the route of the lines
    LinePlace from;      // the pass at A
    LinePlace to;        // the pass at B
    double km = 0;
};

// The default view's rule on the database's records; the places index
// RouteIndex::EntryRecords (0 is the length record). In route order.
std::vector<RideSection> FindSections(const RouteIndex& routes, int ax, int ay, int bx, int by,
                                      RouteMask shown = {});
// Segments of the lines within radius (map pixels); places index the
// route's points. In route order.
std::vector<RideSection> FindSections(const LineIndex& lines, MapPoint a, MapPoint b, double radius,
                                      LineMask shown = {});

// Shortest first; equal lengths in route order.
void SortByLength(std::vector<RideSection>& sections);

// A database route's records as points (x, y pairs at pixel centres),
// indexed as its places are: NaN, NaN for the length record and breaks.
std::vector<float> DatabaseRoutePoints(const RouteIndex& routes, size_t entry);

// The section's length over points given as x, y pairs (NaN lifts the pen),
// the same sum that FindSections makes.
double SectionKm(std::span<const float> xy, LinePlace from, LinePlace to);

// The section as lines to draw (each part at least two points), split where
// the pen lifts and, with jumpLimit above 0, where a step moves further
// than that in x or y, as the database's routes are drawn.
std::vector<std::vector<MapPoint>> SectionParts(std::span<const float> xy, LinePlace from, LinePlace to,
                                                int jumpLimit = 0);

// A track's readable points with their times (seconds since 1970, NaN
// without a readable time), as the GPX reader takes them.
struct TimedPoint {
    double lon = 0;
    double lat = 0;
    double seconds = 0;
};

// Seconds from the pass at A to the pass at B by the track's times: each of
// the line's points up to the section's end is matched, in order, to the
// next track point on it (wholePixels: the same rounded map pixel, as the
// database stores points; otherwise within a hundredth of a pixel, as the
// full-precision lines keep them); a place between two points takes its
// time in proportion. Nothing when a point finds no match or a time is
// missing, or when time runs backwards.
std::optional<double> SectionSeconds(std::span<const float> xy, bool wholePixels,
                                     std::span<const TimedPoint> track, LinePlace from, LinePlace to);
// The same matching for any value the track's points carry in `seconds`
// (the profile's distance along the track): its values at the two passes,
// NaN where unknown; nothing when a point finds no match.
std::optional<std::pair<double, double>> SectionTrackValues(std::span<const float> xy, bool wholePixels,
                                                            std::span<const TimedPoint> track, LinePlace from,
                                                            LinePlace to);
