// The coverage generator's track path: the input as a GPX file, loaded,
// thinned with the demo's thresholds and written as a ride's placemarks,
// which must be well-formed KML. Stops of the run are the generator's own
// answers to bad tracks.
#include "common/catalogue_format.h"
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/placemark_check.h"
#include "ridecover/run_stop.h"
#include "ridecover/thinning.h"
#include "ridecover/track_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile("tracks/v0001tr.gpx", AsText(data, size));
    static TrackTable track;  // reused from ride to ride, as in a run
    RideEntry ride;
    ride.lines = {std::string(kPrefixRide) + " demo", std::string(kPrefixCode) + " V0001",
                  std::string(kPrefixDate) + " 16 \xEC\xE0\xFF 2026", std::string(kPrefixMembers) + " -",
                  std::string(kPrefixContent) + " " + std::string(kGpsTrackMark)};
    try {
        LoadTrack(track, "tracks/v0001tr.gpx");
        FUZZ_CHECK(track.PointCount < track.points.size(), "point count beyond the table");
        FilterPoints(track, 4, 10);
        CheckRidePlacemarks(ride, track);
    } catch (const RunStop&) {
    } catch (const IoError&) {
    }
    return 0;
}
