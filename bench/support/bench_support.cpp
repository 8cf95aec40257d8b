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

RunResult RunProgram(const fs::path& program, const fs::path& workDir, const std::vector<std::string>& args)
{
    RunResult r;
    std::vector<std::string> argv{program.filename().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0)
            _exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(program.c_str(), pointers.data());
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

std::string UpdateTrackName(int code)
{
    char name[32];
    std::snprintf(name, sizeof name, "tracks/%c%04dtr.gpx", code >= 10000 ? 'b' : 'v', code % 10000);
    return name;
}

void LayOutTracksBeforeUpdate(const std::vector<fs::path>& corpus, const fs::path& workDir)
{
    fs::create_directories(workDir / "tracks");
    for (int code = 1; code <= 19999; ++code) {
        if (std::find(std::begin(kAddedCodes), std::end(kAddedCodes), code) != std::end(kAddedCodes))
            continue;
        const fs::path& from = corpus[static_cast<size_t>(code - 1) % corpus.size()];
        std::error_code linkError;
        fs::create_hard_link(from, workDir / UpdateTrackName(code), linkError);
        if (linkError)
            fs::copy_file(from, workDir / UpdateTrackName(code));
    }
}

void ApplyUpdate(const std::vector<fs::path>& corpus, const fs::path& workDir)
{
    // Copies: a new link would change the stamp of every name of its file.
    for (int code : kAddedCodes)
        fs::copy_file(corpus[static_cast<size_t>(code) % corpus.size()], workDir / UpdateTrackName(code));
    for (int code : kChangedCodes) {
        const fs::path track = workDir / UpdateTrackName(code);
        fs::remove(track);
        fs::copy_file(corpus[static_cast<size_t>(code + 7) % corpus.size()], track);
    }
}

void KeepAs(const fs::path& file, const fs::path& kept)
{
    fs::remove(kept);
    fs::create_hard_link(file, kept);
}

void PutBack(const fs::path& kept, const fs::path& file)
{
    const fs::path temporary = file.string() + ".back";
    fs::remove(temporary);
    fs::create_hard_link(kept, temporary);
    fs::rename(temporary, file);
}

double WriteFloor(const std::vector<std::pair<fs::path, std::string>>& files)
{
    auto start = Clock::now();
    for (const auto& [path, bytes] : files) {
        const std::string temporary = path.string() + ".floor";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            continue;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), path.c_str());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double BestMs(const std::function<void()>& work, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
