#include "ridemap/core/ruler.h"

#include "common/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kMillimetre = 0.001;

double Dms(int degrees, int minutes, double seconds)
{
    const double value = std::abs(degrees) + minutes / 60.0 + seconds / 3600.0;
    return degrees < 0 ? -value : value;
}

// Vincenty's inverse formula (1975) on WGS84, written out here as an
// independent check: within a tenth of a millimetre at the map's distances.
double VincentyMetres(LonLat p1, LonLat p2)
{
    const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
    const double rad = std::numbers::pi / 180;
    const double L = (p2.lon - p1.lon) * rad;
    const double U1 = std::atan((1 - f) * std::tan(p1.lat * rad));
    const double U2 = std::atan((1 - f) * std::tan(p2.lat * rad));
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
    double lambda = L, sinSigma = 0, cosSigma = 1, sigma = 0, cos2Alpha = 1, cos2SigmaM = 0;
    for (int i = 0; i < 200; ++i) {
        const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
        sinSigma = std::hypot(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);
        if (sinSigma == 0)
            return 0;
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        cos2Alpha = 1 - sinAlpha * sinAlpha;
        cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
        const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
        const double previous = lambda;
        lambda = L + (1 - C) * f * sinAlpha
                         * (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
        if (std::abs(lambda - previous) < 1e-13)
            break;
    }
    const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
    const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
    const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
    const double deltaSigma =
        B * sinSigma
        * (cos2SigmaM
           + B / 4
                 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)
                    - B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    return b * A * (sigma - deltaSigma);
}

TEST(Ruler, KnownGeodesicsToAMillimetre)
{
    struct Case {
        const char* what;
        LonLat from, to;
        double metres;
    };
    const Case cases[] = {
        // Geoscience Australia's worked example (Vincenty 1975).
        {"Flinders Peak - Buninyong", {Dms(144, 25, 29.52440), -Dms(37, 57, 3.72030)},
         {Dms(143, 55, 35.38390), -Dms(37, 39, 10.15610)}, 54972.271},
        // A degree of the equator: the semi-major axis times pi/180.
        {"a degree of the equator", {20, 0}, {21, 0}, 6378137.0 * std::numbers::pi / 180},
        // The quarter meridian of WGS84.
        {"equator to pole", {20, 0}, {20, 90}, 10001965.729},
        {"the same point", {20.5, 54.7}, {20.5, 54.7}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GeodesicMetres(c.from, c.to), c.metres, kMillimetre) << c.what;
        EXPECT_NEAR(GeodesicMetres(c.to, c.from), c.metres, kMillimetre) << c.what << ", backwards";
    }
}

// Across the map, between its corners, edges and a spread of inner points,
// the legs agree with Vincenty's formula and add up along the ruler.
TEST(Ruler, LegsAcrossTheMapAgreeWithAnIndependentFormula)
{
    std::vector<MapPoint> points = {{0, 0}, {kMapMaxX, kMapMaxY}, {0, kMapMaxY}, {kMapMaxX, 0}, {341.5, 487.25}};
    for (int i = 0; i < 24; ++i)
        points.push_back({std::fmod(i * 397.3, kMapMaxX), std::fmod(i * 211.7, kMapMaxY)});
    const std::vector<double> legs = LegMetres(points);
    ASSERT_EQ(legs.size(), points.size() - 1);
    for (size_t i = 0; i < legs.size(); ++i) {
        const LonLat a = MapToLonLat(points[i]);
        const LonLat b = MapToLonLat(points[i + 1]);
        EXPECT_NEAR(legs[i], VincentyMetres(a, b), kMillimetre) << i;
        EXPECT_GT(legs[i], 0) << i;
    }
    // The map's diagonal is some hundreds of kilometres.
    EXPECT_GT(legs[0], 100000);
    EXPECT_LT(legs[0], 1000000);
    EXPECT_TRUE(LegMetres(std::vector<MapPoint>{{5, 5}}).empty());
}

TEST(Ruler, Texts)
{
    EXPECT_EQ(DistanceText(0), "0 м");
    EXPECT_EQ(DistanceText(849.6), "850 м");
    EXPECT_EQ(DistanceText(999.4), "999 м");
    EXPECT_EQ(DistanceText(999.6), "1,00 км");
    EXPECT_EQ(DistanceText(54972.271), "54,97 км");
    const MapPoint place = LonLatToMap({20.51234, 54.71234});
    EXPECT_EQ(LatLonText(place), "54,71234° с. ш., 20,51234° в. д.");
}

}  // namespace
