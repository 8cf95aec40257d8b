#pragma once
// The named towns of the region map's vectors, for the search field.
#include "ridemap/core/place_search.h"
#include "ridemap/core/region_vectors.h"

#include <vector>

// Each named feature of the "towns" layer at its first point; none when the
// layer is missing.
std::vector<SearchTown> RegionTowns(const RegionVectors& vectors);
