#pragma once
// The scale bar of a zoomed map: the longest round length (1, 2 or 5 times
// a power of ten metres) whose bar fits into a given number of window
// pixels, and its label.
//
// A map pixel's width in metres comes from the track distance formula
// between two neighbouring columns on one row; it shrinks northwards with
// the cosine of the latitude, so the bar is true at the row it is measured
// on (by default the middle of the map area, within 2 % everywhere else).
#include <string>

// The middle row of the map area.
constexpr double kScaleBarRow = 393.5;

struct ScaleBar {
    double metres = 0;
    double pixels = 0;  // window pixels
    std::string text;   // UTF-8: "5 км", "500 м"
};

// Metres per map pixel along a row.
double MetresPerMapPixel(double mapRow = kScaleBarRow);

// The bar for a zoom (window pixels per map pixel), at most maxPixels long
// and at least maxPixels / 5 (a 1-2-5 sequence leaves no wider gap).
ScaleBar ChooseScaleBar(double zoom, double maxPixels = 120, double mapRow = kScaleBarRow);
