#include "bench/support/bench_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<fs::path> TrackFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder / "tracks"))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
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

RunResult RunProgram(const fs::path& program, const fs::path& workDir)
{
    RunResult r;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0)
            _exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::string name = program.filename().string();
        execl(program.c_str(), name.c_str(), static_cast<char*>(nullptr));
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
