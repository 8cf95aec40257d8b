#pragma once
// A ride north along a meridian with a known elevation profile, shared by
// the read-out's unit and window tests.

namespace knownclimb {

constexpr double kLat0 = 54.7;
constexpr double kKmPerDegreeLat = 111.134866666666666656;

// The latitude `km` north of the start.
inline double LatAt(double km)
{
    return kLat0 + km / kKmPerDegreeLat;
}

// 0 to 100 m over the first 5 km, flat to 7.5 km, down to 50 m at 10 km.
inline double KnownClimb(double d)
{
    if (d <= 5)
        return 20 * d;
    if (d <= 7.5)
        return 100;
    return 100 - 20 * (d - 7.5);
}

}  // namespace knownclimb
