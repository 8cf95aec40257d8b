// Throughput of trackbase against a raw floor: reading the same files in
// large blocks and counting "<trkpt" with memmem.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   build/bin/trackbase_bench /tmp/corpus/garmin /tmp/corpus/long
//
// Each folder holds a tracks/ sub-folder; the run writes ridemap.dat there.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct FloorResult {
    double seconds = 0;
    unsigned long long bytes = 0;
    unsigned long long points = 0;
};

std::vector<fs::path> TrackFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder / "tracks"))
        if (e.is_regular_file())
            files.push_back(e.path());
    return files;
}

FloorResult RawFloor(const std::vector<fs::path>& files)
{
    FloorResult r;
    static constexpr size_t kBlock = 1 << 20;
    static constexpr char kTag[] = "<trkpt";
    static constexpr size_t kTagLen = sizeof kTag - 1;
    std::vector<char> buffer(kBlock + kTagLen);
    auto start = Clock::now();
    for (const auto& f : files) {
        int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        size_t carry = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data() + carry, kBlock);
            if (n <= 0)
                break;
            r.bytes += static_cast<unsigned long long>(n);
            size_t len = carry + static_cast<size_t>(n);
            const char* p = buffer.data();
            const char* end = p + len;
            while (const void* hit = memmem(p, static_cast<size_t>(end - p), kTag, kTagLen)) {
                ++r.points;
                p = static_cast<const char*>(hit) + kTagLen;
            }
            // Keep a tail so that a tag across two blocks is still found.
            carry = std::min(len, kTagLen - 1);
            std::memmove(buffer.data(), end - carry, carry);
        }
        ::close(fd);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

struct RunResult {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

RunResult RunTrackbase(const fs::path& folder)
{
    RunResult r;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(TRACKBASE_PATH, "trackbase", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.peakKb = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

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
            RunResult r = RunTrackbase(folder);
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
