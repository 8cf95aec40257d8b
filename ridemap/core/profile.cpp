#include "ridemap/core/profile.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/window_layout.h"

#include "common/geodesy.h"
#include "common/gpx_points.h"
#include "common/numtext.h"
#include "common/ridecode.h"
#include "common/textio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr Colour kBlack = 0x000000;
constexpr Colour kTrackStartColour = 0xD0D0D0;
constexpr int kOriginX = layout::kPlotOriginX;
constexpr int kOriginY = layout::kPlotOriginY;
constexpr int kAxisPixels = layout::kPlotAxisPixels;
// A track longer than this (a damaged coordinate) keeps the route's length.
constexpr double kLongestTrackKm = 40075;
constexpr int kMessageX = 150;
constexpr int kMessageY = 300;

// The rest of a line shrinks from the front only. For each tag the rest
// keeps where the tag's next occurrence was found: while that lies at or
// after the rest's start it is still the first one, so a tag's searches
// cover disjoint stretches of the line and a scan is linear in its length
// (searching the whole rest once per point made one-line tracks quadratic).
// The quote that ends an attribute value is searched for the same way.
constexpr size_t kQuote = kGpxTagCount;
constexpr size_t kSearchCount = kGpxTagCount + 1;

class LineRest {
public:
    explicit LineRest(std::string_view line) : line_(line) {}

    // Where the tag first occurs in the rest, or npos.
    size_t Find(GpxTag tag) { return FindText(tag, kGpxTags[tag]); }
    // Cuts the rest after the tag's first occurrence; false when it is absent.
    bool CutAfter(GpxTag tag)
    {
        size_t pos = Find(tag);
        if (pos == std::string_view::npos)
            return false;
        start_ = pos + kGpxTags[tag].size();
        return true;
    }
    // An attribute value: the text up to the next quote, the text going on
    // after it; without a quote the value is empty.
    void TakeAttribute(std::string& value)
    {
        size_t quote = FindText(kQuote, "\"");
        if (quote == std::string_view::npos) {
            value.clear();
            return;
        }
        value.assign(Before(quote));
        MoveTo(quote + 1);
    }
    // A height: the text up to "</ele>", the text going on after it.
    void TakeElevation(std::string& value)
    {
        size_t end = Find(kGpxEleEnd);
        if (end == std::string_view::npos) {
            // The closing tag on another line: no height, and the search
            // for it drops five characters.
            value.clear();
            MoveTo(start_ + 5);
        } else {
            value.assign(Before(end));
            MoveTo(end + kGpxTags[kGpxEleEnd].size());
        }
    }

private:
    size_t FindText(size_t id, std::string_view text)
    {
        size_t& found = found_[id];
        if (!known_[id] || (found != std::string_view::npos && found < start_)) {
            found = line_.find(text, start_);
            known_[id] = true;
        }
        return found;
    }
    std::string_view Before(size_t pos) const { return line_.substr(start_, pos - start_); }
    void MoveTo(size_t pos) { start_ = std::min(pos, line_.size()); }

    std::string_view line_;
    size_t start_ = 0;
    std::array<size_t, kSearchCount> found_{};
    std::array<bool, kSearchCount> known_{};
};

// Pixels further off than this are drawn as if there: far outside the
// surface, and safe for integer arithmetic whatever the track holds.
constexpr long double kFarPixel = 1 << 24;

// Nearest integer, ties to even, held within the far limit before it
// becomes an int (NaN goes to the far positive end).
int RoundEven(long double value)
{
    long double r = std::nearbyintl(value);
    if (r < -kFarPixel)
        return -static_cast<int>(kFarPixel);
    if (!(r <= kFarPixel))
        return static_cast<int>(kFarPixel);
    return static_cast<int>(r);
}

// The points of the track file, kept until the scale is known.
class ProfileScanner {
public:
    void ScanLine(std::string_view raw);
    bool HasElevation() const { return lowest_ != 0 || highest_ != 0; }
    std::vector<ProfilePoint>& Points() { return points_; }
    long double Distance() const { return distance_; }

    // Called by the point reader.
    void Point(const std::string& lonText, const std::string& latText, const std::string& eleText);
    void TrackEnd() { firstPoint_ = true; }

private:
    std::string lower_;
    GpxPointReader<std::string, true> reader_;
    std::vector<ProfilePoint> points_;
    long double distance_ = 0;
    double previousLat_ = 0;
    double previousLon_ = 0;
    bool firstPoint_ = true;
    double lowest_ = 0;
    double highest_ = 0;
};

void ProfileScanner::ScanLine(std::string_view raw)
{
    lower_.assign(raw);
    for (char& c : lower_)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    LineRest text(lower_);
    reader_.ScanLine(text, *this);
}

