#include "ridemap/ride_statistics.h"

#include <algorithm>
#include <map>
#include <unordered_map>

RideStatistics ComputeStatistics(const RouteTable& routes, const CatalogueFacts& facts,
                                 const RideFilter& filter)
{
    RideStatistics stats;
    std::map<int, YearFigures> years;
    std::unordered_map<std::string, RiderFigures> riders;
    for (const RouteEntry& route : routes) {
        if (!facts.Matches(filter, route.code, route.length))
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
        for (const std::string& name : ride->riders) {
            RiderFigures& r = riders[name];
            r.name = name;
            ++r.rides;
            r.km += route.length;
        }
    }
    for (const auto& [year, figures] : years)
        if (year != 0)
            stats.years.push_back(figures);
    if (auto undated = years.find(0); undated != years.end())
        stats.years.push_back(undated->second);
    stats.riders.reserve(riders.size());
    for (auto& [name, figures] : riders)
        stats.riders.push_back(std::move(figures));
    std::sort(stats.riders.begin(), stats.riders.end(), [](const RiderFigures& a, const RiderFigures& b) {
        return a.rides != b.rides ? a.rides > b.rides : a.name < b.name;
    });
    return stats;
}
