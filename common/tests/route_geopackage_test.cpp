#include "common/route_geopackage.h"

#include "common/ioerror.h"
#include "common/line_simplifier.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr double kMetresPerDegreeLon = 40000000.0 / 360;
constexpr double kMetresPerDegreeLat = 40008552.0 / 360;

// Metres from p to the segment a-b on the plane that touches the earth at p.
double DistanceM(GeoPoint p, GeoPoint a, GeoPoint b)
{
    const double scale = std::cos(p.lat * M_PI / 180) * kMetresPerDegreeLon;
    const double ax = (a.lon - p.lon) * scale, ay = (a.lat - p.lat) * kMetresPerDegreeLat;
    const double dx = (b.lon - a.lon) * scale, dy = (b.lat - a.lat) * kMetresPerDegreeLat;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(ax + t * dx, ay + t * dy);
}

// A point east and north of the origin by the given metres.
GeoPoint Offset(GeoPoint origin, double eastM, double northM)
{
    return {origin.lon + eastM / (std::cos(origin.lat * M_PI / 180) * kMetresPerDegreeLon),
            origin.lat + northM / kMetresPerDegreeLat};
}

std::vector<uint32_t> Simplify(const std::vector<GeoPoint>& chain, double toleranceM = 1.0)
{
    LineSimplifier simplifier;
    std::vector<uint32_t> kept;
    simplifier.Simplify(chain, toleranceM, kept);
    return kept;
}

// A wandering ride of 10 m steps with half a metre of noise, as a GPS gives.
std::vector<GeoPoint> WanderingRide(size_t points, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> turn(-0.08, 0.08), noise(-0.5, 0.5);
    std::vector<GeoPoint> chain;
    GeoPoint at{20.5, 54.7};
    double heading = 0;
    for (size_t i = 0; i < points; ++i) {
        heading += turn(random);
        at = Offset(at, 10 * std::sin(heading), 10 * std::cos(heading));
        chain.push_back(Offset(at, noise(random), noise(random)));
    }
    return chain;
}

}  // namespace

TEST(LineSimplifier, KeepsWhatTheShapeNeeds)
{
    const GeoPoint o{20.5, 54.7};
    struct Case {
        const char* what;
        std::vector<GeoPoint> chain;
        std::vector<uint32_t> kept;
    } cases[] = {
        {"empty", {}, {}},
        {"one point", {o}, {0}},
        {"two points", {o, Offset(o, 5, 0)}, {0, 1}},
        {"a straight line", {o, Offset(o, 100, 0), Offset(o, 200, 0), Offset(o, 300, 0)}, {0, 3}},
        {"0.9 m aside is dropped", {o, Offset(o, 100, 0.9), Offset(o, 200, 0)}, {0, 2}},
        {"1.1 m aside is kept", {o, Offset(o, 100, 1.1), Offset(o, 200, 0)}, {0, 1, 2}},
        {"1.1 m aside east-west at the chain's north end",
         {o, Offset(o, 1.1, 50000), Offset(o, 0, 100000)}, {0, 1, 2}},
        // Measured from the segment, not the line through it: the far end of
        // an out-and-back ride lies on that line.
        {"out and back", {o, Offset(o, 500, 0), Offset(o, 1000, 0), Offset(o, 500, 0), Offset(o, 0, 0.5)},
         {0, 2, 4}},
        {"a closed loop", {o, Offset(o, 300, 0), Offset(o, 300, 300), Offset(o, 0, 300), o}, {0, 1, 2, 3, 4}},
        {"standing still", {o, o, o, o}, {0, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Simplify(c.chain), c.kept) << c.what;
}

// Every point of a long noisy ride within a metre of the line, measured
// where it lies, and far fewer points kept than read.
TEST(LineSimplifier, EveryPointWithinTheTolerance)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<GeoPoint> chain = WanderingRide(20000, seed);
        const std::vector<uint32_t> kept = Simplify(chain);
        ASSERT_GE(kept.size(), 2u);
        EXPECT_EQ(kept.front(), 0u);
        EXPECT_EQ(kept.back(), chain.size() - 1);
        EXPECT_LT(kept.size(), chain.size() / 2) << seed;
        double worst = 0;
        for (size_t k = 0; k + 1 < kept.size(); ++k) {
            ASSERT_LT(kept[k], kept[k + 1]);
            for (uint32_t i = kept[k] + 1; i < kept[k + 1]; ++i)
                worst = std::max(worst, DistanceM(chain[i], chain[kept[k]], chain[kept[k + 1]]));
        }
        EXPECT_LE(worst, 1.0) << seed;
        EXPECT_GT(worst, 0.5) << "the tolerance is used, seed " << seed;
    }
}

