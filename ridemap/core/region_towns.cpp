#include "ridemap/core/region_towns.h"

std::vector<SearchTown> RegionTowns(const RegionVectors& vectors)
{
    std::vector<SearchTown> towns;
    const RegionLayer* layer = vectors.Find("towns");
    if (layer == nullptr || layer->names.size() != layer->Features())
        return towns;
    for (size_t f = 0; f < layer->Features(); ++f) {
        const uint32_t part = layer->featureStarts[f];
        if (layer->names[f].empty() || part >= layer->featureStarts[f + 1])
            continue;
        const RegionPoint point = layer->points[layer->partStarts[part]];
        towns.push_back({layer->names[f], MapPoint{point.x, point.y}});
    }
    return towns;
}
