// ridemap.gpkg as trackbase writes it beside the route database: what GDAL
// makes of it, its lines against the tracks read independently
// (gpkg_check.py), and the old files kept when it cannot be written.
#include "common/codepage.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using testsupport::ShellQuote;

namespace {

int RunTrackbaseIn(const fs::path& dir, std::string& output, const std::string& limits = "")
{
    std::string cmd = "cd " + ShellQuote(dir.string()) + " && " + limits
                      + ShellQuote((testsupport::BinDir() / "trackbase").string()) + " 2>&1";
    return testsupport::RunCommand(cmd, &output);
}

bool HaveGdal()
{
    return testsupport::RunCommand("command -v ogrinfo >/dev/null 2>&1") == 0;
}

std::string CheckLines(const fs::path& dir)
{
    std::string out;
    const fs::path check = testsupport::SourceDir() / "trackbase/tests/gpkg_check.py";
    EXPECT_EQ(testsupport::RunCommand("python3 " + ShellQuote(check.string()) + " " + ShellQuote(dir.string()), &out), 0)
        << out;
    return out;
}

std::string StraightTrack(int points)
{
    std::string track = "<gpx><trk><trkseg>\n";
    for (int i = 0; i < points; ++i)
        track += "<trkpt lat=\"" + std::to_string(54.5 + i * 0.001) + "\" lon=\"20.5\"/>\n";
    return track + "</trkseg></trk></gpx>\n";
}

}  // namespace

// The demo's rides: one feature each in GDAL, a valid GeoPackage, lines
// within a metre of their tracks.
TEST(RouteGeoPackageRun, DemoRidesOpenInGdal)
{
    testsupport::TempDir dir;
    fs::copy(testsupport::SourceDir() / "demo/tracks", dir.path() / "tracks");
    std::string out;
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;
    const size_t tracks = static_cast<size_t>(std::distance(fs::directory_iterator(dir.path() / "tracks"), fs::directory_iterator()));
    EXPECT_NE(out.find("Compiled tracks: " + std::to_string(tracks) + "\n"), std::string::npos);
    EXPECT_EQ(CheckLines(dir.path()).rfind("ok " + std::to_string(tracks) + " ", 0), 0u);

    if (!HaveGdal())
        GTEST_SKIP() << "GDAL's ogrinfo is not installed";
    const std::string gpkg = ShellQuote((dir.path() / "ridemap.gpkg").string());
    std::string info;
    ASSERT_EQ(testsupport::RunCommand("ogrinfo -ro -so " + gpkg + " rides 2>&1", &info), 0) << info;
    EXPECT_NE(info.find("Geometry: Multi Line String\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Feature Count: " + std::to_string(tracks) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("ID[\"EPSG\",4326]"), std::string::npos) << info;
    // The spatial index answers: the rides through the club's start.
    std::string start;
    ASSERT_EQ(testsupport::RunCommand("ogrinfo -ro -q " + gpkg + " rides -spat 20.50 54.70 20.52 54.72 -geom=NO 2>&1", &start), 0);
    EXPECT_NE(start.find("OGRFeature(rides):120\n"), std::string::npos) << start;
    // GDAL's own check of the standard's requirements, with the Python that
    // GDAL's Debian package installs it for.
    const std::string validator = "/usr/bin/python3 -m osgeo_utils.samples.validate_gpkg";
    if (testsupport::RunCommand("/usr/bin/python3 -c 'import osgeo_utils.samples.validate_gpkg' 2>/dev/null") != 0)
        GTEST_SKIP() << "GDAL's GeoPackage validator is not installed";
    std::string validation;
    EXPECT_EQ(testsupport::RunCommand(validator + " " + gpkg + " 2>&1", &validation), 0) << validation;
}

// Files as GPS devices and programs write them, moved onto the map.
TEST(RouteGeoPackageRun, RealGpxFilesLieWithinAMetre)
{
    auto shared = testsupport::SharedDir();
    if (!shared)
        GTEST_SKIP() << "../shared is absent: no fixture files to test with";
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "shifted");
    fs::create_directories(dir.path() / "tracks");
    int code = 0;
    for (const fs::path& f : testsupport::ShiftedFixtures(*shared, dir.path() / "shifted")) {
        char name[32];
        std::snprintf(name, sizeof name, "tracks/v%04dtr.gpx", ++code);
        fs::copy_file(f, dir.path() / name);
    }
    std::string out;
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;
    EXPECT_EQ(CheckLines(dir.path()).rfind("ok " + std::to_string(code) + " ", 0), 0u);
}

