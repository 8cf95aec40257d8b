// The compile that reuses the previous one against a full compile of the
// same tracks in a fresh folder: random sequences of changes to the tracks
// (and to the files the reuse rests on), each step compared byte for byte.
#include "trackbase/compile_reuse.h"
#include "trackbase/track_compiler.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::ModifiedNs;
using testsupport::SetModified;
using testsupport::WaitForTheClock;
using testsupport::ReadFile;
using testsupport::ShellQuote;
using testsupport::WriteFile;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string database;  // empty when there is none
    std::string lines;     // ridemap.gpkg's contents, as LinesOf gives them
    int reused = 0;
    bool linesUpdated = false;
};

// What a GIS program reads of ridemap.gpkg: every row of the layer and of its
// index, the extent, the last feature id, the schema (its text, not where
// its tables begin). Empty when there is no file.
std::string LinesOf(const fs::path& path)
{
    if (!fs::is_regular_file(path))
        return "";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot be opened";
    }
    std::string text;
    for (const char* query :
         {"SELECT * FROM pragma_application_id, pragma_user_version",
          "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name",
          "SELECT table_name, data_type, identifier, description, min_x, min_y, max_x, max_y, srs_id FROM gpkg_contents",
          "SELECT * FROM gpkg_geometry_columns", "SELECT * FROM gpkg_extensions", "SELECT * FROM gpkg_spatial_ref_sys",
          "SELECT * FROM sqlite_sequence", "SELECT fid, hex(geom), code, code_text, track_file, length_km, track_bytes,"
          " track_mtime_ns, name, date, kind, participants, participant_names, page_url, gpx_name, gpx_time"
          " FROM rides ORDER BY fid",
          "SELECT id, f_table_name, styleName, styleQML, useAsDefault FROM layer_styles ORDER BY id",
          "SELECT * FROM gpkg_metadata", "SELECT reference_scope, table_name, md_file_id FROM gpkg_metadata_reference",
          "SELECT * FROM rtree_rides_geom ORDER BY id"}) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &q, nullptr) != SQLITE_OK) {
            text += std::string(query) + ": " + sqlite3_errmsg(db) + "\n";
            continue;
        }
        int step;
        while ((step = sqlite3_step(q)) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(q); ++i) {
                const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(q, i));
                text += v ? v : "NULL";
                text += '|';
            }
            text += '\n';
        }
        if (step != SQLITE_DONE)
            text += std::string(query) + ": " + sqlite3_errmsg(db) + "\n";
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return text;
}


// In the process, so that it can tell how many tracks were reused.
Outcome RunHere(const fs::path& dir, bool full = false)
{
    Outcome o;
    std::ostringstream out, err;
    TrackbaseCounts counts;
    {
        testsupport::ScopedCurrentDir cd(dir);
        TrackbaseOptions options;
        options.full = full;
        o.status = RunTrackbase(out, err, options, &counts);
    }
    o.out = out.str();
    o.err = err.str();
    o.reused = counts.reused;
    o.linesUpdated = counts.linesUpdated;
    if (fs::is_regular_file(dir / "ridemap.dat"))
        o.database = ReadFile(dir / "ridemap.dat");
    o.lines = LinesOf(dir / "ridemap.gpkg");
    return o;
}

