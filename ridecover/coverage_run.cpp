#include "ridecover/coverage_run.h"

#include "ridecover/kml_writer.h"
#include "ridecover/placemark_cache.h"
#include "ridecover/coverage_catalogue.h"
#include "ridecover/run_stop.h"
#include "ridecover/settings.h"
#include "ridecover/thinning.h"
#include "ridecover/track_points.h"

#include "common/cache_file.h"
#include "common/clubsettings.h"
#include "common/filestamp.h"
#include "common/ioerror.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

namespace {

// The folder the three files go to, where the file system's clock is read.
std::string OutputFolder(const std::string& kmlpath)
{
    const size_t slash = kmlpath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : kmlpath.substr(0, slash);
}

void Generate(const std::string& configPath, const std::vector<std::string>& definitionFiles,
              std::ostream& out, RidecoverCounts* counts)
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
    // A ride whose record, track file and settings are those of the last
    // run gets the placemarks written then: they depend on nothing else.
    const PlacemarkSettings shape{settings.minspeed, settings.mincorner, settings.gpxpath, siteAddress};
    std::unique_ptr<PlacemarkCache> cache = PlacemarkCache::Load(settings.kmlpath, shape);
    const int64_t startNs = FolderTimeNs(OutputFolder(settings.kmlpath));
    PlacemarkRecord record(startNs, shape);
    uint64_t written = 0;  // of mrv-covering.kml, which every write goes to
    auto write = [&](OutputMode mode, std::string_view text) {
        kml.Write(mode, text);
        written += text.size();
    };

    write(kAllFiles, KmlHeader());
    for (const std::string& file : definitionFiles)
        write(kOutsideRides, ExtraPlacemark(file, out));

    TrackTable track;
    std::string made;
    for (const RideEntry& ride : rides) {
        const std::string code = RideCode(ride);
        // Flushed only before a track is loaded: a ride taken from the
        // cache costs no write of its own, and a failure flushes first.
        out << loading << SayData(code) << "tr.gpx";
        const std::string path = settings.gpxpath + code + "tr.gpx";
        // The catalogue comes from the web: a code must not lead out of the track folder.
        if (code.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            throw RunStop(Say("Файл ") + SayData(path) + Say(" не найден!"));
        KeptRide kept;
        kept.record = RecordKey(ride);
        const std::optional<FileStamp> stamp = TrackFileStamp(path);
        kept.track = stamp.value_or(FileStamp{});
        // A file that may be being written now is loaded now.
        const KeptRide* hit = cache && stamp && !IsRacy(*stamp, startNs) ? cache->Find(kept.record, *stamp) : nullptr;
        std::optional<std::string_view> copy = hit ? cache->Read(*hit) : std::nullopt;
        if (hit && !copy)
            cache.reset();  // the old file changed under the cache
        std::string_view placemarks;
        if (copy) {
            kept.mode = hit->mode;
            placemarks = *copy;
            out << filtering << saving;
            if (counts)
                ++counts->reused;
        } else {
            out << std::flush;
            LoadTrack(track, path);
            kept.mode = track.OutsideRegion ? kOutsideRides : kInsideRides;
            out << filtering << std::flush;
            FilterPoints(track, settings.minspeed, settings.mincorner);
            out << saving << std::flush;
            made.clear();
            AppendRidePlacemarks(made, ride, track, siteAddress);
            placemarks = made;
        }
        kept.offset = written;
        kept.size = placemarks.size();
        kept.hash = ContentHash(placemarks);
        write(kept.mode, placemarks);
        record.Add(std::move(kept));
        out << " ok.\n";
        if (!copy)
            out << std::flush;
    }
    write(kAllFiles, KmlFooter());
    kml.Commit();
    record.Publish(settings.kmlpath);
    out << std::flush;
}

}  // namespace

int RunRidecover(const std::string& configPath, const std::vector<std::string>& definitionFiles,
                 std::ostream& out, std::ostream& err, RidecoverCounts* counts)
{
    try {
        Generate(configPath, definitionFiles, out, counts);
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
