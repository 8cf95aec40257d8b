// Reading ridemap.gpkg into memory as the viewer does, at the largest size
// the ride codes allow: 19,999 routes, the corpus folder's tracks repeated.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   build/bin/route_lines_bench /tmp/corpus/garmin
//
// Writes FOLDER/ridemap-scale.gpkg (the folder's own ridemap.gpkg stays as
// trackbase wrote it), then reads it three times and prints the best time,
// the points read and the memory they take.
#include "trackbase/track_compiler.h"

#include "bench/support/bench_support.h"
#include "common/route_geopackage.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kScaleRoutes = 19999;

struct Track {
    std::string name;
    long long lengthKm;
    std::vector<GeoPoint> points;
    std::vector<uint32_t> chainEnds;
};

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of this process: on a busy machine the wall time says
// more about the others.
double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    std::vector<Track> tracks;
    TrackCompiler compiler;
    for (const fs::path& file : TrackFiles(folder)) {
        const CompiledTrack& compiled = compiler.CompileTrack(file.string());
        tracks.push_back({file.filename().string(), PrintedLengthKm(compiled.lengthKm), compiled.points,
                          compiled.chainEnds});
    }
    if (tracks.empty()) {
        std::fprintf(stderr, "no tracks in %s/tracks\n", folder.c_str());
        return 1;
    }

    const std::string path = (folder / "ridemap-scale.gpkg").string();
    auto start = Clock::now();
    {
        RouteGeoPackageWriter writer(path);
        for (uint32_t code = 1; code <= kScaleRoutes; ++code) {
            const Track& track = tracks[(code - 1) % tracks.size()];
            RideTrackLines ride;
            ride.code = static_cast<uint16_t>(code);
            ride.trackFile = "tracks/" + track.name;
            ride.lengthKm = track.lengthKm;
            ride.points = track.points;
            ride.chainEnds = track.chainEnds;
            writer.Append(ride);
        }
        writer.Finish();
        writer.Publish();
    }
    const double writeSeconds = Seconds(start);

    double best = 0, bestCpu = 0;
    StoredRouteLines lines;
    for (int run = 0; run < 3; ++run) {
        lines = {};
        start = Clock::now();
        const double cpuStart = CpuSeconds();
        lines = ReadRouteLines(path);
        const double seconds = Seconds(start), cpu = CpuSeconds() - cpuStart;
        if (run == 0 || seconds < best)
            best = seconds;
        if (run == 0 || cpu < bestCpu)
            bestCpu = cpu;
    }
    const double points = static_cast<double>(lines.points.size());
    std::printf("%s: %zu routes, %.0f points kept, file %.1f MB (written in %.2f s)\n", path.c_str(),
                lines.rides.size(), points, static_cast<double>(fs::file_size(path)) / 1e6, writeSeconds);
    std::printf("  read into memory:  %.3f s, processor %.3f s  (goal: at most 1 s)\n", best, bestCpu);
    std::printf("  memory held:       %.1f MB, %.2f bytes per point  (goal: at most 16)\n",
                static_cast<double>(lines.Bytes()) / 1e6, static_cast<double>(lines.Bytes()) / points);
    return 0;
}
