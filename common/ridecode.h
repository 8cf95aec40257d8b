#pragma once
// Ride codes and the names derived from them.
#include <cstdint>
#include <string>

// "v0042" for ordinary rides, "b0005" for brevets (10000..19999), the plain
// number for codes that name no ride.
std::string RideCodeText(uint16_t code);

// Relative name of a ride's track file, e.g. "tracks/v0042tr.gpx"; empty for
// codes above 19999.
std::string TrackFileName(uint16_t code);
