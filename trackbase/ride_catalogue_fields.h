#pragma once
// What ridemap.gpkg tells of each ride from the ride catalogue vplist.txt
// and the club's site (club.ini), for GIS programs to filter by.
#include "common/route_geopackage.h"

#include <cstdint>
#include <string>
#include <vector>

class RideCatalogueFieldsByCode {
public:
    // The catalogue and club.ini of the folder. A missing or unreadable
    // catalogue gives no fields (what was read before a failure stays):
    // the compile itself never depends on it.
    static RideCatalogueFieldsByCode Load(const std::string& folder = ".");

    // The ride's fields, or null when the catalogue lacks the ride.
    const RideCatalogueFields* Find(uint16_t code) const;

private:
    std::vector<RideCatalogueFields> fields_;
    std::vector<int32_t> byCode_;  // index into fields_, -1 for none
};

// The number of people a participants line names (code page 1251): its
// names between commas or semicolons, and the N of a closing "и ещё N
// человек".
int CountParticipants(std::string_view line);
