#pragma once
// What the search field offers as the user types: the region map's towns
// and the catalogue's rides, found by a ride's code text, its name or a
// participant. Texts are compared as the ride filter compares them (code
// page 1251, folded by FoldCp1251), so case does not matter, "е" finds "ё",
// and a Latin query finds codes such as "v0042" and Latin names.
//
// Order of the answers: a text equal to the query first, then one that
// begins with it, then one with a word that begins with it, then any other
// that holds it; within each, towns before rides, towns by name and rides by
// code. A query with a character that the code page lacks finds nothing, as
// it can be in no catalogue text.
#include "ridemap/core/map_viewport.h"
#include "ridemap/core/viewer_catalogue.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A named place of the region map, at its map pixel (unrounded).
struct SearchTown {
    std::string name;  // UTF-8
    MapPoint at;
};

enum class FoundKind { Town, Ride };

struct FoundPlace {
    FoundKind kind = FoundKind::Town;
    // As offered in the list (UTF-8): "Зеленоградск", or the code text, the
    // ride's name and date, and the participant the query found.
    std::string label;
    MapPoint at;        // a town's place
    uint16_t code = 0;  // a ride's code
};

class PlaceSearch {
public:
    // rideCodes are the rides that may be offered (those that the map
    // shows); their texts come from the catalogue's first record with the
    // code, and one without a record is found by its code text only.
    // Keeps no reference to its arguments.
    PlaceSearch(std::vector<SearchTown> towns, const RideCatalogue& catalogue, std::span<const uint16_t> rideCodes);

    // At most `limit` answers for the query (UTF-8); none for a query that
    // is empty or blank.
    std::vector<FoundPlace> Find(std::string_view query, size_t limit = 50) const;

private:
    struct Entry {
        FoundKind kind = FoundKind::Town;
        std::string label;
        MapPoint at;
        uint16_t code = 0;
        std::string foldedCode;  // rides: "v0042"
        std::string foldedName;
        std::string foldedRiders;
        std::string riders;  // code page 1251, as the catalogue has them
    };
    std::vector<Entry> entries_;  // towns by name, then rides by code
};
