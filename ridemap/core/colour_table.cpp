// The colour table: sixteen fixed colours, then a fixed sequence, the same
// at every start, so that a click lists its rows in the same colours each
// time.
//
// The sequence walks round the hue circle of CIE LCh (CIELAB in polar form,
// D65) by the golden angle, 137.5 degrees, so that colours close in the list
// are far apart in hue and the circle fills evenly without repeating. The
// lightness takes three levels in turn, L* 30, 40 and 45: a row's text
// stands on the panel's sky blue, and WCAG's contrast of 3:1 against it asks
// for a relative luminance of at most 0.167, about L* 47. The chroma is 60
// or, where sRGB cannot show that hue so dark, the most it can show. Each
// colour is rounded to whole components in 0..254 and then kept only if it
// still has that contrast, lies at least kNeighbourDistance (CIE76 delta E)
// from each of the three entries before it, and kRouteDistance from the blue
// and the light blue of the routes, so that a listed route stands out from
// the others. A colour that fails is skipped and the walk goes on.
#include "ridemap/core/colour_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr Colour kFixedColours[16] = {
    0x006000, 0x0000E0, 0x800080, 0x804000, 0x004080, 0xFF0080, 0x8000FF, 0xFF8080,
    0xFF00FF, 0x808000, 0x000000, 0x008080, 0x4080FF, 0x00FF00, 0x808080, 0x404000,
};

constexpr double kGoldenAngle = 137.50776405003785;
constexpr double kFirstHue = 20;
constexpr std::array<double, 3> kLightness = {30, 40, 45};
constexpr double kChroma = 60;
constexpr double kMinContrast = 3;
constexpr double kNeighbourDistance = 25;
constexpr int kNeighbours = 3;
constexpr double kRouteDistance = 35;
constexpr int kMaxComponent = 254;

// D65 white.
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;

struct Lab {
    double l, a, b;
};

int Component(Colour colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

double Linear(int component)
{
    const double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Gamma(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double LabF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double LabFInverse(double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); }

double Luminance(Colour colour)
{
    return 0.2126 * Linear(Component(colour, 0)) + 0.7152 * Linear(Component(colour, 8))
           + 0.0722 * Linear(Component(colour, 16));
}

Lab ToLab(Colour colour)
{
    const double r = Linear(Component(colour, 0)), g = Linear(Component(colour, 8)), b = Linear(Component(colour, 16));
    const double x = LabF((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / kWhiteX);
    const double y = LabF((0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / kWhiteY);
    const double z = LabF((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / kWhiteZ);
    return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

double Distance(Colour first, Colour second)
{
    const Lab p = ToLab(first), q = ToLab(second);
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

// Linear sRGB of a CIE LCh colour; outside 0..1 where sRGB cannot show it.
std::array<double, 3> LinearRgb(double lightness, double chroma, double hue)
{
    const double radians = hue * std::numbers::pi / 180;
    const double fy = (lightness + 16) / 116;
    const double fx = fy + chroma * std::cos(radians) / 500;
    const double fz = fy - chroma * std::sin(radians) / 200;
    const double x = kWhiteX * LabFInverse(fx), y = kWhiteY * LabFInverse(fy), z = kWhiteZ * LabFInverse(fz);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

// The walk's colour at step n: as much of kChroma as sRGB shows there.
Colour WalkColour(size_t n)
{
    const double hue = std::fmod(kFirstHue + static_cast<double>(n) * kGoldenAngle, 360);
    const double lightness = kLightness[n % kLightness.size()];
    std::array<double, 3> rgb{};
    for (double chroma = kChroma; chroma >= 0; chroma -= 1) {
        rgb = LinearRgb(lightness, chroma, hue);
        if (std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= 0 && Gamma(c) <= kMaxComponent / 255.0; }))
            break;
    }
    Colour colour = 0;
    for (int i = 0; i < 3; ++i) {
        const long component = std::lround(Gamma(std::clamp(rgb[i], 0.0, 1.0)) * 255);
        colour |= static_cast<Colour>(std::clamp<long>(component, 0, kMaxComponent)) << (8 * i);
    }
    return colour;
}

bool Fits(const std::vector<Colour>& table, Colour colour)
{
    static const double panel = Luminance(kPanelColour);
    if ((panel + 0.05) / (Luminance(colour) + 0.05) < kMinContrast)
        return false;
    if (Distance(colour, kAllRoutesColour) < kRouteDistance || Distance(colour, kLightRoutesColour) < kRouteDistance)
        return false;
    for (size_t back = 1; back <= kNeighbours && back <= table.size(); ++back)
        if (Distance(colour, table[table.size() - back]) < kNeighbourDistance)
            return false;
    return true;
}

}  // namespace

std::vector<Colour> BuildColourTable(size_t size)
{
    std::vector<Colour> table(std::begin(kFixedColours), std::end(kFixedColours));
    table.reserve(std::max(size, table.size()));
    for (size_t step = 0; table.size() < size; ++step) {
        const Colour colour = WalkColour(step);
        if (Fits(table, colour))
            table.push_back(colour);
    }
    return table;
}

Colour RowColour(std::vector<Colour>& table, size_t row)
{
    if (row >= table.size())
        table = BuildColourTable(row + 1 > 2 * table.size() ? row + 1 : 2 * table.size());
    return table[row];
}
