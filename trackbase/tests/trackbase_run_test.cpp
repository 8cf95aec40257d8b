/*
 * Runs the built trackbase program in a temporary folder of GPX tracks and checks what it prints,
 * its exit status and the ridemap.dat it leaves behind. Each test lays out its input first and
 * then starts the program through a shell. The success cases read the database back as a sequence
 * of records. The failure cases check what survives: routes compiled before a bad track, or the
 * old database byte for byte when writing fails.
 */
#include "common/geodesy.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::ShellQuote;

namespace {

// The program finds tracks/ and ridemap.dat relative to its working folder, hence the cd; && keeps
// it from running elsewhere if that fails. Merging stderr into stdout lets tests check where an
// error message falls among the report lines.
int RunTrackbaseIn(const fs::path& dir, std::string& output)
{
    std::string cmd = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote((testsupport::BinDir() / "trackbase").string())
                      + " 2>&1";
    return testsupport::RunCommand(cmd, &output);
}

// A straight north-south track of the given length in km along 20.5 E.
std::string NorthSouthTrack(double km)
{
    // Turns kilometres into degrees of latitude: 10 km gives about 0.08998, so the track ends at
    // 54.589981.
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
    // With no tracks the database is still created, holding just its four-byte signature.
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "ridemap.dat"), "MRV!");
}

TEST(TrackbaseRun, CompilesInCodeOrderAndReports)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "tracks/b0005tr.gpx", NorthSouthTrack(10));
    // The two points lie roughly 0.18 km apart, so the length rounds to 0 while the map x still
    // moves from 337 to 338. This separates a short track from the empty v0007, which gets no
    // points and no break record.
    testsupport::WriteFile(dir.path() / "tracks/v0042tr.gpx",
                           "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.7\" lon=\"20.5028679\"/>\n</trk>\n");
    testsupport::WriteFile(dir.path() / "tracks/v0007tr.gpx", "<gpx></gpx>\n");
    testsupport::WriteFile(dir.path() / "tracks/v0008tr.gpx", NorthSouthTrack(3.4));
    fs::create_directories(dir.path() / "tracks/v0009tr.gpx");  // a folder is no track
    // Opening a FIFO for reading blocks while nobody writes to it, so a program that failed to
    // skip this one would hang.
    ASSERT_EQ(::mkfifo((dir.path() / "tracks/v0011tr.gpx").c_str(), 0600), 0);  // nor is a FIFO
    testsupport::WriteFile(dir.path() / "tracks/V0010TR.GPX", NorthSouthTrack(1));
    std::string out;
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;
    // The v routes come first in ascending number, then the b route, whatever order the files were
    // created in. The upper-case V0010TR.GPX must not appear.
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
    // End points are computed with the shared LatToMapY, whereas the start at 54.5 is pinned to
    // the literal 612. The cast matches the 16-bit record fields.
    auto y = [](double km) { return static_cast<uint16_t>(LatToMapY(54.5 + km / 111.134866666666666656)); };
    // A route is its marker, its length, its points and a break. The b prefix adds 10000 to the
    // number, so b0005 is stored as 10005.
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
    testsupport::WriteFile(dir.path() / "tracks/v0001tr.gpx", NorthSouthTrack(5));
    std::string out;
    EXPECT_EQ(RunTrackbaseIn(dir.path(), out), 1);
    EXPECT_EQ(out, "\ntrackbase: ridemap.dat: Is a directory\n") << "fails before the first track";
}

// A length the printed integer cannot hold is a conversion error; lengths
// within it print in full and store their low 16 bits.
TEST(TrackbaseRun, AbsurdLengthIsAConversionError)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "tracks/v0001tr.gpx", NorthSouthTrack(5));
    testsupport::WriteFile(dir.path() / "tracks/v0002tr.gpx",
                           "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/><trkpt lat=\"1e15\" lon=\"20.5\"/></trk>\n");
    testsupport::WriteFile(dir.path() / "tracks/v0003tr.gpx",
                           "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/><trkpt lat=\"1e300\" lon=\"20.5\"/></trk>\n");
    testsupport::WriteFile(dir.path() / "tracks/v0004tr.gpx", NorthSouthTrack(5));
    std::string out;
    EXPECT_EQ(RunTrackbaseIn(dir.path(), out), 1);
    // The length is about 1.1e17 km, beyond 2^53, where a double can no longer hold every integer;
    // long double keeps the expected digits exact where it is wider.
    const long double km = (1e15L - 54.5L) * 111.134866666666666656L;
    const long long printed = static_cast<long long>(std::floor(km + 0.5L));
    EXPECT_EQ(out, "tracks/v0001tr.gpx        5 km \n"
                   "tracks/v0002tr.gpx    " + std::to_string(printed) + " km \n"
                   "tracks/v0003tr.gpx    \n"
                   "trackbase: tracks/v0003tr.gpx: track length out of range\n");
    // The two routes before the failing track are published.
    RouteDatabaseReader reader((dir.path() / "ridemap.dat").string());
    // Only route and length markers are collected, so the map positions of the absurd latitude are
    // left unchecked.
    std::vector<RouteRecord> markers;
    RouteRecord r;
    while (reader.Next(r))
        if (r.first == kRouteMarker || r.first == kLengthMarker)
            markers.push_back(r);
    const std::vector<RouteRecord> expected = {
        {kRouteMarker, 1}, {kLengthMarker, 5},
        {kRouteMarker, 2}, {kLengthMarker, static_cast<uint16_t>(static_cast<unsigned long long>(std::nearbyintl(km)) & 0xFFFF)},
    };
    EXPECT_EQ(markers, expected);
}