// The program itself on a copy of the tracks in a fresh folder.
Outcome RunFresh(const fs::path& work)
{
    testsupport::TempDir fresh;
    for (const char* name : {"vplist.txt", "club.ini"})
        if (fs::exists(work / name))
            fs::copy_file(work / name, fresh.path() / name);
    if (fs::exists(work / "tracks"))
        fs::copy(work / "tracks", fresh.path() / "tracks", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The lines carry their files' modification times.
    if (fs::exists(fresh.path() / "tracks"))
        for (const auto& entry : fs::recursive_directory_iterator(fresh.path() / "tracks"))
            if (entry.is_regular_file() && !entry.is_symlink())
                SetModified(entry.path(), ModifiedNs(work / fs::relative(entry.path(), fresh.path())));
    Outcome o;
    const fs::path err = fresh.path() / "stderr.txt";
    o.status = testsupport::RunCommand("cd " + ShellQuote(fresh.path().string()) + " && "
                                           + ShellQuote((testsupport::BinDir() / "trackbase").string()) + " 2>"
                                           + ShellQuote(err.string()),
                                       &o.out);
    o.err = ReadFile(err);
    if (fs::is_regular_file(fresh.path() / "ridemap.dat"))
        o.database = ReadFile(fresh.path() / "ridemap.dat");
    o.lines = LinesOf(fresh.path() / "ridemap.gpkg");
    return o;
}

void ExpectSame(const Outcome& reused, const Outcome& full)
{
    EXPECT_EQ(reused.status, full.status);
    EXPECT_EQ(reused.out, full.out);
    EXPECT_EQ(reused.err, full.err);
    EXPECT_TRUE(reused.database == full.database) << "the databases differ";
    EXPECT_EQ(reused.lines, full.lines) << "the lines differ";
}

class TrackChanger {
public:
    TrackChanger(const fs::path& dir, unsigned seed) : dir_(dir), random_(seed) {}

    // A track of a few points on the map, in one of the layouts GPS tools
    // write, sometimes with two track elements or none.
    std::string Track()
    {
        std::string text = "<gpx>\n";
        const int tracks = Pick(0, 9) == 0 ? 0 : Pick(1, 2);
        for (int t = 0; t < tracks; ++t) {
            text += "<trk><trkseg>\n";
            const bool oneLine = Pick(0, 3) == 0;
            for (int i = Pick(0, 12); i > 0; --i) {
                char point[96];
                std::snprintf(point, sizeof point, "<trkpt lat=\"%.6f\" lon=\"%.6f\"/>%s",
                              54.3 + Pick(0, 90000) * 1e-5, 19.7 + Pick(0, 300000) * 1e-5, oneLine ? "" : "\n");
                text += point;
            }
            text += "</trkseg></trk>\n";
        }
        return text + "</gpx>\n";
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    fs::path TrackPath(int code) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "%c%04dtr.gpx", code >= 10000 ? 'b' : 'v', code % 10000);
        return dir_ / "tracks" / name;
    }

    // One of a few codes, so that adding, removing and renaming meet.
    fs::path AnyTrack()
    {
        static const int kCodes[] = {1, 2, 3, 5, 8, 13, 42, 9999, 10000, 10005, 19999};
        return TrackPath(kCodes[Pick(0, std::size(kCodes) - 1)]);
    }

    // One change of the folder; returns what it was, for the messages.
    std::string Change()
    {
        const fs::path track = AnyTrack();
        const bool exists = fs::exists(fs::symlink_status(track));
        switch (Pick(0, 13)) {
        case 0:
        case 1:
        case 2:
            if (exists && !fs::is_regular_file(fs::symlink_status(track)))
                fs::remove_all(track);
            WriteFile(track, Track());  // a new track, or new content under a new stamp
            return "write " + track.filename().string();
        case 3:
            if (exists)
                fs::remove_all(track);
            return "remove " + track.filename().string();
        case 4: {
            const fs::path to = AnyTrack();
            if (!exists || fs::exists(fs::symlink_status(to)))
                return "no rename";
            fs::rename(track, to);
            return "rename " + track.filename().string() + " to " + to.filename().string();
        }
        case 5:
            if (!fs::is_regular_file(track))
                return "no touch";
            SetModified(track, ModifiedNs(track) + 1000);  // the same content under a new stamp
            return "touch " + track.filename().string();
        case 6: {
            // Another byte in place, the size and modification time kept.
            if (!fs::is_regular_file(track) || fs::file_size(track) < 10)
                return "no overwrite";
            const int64_t modified = ModifiedNs(track);
            std::string text = ReadFile(track);
            const size_t at = text.find("lat=\"5");
            if (at == std::string::npos)
                return "no overwrite";
            text[at + 8] = text[at + 8] == '9' ? '0' : static_cast<char>(text[at + 8] + 1);
            const int fd = ::open(track.c_str(), O_WRONLY);
            EXPECT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
            ::close(fd);
            SetModified(track, modified);
            WaitForTheClock();  // the stamp is trusted: only its change time tells
            return "overwrite " + track.filename().string() + " in place";
        }
        case 7:
            if (exists)
                fs::remove_all(track);
            switch (Pick(0, 2)) {
            case 0:
                fs::create_directories(track);  // no track
                return "folder " + track.filename().string();
            case 1:
                fs::create_symlink("/proc/self/mem", track);  // opens, but cannot be read
                return "unreadable " + track.filename().string();
            default:
                WriteFile(track, "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/><trkpt lat=\"1e300\" lon=\"20.5\"/></trk>\n");
                return "absurd length " + track.filename().string();
            }
        case 8:
            if (!fs::is_regular_file(track))
                return "no future";
            SetModified(track, ModifiedNs(track) + int64_t{3600} * 1000000000);
            return "future " + track.filename().string();
        case 9:
            if (fs::exists(dir_ / "ridemap.stamps")) {
                std::string stamps = ReadFile(dir_ / "ridemap.stamps");
                stamps[static_cast<size_t>(Pick(0, static_cast<int>(stamps.size()) - 1))] ^= 0x10;
                WriteFile(dir_ / "ridemap.stamps", stamps);
            }
            return "damage stamps";
        case 10:
            if (fs::exists(dir_ / "ridemap.dat"))
                fs::resize_file(dir_ / "ridemap.dat", fs::file_size(dir_ / "ridemap.dat") / 2);
            return "truncate database";
        case 11:
            // Lines that cannot be updated in place are written anew.
            if (fs::exists(dir_ / "ridemap.gpkg"))
                fs::resize_file(dir_ / "ridemap.gpkg", fs::file_size(dir_ / "ridemap.gpkg") / 2);
            return "truncate lines";
        default:
            // Nothing changed at all: everything is reused.
            return "nothing";
        }
    }

private:
    fs::path dir_;
    std::mt19937 random_;
};

}  // namespace

