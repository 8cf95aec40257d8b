// trackbase stopped mid-run: by a signal it handles, it removes its
// temporary files and ends by that signal, the old files untouched; killed,
// it leaves them, and the next run removes exactly those.
//
// The run is caught mid-way without timing (testsupport/stalled_run.h):
// trackbase blocks writing the report line of a track while its temporary
// files are open.
#include "testsupport/stalled_run.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TemporariesIn;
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
        testsupport::StalledRun run(dir.path(), testsupport::BinDir() / "trackbase", {"--full"},
                                    [&] { return TemporariesIn(dir.path()).size() == 2; }, c.ignoreHangUp);
        ASSERT_TRUE(run.Stalled());
        ASSERT_EQ(::kill(run.Pid(), c.signal), 0);
        const int status = run.Wait();
        if (c.ignoreHangUp) {
            // The run goes on, and ends as any other.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{});
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(ReadFile(dir.path() / "ridemap.dat"), database);
        EXPECT_EQ(ReadFile(dir.path() / "ridemap.gpkg"), lines);
        if (c.signal == SIGKILL) {
            EXPECT_EQ(TemporariesIn(dir.path()).size(), 2u) << "a kill leaves them, for the next run";
            ASSERT_EQ(testsupport::RunCommand("cd " + testsupport::ShellQuote(dir.path().string()) + " && "
                                                  + testsupport::ShellQuote((testsupport::BinDir() / "trackbase").string())
                                                  + " >/dev/null"),
                      0);
        }
        EXPECT_EQ(TemporariesIn(dir.path()), std::vector<std::string>{});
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
