// trackbase stopped mid-run: by a signal it handles, it removes its
// temporary files and ends by that signal, the old files untouched; killed,
// it leaves them, and the next run removes exactly those.
//
// The run is caught mid-way without timing: its standard output is a pipe
// of one page that the test does not read, so trackbase blocks writing the
// report line of a track while its temporary files are open.
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

constexpr int kTracks = 300;  // far more report lines than the pipe holds

void WriteTracks(const fs::path& dir)
{
    for (int code = 1; code <= kTracks; ++code) {
        char name[32];
        std::snprintf(name, sizeof name, "tracks/v%04dtr.gpx", code);
        WriteFile(dir / name, "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/><trkpt lat=\"54.6\" lon=\"20.5\"/></trk>\n");
    }
}

// The names in dir holding ".tmp".
std::vector<std::string> Temporaries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// trackbase --full in dir, its output into a pipe that is left full.
struct BlockedRun {
    pid_t pid = -1;
    int output = -1;  // the pipe's reading end

    BlockedRun(const fs::path& dir, bool ignoreHangUp)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        const int room = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        pid = ::fork();
        if (pid == 0) {
            if (ignoreHangUp)
                std::signal(SIGHUP, SIG_IGN);
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (::chdir(dir.c_str()) != 0 || ::dup2(ends[1], 1) < 0 || ::dup2(quiet, 2) < 0)
                ::_exit(127);
            const std::string program = (testsupport::BinDir() / "trackbase").string();
            ::execl(program.c_str(), "trackbase", "--full", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        output = ends[0];
        // Blocked once the pipe has no room for another line (a write of
        // one waits for room for all of it) and both temporaries are there.
        for (int tries = 0; tries < 6000; ++tries) {
            int queued = 0;
            ::ioctl(output, FIONREAD, &queued);
            if (room > 0 && queued > room - 100 && Temporaries(dir).size() == 2)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "trackbase never blocked on its output";
    }

    // How it ended; the pipe read to its end first.
    int Wait()
    {
        char buffer[4096];
        while (::read(output, buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(output);
        return status;
    }
};

}  // namespace

TEST(TrackbaseStop, EachSignalLeavesNoTemporaries)
{
    struct Case {
        const char* what;
        int signal;
        bool ignoreHangUp;
    };
    const Case cases[] = {
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGTERM", SIGTERM, false},
        {"SIGKILL", SIGKILL, false},
        {"SIGHUP under nohup", SIGHUP, true},
    };
    testsupport::TempDir dir;
    WriteTracks(dir.path());
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("cd " + testsupport::ShellQuote(dir.path().string()) + " && "
                                          + testsupport::ShellQuote((testsupport::BinDir() / "trackbase").string())
                                          + " >/dev/null",
                                      &out),
              0);
    const std::string database = ReadFile(dir.path() / "ridemap.dat");
    const std::string lines = ReadFile(dir.path() / "ridemap.gpkg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockedRun run(dir.path(), c.ignoreHangUp);
        ASSERT_GT(run.pid, 0);
        if (HasFailure()) {
            ::kill(run.pid, SIGKILL);
            run.Wait();
            return;
        }
        ASSERT_EQ(::kill(run.pid, c.signal), 0);
        const int status = run.Wait();
        if (c.ignoreHangUp) {
            // The run goes on, and ends as any other.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(ReadFile(dir.path() / "ridemap.dat"), database);
        EXPECT_EQ(ReadFile(dir.path() / "ridemap.gpkg"), lines);
        if (c.signal == SIGKILL) {
            EXPECT_EQ(Temporaries(dir.path()).size(), 2u) << "a kill leaves them, for the next run";
            ASSERT_EQ(testsupport::RunCommand("cd " + testsupport::ShellQuote(dir.path().string()) + " && "
                                                  + testsupport::ShellQuote((testsupport::BinDir() / "trackbase").string())
                                                  + " >/dev/null"),
                      0);
        }
        EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    }
}

// What the next run removes: only names of its own pattern, in the working
// folder, regular files that no running program holds.
TEST(TrackbaseStop, TheNextRunRemovesOnlyItsOwnStaleTemporaries)
{
    testsupport::TempDir dir;
    const fs::path& d = dir.path();
    WriteFile(d / "tracks/v0001tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/></trk>\n");
    const std::vector<std::string> stale = {"ridemap.dat.tmpAbC123", "ridemap.gpkg.tmpxyz789", "ridemap.stamps.tmp000000"};
    const std::vector<std::string> kept = {
        "ridemap.dat.tmpAbC12",      // five characters
        "ridemap.dat.tmpAbC1234",    // seven
        "ridemap.dat.tmpAb-123",     // not mkstemp's
        "ridemap.dat.tmp",           // none
        "ridemap.gpkg.tmpxyz789-journal",
        "other.dat.tmpAbC123",       // another program's
        "ridemap.dat.tmpHELD01",     // a run writing it now
        "ridemap.gpkg.tmpLINK01",    // a link
        "ridemap.dat.tmpFOLDER",     // a folder
    };
    for (const std::string& name : stale)
        WriteFile(d / name, "left by a kill");
    for (const std::string& name : kept)
        if (name != "ridemap.gpkg.tmpLINK01" && name != "ridemap.dat.tmpFOLDER")
            WriteFile(d / name, "keep");
    WriteFile(d / "tracks/ridemap.dat.tmpAbC123", "keep");  // not the working folder
    WriteFile(d / "outside.txt", "keep");
    fs::create_symlink("outside.txt", d / "ridemap.gpkg.tmpLINK01");
    fs::create_directory(d / "ridemap.dat.tmpFOLDER");
    const int held = ::open((d / "ridemap.dat.tmpHELD01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_EQ(testsupport::RunCommand("cd " + testsupport::ShellQuote(d.string()) + " && "
                                          + testsupport::ShellQuote((testsupport::BinDir() / "trackbase").string())
                                          + " >/dev/null"),
              0);
    ::close(held);
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(fs::symlink_status(d / name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(fs::symlink_status(d / name))) << name;
    EXPECT_EQ(ReadFile(d / "tracks/ridemap.dat.tmpAbC123"), "keep");
    EXPECT_EQ(ReadFile(d / "outside.txt"), "keep");
    EXPECT_EQ(ReadFile(d / "ridemap.dat.tmpHELD01"), "keep");
}
