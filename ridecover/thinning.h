#pragma once
// Thinning of a loaded track: points reached too slowly (stops) go first,
// then points where the line hardly turns.
#include "ridecover/track_points.h"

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