// A full disk for real: a small tmpfs, filled up but for a few pages.
TEST(TrackbaseRun, FullDiskKeepsTheOldDatabase)
{
    testsupport::TempDir dir;
    const fs::path disk = dir.path() / "disk";
    fs::create_directories(disk);
    if (testsupport::RunCommand("mount -t tmpfs -o size=256k tmpfs " + ShellQuote(disk.string()) + " 2>/dev/null") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root); the file-size limit test takes this path too";
    // Declared after dir, so it is destroyed first and the tmpfs is unmounted before the temporary
    // folder is removed. A skipped test returns before this point and unmounts nothing.
    struct Unmount {
        fs::path disk;
        ~Unmount() { testsupport::RunCommand("umount " + ShellQuote(disk.string())); }
    } unmount{disk};

    const std::string old = "MRV!" + std::string(96, 'o');
    testsupport::WriteFile(disk / "ridemap.dat", old);
    std::string track = "<trk>\n";
    // Ten columns of 400 points: i = 401 gives latitude 54.002 and longitude 20.01.
    for (int i = 0; i < 4000; ++i)
        track += "<trkpt lat=\"" + std::to_string(54.0 + (i % 400) * 0.002) + "\" lon=\""
                 + std::to_string(20.0 + (i / 400) * 0.01) + "\"/>\n";
    testsupport::WriteFile(disk / "tracks/v0001tr.gpx", track + "</trk>\n");
    // What is left free is less than the new database's 16 KB.
    const std::string filler = ShellQuote((disk / "filler").string());
    // dd is meant to fail when the disk is full, so a semicolon, not &&, leads to truncate, which
    // gives back two 4096-byte pages. The track and old database must already be written by then.
    testsupport::RunCommand("dd if=/dev/zero of=" + filler + " bs=4096 2>/dev/null; truncate -s -8192 " + filler);
    std::string out;
    EXPECT_EQ(RunTrackbaseIn(disk, out), 1);
    EXPECT_EQ(out, "tracks/v0001tr.gpx    \ntrackbase: ridemap.dat: No space left on device\n");
    EXPECT_EQ(testsupport::ReadFile(disk / "ridemap.dat"), old);
    // The three entries are ridemap.dat, tracks and filler.
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 3)
        << "a temporary file is left";
}

// A write that fails part-way (here under a file-size limit; a full disk
// takes the same path) leaves the old database as it was and no temporary.
TEST(TrackbaseRun, FailedWriteKeepsTheOldDatabase)
{
    testsupport::TempDir dir;
    const std::string old = "MRV!" + std::string(96, 'o');
    testsupport::WriteFile(dir.path() / "ridemap.dat", old);
    std::string track = "<trk>\n";
    for (int i = 0; i < 400; ++i)
        track += "<trkpt lat=\"" + std::to_string(54.0 + i * 0.002) + "\" lon=\"20.5\"/>\n";
    testsupport::WriteFile(dir.path() / "tracks/v0001tr.gpx", track + "</trk>\n");
    std::string out;
    // The limit applies only to this shell and the program it starts, after the inputs are
    // written. Exceeding it raises SIGXFSZ, which kills a process by default, so status 1 with the
    // message also shows that the program outlived the signal.
    const std::string cmd = "cd " + ShellQuote(dir.path().string()) + " && ulimit -f 1 && "
                            + ShellQuote((testsupport::BinDir() / "trackbase").string()) + " 2>&1";
    EXPECT_EQ(testsupport::RunCommand(cmd, &out), 1);
    EXPECT_EQ(out, "tracks/v0001tr.gpx    \ntrackbase: ridemap.dat: File too large\n");
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "ridemap.dat"), old);
    // Only ridemap.dat and tracks may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "a temporary file is left";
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
    // Starts at 1 because the first record was read above. Route 1 makes five: marker, length, two
    // points and a break, so nothing from the unreadable track may follow.
    int records = 1;
    while (reader.Next(r)) {
        ++records;
        EXPECT_NE(r.first == kRouteMarker && r.second == 2, true);
    }
    EXPECT_EQ(records, 5);
}