TEST(GeoPackageGeometry, RoundTripsAndRefusesWhatItIsNot)
{
    const std::vector<GeoPoint> points = {{20.1, 54.2}, {20.3, 54.1}, {20.2, 54.5}, {21, 55}, {21.5, 55.5}};
    const std::vector<uint32_t> ends = {3, 5};
    std::vector<unsigned char> blob;
    EncodeMultiLine(points, ends, blob);
    // Header: "GP", version 0, little-endian with an envelope, EPSG:4326.
    ASSERT_GE(blob.size(), 40u);
    EXPECT_EQ(std::vector<unsigned char>(blob.begin(), blob.begin() + 8),
              (std::vector<unsigned char>{'G', 'P', 0, 3, 0xE6, 0x10, 0, 0}));
    double envelope[4];
    std::memcpy(envelope, blob.data() + 8, sizeof envelope);
    EXPECT_EQ(std::vector<double>(envelope, envelope + 4), (std::vector<double>{20.1, 21.5, 54.1, 55.5}));

    std::vector<GeoPoint> decoded;
    std::vector<uint32_t> decodedEnds;
    ASSERT_TRUE(DecodeMultiLine(blob, decoded, decodedEnds));
    EXPECT_EQ(decoded, points);
    EXPECT_EQ(decodedEnds, ends);

    // A big-endian line string without an envelope, as another program may write.
    std::vector<unsigned char> big = {'G', 'P', 0, 0, 0, 0, 0x10, 0xE6, 0, 0, 0, 0, 2, 0, 0, 0, 2};
    for (double v : {20.0, 54.0, 20.5, 54.5}) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 7; i >= 0; --i)
            big.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    decoded.clear();
    decodedEnds.clear();
    ASSERT_TRUE(DecodeMultiLine(big, decoded, decodedEnds));
    EXPECT_EQ(decoded, (std::vector<GeoPoint>{{20.0, 54.0}, {20.5, 54.5}}));
    EXPECT_EQ(decodedEnds, std::vector<uint32_t>{2});

    struct Bad {
        const char* what;
        std::vector<unsigned char> blob;
    } bad[] = {
        {"cut short", std::vector<unsigned char>(blob.begin(), blob.end() - 1)},
        {"no header", std::vector<unsigned char>(blob.begin() + 8, blob.end())},
        {"a point", {'G', 'P', 0, 1, 0xE6, 0x10, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a count past the end", {'G', 'P', 0, 1, 0xE6, 0x10, 0, 0, 1, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"an extended type", {'G', 'P', 0, 0x21, 0xE6, 0x10, 0, 0}},
        {"empty", {}},
    };
    for (const Bad& b : bad) {
        decoded.clear();
        decodedEnds.clear();
        EXPECT_FALSE(DecodeMultiLine(b.blob, decoded, decodedEnds)) << b.what;
    }
}

TEST(RouteGeoPackage, WrittenAndReadBack)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "ridemap.gpkg").string();
    const GeoPoint o{20.5, 54.7};
    const std::vector<GeoPoint> twoTracks = {o, Offset(o, 100, 0), Offset(o, 200, 0), Offset(o, 200, 100),
                                             Offset(o, 1000, 1000), Offset(o, 1000, 2000)};
    const std::vector<uint32_t> twoTracksEnds = {4, 6};
    const std::vector<GeoPoint> onePoint = {Offset(o, -500, -500)};
    const std::vector<uint32_t> onePointEnds = {1};
    {
        RouteGeoPackageWriter writer(path);
        writer.Append({7, "tracks/v0007tr.gpx", 0, 12, 1000, {}, {}});
        writer.Append({42, "tracks/v0042tr.gpx", 3, 3456, 1700000000123456789, twoTracks, twoTracksEnds});
        writer.Append({10005, "tracks/b0005tr.gpx", 1, 99, 5, onePoint, onePointEnds});
        writer.Finish();
        writer.Publish();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a temporary file is left";

    const StoredRouteLines lines = ReadRouteLines(path);
    ASSERT_EQ(lines.rides.size(), 3u);
    const RouteLine& empty = lines.rides[0];
    EXPECT_EQ(empty.code, 7);
    EXPECT_EQ(empty.partCount, 0u);
    EXPECT_EQ(empty.trackBytes, 12);
    EXPECT_EQ(empty.trackModifiedNs, 1000);

    const RouteLine& ride = lines.rides[1];
    EXPECT_EQ(ride.code, 42);
    EXPECT_EQ(ride.lengthKm, 3);
    EXPECT_EQ(ride.trackBytes, 3456);
    EXPECT_EQ(ride.trackModifiedNs, 1700000000123456789);
    ASSERT_EQ(ride.partCount, 2u);
    // The straight middle point is dropped; the kept ones are the track's own.
    const std::vector<GeoPoint> expected = {o, Offset(o, 200, 0), Offset(o, 200, 100), Offset(o, 1000, 1000),
                                            Offset(o, 1000, 2000)};
    EXPECT_EQ(lines.partStarts[ride.firstPart], 0u);
    EXPECT_EQ(lines.partStarts[ride.firstPart + 1], 3u);
    EXPECT_EQ(lines.partStarts[ride.firstPart + 2], 5u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(lines.points[i].x, MapXOfLon(expected[i].lon), 1e-4) << i;
        EXPECT_NEAR(lines.points[i].y, MapYOfLat(expected[i].lat), 1e-4) << i;
    }
    EXPECT_FLOAT_EQ(ride.minX, static_cast<float>(MapXOfLon(o.lon)));
    EXPECT_FLOAT_EQ(ride.maxY, static_cast<float>(MapYOfLat(o.lat)));

    // A one-point chain is a line of that point twice.
    const RouteLine& brevet = lines.rides[2];
    EXPECT_EQ(brevet.code, 10005);
    ASSERT_EQ(brevet.partCount, 1u);
    EXPECT_EQ(lines.partStarts[brevet.firstPart + 1] - lines.partStarts[brevet.firstPart], 2u);
    EXPECT_EQ(lines.points.size(), 7u);
    EXPECT_LE(lines.Bytes(), 7 * 16 + 3 * sizeof(RouteLine) + 4 * sizeof(uint32_t) + 64);

    // A reader told to stop gives up with ReadStopped; one that is not told
    // reads the same lines.
    std::atomic<bool> stop{false};
    EXPECT_EQ(ReadRouteLines(path, &stop).points.size(), lines.points.size());
    stop = true;
    EXPECT_THROW(ReadRouteLines(path, &stop), ReadStopped);
}

