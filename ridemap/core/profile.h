#pragma once
// The elevation profile of a ride, plotted from its GPX track under the
// information panel: 400 pixels for the route's length, 1 pixel per metre.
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

// The panel, the axes with their ticks and labels, then the track's profile.
// The points plotted are appended to `plotted` when it is given.
void DrawProfileAxes(Canvas& canvas, uint16_t code, uint16_t lengthKm,
                     std::vector<ProfilePoint>* plotted = nullptr);

// Reads the track file of the ride and plots it, or writes why it cannot.
// Throws IoError when the file exists but cannot be read.
void ScanTrackProfile(Canvas& canvas, uint16_t code, uint16_t lengthKm,
                      std::vector<ProfilePoint>* plotted = nullptr);