TEST(TrackbaseReuse, RandomChangesGiveWhatAFullCompileGives)
{
    int reusedTotal = 0;
    int linesUpdated = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        testsupport::TempDir dir;
        TrackChanger changer(dir.path(), seed);
        fs::create_directories(dir.path() / "tracks");
        for (int step = 0; step < 25; ++step) {
            std::string what;
            for (int i = changer.Pick(1, 3); i > 0; --i)
                what += changer.Change() + "; ";
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what);
            const bool full = changer.Pick(0, 9) == 0;
            if (step % 2 == 0)
                WaitForTheClock();  // else the files just written are read again
            const Outcome here = RunHere(dir.path(), full);
            ExpectSame(here, RunFresh(dir.path()));
            if (full || what.find("damage") != std::string::npos || what.find("truncate database") != std::string::npos) {
                EXPECT_EQ(here.reused, 0);
                EXPECT_FALSE(here.linesUpdated);
            }
            if (what.find("truncate lines") != std::string::npos) {
                EXPECT_FALSE(here.linesUpdated);
            }
            reusedTotal += here.reused;
            linesUpdated += here.linesUpdated;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(reusedTotal, 40) << "the runs hardly reused anything";
    EXPECT_GT(linesUpdated, 20) << "the lines were hardly ever updated in place";
}

// The cases where the previous compile must not count, each on a folder
// that the run before compiled in full.
TEST(TrackbaseReuse, AnyDoubtCompilesEverything)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"no stamps", [](const fs::path& d) { fs::remove(d / "ridemap.stamps"); }},
        {"truncated stamps", [](const fs::path& d) { fs::resize_file(d / "ridemap.stamps", fs::file_size(d / "ridemap.stamps") - 3); }},
        // Sparse: never read whole, it would take seconds and gigabytes.
        {"stamps of 3 GB", [](const fs::path& d) { fs::resize_file(d / "ridemap.stamps", uint64_t{3} << 30); }},
        {"stamps of another version",
         [](const fs::path& d) {
             std::string s = ReadFile(d / "ridemap.stamps");
             s.replace(s.find('\n') + 1, 1, "0");
             WriteFile(d / "ridemap.stamps", s);
         }},
        {"database rewritten with the same bytes", [](const fs::path& d) { WriteFile(d / "ridemap.dat", ReadFile(d / "ridemap.dat")); }},
        {"database of another compile",
         [](const fs::path& d) {
             const std::string stamps = ReadFile(d / "ridemap.stamps");
             WriteFile(d / "tracks/v0002tr.gpx", "<trk><trkpt lat=\"54.6\" lon=\"20.6\"/></trk>\n");
             RunHere(d);
             WriteFile(d / "ridemap.stamps", stamps);  // older than the database
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        WriteFile(dir.path() / "tracks/v0001tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/><trkpt lat=\"54.6\" lon=\"20.5\"/></trk>\n");
        WriteFile(dir.path() / "tracks/v0002tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.7\"/></trk>\n");
        WriteFile(dir.path() / "tracks/b0003tr.gpx", "<gpx></gpx>\n");
        WaitForTheClock();
        ASSERT_EQ(RunHere(dir.path()).reused, 0);
        ASSERT_EQ(RunHere(dir.path()).reused, 3) << "an unchanged folder is reused whole";
        c.change(dir.path());
        const Outcome here = RunHere(dir.path());
        EXPECT_EQ(here.reused, 0);
        ExpectSame(here, RunFresh(dir.path()));
    }
}

