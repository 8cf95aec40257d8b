// ridecover stopped by a signal mid-run removes its temporary files and
// ends by that signal, the previous KML files untouched. The run is caught
// while it reports a ride (testsupport/stalled_run.h).
#include "common/codepage.h"

#include "testsupport/stalled_run.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TemporariesIn;
using testsupport::WriteFile;

TEST(RidecoverStop, ASignalLeavesNoTemporaries)
{
    testsupport::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    const fs::path work = dir.path() / "work";
    fs::create_directories(bin);
    fs::create_directories(work / "out");
    // A copy: the settings file is found beside the real program file.
    fs::copy_file(testsupport::BinDir() / "ridecover", bin / "ridecover");
    WriteFile(bin / "ridecover.ini", "minspeed=5\r\nmincorner=0\r\nvplistname=vplist.txt\r\ngpxpath=tracks/\r\nkmlpath=out/\r\n");
    WriteFile(work / "club.ini", "SiteAddress=http://velo.example.org\n");
    // Far more progress lines than the pipe holds.
    std::string catalogue;
    for (int code = 1; code <= 200; ++code) {
        char name[32];
        std::snprintf(name, sizeof name, "V%04d", code);
        catalogue += "Велопробег: Поездка\r\nКод: " + std::string(name) + "\r\nСостоялся: 12 июня 2010\r\n"
                     "Участники: Иван\r\nЧто посмотреть: GPS-трек\r\n\r\n";
        std::snprintf(name, sizeof name, "tracks/v%04dtr.gpx", code);
        WriteFile(work / name, "<gpx><trk><trkseg><trkpt lat=\"54.7\" lon=\"20.5\"/><trkpt lat=\"54.71\" lon=\"20.5\"/>"
                               "<trkpt lat=\"54.72\" lon=\"20.51\"/></trkseg></trk></gpx>\n");
    }
    WriteFile(work / "vplist.txt", Utf8ToCp1251(catalogue));
    ASSERT_EQ(testsupport::RunCommand("cd " + testsupport::ShellQuote(work.string()) + " && "
                                      + testsupport::ShellQuote((bin / "ridecover").string()) + " >/dev/null 2>&1"),
              0);
    const std::string before = ReadFile(work / "out/mrv-covering.kml");
    fs::remove(work / "out/mrv-covering.cache");  // every ride loaded again

    testsupport::StalledRun run(work, bin / "ridecover", {}, [&] { return TemporariesIn(work / "out").size() == 3; });
    ASSERT_TRUE(run.Stalled());
    ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
    const int status = run.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(TemporariesIn(work / "out"), std::vector<std::string>{});
    EXPECT_EQ(TemporariesIn(work), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(work / "out/mrv-covering.kml"), before);
}
