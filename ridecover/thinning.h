#pragma once
// Thinning of a loaded track: points reached too slowly (stops) go first,
// then points where the line hardly turns.
#include "ridecover/track_points.h"

#include <optional>
#include <string_view>

// Speed pass, compaction, corner pass, compaction.
void FilterPoints(TrackTable& track, double minspeed, double mincorner);

void SpeedFilter(TrackTable& track, double minspeed);
void CornerFilter(TrackTable& track, double mincorner);
// Drops the entries not kept; a segment's first point always stays.
void CompactPoints(TrackTable& track);

// km/h from entry a to entry b; 10000 without two usable, rising times.
// Throws RunStop for a time of the GPX form that is no date and time.
double PointSpeed(const TrackTable& track, size_t a, size_t b);
// Change of the line's orientation at q, in degrees, between -180 and 180.
double TurnAngle(const TrackTable& track, size_t p, size_t q, size_t r);

// A 20-character GPX time ("2010-05-01T08:30:00Z") as a date value, read
// as "01.05.2010 08:30:00"; nullopt when that is no date and time.
std::optional<double> GpxTimeValue(std::string_view time);