TEST(RouteGeoPackage, FailuresNameTheFileAndLeaveNothing)
{
    testsupport::TempDir dir;
    const fs::path folder = dir.path() / "ridemap.gpkg";
    fs::create_directories(folder);
    try {
        RouteGeoPackageWriter writer(folder.string());
        ADD_FAILURE() << "a folder taken for the file";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), folder.string() + ": Is a directory");
    }
    {
        // Abandoned before it was finished: neither target nor temporary file.
        RouteGeoPackageWriter writer((dir.path() / "other.gpkg").string());
        writer.Append({1, "tracks/v0001tr.gpx", 0, 0, 0, {}, {}});
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    for (const char* name : {"missing.gpkg", "ridemap.gpkg", "text.gpkg"}) {
        testsupport::WriteFile(dir.path() / "text.gpkg", "MRV!not a database at all, just some text to read");
        EXPECT_THROW(ReadRouteLines((dir.path() / name).string()), IoError) << name;
    }
}

// An unchanged track's lines come from the file being replaced, a changed
// one's (or one the old file lacks) must be appended as compiled.
TEST(RouteGeoPackage, UnchangedRidesCopiedFromThePreviousFile)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "ridemap.gpkg").string();
    const std::vector<GeoPoint> first = WanderingRide(500, 7), second = WanderingRide(300, 8);
    const std::vector<uint32_t> firstEnds = {500}, secondEnds = {300};
    uint64_t hash[4] = {};
    {
        RouteGeoPackageWriter writer(path);
        EXPECT_FALSE(writer.CopyFromPrevious({1, "tracks/v0001tr.gpx", 5, 100, 1000, {}, {}})) << "no previous file";
        writer.Append({1, "tracks/v0001tr.gpx", 5, 100, 1000, first, firstEnds});
        writer.Append({2, "tracks/v0002tr.gpx", 3, 200, 2000, second, secondEnds});
        writer.Append({3, "tracks/v0003tr.gpx", 0, 10, 3000, {}, {}});
        writer.Finish();
        writer.Publish();
        for (uint16_t code : {1, 2, 3})
            hash[code] = writer.RowHash(code);
        EXPECT_NE(hash[1], hash[2]);
    }
    const StoredRouteLines before = ReadRouteLines(path);
    {
        RouteGeoPackageWriter writer(path);
        // Nothing is read from the points of a copied ride.
        EXPECT_FALSE(writer.CopyFromPrevious({1, "tracks/v0001tr.gpx", 5, 100, 1000, {}, {}, hash[2]}))
            << "another line than the one written";
        EXPECT_TRUE(writer.CopyFromPrevious({1, "tracks/v0001tr.gpx", 5, 100, 1000, {}, {}, hash[1]}));
        EXPECT_FALSE(writer.CopyFromPrevious({2, "tracks/v0002tr.gpx", 3, 200, 2001, {}, {}, hash[2]})) << "another time";
        EXPECT_FALSE(writer.CopyFromPrevious({2, "tracks/v0002tr.gpx", 3, 201, 2000, {}, {}, hash[2]})) << "another size";
        EXPECT_FALSE(writer.CopyFromPrevious({2, "tracks/v0002tr.gpx", 4, 200, 2000, {}, {}, hash[2]})) << "another length";
        writer.Append({2, "tracks/v0002tr.gpx", 3, 200, 2001, second, secondEnds});
        EXPECT_TRUE(writer.CopyFromPrevious({3, "tracks/v0003tr.gpx", 0, 10, 3000, {}, {}, hash[3]})) << "no points";
        EXPECT_FALSE(writer.CopyFromPrevious({4, "tracks/v0004tr.gpx", 0, 10, 3000, {}, {}, hash[3]})) << "a new ride";
        writer.Finish();
        writer.Publish();
    }
    const StoredRouteLines after = ReadRouteLines(path);
    ASSERT_EQ(after.rides.size(), 3u);
    EXPECT_EQ(after.rides[1].trackModifiedNs, 2001);
    EXPECT_EQ(after.rides[2].partCount, 0u);
    ASSERT_EQ(after.points.size(), before.points.size());
    for (size_t i = 0; i < after.points.size(); ++i) {
        ASSERT_EQ(after.points[i].x, before.points[i].x) << i;
        ASSERT_EQ(after.points[i].y, before.points[i].y) << i;
    }
    EXPECT_EQ(after.partStarts, before.partStarts);

    // A previous file that is no GeoPackage gives nothing to copy.
    testsupport::WriteFile(path, "not a database");
    RouteGeoPackageWriter writer(path);
    EXPECT_FALSE(writer.CopyFromPrevious({1, "tracks/v0001tr.gpx", 5, 100, 1000, {}, {}}));
}

