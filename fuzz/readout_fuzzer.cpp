// The profile's read-out and climb summary: the input as a ride's track
// file, plotted as the profile button does (the route length from the
// input's size, as in the profile target), then the read-out at every
// column of the plot and beyond it, at the track's ends, at infinities and
// NaN, and the climb summary with several hysteresis values.
//
// Each result is checked against a plain version written here:
// - the read-out clamps the distance to the plotted stretch, takes the
//   first point at or past it and interpolates linearly from the point
//   before; the grade is the elevation difference over 100 m either side,
//   shortened at the ends; NaN reads nothing;
// - the climb summary walks each track's turning points: an extreme counts
//   as a turn once the track has gone back from it by the hysteresis, and
//   the legs between turns (and the one under way at the track's end) add
//   to ascent or descent.
// Plain properties back them up where the elevations are of sane size:
// with no hysteresis ascent and descent are the sums of every rise and
// fall, and each track's net change differs from ascent minus descent by
// less than twice the hysteresis.
#include "common/geodesy.h"
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/recording_canvas.h"
#include "ridemap/core/profile_readout.h"
#include "ridemap/core/window_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// The product's calls, in one place. The distance axis' span is the one
// the plot chose (the route's length where the track cannot be read).
std::vector<ProfilePoint> PlotTrack(uint16_t lengthKm, double& spanKm)
{
    RecordingCanvas canvas;
    std::vector<ProfilePoint> points;
    spanKm = lengthKm;
    try {
        spanKm = DrawProfileAxes(canvas, 1, lengthKm, &points).spanKm;
    } catch (const IoError&) {
    }
    return points;
}

std::optional<ProfileReading> ProductReading(std::span<const ProfilePoint> points, double km)
{
    return ReadProfileAt(points, km);
}

std::optional<ClimbSummary> ProductSummary(std::span<const ProfilePoint> points, double hysteresis)
{
    return SummariseClimbs(points, hysteresis);
}

double ProductColumnDistance(int x, double spanKm)
{
    return PlotColumnDistance(x, spanKm);
}

std::string Describe(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Equal, NaN included.
bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)) || a == b;
}

struct Place {
    double elevation;
    double lat;
    double lon;
};

Place PlainAt(std::span<const ProfilePoint> points, double km)
{
    size_t k = 0;
    while (k < points.size() && points[k].distanceKm < km)
        ++k;
    if (k == 0)
        return {points.front().elevation, points.front().lat, points.front().lon};
    if (k == points.size())
        return {points.back().elevation, points.back().lat, points.back().lon};
    const ProfilePoint& a = points[k - 1];
    const ProfilePoint& b = points[k];
    const double t = (km - a.distanceKm) / (b.distanceKm - a.distanceKm);
    return {a.elevation + (b.elevation - a.elevation) * t, a.lat + (b.lat - a.lat) * t,
            a.lon + (b.lon - a.lon) * t};
}

std::optional<ProfileReading> PlainReading(std::span<const ProfilePoint> points, double km)
{
    if (points.empty() || std::isnan(km))
        return std::nullopt;
    const double first = points.front().distanceKm;
    const double last = points.back().distanceKm;
    const double d = km < first ? first : km > last ? last : km;
    const Place here = PlainAt(points, d);
    ProfileReading reading{d, here.elevation, 0, here.lat, here.lon};
    const double from = std::max(first, d - 0.1);
    const double to = std::min(last, d + 0.1);
    if (to - from > 1e-9)
        reading.gradePercent = (PlainAt(points, to).elevation - PlainAt(points, from).elevation) / ((to - from) * 1000) * 100;
    return reading;
}

