#pragma once
// The viewer's colours: the table that tells the routes through one point
// apart, and the fixed colours of the map and its panels.
#include "ridemap/core/canvas.h"

#include <cstdint>
#include <vector>

constexpr Colour kPanelColour = 0xF6D87D;        // light sky blue
constexpr Colour kAllRoutesColour = 0xFF0000;    // blue
constexpr Colour kLightRoutesColour = 0xFF7070;  // light blue, under a list or selection
constexpr int kAllRoutesPenWidth = 2;
constexpr int kLightRoutesPenWidth = 1;

// The first sixteen entries are fixed; the later ones follow a fixed
// sequence of dark colours that read on the panel colour, each with every
// component in 0..254. The table grows to `size` entries (at least 16), the
// same ones at every call.
std::vector<Colour> BuildColourTable(size_t size);

// The table's colour for list row i, growing the table when a point has more
// routes than it holds.
Colour RowColour(std::vector<Colour>& table, size_t row);