void ProfileScanner::Point(const std::string& lonText, const std::string& latText, const std::string& eleText)
{
    std::optional<double> lon = ParseNumber(lonText);
    std::optional<double> lat = ParseNumber(latText);
    if (!lon || !lat)
        return;
    if (!firstPoint_)
        distance_ += TrackDistance(*lon, *lat, previousLon_, previousLat_);
    previousLon_ = *lon;
    previousLat_ = *lat;
    const double elevation = ParseNumber(eleText).value_or(0);
    if (elevation < lowest_)
        lowest_ = elevation;
    if (elevation > highest_)
        highest_ = elevation;
    points_.push_back({static_cast<double>(distance_), elevation, *lat, *lon, 0, 0, firstPoint_});
    firstPoint_ = false;
}

void Line(Canvas& canvas, std::initializer_list<std::pair<int, int>> points)
{
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            canvas.MoveTo(x, y);
        else
            canvas.LineTo(x, y);
        first = false;
    }
}

// A tick's value as written: whole numbers plain, fractions with a comma.
std::string TickText(double value, double step)
{
    int decimals = 0;
    for (double s = step; decimals < 3 && std::fabs(s - std::nearbyint(s)) > 1e-9; s *= 10)
        ++decimals;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    if (result == "-0")
        result = "0";
    for (char& c : result)
        if (c == '.')
            c = ',';
    return result;
}

// The extremes the height axis is fitted to: the plotted heights within
// kPlausibleLow..kPlausibleHigh; none gives 0.
std::pair<double, double> HeightRange(const std::vector<ProfilePoint>& points)
{
    double low = 0, high = 0;
    bool any = false;
    for (const ProfilePoint& p : points) {
        if (!(p.elevation >= kPlausibleLowM && p.elevation <= kPlausibleHighM))
            continue;
        low = any ? std::min(low, p.elevation) : p.elevation;
        high = any ? std::max(high, p.elevation) : p.elevation;
        any = true;
    }
    return {low, high};
}

void DrawPanelAndAxes(Canvas& canvas, const ProfileScale& scale)
{
    using namespace layout;
    canvas.SetPen({.colour = kPanelColour, .width = 1});
    canvas.SetBrush({.colour = kPanelColour});
    canvas.Rectangle(kPanelLeft, kProfileTop, kPanelRight, kProfileBottom);

    const int right = kProfileAxisEndX;
    const int top = kProfileTop + 3;
    canvas.SetPen({.colour = kBlack});
    Line(canvas, {{kOriginX, kOriginY}, {right, kOriginY}, {right - 3, kOriginY + 3}});
    Line(canvas, {{right, kOriginY}, {right - 3, kOriginY - 3}});
    Line(canvas, {{kOriginX, kOriginY}, {kOriginX, top}, {kOriginX - 3, top + 3}});
    Line(canvas, {{kOriginX, top}, {kOriginX + 3, top + 3}});

    canvas.SetFont({.colour = kBlack, .style = FontStyle::None});
    const int lastRight = kProfileLastX - 1;
    // Heights: a tick at each step, its value right-aligned left of it.
    const int heightTicks = static_cast<int>(std::lround((scale.highM - scale.lowM) / scale.stepM));
    for (int i = 0; i <= heightTicks; ++i) {
        const double value = scale.lowM + i * scale.stepM;
        const int y = scale.HeightY(value);
        if (i > 0)
            Line(canvas, {{kOriginX - 3, y}, {kOriginX + 4, y}});
        const std::string text = TickText(value, scale.stepM);
        canvas.TextOut(std::max(kPanelLeft + 1, kOriginX - 5 - canvas.TextWidth(text)), y - 7, text);
    }
    canvas.TextOut(kOriginX + 5, kProfileTop + 1, "высота (м)");
    // Distances: a tick at each step inside the axis, its value centred under it.
    if (scale.spanKm > 0) {
        const int distanceTicks = static_cast<int>(std::floor(scale.spanKm / scale.stepKm + 1e-9));
        for (int i = 1; i <= distanceTicks; ++i) {
            const double value = i * scale.stepKm;
            const int x = scale.DistanceX(value);
            Line(canvas, {{x, kOriginY - 3}, {x, kOriginY + 4}});
            const std::string text = TickText(value, scale.stepKm);
            const int width = canvas.TextWidth(text);
            canvas.TextOut(std::min(x - width / 2, lastRight - width), kOriginY + 3, text);
        }
    }
    const std::string label = "дистанция (км)";
    canvas.TextOut(lastRight - canvas.TextWidth(label), kOriginY - 16, label);
}

