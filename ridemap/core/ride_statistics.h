#pragma once
// Figures over the rides that a filter shows: per year the rides, their
// total and longest length; per participant the rides and their total
// length. Lengths are the routes' stored kilometres; each route of the
// database counts once.
#include "ridemap/core/ride_filter.h"
#include "ridemap/core/route_index.h"

#include <cstdint>
#include <string>
#include <vector>

struct YearFigures {
    int year = 0;  // 0: the rides without a readable date or catalogue record
    int rides = 0;
    long km = 0;
    uint16_t longestCode = 0;  // the first of the longest, in table order
    int longestKm = 0;
};

struct RiderFigures {
    std::string name;  // code page 1251
    int rides = 0;
    long km = 0;
};

struct RideStatistics {
    std::vector<YearFigures> years;    // ascending, the undated last
    std::vector<RiderFigures> riders;  // most rides first, then by name
    int rides = 0;
    long km = 0;
};

// Over the routes of the table that the mask shows (every one for an empty
// mask), or that the filter lets through.
RideStatistics ComputeStatistics(const RouteTable& routes, const CatalogueFacts& facts, RouteMask shown);
RideStatistics ComputeStatistics(const RouteTable& routes, const CatalogueFacts& facts,
                                 const RideFilter& filter);
