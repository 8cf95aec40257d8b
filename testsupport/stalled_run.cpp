#include "testsupport/stalled_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace testsupport {

StalledRun::StalledRun(const std::filesystem::path& folder, const std::filesystem::path& program,
                       const std::vector<std::string>& args, const std::function<bool()>& ready, bool ignoreHangUp)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return;
    }
    const int room = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::vector<std::string> argv = {program.filename().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        if (ignoreHangUp)
            std::signal(SIGHUP, SIG_IGN);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (::chdir(folder.c_str()) != 0 || ::dup2(ends[1], 1) < 0 || ::dup2(quiet, 2) < 0)
            ::_exit(127);
        ::execv(program.c_str(), argp.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    output_ = ends[0];
    if (pid_ < 0) {
        ADD_FAILURE() << "no fork";
        return;
    }
    // A write of a line waits for room for all of it, so the pipe holds a
    // little less than its size when the program blocks.
    for (int tries = 0; tries < 6000; ++tries) {
        int queued = 0;
        ::ioctl(output_, FIONREAD, &queued);
        if (room > 0 && queued > room - 100 && ready()) {
            stalled_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << program << " never blocked on its output";
}

StalledRun::~StalledRun()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

int StalledRun::Wait()
{
    char buffer[4096];
    while (output_ >= 0 && ::read(output_, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    if (pid_ > 0)
        ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (output_ >= 0)
        ::close(output_);
    output_ = -1;
    return status;
}

std::vector<std::string> TemporariesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