void PlotPoints(Canvas& canvas, const ProfileScale& scale, std::vector<ProfilePoint>& points)
{
    // Without a length there is no horizontal scale: only the axes are drawn.
    if (scale.spanKm <= 0)
        return;
    for (ProfilePoint& p : points) {
        p.plotX = scale.DistanceX(p.distanceKm);
        p.plotY = scale.HeightY(p.elevation);
        if (p.startsTrack) {
            if (p.plotX == kOriginX) {
                canvas.MoveTo(p.plotX, p.plotY);
            } else {
                // A later track of the file starts with a grey line up to its height.
                canvas.SetPen({.colour = kTrackStartColour});
                canvas.MoveTo(p.plotX, kOriginY - 1);
                canvas.LineTo(p.plotX, p.plotY);
                canvas.SetPen({.colour = kBlack});
            }
        }
        canvas.LineTo(p.plotX, p.plotY);
    }
}

}  // namespace

double NiceStep(double rough)
{
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough * (1 - 1e-9))
            return factor * power;
    return 10 * power;
}

ProfileScale FitProfileScale(double lengthKm, double trackKm, double lowestM, double highestM)
{
    ProfileScale scale;
    // The route's length, unless the track runs on beyond it: then the track's.
    scale.spanKm = lengthKm;
    if (std::isfinite(trackKm) && trackKm <= kLongestTrackKm && trackKm > lengthKm * (1 + 1e-9) + 1e-9)
        scale.spanKm = trackKm;
    // Whole kilometres unless the route is shorter than two.
    double step = NiceStep(scale.spanKm / kMostDistanceTicks);
    if (scale.spanKm >= 2)
        step = std::max(step, 1.0);
    // Never more ticks than fit, however the rounding fell.
    while (scale.spanKm / step > kMostDistanceTicks + 1e-9)
        step = NiceStep(step * 1.5);
    scale.stepKm = step;

    double low = std::clamp(std::min(lowestM, highestM), kPlausibleLowM, kPlausibleHighM);
    double high = std::clamp(std::max(lowestM, highestM), kPlausibleLowM, kPlausibleHighM);
    if (high - low < kLeastHeightSpanM) {
        // A flat ride gets the least span about its middle, not below sea
        // level unless it goes there.
        const double middle = (low + high) / 2;
        const double from = middle - kLeastHeightSpanM / 2;
        low = low >= 0 && from < 0 ? 0 : from;
        high = low + kLeastHeightSpanM;
    }
    for (step = NiceStep((high - low) / kMostHeightTicks);; step = NiceStep(step * 1.5)) {
        scale.lowM = std::floor(low / step) * step;
        scale.highM = std::ceil(high / step) * step;
        if ((scale.highM - scale.lowM) / step <= kMostHeightTicks + 1e-9)
            break;
    }
    scale.stepM = step;
    return scale;
}

int ProfileScale::DistanceX(double km) const
{
    if (!(spanKm > 0))
        return kOriginX;
    return std::clamp(kOriginX + RoundEven(static_cast<long double>(km) * kAxisPixels / spanKm), kOriginX,
                      kOriginX + kAxisPixels);
}

int ProfileScale::HeightY(double metres) const
{
    const long double pixels = static_cast<long double>(metres - lowM) * layout::kPlotHeightPixels / (highM - lowM);
    return std::clamp(kOriginY - RoundEven(pixels), layout::kProfileTop + 1, layout::kProfileLastY - 1);
}

ProfileScale DrawProfileAxes(Canvas& canvas, uint16_t code, uint16_t lengthKm, std::vector<ProfilePoint>* plotted)
{
    return ScanTrackProfile(canvas, code, lengthKm, plotted);
}

ProfileScale ScanTrackProfile(Canvas& canvas, uint16_t code, uint16_t lengthKm, std::vector<ProfilePoint>* plotted)
{
    const std::string fileName = TrackFileName(code);
    if (fileName.empty() || !IsRegularFile(fileName)) {
        const ProfileScale scale = FitProfileScale(lengthKm, 0, 0, 0);
        DrawPanelAndAxes(canvas, scale);
        canvas.TextOut(kMessageX, kMessageY, "файл " + fileName + " не найден!");
        return scale;
    }
    ProfileScanner scanner;
    {
        LineReader reader(fileName);
        std::string_view line;
        while (reader.Next(line))
            scanner.ScanLine(line);
    }
    std::vector<ProfilePoint>& points = scanner.Points();
    const auto [low, high] = HeightRange(points);
    const ProfileScale scale = FitProfileScale(lengthKm, static_cast<double>(scanner.Distance()), low, high);
    DrawPanelAndAxes(canvas, scale);
    PlotPoints(canvas, scale, points);
    if (!scanner.HasElevation())
        canvas.TextOut(kMessageX, kMessageY, "данные о высоте трека отсутствуют");
    if (plotted != nullptr && scale.spanKm > 0)
        plotted->insert(plotted->end(), points.begin(), points.end());
    return scale;
}
