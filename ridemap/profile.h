#pragma once
// The elevation profile of a ride, plotted from its GPX track under the
// information panel: 400 pixels for the route's length, 1 pixel per metre.
#include "ridemap/canvas.h"

#include <cstdint>
#include <string>

// The panel, the axes with their ticks and labels, then the track's profile.
void DrawProfileAxes(Canvas& canvas, uint16_t code, uint16_t lengthKm);

// Reads the track file of the ride and plots it, or writes why it cannot.
// Throws IoError when the file exists but cannot be read.
void ScanTrackProfile(Canvas& canvas, uint16_t code, uint16_t lengthKm);