ClimbSummary PlainSummary(std::span<const ProfilePoint> points, double h)
{
    ClimbSummary summary{0, 0, points.front().elevation, points.front().elevation};
    for (const ProfilePoint& p : points) {
        summary.lowest = std::min(summary.lowest, p.elevation);
        summary.highest = std::max(summary.highest, p.elevation);
    }
    size_t start = 0;
    while (start < points.size()) {
        size_t end = start + 1;
        while (end < points.size() && !points[end].startsTrack)
            ++end;
        // The turning points of this track.
        std::vector<double> turns;
        int direction = 0;
        double low = points[start].elevation, high = low, extreme = low;
        for (size_t i = start + 1; i < end; ++i) {
            const double e = points[i].elevation;
            if (direction == 0) {
                low = std::min(low, e);
                high = std::max(high, e);
                if (e > low && e - low >= h) {
                    turns.push_back(low);
                    direction = 1;
                    extreme = e;
                } else if (e < high && high - e >= h) {
                    turns.push_back(high);
                    direction = -1;
                    extreme = e;
                }
            } else if ((direction > 0 && e > extreme) || (direction < 0 && e < extreme)) {
                extreme = e;
            } else if (e != extreme && std::fabs(extreme - e) >= h) {
                turns.push_back(extreme);
                direction = -direction;
                extreme = e;
            }
        }
        if (direction != 0)
            turns.push_back(extreme);
        for (size_t i = 1; i < turns.size(); ++i) {
            if (turns[i] > turns[i - 1])
                summary.ascent += turns[i] - turns[i - 1];
            else
                summary.descent += turns[i - 1] - turns[i];
        }
        start = end;
    }
    return summary;
}

void CheckReading(std::span<const ProfilePoint> points, double km, bool sane)
{
    const std::optional<ProfileReading> got = ProductReading(points, km);
    const std::optional<ProfileReading> want = PlainReading(points, km);
    const std::string at = "at " + Describe(km) + " km";
    FUZZ_CHECK(got.has_value() == want.has_value(), "a reading where none is due, or none where one is: " + at);
    if (!got)
        return;
    FUZZ_CHECK(Same(got->distanceKm, want->distanceKm),
               at + ": distance " + Describe(got->distanceKm) + ", expected " + Describe(want->distanceKm));
    FUZZ_CHECK(Same(got->elevation, want->elevation),
               at + ": elevation " + Describe(got->elevation) + ", expected " + Describe(want->elevation));
    FUZZ_CHECK(Same(got->gradePercent, want->gradePercent),
               at + ": grade " + Describe(got->gradePercent) + ", expected " + Describe(want->gradePercent));
    FUZZ_CHECK(Same(got->lat, want->lat) && Same(got->lon, want->lon), at + ": the place differs");
    FUZZ_CHECK(got->distanceKm >= points.front().distanceKm && got->distanceKm <= points.back().distanceKm,
               at + ": the reading lies off the plotted stretch");
    // The ring on the map, as the overlay places it.
    (void)LonToMapX(got->lon);
    (void)LatToMapY(got->lat);
    if (!sane)
        return;
    double low = points.front().elevation, high = low;
    for (const ProfilePoint& p : points) {
        low = std::min(low, p.elevation);
        high = std::max(high, p.elevation);
    }
    FUZZ_CHECK(got->elevation >= low - 1e-6 && got->elevation <= high + 1e-6,
               at + ": elevation outside the track's");
    FUZZ_CHECK(std::isfinite(got->gradePercent), at + ": grade is no number");
}

