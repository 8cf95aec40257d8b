#pragma once
// The elevation profile of a ride, plotted from its GPX track under the
// information panel.
//
// The track is read whole first, so that both axes can be fitted to it.
// Distance runs from 0 to the route's length (the track's own length where
// it runs on beyond that) over kPlotAxisPixels columns; height over
// kPlotHeightPixels rows between two multiples of the height step that
// hold the track's lowest and highest points, at least kLeastHeightSpanM
// apart, so that a flat ride is not drawn as mountains. Steps are round
// numbers (1, 2 or 5 times a power of ten), the fewest that give no more
// than kMostHeightTicks (kMostDistanceTicks) of them. Heights outside
// kPlausibleLowM..kPlausibleHighM are a damaged track's: the axis ignores
// them and they are drawn at the panel's edge. Axes, ticks and labels all
// lie inside the panel.
#include "ridemap/core/canvas.h"

#include <cstdint>
#include <string>
#include <vector>

// A point that the profile plotted: how far along the track and how high,
// where it lies on the map, and where on the plot.
struct ProfilePoint {
    double distanceKm = 0;
    double elevation = 0;
    double lat = 0;
    double lon = 0;
    int plotX = 0;
    int plotY = 0;
    bool startsTrack = false;  // first point of a track of the file
};

inline constexpr int kMostHeightTicks = 6;
inline constexpr int kMostDistanceTicks = 6;
inline constexpr double kLeastHeightSpanM = 50;
inline constexpr double kPlausibleLowM = -500;
inline constexpr double kPlausibleHighM = 9000;

// The values the plot's axes stand for.
struct ProfileScale {
    double spanKm = 0;  // at the axis' end, kPlotAxisPixels right of the origin; 0: no scale
    double stepKm = 1;
    double lowM = 0;  // at the origin
    double highM = kLeastHeightSpanM;  // kPlotHeightPixels above it
    double stepM = 10;

    // Where a distance and a height are drawn, held inside the plot.
    int DistanceX(double km) const;
    int HeightY(double metres) const;
};

// 1, 2 or 5 times a power of ten, the least not below `rough` (1 for
// nothing sensible).
double NiceStep(double rough);
// The axes for a route of `lengthKm` whose track is `trackKm` long and
// holds heights from `lowestM` to `highestM`.
ProfileScale FitProfileScale(double lengthKm, double trackKm, double lowestM, double highestM);

// Reads the track file of the ride, then draws the panel, the axes with
// their ticks and labels fitted to it, and its profile; or the axes and why
// it cannot. The points plotted are appended to `plotted` when it is given
// (none without a horizontal scale). Throws IoError when the file exists
// but cannot be read.
ProfileScale ScanTrackProfile(Canvas& canvas, uint16_t code, uint16_t lengthKm,
                              std::vector<ProfilePoint>* plotted = nullptr);
// The same, as the profile button draws it.
ProfileScale DrawProfileAxes(Canvas& canvas, uint16_t code, uint16_t lengthKm,
                             std::vector<ProfilePoint>* plotted = nullptr);