// A GeoPackage that cannot be written is a write failure like any other:
// message, exit status 1, and both old files as they were.
TEST(RouteGeoPackageRun, FailedWriteKeepsBothOldFiles)
{
    const std::string oldDatabase = "MRV!" + std::string(96, 'o');
    const std::string oldLines = "an older ridemap.gpkg";
    struct Case {
        const char* what;
        bool folder;          // ridemap.gpkg is a folder
        const char* limits;   // shell limits for the run
        const char* output;
    } cases[] = {
        {"a folder in the way", true, "", "\ntrackbase: ridemap.gpkg: Is a directory\n"},
        // The database is written as it goes, the GeoPackage at the end.
        {"a file-size limit", false, "ulimit -f 64 && ",
         "tracks/v0001tr.gpx       11 km \n\ntrackbase: ridemap.gpkg: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::WriteFile(dir.path() / "ridemap.dat", oldDatabase);
        if (c.folder)
            fs::create_directories(dir.path() / "ridemap.gpkg");
        else
            testsupport::WriteFile(dir.path() / "ridemap.gpkg", oldLines);
        testsupport::WriteFile(dir.path() / "tracks/v0001tr.gpx", StraightTrack(100));
        std::string out;
        EXPECT_EQ(RunTrackbaseIn(dir.path(), out, c.limits), 1);
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(testsupport::ReadFile(dir.path() / "ridemap.dat"), oldDatabase);
        if (!c.folder) {
            EXPECT_EQ(testsupport::ReadFile(dir.path() / "ridemap.gpkg"), oldLines);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
            << "a temporary file is left";
    }
}

// A track that cannot be read ends the run; the rides before it are
// published in both files.
TEST(RouteGeoPackageRun, TrackThatCannotBeReadKeepsEarlierRides)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "ridemap.gpkg", "an older ridemap.gpkg");
    testsupport::WriteFile(dir.path() / "tracks/v0001tr.gpx", StraightTrack(10));
    fs::create_symlink("/proc/self/mem", dir.path() / "tracks/v0002tr.gpx");
    std::string out;
    EXPECT_EQ(RunTrackbaseIn(dir.path(), out), 1);
    std::string count;
    ASSERT_EQ(testsupport::RunCommand("python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("
                                      "\"select group_concat(code) from rides\").fetchone()[0])' "
                                          + ShellQuote((dir.path() / "ridemap.gpkg").string()),
                                      &count),
              0);
    EXPECT_EQ(count, "1\n");
}