// A failed run leaves stamps only for what its database holds.
TEST(TrackbaseReuse, StampsFollowThePublishedDatabase)
{
    testsupport::TempDir dir;
    WriteFile(dir.path() / "tracks/v0001tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/></trk>\n");
    WriteFile(dir.path() / "tracks/v0003tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.6\"/></trk>\n");
    fs::create_symlink("/proc/self/mem", dir.path() / "tracks/v0002tr.gpx");
    WaitForTheClock();
    const Outcome failed = RunHere(dir.path());
    ASSERT_EQ(failed.status, 1);
    ExpectSame(failed, RunFresh(dir.path()));
    fs::remove(dir.path() / "tracks/v0002tr.gpx");
    const Outcome next = RunHere(dir.path());
    EXPECT_EQ(next.reused, 1) << "v0001 came from the failed run's database";
    ExpectSame(next, RunFresh(dir.path()));
    // A database that cannot be written leaves the stamps of the old one.
    const std::string stamps = ReadFile(dir.path() / "ridemap.stamps");
    const std::string cmd = "cd " + ShellQuote(dir.path().string()) + " && ulimit -f 0 && "
                            + ShellQuote((testsupport::BinDir() / "trackbase").string()) + " >/dev/null 2>&1";
    WriteFile(dir.path() / "tracks/v0004tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.8\"/></trk>\n");
    EXPECT_EQ(testsupport::RunCommand(cmd), 1);
    EXPECT_EQ(ReadFile(dir.path() / "ridemap.stamps"), stamps);
    EXPECT_EQ(RunHere(dir.path()).reused, 2);
}

// A file whose stamp is not older than the run's start may be being
// written: it is read by this run and by the next, the others are reused.
TEST(TrackbaseReuse, FileWrittenDuringTheRunIsReadAgain)
{
    testsupport::TempDir dir;
    WriteFile(dir.path() / "tracks/v0001tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.5\"/></trk>\n");
    WriteFile(dir.path() / "tracks/v0002tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.7\"/></trk>\n");
    WaitForTheClock();
    RunHere(dir.path());
    const fs::path future = dir.path() / "tracks/v0002tr.gpx";
    SetModified(future, ModifiedNs(future) + int64_t{3600} * 1000000000);
    WaitForTheClock();
    EXPECT_EQ(RunHere(dir.path()).reused, 1);
    const Outcome next = RunHere(dir.path());
    EXPECT_EQ(next.reused, 1) << "a modification time in the future stays in doubt";
    ExpectSame(next, RunFresh(dir.path()));
    // Written in the very tick the run starts: read again once more.
    WriteFile(future, "<trk><trkpt lat=\"54.6\" lon=\"20.7\"/></trk>\n");
    EXPECT_EQ(RunHere(dir.path()).reused, 1);
    WaitForTheClock();
    EXPECT_LE(RunHere(dir.path()).reused, 2);
    EXPECT_EQ(RunHere(dir.path()).reused, 2);
}