void CheckSummary(std::span<const ProfilePoint> points, double h, bool sane)
{
    const std::optional<ClimbSummary> got = ProductSummary(points, h);
    FUZZ_CHECK(got.has_value() == !points.empty(), "a summary where none is due, or none where one is");
    if (!got)
        return;
    const ClimbSummary want = PlainSummary(points, h);
    const std::string with = "hysteresis " + Describe(h);
    FUZZ_CHECK(Same(got->lowest, want.lowest) && Same(got->highest, want.highest),
               with + ": extremes " + Describe(got->lowest) + ".." + Describe(got->highest) + ", expected "
                   + Describe(want.lowest) + ".." + Describe(want.highest));
    FUZZ_CHECK(Same(got->ascent, want.ascent) && Same(got->descent, want.descent),
               with + ": ascent " + Describe(got->ascent) + " descent " + Describe(got->descent) + ", expected "
                   + Describe(want.ascent) + " and " + Describe(want.descent));
    if (!sane || !(h >= 0) || !std::isfinite(h))
        return;
    double rises = 0, falls = 0, netChange = 0;
    size_t tracks = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0 || points[i].startsTrack) {
            ++tracks;
            continue;
        }
        const double step = points[i].elevation - points[i - 1].elevation;
        (step > 0 ? rises : falls) += std::fabs(step);
        netChange += step;
    }
    const double slack = 1e-6 * (1 + rises + falls);
    FUZZ_CHECK(got->ascent >= 0 && got->descent >= 0 && got->ascent <= rises + slack && got->descent <= falls + slack,
               with + ": more climbing than the track does");
    if (h == 0)
        FUZZ_CHECK(std::fabs(got->ascent - rises) <= slack && std::fabs(got->descent - falls) <= slack,
                   "without hysteresis every rise and fall counts");
    FUZZ_CHECK(std::fabs(netChange - (got->ascent - got->descent)) <= 2 * h * static_cast<double>(tracks) + slack,
               with + ": ascent minus descent strays from the net change");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile("tracks/v0001tr.gpx", AsText(data, size));
    constexpr uint16_t kLengths[] = {0, 1, 57, 300, 65535};
    const uint16_t lengthKm = kLengths[size % 5];
    double spanKm = 0;
    const std::vector<ProfilePoint> points = PlotTrack(lengthKm, spanKm);

    // Elevations and distances small enough that sums and differences stay
    // exact to well within the tolerances.
    bool sane = true;
    for (size_t i = 0; i < points.size(); ++i) {
        const ProfilePoint& p = points[i];
        sane = sane && std::fabs(p.elevation) < 1e9 && std::fabs(p.distanceKm) < 1e9;
        FUZZ_CHECK(!std::isnan(p.distanceKm) && (i == 0 || p.distanceKm >= points[i - 1].distanceKm),
                   "plotted distances decrease at point " + std::to_string(i));
    }
    FUZZ_CHECK(points.empty() || points.front().startsTrack, "the first point starts no track");

    for (int x = 30; x <= 450; ++x) {
        const double km = ProductColumnDistance(x, spanKm);
        FUZZ_CHECK(km == (x - layout::kPlotOriginX) * spanKm / layout::kPlotAxisPixels,
                   "column " + std::to_string(x) + " stands for " + Describe(km) + " km");
        CheckReading(points, km, sane);
    }
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> odd = {kInf, -kInf, kNaN, -kNaN, std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::lowest(), std::numeric_limits<double>::denorm_min(), 0.0};
    if (!points.empty()) {
        for (double end : {points.front().distanceKm, points.back().distanceKm}) {
            odd.push_back(end);
            odd.push_back(std::nextafter(end, -kInf));
            odd.push_back(std::nextafter(end, kInf));
            odd.push_back(end - 0.1);
            odd.push_back(end + 0.1);
        }
        // Between each of the first points and the next, where a plateau of
        // repeated points would make the search pick a neighbour.
        for (size_t i = 0; i + 1 < points.size() && i < 64; ++i) {
            odd.push_back(points[i].distanceKm);
            odd.push_back((points[i].distanceKm + points[i + 1].distanceKm) / 2);
        }
    }
    for (double km : odd)
        CheckReading(points, km, sane);

    const double ownHysteresis = size > 0 ? data[0] / 16.0 : 1.0;
    for (double h : {kClimbHysteresisM, 0.0, ownHysteresis, kInf, kNaN})
        CheckSummary(points, h, sane);
    return 0;
}