// A track unchanged since the last run takes its lines from the old
// ridemap.gpkg, not from reading it again; a changed one, one the old file
// lacks, or one whose line was changed there since, is read.
TEST(RouteGeoPackageRun, UnchangedTracksKeepTheirLines)
{
    testsupport::TempDir dir;
    for (int code : {1, 2, 3})
        testsupport::WriteFile(dir.path() / ("tracks/v000" + std::to_string(code) + "tr.gpx"), StraightTrack(10 + code));
    // Files written in the run's first moments are read again anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string out;
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;

    const std::string gpkg = ShellQuote((dir.path() / "ridemap.gpkg").string());
    // What no compile would write: ride 2's line replaced by a mark, ride 1's
    // row gone (the index's triggers need functions only GIS programs have).
    const char* alter = R"(
import sqlite3, struct, sys
db = sqlite3.connect(sys.argv[1])
for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'trigger'").fetchall():
    db.execute("DROP TRIGGER " + name)
mark = b"GP\x00\x03" + struct.pack("<i4d", 4326, 21, 21.001, 55, 55.001) + struct.pack("<bII", 1, 2, 2) + struct.pack("<4d", 21, 55, 21.001, 55.001)
db.execute("UPDATE rides SET geom = ? WHERE code = 2", (mark,))
db.execute("DELETE FROM rides WHERE code = 1")
db.commit()
)";
    testsupport::WriteFile(dir.path() / "alter.py", alter);
    ASSERT_EQ(testsupport::RunCommand("python3 " + ShellQuote((dir.path() / "alter.py").string()) + " " + gpkg), 0);
    testsupport::WriteFile(dir.path() / "tracks/v0003tr.gpx", StraightTrack(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;

    const char* list = R"(
import sqlite3, struct, sys
for code, geom in sqlite3.connect(sys.argv[1]).execute("SELECT code, geom FROM rides ORDER BY code"):
    at = 8 + 32 + 9
    n, = struct.unpack_from("<I", geom, at + 5)
    values = struct.unpack_from("<%dd" % (2 * n), geom, at + 9)
    print(code, " ".join("%.3f" % v for v in values))
)";
    testsupport::WriteFile(dir.path() / "list.py", list);
    std::string lines;
    ASSERT_EQ(testsupport::RunCommand("python3 " + ShellQuote((dir.path() / "list.py").string()) + " " + gpkg, &lines), 0);
    EXPECT_EQ(lines,
              "1 20.500 54.500 20.500 54.510\n"    // read again: the old file lacked it
              "2 20.500 54.500 20.500 54.511\n"    // read again: the mark is no line it wrote
              "3 20.500 54.500 20.500 54.519\n");  // read again: changed
}

namespace {

std::string Query(const fs::path& gpkg, const std::string& sql)
{
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("python3 -c 'import sqlite3, sys\n"
                                      "for row in sqlite3.connect(sys.argv[1]).execute(sys.argv[2]):\n"
                                      "    print(\"|\".join(\"\" if v is None else str(v) for v in row))' "
                                          + ShellQuote(gpkg.string()) + " " + ShellQuote(sql) + " 2>&1",
                                      &out),
              0)
        << out;
    return out;
}

}  // namespace

// QGIS finds both GeoPackages in the suite's colours: one default style per
// layer, an R-tree per layer, metadata on source, tolerance, program and
// version; GDAL shows the metadata and its validator passes both.
TEST(RouteGeoPackageRun, BothFilesReadyForGisPrograms)
{
    testsupport::TempDir dir;
    fs::copy(testsupport::SourceDir() / "demo/tracks", dir.path() / "tracks");
    fs::copy_file(testsupport::SourceDir() / "demo/vplist.txt", dir.path() / "vplist.txt");
    std::string out;
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;
    const fs::path check = testsupport::SourceDir() / "trackbase/tests/gpkg_gis_check.py";
    const struct {
        fs::path file;
        const char* layers;
        const char* program;
    } files[] = {
        {dir.path() / "ridemap.gpkg", "ok 1\n", "PROGRAM=trackbase"},
        {testsupport::SourceDir() / "demo/klgreg.gpkg", "ok 7\n", "PROGRAM=tools/make_region_map.py"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file.filename().string());
        const std::string gpkg = ShellQuote(f.file.string());
        std::string result;
        EXPECT_EQ(testsupport::RunCommand("python3 " + ShellQuote(check.string()) + " " + gpkg, &result), 0);
        EXPECT_EQ(result, f.layers);
        if (!HaveGdal())
            continue;
        std::string info;
        ASSERT_EQ(testsupport::RunCommand("ogrinfo -ro -so " + gpkg + " 2>&1", &info), 0) << info;
        EXPECT_NE(info.find(f.program), std::string::npos) << info;
        EXPECT_NE(info.find("layer_styles (None)"), std::string::npos) << info;
        if (testsupport::RunCommand("/usr/bin/python3 -c 'import osgeo_utils.samples.validate_gpkg' 2>/dev/null") != 0)
            continue;
        std::string validation;
        EXPECT_EQ(testsupport::RunCommand("/usr/bin/python3 -m osgeo_utils.samples.validate_gpkg " + gpkg + " 2>&1",
                                          &validation),
                  0)
            << validation;
    }
}

