#pragma once
// A program caught mid-run without timing: its standard output is a pipe
// of one page that nobody reads, so a program that reports as it goes
// blocks writing a report line, with whatever it has open still open.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class StalledRun {
public:
    // Starts program with args in folder (standard error to /dev/null; with
    // ignoreHangUp SIGHUP ignored, as under nohup), and returns once the
    // pipe has no room for another line and ready() holds. A test failure
    // when that never happens within a minute.
    StalledRun(const std::filesystem::path& folder, const std::filesystem::path& program,
               const std::vector<std::string>& args, const std::function<bool()>& ready, bool ignoreHangUp = false);
    ~StalledRun();
    StalledRun(const StalledRun&) = delete;
    StalledRun& operator=(const StalledRun&) = delete;

    bool Stalled() const { return stalled_; }
    pid_t Pid() const { return pid_; }
    // How the program ended (a waitpid status), its output read to the end
    // first so that it can go on.
    int Wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool stalled_ = false;
};

// The names in folder holding ".tmp", sorted.
std::vector<std::string> TemporariesIn(const std::filesystem::path& folder);

}  // namespace testsupport
