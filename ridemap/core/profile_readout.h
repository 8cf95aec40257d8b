#pragma once
// What the elevation profile reads out where the mouse points, and the
// climbing figures of a ride, from the points the profile plotted.
#include "ridemap/core/profile.h"

#include <optional>
#include <span>

// Grade is taken over this distance either side of the point.
constexpr double kGradeHalfSpanKm = 0.1;
// Rises and falls smaller than this are taken for GPS noise.
constexpr double kClimbHysteresisM = 5.0;

struct ProfileReading {
    double distanceKm = 0;
    double elevation = 0;
    double gradePercent = 0;
    double lat = 0;
    double lon = 0;
};

// The track at the distance, clamped to the plotted stretch; nothing when no
// point was plotted or the distance is NaN.
std::optional<ProfileReading> ReadProfileAt(std::span<const ProfilePoint> points, double distanceKm);

// The distance that a column of the plot stands for (kPlotAxisPixels columns
// from kPlotOriginX for the distance axis' span, ProfileScale::spanKm).
double PlotColumnDistance(int x, double spanKm);

struct ClimbSummary {
    double ascent = 0;
    double descent = 0;
    double lowest = 0;
    double highest = 0;
};

// Total ascent and descent with the hysteresis above, each track of the file
// on its own, and the extreme elevations; nothing when no point was plotted.
std::optional<ClimbSummary> SummariseClimbs(std::span<const ProfilePoint> points,
                                            double hysteresis = kClimbHysteresisM);
