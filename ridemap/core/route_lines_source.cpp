#include "ridemap/core/route_lines_source.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

constexpr float kLift = std::numeric_limits<float>::quiet_NaN();

// Takes what a route's drawing would paint as points, a NaN x where the pen
// lifts. LineTo's end pixel is not painted but the next segment starts
// there, so a polyline's points are the line.
class LineCollector : public BlankCanvas {
public:
    explicit LineCollector(std::vector<float>& xy) : xy_(xy) {}
    void MoveTo(int x, int y) override
    {
        at_ = {x, y};
        open_ = false;
    }
    void LineTo(int x, int y) override
    {
        if (!open_) {
            if (!xy_.empty())
                Push(kLift, kLift);
            Push(static_cast<float>(at_.x), static_cast<float>(at_.y));
            open_ = true;
        }
        Push(static_cast<float>(x), static_cast<float>(y));
        at_ = {x, y};
    }
    void Polyline(std::span<const CanvasPoint> points) override { Canvas::Polyline(points); }

private:
    void Push(float x, float y)
    {
        xy_.push_back(x);
        xy_.push_back(y);
    }

    std::vector<float>& xy_;
    CanvasPoint at_{0, 0};
    bool open_ = false;
};

}  // namespace

RouteLines LinesOfDatabase(const RouteIndex& routes)
{
    RouteLines lines;
    std::vector<float> xy;
    std::vector<CanvasPoint> run;
    const RouteTable& table = routes.Table();
    lines.codes.reserve(table.size());
    lines.firstPoint.reserve(table.size() + 1);
    for (size_t entry = 0; entry < table.size(); ++entry) {
        xy.clear();
        LineCollector collector(xy);
        routes.DrawEntry(entry, collector, run);
        lines.Add(table[entry].code, xy);
    }
    lines.xy.shrink_to_fit();
    return lines;
}

RouteLines LinesOfGeoPackage(const StoredRouteLines& stored, const RouteTable& table)
{
    std::unordered_map<uint16_t, const RouteLine*> rideOf;
    size_t points = 0;
    for (const RouteLine& ride : stored.rides)
        rideOf.emplace(ride.code, &ride);
    for (const RouteEntry& entry : table) {
        auto found = rideOf.find(entry.code);
        if (found == rideOf.end())
            continue;
        const RouteLine& ride = *found->second;
        points += stored.partStarts[ride.firstPart + ride.partCount] - stored.partStarts[ride.firstPart]
                  + ride.partCount;
    }
    // Straight into the one array, a part at a time: each route's points
    // through a vector of its own took as long as reading the file.
    RouteLines lines;
    lines.codes.reserve(table.size());
    lines.firstPoint.reserve(table.size() + 1);
    lines.xy.reserve(2 * points);
    static_assert(sizeof(RouteLinePoint) == 2 * sizeof(float));
    for (const RouteEntry& entry : table) {
        auto found = rideOf.find(entry.code);
        if (found != rideOf.end()) {
            const RouteLine& ride = *found->second;
            const size_t routeStart = lines.xy.size();
            for (uint32_t part = ride.firstPart; part < ride.firstPart + ride.partCount; ++part) {
                const uint32_t begin = stored.partStarts[part], end = stored.partStarts[part + 1];
                if (begin == end)
                    continue;
                if (lines.xy.size() > routeStart) {
                    lines.xy.push_back(kLift);
                    lines.xy.push_back(kLift);
                }
                const float* from = &stored.points[begin].x;
                lines.xy.insert(lines.xy.end(), from, from + 2 * size_t{end - begin});
            }
            // A later entry of the same code gets no line, as in the table's lookups.
            rideOf.erase(found);
        }
        lines.codes.push_back(entry.code);
        lines.firstPoint.push_back(static_cast<uint32_t>(lines.xy.size() / 2));
    }
    return lines;
}