// Reused routes are written in runs: a write that fails part-way through
// a run still shows after the line of the route it failed in.
TEST(TrackbaseReuse, WriteFailureShowsAtTheSameTrack)
{
    testsupport::TempDir dir;
    for (int code = 1; code <= 12; ++code) {
        std::string track = "<trk>\n";
        for (int i = 0; i < 40; ++i)
            track += "<trkpt lat=\"" + std::to_string(54.3 + code * 0.05 + i * 0.002) + "\" lon=\"20.5\"/>\n";
        char name[32];
        std::snprintf(name, sizeof name, "tracks/v%04dtr.gpx", code);
        WriteFile(dir.path() / name, track + "</trk>\n");
    }
    WaitForTheClock();
    ASSERT_EQ(RunHere(dir.path()).status, 0);
    ASSERT_EQ(RunHere(dir.path()).reused, 12);
    auto underLimit = [](const fs::path& folder, Outcome& o) {
        const fs::path err = folder / "stderr.txt";
        o.status = testsupport::RunCommand("cd " + ShellQuote(folder.string()) + " && ulimit -f 1 && "
                                               + ShellQuote((testsupport::BinDir() / "trackbase").string()) + " 2>"
                                               + ShellQuote(err.string()),
                                           &o.out);
        o.err = ReadFile(err);
        fs::remove(err);
    };
    Outcome reused, full;
    underLimit(dir.path(), reused);
    testsupport::TempDir fresh;
    fs::copy(dir.path() / "tracks", fresh.path() / "tracks", fs::copy_options::recursive);
    underLimit(fresh.path(), full);
    EXPECT_EQ(reused.status, 1);
    EXPECT_NE(reused.out.find(" km \ntracks/v0"), std::string::npos) << "fails after some routes: " << reused.out;
    EXPECT_EQ(reused.out, full.out);
    EXPECT_EQ(reused.err, full.err);
    EXPECT_EQ(RunHere(dir.path()).reused, 12) << "the old database and stamps stay";
}

// An update of ridemap.gpkg in place that cannot be written (here the file
// may not grow) is rolled back: the old rows stay, the run fails as any
// write does, and the next run gives what a full compile gives.
TEST(TrackbaseReuse, FailedUpdateOfTheLinesKeepsTheOldRows)
{
    testsupport::TempDir dir;
    for (int code = 1; code <= 6; ++code) {
        std::string track = "<trk>\n";
        for (int i = 0; i < 40; ++i)
            track += "<trkpt lat=\"" + std::to_string(54.3 + code * 0.05 + i * 0.002) + "\" lon=\""
                     + std::to_string(20.5 + (i % 7) * 0.001) + "\"/>\n";
        WriteFile(dir.path() / ("tracks/v000" + std::to_string(code) + "tr.gpx"), track + "</trk>\n");
    }
    WaitForTheClock();
    ASSERT_EQ(RunHere(dir.path()).status, 0);
    const Outcome again = RunHere(dir.path());
    ASSERT_EQ(again.reused, 6);
    ASSERT_TRUE(again.linesUpdated);
    const std::string oldLines = again.lines;

    // A long new track: its line needs pages the file does not have.
    std::string track = "<trk>\n";
    for (int i = 0; i < 3000; ++i)
        track += "<trkpt lat=\"" + std::to_string(54.2 + i * 0.0001) + "\" lon=\"" + std::to_string(20.0 + (i % 2) * 0.01)
                 + "\"/>\n";
    WriteFile(dir.path() / "tracks/v0007tr.gpx", track + "</trk>\n");
    fs::remove(dir.path() / "tracks/v0002tr.gpx");
    WaitForTheClock();
    // In the shell's blocks of 512 bytes.
    const uintmax_t limit = fs::file_size(dir.path() / "ridemap.gpkg") / 512;
    std::string out;
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    EXPECT_EQ(testsupport::RunCommand("cd " + ShellQuote(dir.path().string()) + " && ulimit -f " + std::to_string(limit)
                                          + " && " + ShellQuote((testsupport::BinDir() / "trackbase").string()) + " 2>"
                                          + ShellQuote(err.string()),
                                      &out),
              1);
    EXPECT_NE(ReadFile(err).find("ridemap.gpkg"), std::string::npos) << ReadFile(err);
    fs::remove(err);
    EXPECT_EQ(LinesOf(dir.path() / "ridemap.gpkg"), oldLines);
    EXPECT_FALSE(fs::exists(dir.path() / "ridemap.gpkg-journal"));

    const Outcome next = RunHere(dir.path());
    EXPECT_EQ(next.status, 0);
    EXPECT_FALSE(next.linesUpdated) << "the stamps no longer vouch for the lines";
    ExpectSame(next, RunFresh(dir.path()));
    // And from there on updated in place again.
    WriteFile(dir.path() / "tracks/v0002tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.7\"/></trk>\n");
    WaitForTheClock();
    const Outcome last = RunHere(dir.path());
    EXPECT_TRUE(last.linesUpdated);
    ExpectSame(last, RunFresh(dir.path()));
}

