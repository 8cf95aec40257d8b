#pragma once
// A ride's track points with their times, read from its GPX file through
// the suite's GPX point reader (common/gpx_points.h) with its time step on:
// the same points as the compiler and the profile take, each with the
// "<time>" of its own element. Read only for the rides a list shows.
#include "ridemap/core/ride_sections.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Seconds since 1970-01-01 00:00 UTC of an ISO 8601 time as GPX writes it
// (2024-05-01T08:00:00Z, with optional fractions of a second and a zone
// offset +03:00; the letters in either case); nothing for anything else.
std::optional<double> ParseGpxTime(std::string_view text);

// The track's readable points; a point without a readable time has NaN
// seconds. Empty when the file does not exist; throws IoError when it
// cannot be read.
std::vector<TimedPoint> ReadTrackTimes(const std::string& path);
