#include "common/geodesy.h"
#include "common/routedb.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::ShellQuote;

namespace {

int RunTrackbaseIn(const fs::path& dir, std::string& output)
{
    std::string cmd = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote((testsupport::BinDir() / "trackbase").string())
                      + " 2>&1";
    return testsupport::RunCommand(cmd, &output);
}

// A straight north-south track of the given length in km along 20.5 E.
std::string NorthSouthTrack(double km)
{
    double dlat = km / 111.134866666666666656;
    return "<gpx><trk><trkseg>\n<trkpt lat=\"54.5\" lon=\"20.5\"/>\n<trkpt lat=\""
           + std::to_string(54.5 + dlat).substr(0, 12) + "\" lon=\"20.5\"/>\n</trkseg></trk></gpx>\n";
}

}  // namespace

TEST(TrackbaseRun, NoTracksFolder)
{
    testsupport::TempDir dir;
    std::string out;
    EXPECT_EQ(RunTrackbaseIn(dir.path(), out), 0);
    EXPECT_EQ(out, "Compiled tracks: 0\n");
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "ridemap.dat"), "MRV!");
}

TEST(TrackbaseRun, CompilesInCodeOrderAndReports)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "tracks/b0005tr.gpx", NorthSouthTrack(10));
    testsupport::WriteFile(dir.path() / "tracks/v0042tr.gpx",
                           "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.7\" lon=\"20.5028679\"/>\n</trk>\n");
    testsupport::WriteFile(dir.path() / "tracks/v0007tr.gpx", "<gpx></gpx>\n");
    testsupport::WriteFile(dir.path() / "tracks/v0008tr.gpx", NorthSouthTrack(3.4));
    fs::create_directories(dir.path() / "tracks/v0009tr.gpx");  // a folder is no track
    testsupport::WriteFile(dir.path() / "tracks/V0010TR.GPX", NorthSouthTrack(1));
    std::string out;
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;
    EXPECT_EQ(out,
              "tracks/v0007tr.gpx        0 km \n"
              "tracks/v0008tr.gpx        3 km \n"
              "tracks/v0042tr.gpx        0 km \n"
              "tracks/b0005tr.gpx       10 km \n"
              "Compiled tracks: 4\n");

    RouteDatabaseReader reader((dir.path() / "ridemap.dat").string());
    ASSERT_TRUE(reader.HasSignature());
    std::vector<RouteRecord> all;
    RouteRecord r;
    while (reader.Next(r))
        all.push_back(r);
    auto y = [](double km) { return static_cast<uint16_t>(LatToMapY(54.5 + km / 111.134866666666666656)); };
    const std::vector<RouteRecord> expected = {
        {kRouteMarker, 7}, {kLengthMarker, 0},
        {kRouteMarker, 8}, {kLengthMarker, 3}, {337, 612}, {337, y(3.4)}, kBreakRecord,
        {kRouteMarker, 42}, {kLengthMarker, 0}, {337, 493}, {338, 493}, kBreakRecord,
        {kRouteMarker, 10005}, {kLengthMarker, 10}, {337, 612}, {337, y(10)}, kBreakRecord,
    };
    EXPECT_EQ(all, expected);
}

TEST(TrackbaseRun, UnwritableDatabaseStopsWithStatusOne)
{
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "ridemap.dat");  // cannot be created as a file
    std::string out;
    EXPECT_EQ(RunTrackbaseIn(dir.path(), out), 1);
    EXPECT_NE(out.find("ridemap.dat"), std::string::npos) << out;
}

TEST(TrackbaseRun, TrackThatCannotBeReadKeepsEarlierRoutes)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "tracks/v0001tr.gpx", NorthSouthTrack(5));
    // A file that opens but fails on read, even for root.
    fs::create_symlink("/proc/self/mem", dir.path() / "tracks/v0002tr.gpx");
    std::string out;
    EXPECT_EQ(RunTrackbaseIn(dir.path(), out), 1);
    EXPECT_NE(out.find("tracks/v0002tr.gpx"), std::string::npos) << out;
    RouteDatabaseReader reader((dir.path() / "ridemap.dat").string());
    RouteRecord r;
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(r, (RouteRecord{kRouteMarker, 1}));
    int records = 1;
    while (reader.Next(r)) {
        ++records;
        EXPECT_NE(r.first == kRouteMarker && r.second == 2, true);
    }
    EXPECT_EQ(records, 5);
}