namespace {

// Six tracks of 40 points each, in two track elements.
void WriteSixTracks(const fs::path& dir, double shift = 0)
{
    for (int code = 1; code <= 6; ++code) {
        std::string track = "<gpx><trk><trkseg>\n";
        for (int i = 0; i < 40; ++i) {
            if (i == 20)
                track += "</trkseg><trkseg>\n";
            char point[96];
            std::snprintf(point, sizeof point, "<trkpt lat=\"%.6f\" lon=\"%.6f\"/>\n", 54.3 + code * 0.05 + i * 0.002 + shift,
                          20.5 + (i % 7) * 0.001);
            track += point;
        }
        WriteFile(dir / ("tracks/v000" + std::to_string(code) + "tr.gpx"), track + "</trkseg></trk></gpx>\n");
    }
}

void RunPython(const fs::path& dir, const std::string& script, const std::string& args)
{
    WriteFile(dir / "edit.py", script);
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("python3 " + ShellQuote((dir / "edit.py").string()) + " " + args + " 2>&1", &out), 0)
        << out;
    fs::remove(dir / "edit.py");
}

}  // namespace

// ridemap.gpkg changed behind trackbase's back, in ways its stamp may not
// show: the next run's file is still what a full compile writes.
TEST(TrackbaseReuse, LinesChangedSinceTheRunAreWrittenAnew)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir, const std::string& older)> change;
    };
    const Case cases[] = {
        {"a line replaced through SQLite",
         [](const fs::path& dir, const std::string&) {
             RunPython(dir, R"(
import sqlite3, struct, sys
db = sqlite3.connect(sys.argv[1])
for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'trigger'").fetchall():
    db.execute("DROP TRIGGER " + name)
mark = b"GP\x00\x03" + struct.pack("<i4d", 4326, 21, 21.001, 55, 55.001) + struct.pack("<bII", 1, 2, 2) + struct.pack("<4d", 21, 55, 21.001, 55.001)
db.execute("UPDATE rides SET geom = ? WHERE code = 2", (mark,))
db.commit()
)",
                       ShellQuote((dir / "ridemap.gpkg").string()));
         }},
        {"40 bytes of a line inverted, size and time kept",
         [](const fs::path& dir, const std::string&) {
             const fs::path gpkg = dir / "ridemap.gpkg";
             const int64_t modified = ModifiedNs(gpkg);
             std::string bytes = ReadFile(gpkg);
             // Ride 4's first point, as stored.
             char lat[32];
             std::snprintf(lat, sizeof lat, "%.6f", 54.3 + 4 * 0.05 + 0.000001);
             double lonLat[2] = {20.5, std::strtod(lat, nullptr)};
             const std::string point(reinterpret_cast<const char*>(lonLat), sizeof lonLat);
             const size_t at = bytes.find(point);
             ASSERT_NE(at, std::string::npos);
             for (size_t i = at; i < at + 40; ++i)
                 bytes[i] = static_cast<char>(~bytes[i]);
             const int fd = ::open(gpkg.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
             ::close(fd);
             SetModified(gpkg, modified);
         }},
        {"an older file put back under the newer one's time",
         [](const fs::path& dir, const std::string& older) {
             const fs::path gpkg = dir / "ridemap.gpkg";
             const int64_t modified = ModifiedNs(gpkg);
             const int fd = ::open(gpkg.c_str(), O_WRONLY | O_TRUNC);
             ASSERT_EQ(::write(fd, older.data(), older.size()), static_cast<ssize_t>(older.size()));
             ::close(fd);
             SetModified(gpkg, modified);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        WriteSixTracks(dir.path());
        WaitForTheClock();
        ASSERT_EQ(RunHere(dir.path()).status, 0);
        const std::string older = ReadFile(dir.path() / "ridemap.gpkg");
        // Every track moved a little, same sizes: each line changes.
        WriteSixTracks(dir.path(), 0.000001);
        WaitForTheClock();
        ASSERT_EQ(RunHere(dir.path()).status, 0);
        c.change(dir.path(), older);
        WaitForTheClock();
        const Outcome next = RunHere(dir.path());
        EXPECT_FALSE(next.linesUpdated) << "the changed file is not updated in place";
        ExpectSame(next, RunFresh(dir.path()));
        // And trusted again from there on.
        const Outcome last = RunHere(dir.path());
        EXPECT_TRUE(last.linesUpdated);
        ExpectSame(last, RunFresh(dir.path()));
    }
}

// A GIS program reading ridemap.gpkg while a run updates it: the run waits
// a moment, then puts a new file in its place, and the reader keeps its view.
TEST(TrackbaseReuse, HeldReaderDoesNotStopTheUpdate)
{
    testsupport::TempDir dir;
    WriteSixTracks(dir.path());
    WaitForTheClock();
    ASSERT_EQ(RunHere(dir.path()).status, 0);
    WriteFile(dir.path() / "tracks/v0007tr.gpx", "<trk><trkpt lat=\"54.5\" lon=\"20.7\"/><trkpt lat=\"54.6\" lon=\"20.7\"/></trk>\n");
    fs::remove(dir.path() / "tracks/v0003tr.gpx");
    WaitForTheClock();

    const fs::path ready = dir.path().parent_path() / (dir.path().filename().string() + ".ready");
    const fs::path seen = dir.path().parent_path() / (dir.path().filename().string() + ".seen");
    const std::string reader = "python3 -c 'import sqlite3, sys, time\n"
                               "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "db.execute(\"BEGIN\")\n"
                               "before = db.execute(\"SELECT group_concat(code) FROM rides\").fetchone()[0]\n"
                               "open(sys.argv[2], \"w\").close()\n"
                               "time.sleep(3)\n"
                               "after = db.execute(\"SELECT group_concat(code) FROM rides\").fetchone()[0]\n"
                               "open(sys.argv[3], \"w\").write(before + \" \" + after)\n' "
                               + ShellQuote((dir.path() / "ridemap.gpkg").string()) + " " + ShellQuote(ready.string())
                               + " " + ShellQuote(seen.string());
    int readerStatus = -1;
    std::thread held([&] { readerStatus = testsupport::RunCommand(reader); });
    while (!fs::exists(ready) && readerStatus < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Outcome update = RunHere(dir.path());
    held.join();
    ASSERT_EQ(readerStatus, 0);
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_TRUE(update.linesUpdated);
    ExpectSame(update, RunFresh(dir.path()));
    EXPECT_EQ(ReadFile(seen), "1,2,3,4,5,6 1,2,3,4,5,6");
    fs::remove(ready);
    fs::remove(seen);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path() << " left behind";
    EXPECT_FALSE(fs::exists(dir.path() / "ridemap.gpkg-journal"));
    // The file put in place is trusted by the next run.
    EXPECT_TRUE(RunHere(dir.path()).linesUpdated);
}

// A catalogue changed since the last run: the rows kept in place take its
// new fields, as a full compile would write them.
TEST(TrackbaseReuse, KeptRowsFollowTheCatalogue)
{
    testsupport::TempDir dir;
    WriteSixTracks(dir.path());
    const std::string header = "\xC2\xE5\xEB\xEE\xEF\xF0\xEE\xE1\xE5\xE3: ";  // "Велопробег: "
    const std::string code = "\xCA\xEE\xE4: ";                                     // "Код: "
    WriteFile(dir.path() / "vplist.txt", header + "One\r\n" + code + "v0001\r\n\r\n" + header + "Two\r\n" + code
                                              + "v0002\r\n");
    WaitForTheClock();
    ASSERT_EQ(RunHere(dir.path()).status, 0);
    WriteFile(dir.path() / "vplist.txt", header + "First\r\n" + code + "v0001\r\n\r\n" + header + "Three\r\n" + code
                                              + "v0003\r\n");
    const Outcome next = RunHere(dir.path());
    EXPECT_EQ(next.reused, 6);
    EXPECT_TRUE(next.linesUpdated);
    ExpectSame(next, RunFresh(dir.path()));
    EXPECT_NE(next.lines.find("|First|"), std::string::npos);
}
