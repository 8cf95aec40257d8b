#pragma once
// The three coverage KML files: header, ride and extra placemarks, footer.
#include "ridecover/coverage_catalogue.h"
#include "ridecover/track_points.h"

#include "common/textio.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// Which of the three files a write goes to.
enum OutputMode {
    kAllFiles = 0,      // all three
    kInsideRides = 1,   // "mrv-covering.kml" and "mrv-covering_klg.kml"
    kOutsideRides = 2,  // "mrv-covering.kml" and "mrv-covering_far.kml"
};

constexpr const char* kOutputNames[3] = {"mrv-covering.kml", "mrv-covering_klg.kml",
                                         "mrv-covering_far.kml"};

// The three files, written to temporary files beside them; Commit replaces
// all three only once every byte is on disk. Without Commit (a failure on
// the way) the temporary files go and the old files stay as they were.
class KmlOutputs {
public:
    // Throws IoError naming the output that cannot be created.
    explicit KmlOutputs(const std::string& kmlpath);
    ~KmlOutputs();
    KmlOutputs(const KmlOutputs&) = delete;
    KmlOutputs& operator=(const KmlOutputs&) = delete;

    void Write(OutputMode mode, std::string_view text);
    void Commit();

private:
    void Discard();

    std::unique_ptr<AtomicFileWriter> outputs_[3];
};

std::string KmlHeader();
std::string KmlFooter();

// Appends one placemark per segment of the thinned track; nothing for a
// track without points. Throws RunStop for a trip whose dates are no dates.
void AppendRidePlacemarks(std::string& out, const RideEntry& ride, const TrackTable& track,
                          const std::string& siteAddress);

struct PlacemarkDefinition {
    std::string name;         // code page 1251
    std::string description;  // code page 1251
    std::string style;        // a style id of the header, without "#"
    std::string file;         // KML file holding the coordinates
    bool Complete() const
    {
        return !name.empty() && !description.empty() && !style.empty() && !file.empty();
    }
};
PlacemarkDefinition ReadPlacemarkFile(const std::string& path);
// Every coordinates block of a KML file, joined with blanks; progress on
// console. Empty, and silent, when there is no such file.
std::string ReadKmlCoordinates(const std::string& path, std::ostream& console);
// The placemark of a definition file, or an empty text when the file is
// missing or incomplete.
std::string ExtraPlacemark(const std::string& path, std::ostream& console);

// Text for element content: "&", "<" and ">" escaped, characters that XML
// does not allow dropped.
std::string XmlText(std::string_view text);
// Text for a CDATA section: "]]>" split across two sections.
std::string CdataText(std::string_view text);
