#include "ridemap/core/ride_export.h"

#include "common/gpx_track_text.h"
#include "common/ioerror.h"
#include "common/route_geopackage.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Two segments, texts that a conversion to numbers would change (trailing
// zeros, many digits, a plus sign, a fraction of a second, blanks), a point
// without <ele>, a CDATA time, a point without coordinates and an
// extension under a prefix declared at the root.
const char* const kTrack =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:x=\"urn:x\">\r\n"
    "<trk><name>ignored</name><trkseg>\r\n"
    "<trkpt lat=\"54.7100000\" lon=\"20.5000\"><ele>12.50</ele><time>2025-05-01T08:00:00.250Z</time>"
    "<extensions><x:hr>120</x:hr></extensions></trkpt>\r\n"
    "<trkpt lon=\"20.512345678901234\" lat=\" +54.71 \"><ele>-3</ele><time><![CDATA[2025-05-01T08:00:05Z]]></time></trkpt>\r\n"
    "<trkpt lat=\"54.72\" lon=\"\"/>\r\n"
    "</trkseg><trkseg>\r\n"
    "<trkpt lat=\"54.8\" lon=\"20.6\"/>\r\n"
    "<trkpt lat=\"54.9\" lon=\"20.7\"><time>2025-05-01T09:00:00+02:00</time></trkpt>\r\n"
    "</trkseg></trk></gpx>\r\n";

class RideExportTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(dir_.path() / "tracks"); }

    // A ride whose track file holds the text.
    ExportRide Ride(uint16_t code, const std::string& gpx, const std::string& name = "Кольцо & «Янтарь»")
    {
        ExportRide ride;
        ride.code = code;
        ride.name = name;
        ride.date = "1 мая 2025";
        ride.link = "http://127.0.0.1/ru/vplist.php#v" + std::to_string(code);
        ride.trackFile = (dir_.path() / "tracks" / ("v" + std::to_string(code) + "tr.gpx")).string();
        ride.lengthKm = 42;
        testsupport::WriteFile(ride.trackFile, gpx);
        return ride;
    }
    std::string Out(const char* name) const { return (dir_.path() / name).string(); }
    // What the folder holds besides the tracks.
    std::vector<std::string> Left() const
    {
        std::vector<std::string> names = testsupport::FilesIn(dir_.path());
        std::erase(names, "tracks");
        return names;
    }

    testsupport::TempDir dir_;
};

// "Feature Count: N" of one layer as ogrinfo reads the file; -1 without GDAL.
long OgrCount(const std::string& file, const std::string& layer)
{
    std::string output;
    if (RunCommand("ogrinfo -ro -so " + ShellQuote(file) + " " + layer + " 2>&1", &output) != 0)
        return -1;
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("Feature Count: (\\d+)")))
        return -1;
    return std::stol(match[1]);
}

bool HaveGdal()
{
    return RunCommand("command -v ogrinfo >/dev/null 2>&1") == 0;
}

