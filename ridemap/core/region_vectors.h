#pragma once
// The region map's vector layers (klgreg.gpkg beside klgreg.bmp): sea, land
// and lakes, rivers, shorelines, borders and towns, in map pixels and with
// the colour the bitmap draws each in, so that the map can be drawn finer
// than its bitmap and still look like it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Colours are 0x00BBGGRR, as everywhere in the viewer.
constexpr uint32_t kNoRegionColour = 0xFFFFFFFF;

// A point in map pixels, unrounded: whole numbers are pixel centres.
struct RegionPoint {
    float x, y;
};

enum class RegionGeometry { Polygons, Lines, Points };

// One layer. A part is a ring of a polygon, a line, or a point (a feature's
// rings, outer ones and holes alike, fill by the even-odd rule); its points are
// points[partStarts[i]] up to points[partStarts[i + 1]]. Feature f has the
// parts featureStarts[f] up to featureStarts[f + 1]. Both index arrays end
// with the total, so they hold one entry more than there are parts or
// features.
struct RegionLayer {
    std::string name;
    RegionGeometry geometry = RegionGeometry::Lines;
    uint32_t fill = kNoRegionColour;
    uint32_t stroke = kNoRegionColour;
    // Drawn and skipped lengths in map pixels, in turn; empty for a solid line.
    std::vector<int> dash;
    // The layer whose area a line is drawn on only ("land"), or empty.
    std::string onlyOver;
    std::vector<RegionPoint> points;
    std::vector<uint32_t> partStarts{0};
    std::vector<uint32_t> featureStarts{0};
    std::vector<int> levels;          // per feature, where the layer has levels
    std::vector<std::string> names;   // per feature, where the layer has names (UTF-8)
    RegionPoint min{0, 0}, max{0, 0};

    size_t Features() const { return featureStarts.size() - 1; }
    size_t Parts() const { return partStarts.size() - 1; }
};

struct RegionVectors {
    std::vector<RegionLayer> layers;  // bottom to top
    const RegionLayer* Find(std::string_view name) const;
};

// Reads every layer that the file's style table lists, in its drawing order.
// Throws std::runtime_error naming the file and the reason when the file
// cannot be opened or a layer is missing or malformed.
RegionVectors ReadRegionVectors(const std::filesystem::path& file);
