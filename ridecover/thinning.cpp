// Thinning of a ride's points before they become KML lines. A GPS records a
// point every few seconds, far more than a coverage map needs, and piles
// points up wherever the rider stood still. Two filters, each followed by a
// compaction that removes the dropped entries:
//
// - Speed: a middle point stays only when it was reached from the point
//   before it at minspeed km/h or more; points without two usable times, or
//   with a time not later than the one before, count as fast and stay. So
//   the clusters of a stop go and the moving line stays.
// - Corner: the orientation of each step's line (not its direction, and in
//   raw degrees, the longitude not scaled) is compared with the step before.
//   A point stays where the line turns by mincorner degrees at once, or
//   where the signed sum of the small turns since the last kept turn reaches
//   mincorner; a slow bend thus keeps a point now and then, while zigzags
//   that cancel out are dropped.
//
// The first and last points and every segment's first point always stay
// (the compaction sets them again), so segments survive and their count
// holds. The speed test first uses a double-precision estimate of the
// distance and asks the extended-precision one only near the threshold,
// where the two could decide differently.
#include "ridecover/thinning.h"

#include "ridecover/run_stop.h"

#include "common/geodesy.h"

#include <cmath>
#include <optional>

namespace {

constexpr double kFast = 10000;
constexpr long double kDegreesPerRadian = 57.295779513082320873L;

// Orientation of the line of a step, ignoring its direction.
long double Orientation(double dlat, double dlon)
{
    if (dlat == 0 && dlon == 0)
        return 0;
    if (std::fabs(dlat) > std::fabs(dlon))
        return std::atan(static_cast<long double>(dlon) / dlat) * kDegreesPerRadian;
    return 90 - std::atan(static_cast<long double>(dlat) / dlon) * kDegreesPerRadian;
}

double TimeOf(const TrackTable& track, size_t i)
{
    if (!track[i].timeIsDate)
        throw RunStop(Say("Файл ") + SayData(track.path) + Say(": \"") + std::string(track[i].Time.View())
                      + Say("\" не является допустимой датой и временем"));
    return track[i].time;
}

void RequireNumbers(const TrackTable& track, size_t i)
{
    if (!track[i].latIsNumber)
        StopForCoordinate(track, track[i].Lat.View());
    if (!track[i].lonIsNumber)
        StopForCoordinate(track, track[i].Lon.View());
}

// Orientation of the step from entry i to entry i + 1.
long double StepOrientation(const TrackTable& track, size_t i)
{
    return Orientation(track[i + 1].lat - track[i].lat, track[i + 1].lon - track[i].lon);
}

}  // namespace

double PointSpeed(const TrackTable& track, size_t a, size_t b)
{
    if (track[a].Time.size != 20 || track[b].Time.size != 20)
        return kFast;
    double ta = TimeOf(track, a);
    double tb = TimeOf(track, b);
    if (tb > ta)
        return PointDistance(track, a, b) / ((tb - ta) * 24);
    return kFast;
}

double TurnAngle(const TrackTable& track, size_t p, size_t q, size_t r)
{
    for (size_t i : {p, q, r})
        RequireNumbers(track, i);
    double dlat1 = track[q].lat - track[p].lat;
    double dlon1 = track[q].lon - track[p].lon;
    double dlat2 = track[r].lat - track[q].lat;
    double dlon2 = track[r].lon - track[q].lon;
    return static_cast<double>(Orientation(dlat2, dlon2) - Orientation(dlat1, dlon1));
}

// The speed in double precision, or nullopt where PointSpeed has to decide
// (no usable times or numbers).
static std::optional<double> QuickSpeed(const TrackPoint& a, const TrackPoint& b)
{
    if (!a.timeIsDate || !b.timeIsDate || !(b.time > a.time) || !a.latIsNumber || !a.lonIsNumber
        || !b.latIsNumber || !b.lonIsNumber)
        return std::nullopt;
    return TrackDistanceEstimate(a.lon, a.lat, b.lon, b.lat) / ((b.time - a.time) * 24);
}

void SpeedFilter(TrackTable& track, double minspeed)
{
    if (track.PointCount < 3)
        return;
    // The extended-precision distance is costly; a double estimate, good to
    // about 1e-15, settles every speed that is not within a hair of the
    // threshold, and the exact one decides the rest.
    const double margin = 1e-9 * (1 + std::fabs(minspeed));
    for (size_t b = 2; b < track.PointCount; ++b) {
        std::optional<double> quick = QuickSpeed(track[b - 1], track[b]);
        if (quick && std::fabs(*quick - minspeed) > margin)
            track[b].Keep = *quick >= minspeed;
        else
            track[b].Keep = PointSpeed(track, b - 1, b) >= minspeed;
    }
}

void CornerFilter(TrackTable& track, double mincorner)
{
    if (track.PointCount < 3)
        return;
    double sum = 0;
    // TurnAngle(b - 1, b, b + 1), each step's orientation taken once.
    RequireNumbers(track, 1);
    RequireNumbers(track, 2);
    long double before = StepOrientation(track, 1);
    for (size_t b = 2; b < track.PointCount; ++b) {
        RequireNumbers(track, b + 1);
        long double after = StepOrientation(track, b);
        double d = static_cast<double>(after - before);
        before = after;
        if (std::fabs(d) >= mincorner) {
            sum = 0;
            continue;
        }
        sum += d;
        if (std::fabs(sum) >= mincorner) {
            track[b].Keep = true;
            sum = 0;
        } else {
            track[b].Keep = false;
        }
    }
}

void CompactPoints(TrackTable& track)
{
    size_t i = 0;
    for (size_t j = 1; j <= track.PointCount; ++j) {
        if (track[j].NewSegment)
            track[j].Keep = true;
        if (track[j].Keep) {
            ++i;
            if (i < j)
                track[i] = track[j];
        }
    }
    track.PointCount = i;
}

void FilterPoints(TrackTable& track, double minspeed, double mincorner)
{
    SpeedFilter(track, minspeed);
    CompactPoints(track);
    CornerFilter(track, mincorner);
    CompactPoints(track);
}
