// Throughput of ridecover against a raw floor: reading the same track files
// in large blocks and counting "<trkpt" with memmem.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   build/bin/ridecover_bench /tmp/corpus/garmin
//
// The folder holds vplist.txt and tracks/. The run works in a temporary
// folder with a copy of ridecover and its settings file (minspeed=4,
// mincorner=10); the corpus is only read. A second run on the first tenth of
// the catalogue shows whether memory grows with the number of rides.
#include "bench/support/bench_support.h"
#include "common/textio.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The catalogue's first records (records are separated by one empty line).
std::string FirstRecords(const std::string& catalogue, size_t count)
{
    size_t pos = 0;
    for (size_t i = 0; i < count && pos != std::string::npos; ++i) {
        pos = catalogue.find("\r\n\r\n", pos);
        if (pos != std::string::npos)
            pos += 2;
    }
    return pos == std::string::npos ? catalogue : catalogue.substr(0, pos);
}

RunResult Best(const fs::path& program, const fs::path& work, int runs)
{
    RunResult best;
    for (int run = 0; run < runs; ++run) {
        RunResult r = RunProgram(program, work);
        if (r.status != 0)
            return r;
        if (run == 0 || r.seconds < best.seconds)
            best = r;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER (with vplist.txt and tracks/)\n", argv[0]);
        return 2;
    }
    const fs::path corpus = fs::absolute(argv[1]);
    std::vector<fs::path> files = TrackFiles(corpus);

    char pattern[] = "/tmp/ridecover_bench.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    const fs::path program = work / "ridecover";
    fs::copy_file(RIDECOVER_PATH, program);
    fs::create_directory(work / "out");
    const std::string catalogue = ReadFileBytes(corpus / "vplist.txt");
    {
        std::ofstream(work / "tenth.txt", std::ios::binary) << FirstRecords(catalogue, files.size() / 10);
    }
    auto settings = [&](const fs::path& vplist) {
        std::ofstream(work / "ridecover.ini") << "minspeed=4\nmincorner=10\nvplistname=" << vplist.string()
                                               << "\ngpxpath=" << (corpus / "tracks").string()
                                               << "/\nkmlpath=" << (work / "out").string() << "/\n";
    };

    RawFloor(files);  // warm the cache
    FloorResult floor = RawFloor(files);
    settings(corpus / "vplist.txt");
    RunResult all = Best(program, work, 3);
    settings(work / "tenth.txt");
    RunResult tenth = Best(program, work, 1);
    std::uintmax_t kmlBytes = fs::file_size(work / "out/mrv-covering.kml");
    fs::remove_all(work);
    if (all.status != 0 || tenth.status != 0) {
        std::fprintf(stderr, "ridecover failed (status %d / %d)\n", all.status, tenth.status);
        return 1;
    }

    double mb = floor.bytes / 1e6;
    std::printf("%s: %zu files, %.1f MB, %llu points\n", corpus.c_str(), files.size(), mb, floor.points);
    std::printf("  floor (read + memmem):  %8.1f MB/s  %12.0f points/s\n", mb / floor.seconds,
                floor.points / floor.seconds);
    std::printf("  ridecover:              %8.1f MB/s  %12.0f points/s  peak RSS %ld KiB\n", mb / all.seconds,
                floor.points / all.seconds, all.peakKb);
    std::printf("  ratio ridecover/floor:  %.3f (goal 0.15)\n", floor.seconds / all.seconds);
    std::printf("  peak RSS with a tenth of the rides: %ld KiB (last KML of that run %.1f MB)\n", tenth.peakKb,
                kmlBytes / 1e6);
    return 0;
}
