#include "common/geodesy.h"

#include <climits>
#include <cmath>

namespace {

constexpr long double kOriginLon = 19.53290991L;
constexpr long double kOriginLat = 55.52529489L;
constexpr long double kPixelLon = 0.0028679003401L;
constexpr long double kPixelLat = -0.0016751446027L;

constexpr long double kDegreeToRadian = 0.017453292519943295769L;
constexpr long double kKmPerDegreeLon = 111.111111111111111126L;  // 40000 / 360
constexpr long double kKmPerDegreeLat = 111.134866666666666656L;  // 40008.552 / 360

// Nearest integer, ties to even (the default rounding mode); values beyond
// int are clamped so that far-off points stay off the map instead of
// wrapping onto it. rint, not nearbyint: the same value, but nearbyintl
// saves and restores the whole floating-point environment around the
// rounding, which cost more than the rest of a point's arithmetic.
int RoundToPixel(long double value)
{
    long double r = std::rint(value);
    if (!(r >= static_cast<long double>(INT_MIN)))
        return INT_MIN;
    if (r > static_cast<long double>(INT_MAX))
        return INT_MAX;
    // r is a whole number within int, so double holds it exactly; going
    // through double spares the switch of the x87 rounding mode that a
    // direct conversion needs, twice per call.
    return static_cast<int>(static_cast<double>(r));
}

// cos in extended precision. Past 45 degrees it is taken as the sine of the
// complement, which needs no argument reduction: several times faster, and
// within a unit in the last place of cosl for the latitudes of any track.
long double CosOfLatitude(long double radians)
{
    constexpr long double kQuarterPi = 0.785398163397448309615660845819875721L;
    constexpr long double kHalfPi = 1.57079632679489661923132169163975144L;
    long double a = std::fabs(radians);
    if (a > kQuarterPi && a <= kHalfPi)
        return std::sin(kHalfPi - a);
    return std::cos(radians);
}

}  // namespace

int LonToMapX(double lon)
{
    return RoundToPixel((static_cast<long double>(lon) - kOriginLon) / kPixelLon);
}

int LatToMapY(double lat)
{
    return RoundToPixel((static_cast<long double>(lat) - kOriginLat) / kPixelLat);
}

double MapXOfLon(double lon)
{
    return static_cast<double>((static_cast<long double>(lon) - kOriginLon) / kPixelLon);
}

double MapYOfLat(double lat)
{
    return static_cast<double>((static_cast<long double>(lat) - kOriginLat) / kPixelLat);
}

double LonOfMapX(double x)
{
    return static_cast<double>(kOriginLon + x * kPixelLon);
}

double LatOfMapY(double y)
{
    return static_cast<double>(kOriginLat + y * kPixelLat);
}

long double TrackDistance(double lon1, double lat1, double lon2, double lat2)
{
    long double east = std::fabs(static_cast<long double>(lon1) - lon2)
                       * CosOfLatitude(static_cast<long double>(lat1) * kDegreeToRadian) * kKmPerDegreeLon;
    long double north = std::fabs(static_cast<long double>(lat1) - lat2) * kKmPerDegreeLat;
    return std::sqrt(east * east + north * north);
}

double TrackDistanceEstimate(double lon1, double lat1, double lon2, double lat2)
{
    constexpr double kRadian = static_cast<double>(kDegreeToRadian);
    double east = std::fabs(lon1 - lon2) * std::cos(lat1 * kRadian) * static_cast<double>(kKmPerDegreeLon);
    double north = std::fabs(lat1 - lat2) * static_cast<double>(kKmPerDegreeLat);
    return std::sqrt(east * east + north * north);
}