TEST_F(RideExportTest, GpxCopiesEveryPointsTextsAndSegments)
{
    const std::vector<ExportRide> rides = {Ride(1, kTrack), Ride(2, kTrack, "v0002")};
    const std::string out = Out("rides.gpx");
    ExportRides(rides, out);
    const std::string text = testsupport::ReadFile(out);

    // The points as the track writes them, blanks around a value dropped.
    for (const char* expected : {
             "<trkpt lat=\"54.7100000\" lon=\"20.5000\"><ele>12.50</ele><time>2025-05-01T08:00:00.250Z</time></trkpt>",
             "<trkpt lat=\"+54.71\" lon=\"20.512345678901234\"><ele>-3</ele><time>2025-05-01T08:00:05Z</time></trkpt>",
             "<trkpt lat=\"54.8\" lon=\"20.6\"></trkpt>",
             "<trkpt lat=\"54.9\" lon=\"20.7\"><time>2025-05-01T09:00:00+02:00</time></trkpt>",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_EQ(text.find("lon=\"\""), std::string::npos);
    EXPECT_NE(text.find("<name>Кольцо &amp; «Янтарь»</name>\n    <desc>1 мая 2025</desc>\n"
                        "    <link href=\"http://127.0.0.1/ru/vplist.php#v1\"><text>v0001</text></link>"),
              std::string::npos);

    // Read back, it is the same track: segments and texts.
    const GpxTextTrack source = ReadGpxTrackText(rides[0].trackFile);
    ASSERT_EQ(source.points.size(), 4u);
    EXPECT_EQ(source.segmentEnds, (std::vector<uint32_t>{2, 4}));

    if (!HaveGdal())
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    EXPECT_EQ(OgrCount(out, "tracks"), 2);
    EXPECT_EQ(OgrCount(out, "track_points"), 8);
    EXPECT_TRUE(Left() == std::vector<std::string>{"rides.gpx"});
}

// The real tools' files, as a filtered set: every point that the track
// holds reaches the export, and GDAL reads the export as that many tracks
// and points with the same coordinates, heights and times.
TEST_F(RideExportTest, GpxOfFixturesReadsBackInGdal)
{
    const std::optional<fs::path> shared = testsupport::SharedDir();
    if (!shared)
        GTEST_SKIP() << "no shared fixtures";
    if (!HaveGdal())
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    std::vector<ExportRide> rides;
    size_t points = 0;
    uint16_t code = 1;
    for (const char* name : {"caltopo-two-tracks.gpx", "expertgps-gpx10-crlf-cdata.gpx", "garmin-basecamp-bom-crlf.gpx",
                             "garmin-etrex20x-one-line.gpx", "gpsbabel-gpx10-subsecond.gpx",
                             "gdal-wpt-rte-two-segments.gpx", "strava-activity-hr.gpx", "ridewithgps-empty-ele.gpx"}) {
        const std::string gpx = testsupport::ReadFile(*shared / "fixtures/gpx" / name);
        rides.push_back(Ride(code++, gpx, name));
        const GpxTextTrack track = ReadGpxTrackText(rides.back().trackFile);
        EXPECT_FALSE(track.points.empty()) << name;
        points += track.points.size();
    }
    const std::string out = Out("filtered.gpx");
    ExportRides(rides, out);
    EXPECT_EQ(OgrCount(out, "tracks"), static_cast<long>(rides.size()));
    EXPECT_EQ(OgrCount(out, "track_points"), static_cast<long>(points));

    // Point by point, GDAL's reading of the export equals its reading of
    // the track files.
    const auto pointsOf = [](const std::string& file) {
        std::string csv;
        RunCommand("ogr2ogr -f CSV /vsistdout/ " + ShellQuote(file)
                       + " track_points -lco GEOMETRY=AS_XY -select ele,time 2>/dev/null",
                   &csv);
        return csv.substr(csv.find('\n') + 1);
    };
    std::string expected;
    for (const ExportRide& ride : rides)
        expected += pointsOf(ride.trackFile);
    EXPECT_EQ(pointsOf(out), expected);
}

TEST_F(RideExportTest, KmlValidatesAgainstTheSchema)
{
    const std::optional<fs::path> shared = testsupport::SharedDir();
    const std::string out = Out("rides.kml");
    ExportRides({Ride(1, kTrack), Ride(10005, kTrack, "<b> & \"c\"")}, out);
    const std::string text = testsupport::ReadFile(out);
    EXPECT_NE(text.find("<coordinates>20.5000,54.7100000,12.50 20.512345678901234,+54.71,-3</coordinates>"),
              std::string::npos);
    EXPECT_NE(text.find("<coordinates>20.6,54.8 20.7,54.9</coordinates>"), std::string::npos);
    if (!shared)
        GTEST_SKIP() << "no shared tools";
    std::string output;
    EXPECT_EQ(RunCommand(ShellQuote((*shared / "tools/kml_validate.sh").string()) + " " + ShellQuote(out) + " 2>&1",
                         &output),
              0)
        << output;
}

TEST_F(RideExportTest, GeoPackageHoldsTheRidesAsRidemapGpkgDoes)
{
    const std::string out = Out("rides.gpkg");
    ExportRides({Ride(3, kTrack), Ride(1, kTrack)}, out);
    const StoredRouteLines lines = ReadRouteLines(out);
    ASSERT_EQ(lines.rides.size(), 2u);
    EXPECT_EQ(lines.rides[0].code, 1);
    EXPECT_EQ(lines.rides[1].code, 3);
    EXPECT_EQ(lines.rides[0].lengthKm, 42);
    if (HaveGdal()) {
        EXPECT_EQ(OgrCount(out, "rides"), 2);
    }
    EXPECT_TRUE(Left() == std::vector<std::string>{"rides.gpkg"});
}

// Whatever stops an export leaves no file behind, keeps a file that was
// there, and says why.
TEST_F(RideExportTest, FailuresLeaveNoFileAndSayWhy)
{
    const std::vector<ExportRide> rides = {Ride(1, kTrack), Ride(2, kTrack)};
    struct Case {
        const char* what;
        std::string target;
        const char* reason;
    };
    const Case cases[] = {
        {"a missing folder", Out("no/such/folder/rides.gpx"), "No such file or directory"},
        {"a folder", Out("tracks"), "unknown format"},
        {"a device", "/dev/full", "unknown format"},
        {"a device with a known extension", Out("fifo.gpx"), "not a regular file"},
        {"an unknown extension", Out("rides.txt"), "unknown format"},
    };
    ASSERT_EQ(mkfifo(Out("fifo.gpx").c_str(), 0600), 0);
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A folder without write permission stops all but the superuser.
    fs::create_directory(Out("readonly"));
    fs::permissions(Out("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() != 0)
        all.push_back({"a read-only folder", Out("readonly/rides.gpx"), "Permission denied"});
    for (const Case& c : all) {
        try {
            ExportRides(rides, c.target);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const IoError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.what << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.target), std::string::npos) << c.what;
        }
    }
    EXPECT_TRUE(fs::is_fifo(Out("fifo.gpx")));
    fs::remove(Out("fifo.gpx"));
    EXPECT_TRUE(fs::is_empty(Out("readonly")));
    fs::permissions(Out("readonly"), fs::perms::owner_all);
    fs::remove(Out("readonly"));

    // A track that cannot be read: named in the message, and the old file stays.
    testsupport::WriteFile(Out("old.gpx"), "old");
    std::vector<ExportRide> broken = rides;
    broken.push_back(Ride(3, "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\">"));
    broken.push_back(rides[0]);
    broken.back().code = 4;
    broken.back().trackFile = Out("tracks/missing.gpx");
    for (size_t skip : {0, 1}) {
        std::vector<ExportRide> set = broken;
        set.erase(set.begin() + 2 + skip);
        for (const char* target : {"old.gpx", "old.kml", "old.gpkg"}) {
            try {
                ExportRides(set, Out(target));
                ADD_FAILURE() << target << ": no error";
            } catch (const IoError& error) {
                EXPECT_NE(std::string(error.what()).find(set[2].trackFile), std::string::npos) << error.what();
            }
        }
    }
    EXPECT_EQ(testsupport::ReadFile(Out("old.gpx")), "old");

    // A cancel after the first ride, in every format.
    for (const char* target : {"cancelled.gpx", "cancelled.kml", "cancelled.gpkg", "old.gpx"}) {
        size_t calls = 0;
        EXPECT_THROW(ExportRides(rides, Out(target), [&](size_t done, size_t total) {
                         EXPECT_EQ(total, 2u);
                         EXPECT_EQ(done, calls);
                         ++calls;
                         return done < 1;
                     }),
                     ExportCancelled)
            << target;
    }
    EXPECT_EQ(testsupport::ReadFile(Out("old.gpx")), "old");
    EXPECT_EQ(Left(), std::vector<std::string>{"old.gpx"});
}

// A disk that fills up, as a file size limit makes it: run in a child, so
// that the limit stays there.
TEST_F(RideExportTest, FullDiskLeavesNoFile)
{
    std::string big = kTrack;
    std::string points;
    for (int i = 0; i < 2000; ++i)
        points += "<trkpt lat=\"54.7\" lon=\"20.5\"><ele>1</ele></trkpt>\n";
    big.insert(big.find("</trkseg></trk>"), points);
    const std::vector<ExportRide> rides = {Ride(1, big), Ride(2, big)};
    for (const char* target : {"full.gpx", "full.kml", "full.gpkg"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16384, 16384};
            setrlimit(RLIMIT_FSIZE, &limit);
            try {
                ExportRides(rides, Out(target));
            } catch (const IoError& error) {
                const std::string message = error.what();
                _exit(message.find("File too large") != std::string::npos && message.find(target) != std::string::npos
                          ? 3
                          : 4);
            } catch (...) {
                _exit(5);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3) << target;
    }
    EXPECT_TRUE(Left().empty());
}

TEST(ExportFormat, FromTheExtension)
{
    EXPECT_EQ(ExportFormatOf("a.gpx"), ExportFormat::Gpx);
    EXPECT_EQ(ExportFormatOf("dir.x/A.GPX"), ExportFormat::Gpx);
    EXPECT_EQ(ExportFormatOf("a.kml"), ExportFormat::Kml);
    EXPECT_EQ(ExportFormatOf("a.gpkg"), ExportFormat::GeoPackage);
    EXPECT_EQ(ExportFormatOf("a.gpx/b"), std::nullopt);
    EXPECT_EQ(ExportFormatOf("gpx"), std::nullopt);
    EXPECT_EQ(ExportFormatOf("a.kmz"), std::nullopt);
}

}  // namespace
