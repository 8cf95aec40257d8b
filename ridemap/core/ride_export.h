#pragma once
// Rides taken away: the tracks of a set of rides written as one file for a
// GPS device, another program or a GIS. The format follows the file name's
// extension:
//   .gpx   GPX 1.1, one <trk> per ride with the catalogue's name, its date
//          (in <desc>) and its page (<link>); each track segment of the
//          track file a <trkseg>, each point's lat, lon, <ele> and <time>
//          copied as the track file writes them;
//   .kml   KML 2.2, a Placemark per ride with the same name, date and link
//          and a LineString per segment ("lon,lat[,ele]" as written);
//   .gpkg  a GeoPackage with the layer "rides" as ridemap.gpkg has it
//          (common/route_geopackage.h), simplified to within a metre.
//
// The file is written under a temporary name beside the target and renamed
// over it only when complete: a failure or a cancel leaves no new file, and
// a file that was there before stays as it was.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class ExportFormat { Gpx, Kml, GeoPackage };

// By the extension, in any case; nothing for another one.
std::optional<ExportFormat> ExportFormatOf(std::string_view path);

struct ExportRide {
    uint16_t code = 0;
    std::string name;  // UTF-8; the code text where the catalogue has none
    std::string date;  // UTF-8, as the catalogue writes it; may be empty
    std::string link;  // the ride's page
    std::string trackFile;  // tracks/v0042tr.gpx
    long long lengthKm = 0;  // as ridemap.dat stores it
};

// The user stopped the export; the message says so (UTF-8).
class ExportCancelled : public std::runtime_error {
public:
    ExportCancelled();
};

// Told after each ride (done of total); false stops the export.
using ExportProgress = std::function<bool(size_t done, size_t total)>;

// Writes the rides' tracks to path. Throws IoError naming the file and the
// reason (the target, or a track file that cannot be read), and
// ExportCancelled; either way no file is left at the target but the one
// that was there.
void ExportRides(const std::vector<ExportRide>& rides, const std::string& path, const ExportProgress& progress = {});