namespace {

// Runs SQL on a GeoPackage as a GIS program or an attacker might, in one
// transaction, not synced (a test's file needs no crash safety).
void Edit(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string drops;
    // The index triggers call functions that only GIS programs define.
    sqlite3_exec(
        db, "SELECT name FROM sqlite_master WHERE type = 'trigger'",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += "DROP TRIGGER \"" + std::string(values[0]) + "\";";
            return 0;
        },
        &drops, nullptr);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, ("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; BEGIN;" + drops + sql + ";COMMIT;").c_str(),
                           nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

}  // namespace

// A point off the earth leaves its ride out; the others are read as they are.
TEST(RouteGeoPackage, RideWithAPointOffTheEarthIsLeftOut)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "ridemap.gpkg").string();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const struct {
        const char* what;
        GeoPoint bad;
    } cases[] = {
        {"infinite longitude", {inf, 54.7}},  {"infinite latitude", {20.5, -inf}}, {"no number", {nan, 54.7}},
        {"beyond 180 degrees", {180.5, 54.7}}, {"beyond the pole", {20.5, 90.01}},  {"huge", {1e300, 1e300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<GeoPoint> good = WanderingRide(50, 3);
        // The first point, which every line keeps.
        std::vector<GeoPoint> bad = good;
        bad[0] = c.bad;
        const std::vector<uint32_t> ends = {50};
        {
            RouteGeoPackageWriter writer(path);
            writer.Append({1, "tracks/v0001tr.gpx", 1, 10, 10, good, ends});
            writer.Append({2, "tracks/v0002tr.gpx", 1, 10, 10, bad, ends});
            writer.Append({3, "tracks/v0003tr.gpx", 1, 10, 10, good, ends});
            writer.Finish();
            writer.Publish();
        }
        const StoredRouteLines lines = ReadRouteLines(path);
        ASSERT_EQ(lines.rides.size(), 2u);
        EXPECT_EQ(lines.rides[0].code, 1);
        EXPECT_EQ(lines.rides[1].code, 3);
        EXPECT_EQ(lines.rides[1].firstPart, 1u);
        EXPECT_EQ(lines.partStarts.size(), 3u);
        EXPECT_EQ(lines.partStarts[2], 2 * lines.partStarts[1]);
    }
}

// Only a real table of rides is read: a view or a generated column of that
// name would run its own SQL on every read (a recursive one for ever, one
// repeating a line for gigabytes).
TEST(RouteGeoPackage, ReadsOnlyARealTableOfRides)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "ridemap.gpkg").string();
    const std::vector<GeoPoint> ride = WanderingRide(2000, 5);
    const std::vector<uint32_t> ends = {2000};
    const char* const cases[] = {
        "ALTER TABLE rides RENAME TO old_rides;"
        " CREATE VIEW rides AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
        " SELECT i AS fid, i AS code, 0 AS length_km, 0 AS track_bytes, 0 AS track_mtime_ns, NULL AS geom FROM n",
        "ALTER TABLE rides RENAME TO old_rides;"
        " CREATE VIEW rides AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
        " SELECT i AS fid, 1 + i % 19999 AS code, 0 AS length_km, 0 AS track_bytes, 0 AS track_mtime_ns, geom"
        " FROM n, old_rides",
        "ALTER TABLE rides RENAME TO old_rides;"
        " CREATE TABLE rides (fid INTEGER PRIMARY KEY, code INTEGER, length_km INTEGER, track_bytes INTEGER,"
        " track_mtime_ns INTEGER, stored BLOB, geom BLOB AS (zeroblob(500000000)));"
        " INSERT INTO rides (fid, code, length_km, track_bytes, track_mtime_ns) VALUES (1, 1, 0, 0, 0)",
        "ALTER TABLE rides RENAME TO old_rides;"
        " CREATE VIRTUAL TABLE rides USING rtree(fid, a, b)",
    };
    for (const char* sql : cases) {
        SCOPED_TRACE(sql);
        {
            RouteGeoPackageWriter writer(path);
            writer.Append({1, "tracks/v0001tr.gpx", 1, 10, 10, ride, ends});
            writer.Finish();
            writer.Publish();
        }
        Edit(path, sql);
        try {
            ReadRouteLines(path);
            ADD_FAILURE() << "read";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find("no table of rides"), std::string::npos) << e.what();
        }
    }
}
