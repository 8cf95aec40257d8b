// Throughput of ridecover against a raw floor: reading the same track files
// in large blocks and counting "<trkpt" with memmem.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   build/bin/ridecover_bench /tmp/corpus/garmin
//
// The folder holds vplist.txt and tracks/. The run works in a temporary
// folder with a copy of ridecover and its settings file (minspeed=4,
// mincorner=10); the corpus is only read. A second run on the first tenth of
// the catalogue shows whether memory grows with the number of rides. Every
// run starts without the cache of the run before, as a first run does.
//
//   build/bin/ridecover_bench --update /tmp/corpus/garmin
//
// times a club's update at the size the route database allows: a catalogue
// of a ride for every code but five, their tracks linked to the corpus
// files in turn, written once; then five rides are added and two tracks
// changed, and ridecover is timed on that, starting each time from the
// files and cache of the first run. Its floor is writing the three files'
// bytes once. Then a run without the cache checks that the update wrote
// the same files.
#include "bench/support/bench_support.h"
#include "common/codepage.h"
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
        fs::remove(work / "out/mrv-covering.cache");
        RunResult r = RunProgram(program, work);
        if (r.status != 0)
            return r;
        if (run == 0 || r.seconds < best.seconds)
            best = r;
    }
    return best;
}

}  // namespace

namespace {

// A catalogue record as the club's page gives it, code page 1251.
std::string CatalogueRecord(int code)
{
    char text[512];
    if (code < 10000)
        std::snprintf(text, sizeof text,
                      "Велопробег: Тренировка %d\r\nКод: V%04d №%d\r\nСостоялся: %d мая 2024\r\n"
                      "Участники: Иванов, Петров\r\nЧто посмотреть: Фото, GPS-трек\r\n",
                      code, code, code, 1 + code % 28);
    else
        std::snprintf(text, sizeof text,
                      "Бревет: 200 км %d\r\nКод: B%04d\r\nСостоялся: %d июня 2024\r\nУчастники: Сидоров\r\n"
                      "Что посмотреть: GPS-трек\r\n",
                      code, code % 10000, 1 + code % 28);
    return Utf8ToCp1251(text);
}

void WriteCatalogue(const fs::path& path, bool withAdded)
{
    std::string text;
    for (int code = 1; code <= 19999; ++code) {
        if (!withAdded && std::find(std::begin(kAddedCodes), std::end(kAddedCodes), code) != std::end(kAddedCodes))
            continue;
        if (!text.empty())
            text += "\r\n";
        text += CatalogueRecord(code);
    }
    std::ofstream(path, std::ios::binary) << text;
}

// A new folder under /tmp with its own copy of ridecover and an output
// folder; empty when it cannot be made.
fs::path NewWorkFolder(const char* name)
{
    std::string pattern = "/tmp/" + std::string(name) + ".XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return {};
    }
    const fs::path work = pattern;
    fs::copy_file(RIDECOVER_PATH, work / "ridecover");
    fs::create_directory(work / "out");
    return work;
}

int Update(const fs::path& corpusFolder)
{
    const std::vector<fs::path> corpus = TrackFiles(corpusFolder);
    if (corpus.empty()) {
        std::fprintf(stderr, "no tracks in %s\n", corpusFolder.c_str());
        return 1;
    }
    const fs::path work = NewWorkFolder("ridecover_update");
    if (work.empty())
        return 1;
    const fs::path program = work / "ridecover";
    std::ofstream(work / "ridecover.ini") << "minspeed=4\nmincorner=10\nvplistname=vplist.txt\ngpxpath=tracks/\nkmlpath=out/\n";
    LayOutTracksBeforeUpdate(corpus, work);
    WriteCatalogue(work / "vplist.txt", false);
    const RunResult first = RunProgram(program, work);
    const char* const kept[] = {"mrv-covering.kml", "mrv-covering_klg.kml", "mrv-covering_far.kml", "mrv-covering.cache"};
    for (const char* name : kept)
        KeepAs(work / "out" / name, work / (std::string("first.") + name));
    ApplyUpdate(corpus, work);
    WriteCatalogue(work / "vplist.txt", true);

    RunResult best;
    for (int run = 0; run < 3; ++run) {
        for (const char* name : kept)
            PutBack(work / (std::string("first.") + name), work / "out" / name);
        RunResult r = RunProgram(program, work);
        if (r.status != 0 || first.status != 0) {
            std::fprintf(stderr, "ridecover failed in %s\n", work.c_str());
            return 1;
        }
        if (run == 0 || r.seconds < best.seconds)
            best = r;
    }
    std::vector<std::pair<fs::path, std::string>> outputs;
    fs::create_directories(work / "floor");
    for (int i = 0; i < 3; ++i)
        outputs.emplace_back(work / "floor" / kept[i], ReadFileBytes((work / "out" / kept[i]).string()));
    double floor = 0;
    for (int run = 0; run < 3; ++run) {
        const double seconds = WriteFloor(outputs);
        if (run == 0 || seconds < floor)
            floor = seconds;
    }

    fs::remove(work / "out/mrv-covering.cache");
    const RunResult full = RunProgram(program, work);
    bool same = full.status == 0;
    for (int i = 0; i < 3; ++i)
        same = same && ReadFileBytes((work / "out" / kept[i]).string()) == outputs[static_cast<size_t>(i)].second;
    const std::uintmax_t cacheBytes = fs::file_size(work / "out/mrv-covering.cache");
    fs::remove_all(work);

    double kmlMb = 0;
    for (const auto& output : outputs)
        kmlMb += output.second.size() / 1e6;
    std::printf("update of %s repeated to 19,999 rides (three KML files %.1f MB, cache %.1f MB):\n",
                corpusFolder.c_str(), kmlMb, cacheBytes / 1e6);
    std::printf("  first run (19,994 rides):        %7.2f s  peak RSS %ld KiB\n", first.seconds, first.peakKb);
    std::printf("  update (+5 rides, 2 changed):    %7.3f s  peak RSS %ld KiB  (goal 3 s)\n", best.seconds,
                best.peakKb);
    std::printf("  floor (write the three files):   %7.3f s\n", floor);
    std::printf("  full run after the update:       %7.2f s, same files: %s\n", full.seconds, same ? "yes" : "NO");
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--update") == 0)
        return Update(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER (with vplist.txt and tracks/)\n       %s --update CORPUS_FOLDER\n",
                     argv[0], argv[0]);
        return 2;
    }
    const fs::path corpus = fs::absolute(argv[1]);
    std::vector<fs::path> files = TrackFiles(corpus);

    const fs::path work = NewWorkFolder("ridecover_bench");
    if (work.empty())
        return 1;
    const fs::path program = work / "ridecover";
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
