// Throughput of trackbase against a raw floor: reading the same files in
// large blocks and counting "<trkpt" with memmem.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   build/bin/trackbase_bench /tmp/corpus/garmin /tmp/corpus/long
//
// Each folder holds a tracks/ sub-folder; the run writes ridemap.dat there.
#include "bench/support/bench_support.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        fs::path folder = argv[i];
        auto files = TrackFiles(folder);
        RawFloor(files);  // warm the cache
        FloorResult floor = RawFloor(files);
        for (int run = 1; run < 3; ++run) {
            FloorResult again = RawFloor(files);
            if (again.seconds < floor.seconds)
                floor = again;
        }
        RunResult best;
        for (int run = 0; run < 3; ++run) {
            RunResult r = RunProgram(TRACKBASE_PATH, folder);
            if (r.status != 0) {
                std::fprintf(stderr, "trackbase failed in %s\n", folder.c_str());
                return 1;
            }
            if (run == 0 || r.seconds < best.seconds)
                best = r;
        }
        double mb = floor.bytes / 1e6;
        std::printf("%s: %zu files, %.1f MB, %llu points\n", folder.c_str(), files.size(), mb, floor.points);
        std::printf("  floor (read + memmem):  %8.1f MB/s  %12.0f points/s\n", mb / floor.seconds,
                    floor.points / floor.seconds);
        std::printf("  trackbase:              %8.1f MB/s  %12.0f points/s  peak RSS %ld KiB\n",
                    mb / best.seconds, floor.points / best.seconds, best.peakKb);
        std::printf("  ratio trackbase/floor:  %.3f\n", floor.seconds / best.seconds);
    }
    return 0;
}
