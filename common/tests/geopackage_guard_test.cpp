#include "common/geopackage_guard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>

namespace {

struct Db {
    sqlite3* db = nullptr;
    Db() { sqlite3_open(":memory:", &db); }
    ~Db() { sqlite3_close(db); }
    int Exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
};

}  // namespace

TEST(GeoPackageGuard, OnlyPlainTablesAreTables)
{
    Db d;
    ASSERT_EQ(d.Exec("CREATE TABLE rides (fid INTEGER PRIMARY KEY, geom BLOB);"
                     "CREATE VIEW shown AS SELECT * FROM rides;"
                     "CREATE TABLE made (a INTEGER, b INTEGER AS (a * 2));"
                     "CREATE TABLE stored (a INTEGER, b INTEGER AS (a * 2) STORED);"
                     "CREATE VIRTUAL TABLE rtree_rides_geom USING rtree(id, minx, maxx, miny, maxy);"),
              SQLITE_OK);
    const struct {
        const char* name;
        bool plain;
        bool rtree;
    } cases[] = {
        {"rides", true, false},     {"RIDES", true, false},  {"shown", false, false}, {"made", false, false},
        {"stored", false, false},   {"missing", false, false}, {"rtree_rides_geom", false, true},
        {"sqlite_master", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainTable(d.db, c.name), c.plain) << c.name;
        EXPECT_EQ(IsRtreeTable(d.db, c.name), c.rtree) << c.name;
    }
}

// A statement that runs past the budget is interrupted, a value past the
// size limit refused; the budget lives as long as the connection.
TEST(GeoPackageGuard, ReadsAreBounded)
{
    Db d;
    LimitReads(d.db, 1000, 100000);
    EXPECT_EQ(d.Exec("SELECT length(zeroblob(999))"), SQLITE_OK);
    EXPECT_EQ(d.Exec("SELECT length(zeroblob(1001))"), SQLITE_TOOBIG);
    EXPECT_EQ(d.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"),
              SQLITE_INTERRUPT);
    // Spent for good.
    EXPECT_EQ(d.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
                     " SELECT count(*) FROM n"),
              SQLITE_INTERRUPT);
}

TEST(GeoPackageGuard, SaneCoordinates)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(SaneLonLat(20.5, 54.7));
    EXPECT_TRUE(SaneLonLat(-180, -90));
    EXPECT_TRUE(SaneLonLat(180, 90));
    for (auto [lon, lat] : {std::pair{180.0001, 0.0}, {0.0, -90.0001}, {inf, 0.0}, {0.0, -inf}, {nan, 0.0}, {0.0, nan}})
        EXPECT_FALSE(SaneLonLat(lon, lat)) << lon << " " << lat;
}
