#pragma once
// A ride's placemarks as the coverage generator writes them, which must be
// well-formed KML in UTF-8 whatever the catalogue and the track held.
#include "fuzz/fuzz_support.h"
#include "fuzz/xml_check.h"
#include "ridecover/kml_writer.h"

#include <string>

inline void CheckRidePlacemarks(const RideEntry& ride, const TrackTable& track)
{
    std::string kml;
    AppendRidePlacemarks(kml, ride, track, "http://127.0.0.1:8765");
    const std::string fault = XmlFragmentFault(kml);
    FUZZ_CHECK(fault.empty(), fault + "\n" + kml);
    FUZZ_CHECK(IsXmlUtf8(kml), kml);
}
