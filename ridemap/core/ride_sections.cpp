// The search itself is described in ride_sections.h. Both sources end in
// the same pairing: passes at A and at B in the order of the ride, each
// pass at B with the last pass at A before it.
#include "ridemap/core/ride_sections.h"

#include "common/geodesy.h"
#include "common/routedb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr float kLift = std::numeric_limits<float>::quiet_NaN();

// One leg, the newer point first, as the compiler adds a track's legs.
double Leg(double x0, double y0, double x1, double y1)
{
    return static_cast<double>(TrackDistance(LonOfMapX(x1), LatOfMapY(y1), LonOfMapX(x0), LatOfMapY(y0)));
}

bool IsPoint(RouteRecord record)
{
    return record.first <= kMapMaxX && record.second <= kMapMaxY;
}

// Legs between record offsets from and to of one route; anything but a
// point lifts the pen, so no leg crosses it.
double RecordsKm(std::span<const unsigned char> records, uint32_t from, uint32_t to)
{
    double km = 0;
    bool joined = false;
    RouteRecord last{};
    for (uint32_t r = from; r <= to; ++r) {
        const RouteRecord record = DecodeRouteRecord(records.data() + 4 * size_t{r});
        if (!IsPoint(record)) {
            joined = false;
            continue;
        }
        if (joined)
            km += Leg(last.first, last.second, record.first, record.second);
        last = record;
        joined = true;
    }
    return km;
}

bool Before(LinePlace a, LinePlace b)
{
    return a.index < b.index || (a.index == b.index && a.t < b.t);
}

// The pairing over passes in ride order: for each pass at B the last pass at
// A strictly before it; a pass at A already paired has its shortest section
// already (a later B only lengthens it). Returns the shortest pair, the
// earliest of equals.
template <typename Km>
std::optional<RideSection> Pair(uint32_t route, std::span<const LinePlace> atA, std::span<const LinePlace> atB,
                                Km km)
{
    std::optional<RideSection> best;
    size_t a = 0;
    std::optional<size_t> paired;
    for (const LinePlace& b : atB) {
        while (a < atA.size() && Before(atA[a], b))
            ++a;
        if (a == 0 || paired == a - 1)
            continue;
        paired = a - 1;
        const double length = km(atA[a - 1], b);
        if (!best || length < best->km)
            best = RideSection{route, atA[a - 1], b, length};
    }
    return best;
}

struct Point {
    double x;
    double y;
};

Point PointAt(std::span<const float> xy, uint32_t index)
{
    return {xy[2 * size_t{index}], xy[2 * size_t{index} + 1]};
}

Point PlaceAt(std::span<const float> xy, LinePlace place)
{
    const Point p = PointAt(xy, place.index);
    if (place.t == 0)
        return p;
    const Point q = PointAt(xy, place.index + 1);
    return {p.x + place.t * (q.x - p.x), p.y + place.t * (q.y - p.y)};
}

bool Lifted(std::span<const float> xy, size_t index)
{
    return std::isnan(xy[2 * index]);
}

// The segment's nearest point to (px, py) and its squared distance, by the
// line index's own arithmetic.
double SquaredDistance(double px, double py, Point p, Point q, double& t)
{
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double length2 = dx * dx + dy * dy;
    t = 0;
    if (length2 > 0)
        t = std::clamp(((px - p.x) * dx + (py - p.y) * dy) / length2, 0.0, 1.0);
    const double ex = px - (p.x + t * dx);
    const double ey = py - (p.y + t * dy);
    return ex * ex + ey * ey;
}

// A route's passes at a point: each segment within reach, and each lone point.
void Passes(std::span<const float> xy, MapPoint at, double radius, std::vector<LinePlace>& passes)
{
    passes.clear();
    const double r2 = radius * radius;
    const size_t n = xy.size() / 2;
    for (size_t k = 0; k < n; ++k) {
        if (Lifted(xy, k))
            continue;
        const uint32_t index = static_cast<uint32_t>(k);
        double t = 0;
        if (k + 1 < n && !Lifted(xy, k + 1)) {
            if (SquaredDistance(at.x, at.y, PointAt(xy, index), PointAt(xy, index + 1), t) <= r2)
                passes.push_back({index, t});
        } else if (k == 0 || Lifted(xy, k - 1)) {
            if (SquaredDistance(at.x, at.y, PointAt(xy, index), PointAt(xy, index), t) <= r2)
                passes.push_back({index, 0});
        }
    }
}

}  // namespace

std::vector<RideSection> FindSections(const RouteIndex& routes, int ax, int ay, int bx, int by, RouteMask shown)
{
    std::vector<RideSection> sections;
    const auto nearA = routes.RecordsNear(ax, ay, shown);
    if (nearA.empty())
        return sections;
    const auto nearB = routes.RecordsNear(bx, by, shown);
    std::vector<LinePlace> atA;
    std::vector<LinePlace> atB;
    size_t i = 0;
    size_t j = 0;
    while (i < nearA.size() && j < nearB.size()) {
        const uint32_t entry = nearA[i].first;
        if (nearB[j].first < entry) {
            ++j;
            continue;
        }
        atA.clear();
        for (; i < nearA.size() && nearA[i].first == entry; ++i)
            atA.push_back({nearA[i].second, 0});
        if (nearB[j].first != entry)
            continue;
        atB.clear();
        for (; j < nearB.size() && nearB[j].first == entry; ++j)
            atB.push_back({nearB[j].second, 0});
        const std::span<const unsigned char> records = routes.EntryRecords(entry);
        if (auto section = Pair(entry, atA, atB, [&](LinePlace from, LinePlace to) {
                return RecordsKm(records, from.index, to.index);
            }))
            sections.push_back(*section);
    }
    return sections;
}

