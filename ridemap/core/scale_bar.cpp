#include "ridemap/core/scale_bar.h"

#include "common/geodesy.h"

#include <cmath>

double MetresPerMapPixel(double mapRow)
{
    const double lat = LatOfMapY(mapRow);
    return static_cast<double>(TrackDistance(LonOfMapX(0), lat, LonOfMapX(1), lat)) * 1000;
}

ScaleBar ChooseScaleBar(double zoom, double maxPixels, double mapRow)
{
    const double metresPerPixel = MetresPerMapPixel(mapRow) / zoom;
    const double most = maxPixels * metresPerPixel;
    // The power of ten at or below the longest length that fits; the
    // small tolerance keeps an exact fit (1000 m in 1000 m) from rounding
    // down a whole decade.
    double decade = std::pow(10.0, std::floor(std::log10(most) + 1e-12));
    double metres = decade;
    for (double factor : {2.0, 5.0}) {
        if (decade * factor <= most * (1 + 1e-12))
            metres = decade * factor;
    }
    ScaleBar bar;
    bar.metres = metres;
    bar.pixels = metres / metresPerPixel;
    const long long whole = std::llround(metres >= 1000 ? metres / 1000 : metres);
    bar.text = std::to_string(whole) + (metres >= 1000 ? " км" : " м");
    return bar;
}
