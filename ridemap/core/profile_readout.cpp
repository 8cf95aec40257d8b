// The read-out works on the points in the order the profile plotted them.
// Their distances never decrease (a later track of the file starts at the
// distance where the one before it ended), so the point at a distance is
// found by binary search and interpolated linearly between its neighbours.
// The grade is the elevation difference across kGradeHalfSpanKm either side,
// shortened at the ends of the track, over that distance.
//
// Ascent and descent count the legs of a zig-zag between turning points:
// a rise or a fall is a leg only once the track has gone back from its
// extreme by at least the hysteresis, and the last leg counts when it is at
// least that long. Jitter smaller than the hysteresis never makes a turn, so
// noise adds nothing, while a real climb counts in full from its lowest to
// its highest point. Each track of the file starts anew: the gap between
// tracks is no climb.
#include "ridemap/core/profile_readout.h"

#include "ridemap/core/window_layout.h"

#include <algorithm>
#include <cmath>

namespace {

struct Interpolated {
    double elevation;
    double lat;
    double lon;
};

Interpolated At(std::span<const ProfilePoint> points, double distanceKm)
{
    auto after = std::lower_bound(points.begin(), points.end(), distanceKm,
                                  [](const ProfilePoint& p, double d) { return p.distanceKm < d; });
    if (after == points.begin())
        return {points.front().elevation, points.front().lat, points.front().lon};
    if (after == points.end())
        return {points.back().elevation, points.back().lat, points.back().lon};
    // Here before.distanceKm < distanceKm <= after.distanceKm, so the span
    // is not empty.
    const ProfilePoint& before = *(after - 1);
    const double t = (distanceKm - before.distanceKm) / (after->distanceKm - before.distanceKm);
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(before.elevation, after->elevation), mix(before.lat, after->lat), mix(before.lon, after->lon)};
}

}  // namespace

double PlotColumnDistance(int x, double spanKm)
{
    return (x - layout::kPlotOriginX) * spanKm / layout::kPlotAxisPixels;
}

std::optional<ProfileReading> ReadProfileAt(std::span<const ProfilePoint> points, double distanceKm)
{
    // NaN would pass the clamp and read out as a distance.
    if (points.empty() || std::isnan(distanceKm))
        return std::nullopt;
    const double first = points.front().distanceKm;
    const double last = points.back().distanceKm;
    const double d = std::clamp(distanceKm, first, last);
    const Interpolated here = At(points, d);
    ProfileReading reading{d, here.elevation, 0, here.lat, here.lon};
    const double from = std::max(first, d - kGradeHalfSpanKm);
    const double to = std::min(last, d + kGradeHalfSpanKm);
    if (to - from > 1e-9)
        reading.gradePercent = (At(points, to).elevation - At(points, from).elevation) / ((to - from) * 1000) * 100;
    return reading;
}

namespace {

// One track's legs, fed point by point.
class ClimbCounter {
public:
    ClimbCounter(ClimbSummary& summary, double hysteresis) : summary_(summary), hysteresis_(hysteresis) {}

    void Start(double e)
    {
        Finish();
        direction_ = 0;
        low_ = high_ = e;
    }

    void Add(double e)
    {
        if (direction_ == 0) {
            low_ = std::min(low_, e);
            high_ = std::max(high_, e);
            if (e > low_ && e - low_ >= hysteresis_)
                Turn(+1, low_, e);
            else if (e < high_ && high_ - e >= hysteresis_)
                Turn(-1, high_, e);
        } else if (direction_ > 0) {
            if (e > extreme_)
                extreme_ = e;
            else if (e < extreme_ && extreme_ - e >= hysteresis_)
                Turn(-1, extreme_, e);
        } else {
            if (e < extreme_)
                extreme_ = e;
            else if (e > extreme_ && e - extreme_ >= hysteresis_)
                Turn(+1, extreme_, e);
        }
    }

    // Counts the leg under way; it is at least the hysteresis long.
    void Finish()
    {
        if (direction_ > 0)
            summary_.ascent += extreme_ - turn_;
        else if (direction_ < 0)
            summary_.descent += turn_ - extreme_;
        direction_ = 0;
    }

private:
    void Turn(int direction, double at, double e)
    {
        Finish();
        direction_ = direction;
        turn_ = at;
        extreme_ = e;
    }

    ClimbSummary& summary_;
    double hysteresis_;
    int direction_ = 0;  // +1 rising, -1 falling, 0 not yet known
    double low_ = 0;     // extremes before the first leg
    double high_ = 0;
    double turn_ = 0;    // where the leg under way began
    double extreme_ = 0; // how far it has got
};

}  // namespace

std::optional<ClimbSummary> SummariseClimbs(std::span<const ProfilePoint> points, double hysteresis)
{
    if (points.empty())
        return std::nullopt;
    ClimbSummary summary{0, 0, points.front().elevation, points.front().elevation};
    ClimbCounter counter(summary, hysteresis);
    bool first = true;
    for (const ProfilePoint& point : points) {
        const double e = point.elevation;
        summary.lowest = std::min(summary.lowest, e);
        summary.highest = std::max(summary.highest, e);
        if (first || point.startsTrack)
            counter.Start(e);
        else
            counter.Add(e);
        first = false;
    }
    counter.Finish();
    return summary;
}
