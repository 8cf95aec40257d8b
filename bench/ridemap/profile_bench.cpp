// The elevation profile's scan of one-line tracks, the hardest layout for a
// line-based scan: every point of the file stands in one line. Tracks of
// self-closing points without <ele> double in size from 1 MB up to the
// given size (default 200 MB); with a scan linear in the line's length the
// time per megabyte stays flat.
//
//   build/bin/profile_bench [MAX_MB]
#include "ridemap/core/canvas.h"
#include "ridemap/core/profile.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Counts the line pieces and draws nothing.
class CountingCanvas : public BlankCanvas {
public:
    void LineTo(int, int) override { ++lines; }
    size_t lines = 0;
};

// A track of about `bytes` bytes on a single line, points 10 m apart.
void WriteOneLineTrack(const fs::path& path, size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    out << "<?xml version=\"1.0\"?><gpx><trk><trkseg>";
    size_t written = 0;
    char point[96];
    for (size_t i = 0; written < bytes; ++i) {
        const int n = std::snprintf(point, sizeof point, "<trkpt lat=\"%.6f\" lon=\"20.500000\"/>",
                                    54.0 + static_cast<double>(i % 100000) * 0.00009);
        chunk.append(point, static_cast<size_t>(n));
        if (chunk.size() > (1 << 20)) {
            out << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
    out << chunk << "</trkseg></trk></gpx>";
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t maxMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    if (argc > 2 || maxMb == 0) {
        std::fprintf(stderr, "usage: profile_bench [MAX_MB]\n");
        return 2;
    }
    char pattern[] = "/tmp/profile-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    fs::create_directories(work / "tracks");
    fs::current_path(work);

    std::printf("one-line track without <ele>        size      time    ms/MB   LineTo calls\n");
    for (size_t mb = 1;; mb = std::min(mb * 2, maxMb)) {
        WriteOneLineTrack("tracks/v0001tr.gpx", mb << 20);
        CountingCanvas canvas;
        const auto start = Clock::now();
        ScanTrackProfile(canvas, 1, 100);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("                                 %6zu MB %8.0f ms %8.2f %14zu\n", mb, ms, ms / mb,
                    canvas.lines);
        std::fflush(stdout);
        if (mb == maxMb)
            break;
    }

    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(work, ec);
    return 0;
}
