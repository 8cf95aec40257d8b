#include "ridemap/core/ride_statistics.h"

#include <algorithm>
#include <map>

namespace {

// Over the routes of the table whose entry number `shown` lets through.
template <typename Shown>
RideStatistics Compute(const RouteTable& routes, const CatalogueFacts& facts, Shown&& shown)
{
    RideStatistics stats;
    std::map<int, YearFigures> years;
    std::vector<RiderFigures> riders(facts.RiderNames().size());
    for (size_t i = 0; i < routes.size(); ++i) {
        const RouteEntry& route = routes[i];
        if (!shown(i))
            continue;
        ++stats.rides;
        stats.km += route.length;
        const RideFacts* ride = facts.Find(route.code);
        const int year = ride ? ride->year : 0;
        YearFigures& y = years[year];
        y.year = year;
        ++y.rides;
        y.km += route.length;
        if (y.rides == 1 || route.length > y.longestKm) {
            y.longestKm = route.length;
            y.longestCode = route.code;
        }
        if (ride == nullptr)
            continue;
        for (uint32_t id : facts.Riders(*ride)) {
            ++riders[id].rides;
            riders[id].km += route.length;
        }
    }
    for (const auto& [year, figures] : years)
        if (year != 0)
            stats.years.push_back(figures);
    if (auto undated = years.find(0); undated != years.end())
        stats.years.push_back(undated->second);
    for (size_t id = 0; id < riders.size(); ++id)
        if (riders[id].rides > 0) {
            riders[id].name = facts.RiderNames()[id];
            stats.riders.push_back(std::move(riders[id]));
        }
    std::sort(stats.riders.begin(), stats.riders.end(), [](const RiderFigures& a, const RiderFigures& b) {
        return a.rides != b.rides ? a.rides > b.rides : a.name < b.name;
    });
    return stats;
}

}  // namespace

RideStatistics ComputeStatistics(const RouteTable& routes, const CatalogueFacts& facts, RouteMask shown)
{
    return Compute(routes, facts, [shown](size_t i) { return shown.empty() || shown[i] != 0; });
}

RideStatistics ComputeStatistics(const RouteTable& routes, const CatalogueFacts& facts,
                                 const RideFilter& filter)
{
    const RideMatcher matches(facts, filter);
    return Compute(routes, facts, [&](size_t i) { return matches(routes[i].code, routes[i].length); });
}
