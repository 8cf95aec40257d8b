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
#include <string_view>

namespace {

constexpr Colour kBlack = 0x000000;
constexpr Colour kTrackStartColour = 0xD0D0D0;
constexpr int kOriginX = layout::kPlotOriginX;
constexpr int kOriginY = layout::kPlotOriginY;
constexpr int kAxisPixels = layout::kPlotAxisPixels;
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

class ProfilePlotter {
public:
    ProfilePlotter(Canvas& canvas, uint16_t lengthKm, std::vector<ProfilePoint>* plotted)
        : canvas_(canvas), lengthKm_(lengthKm), plotted_(plotted)
    {
    }

    void ScanLine(std::string_view raw);
    bool HasElevation() const { return lowest_ != 0 || highest_ != 0; }

    // Called by the point reader.
    void Point(const std::string& lonText, const std::string& latText, const std::string& eleText);
    void TrackEnd() { firstPoint_ = true; }

private:
    Canvas& canvas_;
    uint16_t lengthKm_;
    std::vector<ProfilePoint>* plotted_;
    std::string lower_;
    GpxPointReader<std::string, true> points_;
    long double distance_ = 0;
    double previousLat_ = 0;
    double previousLon_ = 0;
    bool firstPoint_ = true;
    double lowest_ = 0;
    double highest_ = 0;
};

void ProfilePlotter::ScanLine(std::string_view raw)
{
    lower_.assign(raw);
    for (char& c : lower_)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    LineRest text(lower_);
    points_.ScanLine(text, *this);
}

void ProfilePlotter::Point(const std::string& lonText, const std::string& latText, const std::string& eleText)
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
    // Without a length there is no horizontal scale: only the axes are drawn.
    if (lengthKm_ == 0)
        return;
    const int x = kOriginX + RoundEven(distance_ * kAxisPixels / lengthKm_);
    const int y = kOriginY - RoundEven(elevation);
    if (firstPoint_) {
        if (x == kOriginX) {
            canvas_.MoveTo(x, y);
        } else {
            // A later track of the file starts with a grey line up to its height.
            canvas_.SetPen({.colour = kTrackStartColour});
            canvas_.MoveTo(x, kOriginY - 1);
            canvas_.LineTo(x, y);
            canvas_.SetPen({.colour = kBlack});
        }
    }
    canvas_.LineTo(x, y);
    if (plotted_)
        plotted_->push_back({static_cast<double>(distance_), elevation, *lat, *lon, x, y, firstPoint_});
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

}  // namespace

void DrawProfileAxes(Canvas& canvas, uint16_t code, uint16_t lengthKm, std::vector<ProfilePoint>* plotted)
{
    canvas.SetPen({.colour = kPanelColour, .width = 1});
    canvas.SetBrush({.colour = kPanelColour});
    canvas.Rectangle(layout::kPanelLeft, layout::kProfileTop, layout::kPanelRight, layout::kProfileBottom);

    canvas.SetPen({.colour = kBlack});
    Line(canvas, {{40, 420}, {445, 420}, {442, 423}});
    Line(canvas, {{445, 420}, {442, 417}});
    Line(canvas, {{40, 420}, {40, 210}, {37, 213}});
    Line(canvas, {{40, 210}, {43, 213}});
    for (int y = 220; y <= 370; y += 50)
        Line(canvas, {{37, y}, {43, y}});
    for (int x = 140; x <= 440; x += 100)
        Line(canvas, {{x, 417}, {x, 423}});

    canvas.SetFont({.colour = kBlack, .style = FontStyle::None});
    canvas.TextOut(45, 202, "высота (м)");
    canvas.TextOut(18, 213, "200");
    canvas.TextOut(18, 263, "150");
    canvas.TextOut(18, 313, "100");
    canvas.TextOut(24, 363, "50");
    canvas.TextOut(30, 413, "0");
    canvas.TextOut(133, 423, std::to_string(lengthKm / 4));
    canvas.TextOut(233, 423, std::to_string(lengthKm / 2));
    canvas.TextOut(333, 423, std::to_string(3 * lengthKm / 4));
    canvas.TextOut(433, 423, std::to_string(lengthKm));
    canvas.TextOut(368, 405, "дистанция (км)");

    ScanTrackProfile(canvas, code, lengthKm, plotted);
}

void ScanTrackProfile(Canvas& canvas, uint16_t code, uint16_t lengthKm, std::vector<ProfilePoint>* plotted)
{
    const std::string fileName = TrackFileName(code);
    if (fileName.empty() || !IsRegularFile(fileName)) {
        canvas.TextOut(kMessageX, kMessageY, "файл " + fileName + " не найден!");
        return;
    }
    LineReader reader(fileName);
    ProfilePlotter plotter(canvas, lengthKm, plotted);
    std::string_view line;
    while (reader.Next(line))
        plotter.ScanLine(line);
    if (!plotter.HasElevation())
        canvas.TextOut(kMessageX, kMessageY, "данные о высоте трека отсутствуют");
}
