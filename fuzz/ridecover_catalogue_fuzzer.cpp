// The coverage generator's catalogue reader: the input as the catalogue,
// each ride with a track read, styled and described, and its placemark for
// a fixed two-point track checked as well-formed UTF-8 KML.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/placemark_check.h"
#include "ridecover/coverage_catalogue.h"
#include "ridecover/run_stop.h"
#include "ridecover/track_points.h"

namespace {

const TrackTable& TwoPointTrack()
{
    static TrackTable track = [] {
        WriteInputFile("tracks/fixed.gpx",
                       "<gpx><trk><trkseg>\n"
                       "<trkpt lat=\"54.71\" lon=\"20.51\"><ele>12</ele></trkpt>\n"
                       "<trkpt lat=\"54.72\" lon=\"20.53\"><ele>15</ele></trkpt>\n"
                       "</trkseg></trk></gpx>\n");
        TrackTable t;
        LoadTrack(t, "tracks/fixed.gpx");
        return t;
    }();
    return track;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    const TrackTable& track = TwoPointTrack();
    WriteInputFile("vplist.txt", AsText(data, size));
    std::vector<RideEntry> rides;
    try {
        rides = ReadTrackedRides("vplist.txt");
    } catch (const IoError&) {
        return 0;
    }
    for (const RideEntry& ride : rides) {
        (void)RideCode(ride);
        try {
            (void)StyleId(RideCategory(ride));
            CheckRidePlacemarks(ride, track);
        } catch (const RunStop&) {
        }
    }
    return 0;
}
