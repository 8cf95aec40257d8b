// Throughput of trackbase against a raw floor: reading the same files in
// large blocks and counting "<trkpt" with memmem.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   build/bin/trackbase_bench /tmp/corpus/garmin /tmp/corpus/long
//   build/bin/trackbase_bench --update /tmp/corpus/garmin
//
// Each folder holds a tracks/ sub-folder; the run writes ridemap.dat there,
// compiling every track (--full) as it would without stamps.
//
// --update times a club's update at the size the route database allows: a
// temporary folder with a track for every ride code but five (links to the
// corpus files in turn) is compiled once, then five tracks are added and
// two changed and trackbase is timed on that, starting each time from the
// database, stamps and ridemap.gpkg of the first compile (the lines put
// back into the same file with the same time, as the stamps describe it,
// and synced before the clock starts). Its floor is reading the old
// database and writing the new one. Then a full compile checks that the
// update wrote the same database.
#include "bench/support/bench_support.h"

#include "common/textio.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int Throughput(int argc, char** argv)
{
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
            RunResult r = RunProgram(TRACKBASE_PATH, folder, {"--full"});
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
        std::printf("  trackbase --full:       %8.1f MB/s  %12.0f points/s  peak RSS %ld KiB\n",
                    mb / best.seconds, floor.points / best.seconds, best.peakKb);
        std::printf("  ratio trackbase/floor:  %.3f (goal 0.25)\n", floor.seconds / best.seconds);
    }
    return 0;
}

int Update(const fs::path& corpusFolder)
{
    const std::vector<fs::path> corpus = TrackFiles(corpusFolder);
    if (corpus.empty()) {
        std::fprintf(stderr, "no tracks in %s\n", corpusFolder.c_str());
        return 1;
    }
    char pattern[] = "/tmp/trackbase_update.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    LayOutTracksBeforeUpdate(corpus, work);
    const RunResult first = RunProgram(TRACKBASE_PATH, work);
    KeepAs(work / "ridemap.dat", work / "first.dat");
    KeepAs(work / "ridemap.stamps", work / "first.stamps");
    // Updated in place by each run: a copy, put back into the same file.
    fs::copy_file(work / "ridemap.gpkg", work / "first.gpkg");
    const fs::file_time_type linesTime = fs::last_write_time(work / "ridemap.gpkg");
    ApplyUpdate(corpus, work);

    RunResult best;
    for (int run = 0; run < 3; ++run) {
        PutBack(work / "first.dat", work / "ridemap.dat");
        PutBack(work / "first.stamps", work / "ridemap.stamps");
        fs::copy_file(work / "first.gpkg", work / "ridemap.gpkg", fs::copy_options::overwrite_existing);
        fs::last_write_time(work / "ridemap.gpkg", linesTime);
        ::sync();
        RunResult r = RunProgram(TRACKBASE_PATH, work);
        if (r.status != 0 || first.status != 0) {
            std::fprintf(stderr, "trackbase failed in %s\n", work.c_str());
            return 1;
        }
        if (run == 0 || r.seconds < best.seconds)
            best = r;
    }
    const std::string updated = ReadFileBytes((work / "ridemap.dat").string());

    // The floor: the old database read, the new one's bytes written.
    fs::create_directories(work / "floor");
    double floor = 0;
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        const std::string old = ReadFileBytes((work / "first.dat").string());
        const double read = std::chrono::duration<double>(Clock::now() - start).count();
        const double seconds = read + WriteFloor({{work / "floor/ridemap.dat", updated}});
        if (run == 0 || seconds < floor)
            floor = seconds;
    }

    const RunResult full = RunProgram(TRACKBASE_PATH, work, {"--full"});
    const bool same = full.status == 0 && ReadFileBytes((work / "ridemap.dat").string()) == updated;
    const std::uintmax_t stampBytes = fs::file_size(work / "ridemap.stamps");
    fs::remove_all(work);

    std::printf("update of %s repeated to 19,999 tracks (ridemap.dat %.1f MB, ridemap.stamps %.1f MB):\n",
                corpusFolder.c_str(), updated.size() / 1e6, stampBytes / 1e6);
    std::printf("  first compile (19,994 tracks): %7.2f s  peak RSS %ld KiB\n", first.seconds, first.peakKb);
    std::printf("  update (+5 tracks, 2 changed):  %7.3f s  peak RSS %ld KiB  (goal 0.5 s)\n", best.seconds,
                best.peakKb);
    std::printf("  floor (read old, write new):    %7.3f s\n", floor);
    std::printf("  full compile after the update:  %7.2f s, same database: %s\n", full.seconds, same ? "yes" : "NO");
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--update") == 0)
        return Update(argv[2]);
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER...\n       %s --update CORPUS_FOLDER\n", argv[0], argv[0]);
        return 2;
    }
    return Throughput(argc, argv);
}
