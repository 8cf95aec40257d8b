#include "ridecover/coverage_run.h"

#include "ridecover/kml_writer.h"
#include "ridecover/coverage_catalogue.h"
#include "ridecover/run_stop.h"
#include "ridecover/settings.h"
#include "ridecover/thinning.h"
#include "ridecover/track_points.h"

#include "common/clubsettings.h"
#include "common/ioerror.h"

#include <algorithm>
#include <ostream>

namespace {

void Generate(const std::string& configPath, const std::vector<std::string>& definitionFiles,
              std::ostream& out)
{
    const CoverSettings settings = ReadSettings(configPath);
    const std::vector<RideEntry> rides = ReadTrackedRides(settings.vplistname);
    if (rides.empty())
        return;
    const std::string siteAddress = LoadClubSettings(".").siteAddress;
    const std::string loading = Say("Загрузка ");
    const std::string filtering = Say(" ok.  Фильтрация...");
    const std::string saving = Say(" ok.  Сохранение...");

    KmlOutputs kml(settings.kmlpath);
    kml.Write(kAllFiles, KmlHeader());
    for (const std::string& file : definitionFiles)
        kml.Write(kOutsideRides, ExtraPlacemark(file, out));

    TrackTable track;
    std::string placemarks;
    for (const RideEntry& ride : rides) {
        const std::string code = RideCode(ride);
        out << loading << SayData(code) << "tr.gpx" << std::flush;
        const std::string path = settings.gpxpath + code + "tr.gpx";
        // The catalogue comes from the web: a code must not lead out of the track folder.
        if (code.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            throw RunStop(Say("Файл ") + SayData(path) + Say(" не найден!"));
        LoadTrack(track, path);
        const OutputMode mode = track.OutsideRegion ? kOutsideRides : kInsideRides;
        out << filtering << std::flush;
        FilterPoints(track, settings.minspeed, settings.mincorner);
        out << saving << std::flush;
        placemarks.clear();
        AppendRidePlacemarks(placemarks, ride, track, siteAddress);
        kml.Write(mode, placemarks);
        out << " ok.\n" << std::flush;
    }
    kml.Write(kAllFiles, KmlFooter());
    kml.Commit();
}

}  // namespace

int RunRidecover(const std::string& configPath, const std::vector<std::string>& definitionFiles,
                 std::ostream& out, std::ostream& err)
{
    try {
        Generate(configPath, definitionFiles, out);
        return 0;
    } catch (const IoError& e) {
        out << std::flush;
        // Names from the settings and the definition files are code page
        // 1251; the settings file's own name and the arguments are the
        // system's and shown as they are.
        const std::string& path = e.Path();
        const bool systemName = path.empty() || path == configPath
                                || std::find(definitionFiles.begin(), definitionFiles.end(), path)
                                       != definitionFiles.end();
        err << (systemName ? std::string(e.what()) : SayData(path) + ": " + e.Reason()) << "\n" << std::flush;
        return 1;
    } catch (const std::exception& e) {
        // A progress line stops where the failure came; the reason follows it.
        out << std::flush;
        err << e.what() << "\n" << std::flush;
        return 1;
    }
}