std::vector<RideSection> FindSections(const LineIndex& index, MapPoint a, MapPoint b, double radius, LineMask shown)
{
    std::vector<RideSection> sections;
    const std::vector<uint32_t> throughA = index.HitTest(a.x, a.y, radius, shown);
    if (throughA.empty())
        return sections;
    const std::vector<uint32_t> throughB = index.HitTest(b.x, b.y, radius, shown);
    std::vector<uint32_t> both;
    std::set_intersection(throughA.begin(), throughA.end(), throughB.begin(), throughB.end(),
                          std::back_inserter(both));
    std::vector<LinePlace> atA;
    std::vector<LinePlace> atB;
    for (uint32_t route : both) {
        const std::span<const float> xy = index.Lines().Points(route);
        Passes(xy, a, radius, atA);
        Passes(xy, b, radius, atB);
        if (auto section = Pair(route, atA, atB,
                                [&](LinePlace from, LinePlace to) { return SectionKm(xy, from, to); }))
            sections.push_back(*section);
    }
    return sections;
}

void SortByLength(std::vector<RideSection>& sections)
{
    std::stable_sort(sections.begin(), sections.end(),
                     [](const RideSection& l, const RideSection& r) { return l.km < r.km; });
}

std::vector<float> DatabaseRoutePoints(const RouteIndex& routes, size_t entry)
{
    const std::span<const unsigned char> records = routes.EntryRecords(entry);
    std::vector<float> xy;
    xy.reserve(records.size() / 2);
    for (size_t r = 0; r < records.size() / 4; ++r) {
        const RouteRecord record = DecodeRouteRecord(records.data() + 4 * r);
        const bool point = r > 0 && IsPoint(record);
        xy.push_back(point ? record.first : kLift);
        xy.push_back(point ? record.second : kLift);
    }
    return xy;
}

double SectionKm(std::span<const float> xy, LinePlace from, LinePlace to)
{
    if (from.index == to.index) {
        const Point p = PlaceAt(xy, from);
        const Point q = PlaceAt(xy, to);
        return from.t == to.t ? 0 : Leg(p.x, p.y, q.x, q.y);
    }
    double km = 0;
    uint32_t k = from.index;
    if (from.t > 0) {
        const Point p = PlaceAt(xy, from);
        const Point q = PointAt(xy, k + 1);
        km += Leg(p.x, p.y, q.x, q.y);
        ++k;
    }
    for (; k < to.index; ++k) {
        if (Lifted(xy, k) || Lifted(xy, k + 1))
            continue;
        const Point p = PointAt(xy, k);
        const Point q = PointAt(xy, k + 1);
        km += Leg(p.x, p.y, q.x, q.y);
    }
    if (to.t > 0) {
        const Point p = PointAt(xy, to.index);
        const Point q = PlaceAt(xy, to);
        km += Leg(p.x, p.y, q.x, q.y);
    }
    return km;
}

std::vector<std::vector<MapPoint>> SectionParts(std::span<const float> xy, LinePlace from, LinePlace to,
                                                int jumpLimit)
{
    std::vector<std::vector<MapPoint>> parts;
    std::vector<MapPoint> part;
    auto flush = [&] {
        if (part.size() >= 2)
            parts.push_back(std::move(part));
        part.clear();
    };
    auto add = [&](Point p) {
        if (!part.empty() && jumpLimit > 0
            && (std::abs(p.x - part.back().x) > jumpLimit || std::abs(p.y - part.back().y) > jumpLimit))
            flush();
        part.push_back({p.x, p.y});
    };
    add(PlaceAt(xy, from));
    for (uint32_t k = from.index + 1; k <= to.index; ++k) {
        if (Lifted(xy, k)) {
            flush();
            continue;
        }
        add(PointAt(xy, k));
    }
    if (to.t > 0)
        add(PlaceAt(xy, to));
    flush();
    return parts;
}

std::optional<double> SectionSeconds(std::span<const float> xy, bool wholePixels, std::span<const TimedPoint> track,
                                     LinePlace from, LinePlace to)
{
    const auto values = SectionTrackValues(xy, wholePixels, track, from, to);
    if (!values)
        return std::nullopt;
    const double seconds = values->second - values->first;
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

std::optional<std::pair<double, double>> SectionTrackValues(std::span<const float> xy, bool wholePixels,
                                                            std::span<const TimedPoint> track, LinePlace from,
                                                            LinePlace to)
{
    const size_t last = to.index + (to.t > 0 ? 1 : 0);
    if (2 * last + 1 >= xy.size())
        return std::nullopt;
    std::vector<double> times(last + 1, std::numeric_limits<double>::quiet_NaN());
    auto matches = [wholePixels](const TimedPoint& point, Point p) {
        if (wholePixels)
            return LonToMapX(point.lon) == p.x && LatToMapY(point.lat) == p.y;
        return std::abs(MapXOfLon(point.lon) - p.x) < 0.01 && std::abs(MapYOfLat(point.lat) - p.y) < 0.01;
    };
    size_t cursor = 0;
    for (size_t k = 0; k <= last; ++k) {
        if (Lifted(xy, k))
            continue;
        const Point p = PointAt(xy, static_cast<uint32_t>(k));
        while (cursor < track.size() && !matches(track[cursor], p))
            ++cursor;
        if (cursor == track.size())
            return std::nullopt;
        times[k] = track[cursor++].seconds;
    }
    auto timeAt = [&](LinePlace place) {
        if (place.t == 0)
            return times[place.index];
        return times[place.index] + place.t * (times[place.index + 1] - times[place.index]);
    };
    return std::make_pair(timeAt(from), timeAt(to));
}