// A ride's row carries what the catalogue says of it (nothing where it
// says nothing), its track file's name and first time, and a line per
// track segment: two segments 36 km apart are two lines, not one with a
// straight stretch between them.
TEST(RouteGeoPackageRun, RidesCarryTheCatalogueAndTheirSegments)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "vplist.txt",
                           Utf8ToCp1251("Велопробег: Калининград - Балтийск\r\nКод: v0001 №7\r\n"
                                        "Состоялся: 18 апреля 2026\r\nУчастники: Дарья Соколова, Ксения Морозова\r\n"
                                        "Что посмотреть: Отчёт, GPS-трек\r\n\r\n"
                                        "Бревет: 200 км «Янтарное кольцо»\r\nКод: b0005\r\n"
                                        "Состоялся: 30 мая - 1 июня 2025\r\n"
                                        "Участники: Ольга Смирнова; Юрий Соловьёв и ещё 3 человек\r\n"));
    testsupport::WriteFile(dir.path() / "club.ini", "SiteAddress=https://velo.example.org\n");
    testsupport::WriteFile(dir.path() / "tracks/v0001tr.gpx",
                           "<?xml version=\"1.0\"?>\n<gpx><trk><name>Baltiysk &amp; back</name><trkseg>\n"
                           "<trkpt lat=\"54.70\" lon=\"20.50\"><time>2026-04-18T07:00:00Z</time></trkpt>\n"
                           "<trkpt lat=\"54.71\" lon=\"20.50\"><time>2026-04-18T07:01:00Z</time></trkpt>\n"
                           "</trkseg><trkseg>\n<trkpt lat=\"54.71\" lon=\"20.00\"/>\n<trkpt lat=\"54.72\" lon=\"20.00\"/>\n"
                           "</trkseg></trk></gpx>\n");
    testsupport::WriteFile(dir.path() / "tracks/v0002tr.gpx", StraightTrack(5));
    testsupport::WriteFile(dir.path() / "tracks/b0005tr.gpx", StraightTrack(3));
    std::string out;
    ASSERT_EQ(RunTrackbaseIn(dir.path(), out), 0) << out;
    EXPECT_EQ(out, "tracks/v0001tr.gpx       34 km \ntracks/v0002tr.gpx        0 km \n"
                   "tracks/b0005tr.gpx        0 km \nCompiled tracks: 3\n");
    const fs::path gpkg = dir.path() / "ridemap.gpkg";
    EXPECT_EQ(Query(gpkg, "SELECT code, name, date, kind, participants, participant_names, page_url, gpx_name, gpx_time"
                          " FROM rides ORDER BY code"),
              "1|Калининград - Балтийск|2026-04-18|ride|2|Дарья Соколова, Ксения Морозова|"
              "https://velo.example.org/ru/vplist.php#v0001|Baltiysk & back|2026-04-18T07:00:00Z\n"
              "2||||||||\n"
              "10005|200 км «Янтарное кольцо»|2025-05-30|brevet|5|Ольга Смирнова; Юрий Соловьёв и ещё 3 человек|"
              "https://velo.example.org/ru/vplist.php#b0005||\n");
    if (!HaveGdal())
        GTEST_SKIP() << "GDAL's ogrinfo is not installed";
    std::string lines;
    ASSERT_EQ(testsupport::RunCommand("ogrinfo -ro -q " + ShellQuote(gpkg.string()) + " -sql "
                                          + ShellQuote("SELECT geom FROM rides WHERE code = 1") + " 2>&1",
                                      &lines),
              0);
    EXPECT_NE(lines.find("MULTILINESTRING ((20.5 54.7,20.5 54.71),(20.0 54.71,20.0 54.72))"), std::string::npos)
        << lines;
}
