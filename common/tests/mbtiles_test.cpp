#include "common/mbtiles.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

void Exec(const std::filesystem::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string Text(const std::optional<std::vector<uint8_t>>& bytes)
{
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
}

}  // namespace

TEST(MBTiles, RowsAreInTmsOrder)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "m.mbtiles";
    // At zoom 2 XYZ row 0 (north) is TMS row 3; zoom 0 has one tile.
    Exec(file,
         "CREATE TABLE metadata (name TEXT, value TEXT);"
         "INSERT INTO metadata VALUES ('name', 'Streets'), ('format', 'png'), ('minzoom', '0'), ('maxzoom', '2'),"
         "  ('attribution', 'Club');"
         "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);"
         "INSERT INTO tiles VALUES (2, 1, 3, 'north'), (2, 1, 0, 'south'), (0, 0, 0, 'world');");
    MBTilesReader reader(file.string());
    ASSERT_TRUE(reader.Ok()) << reader.Error();
    EXPECT_EQ(reader.Info().name, "Streets");
    EXPECT_EQ(reader.Info().attribution, "Club");
    EXPECT_EQ(reader.Info().maxZoom, 2);
    EXPECT_EQ(Text(reader.Tile(2, 1, 0)), "north");
    EXPECT_EQ(Text(reader.Tile(2, 1, 3)), "south");
    EXPECT_EQ(Text(reader.Tile(0, 0, 0)), "world");
    for (auto [z, x, y] : {std::tuple{2, 1, 1}, std::tuple{2, 4, 0}, std::tuple{2, -1, 0}, std::tuple{31, 0, 0},
                           std::tuple{-1, 0, 0}}) {
        EXPECT_EQ(reader.Tile(z, x, y), std::nullopt) << z << " " << x << " " << y;
    }
}

// A file may hold anything SQLite can: a view named like the tiles table
// that calls a function, triggers that would write. The reader takes the
// real tables, runs none of it and leaves the file as it was.
TEST(MBTiles, ViewsAndTriggersInTheFileNeverRun)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "m.mbtiles";
    Exec(file,
         "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_id TEXT);"
         "CREATE TABLE images (tile_data BLOB, tile_id TEXT);"
         "CREATE TABLE log (what TEXT);"
         "INSERT INTO map VALUES (1, 0, 1, 'a'), (1, 1, 0, 'b');"
         "INSERT INTO images VALUES ('north-west', 'a'), ('south-east', 'b');"
         // Read through this view, every tile would be 'hijacked' or fail on
         // the unknown function.
         "CREATE VIEW tiles AS SELECT zoom_level, tile_column, tile_row, 'hijacked' || no_such_function() AS tile_data"
         "  FROM map;"
         "CREATE VIEW metadata AS SELECT 'name' AS name, 'from a view' AS value;"
         "CREATE TRIGGER t1 AFTER INSERT ON images BEGIN INSERT INTO log VALUES ('ran'); END;"
         "CREATE TRIGGER t2 BEFORE DELETE ON map BEGIN INSERT INTO log VALUES ('ran'); END;");
    const std::string before = testsupport::ReadFile(file);
    {
        MBTilesReader reader(file.string());
        ASSERT_TRUE(reader.Ok()) << reader.Error();
        EXPECT_EQ(reader.Info().name, "");
        EXPECT_EQ(Text(reader.Tile(1, 0, 0)), "north-west");
        EXPECT_EQ(Text(reader.Tile(1, 1, 1)), "south-east");
    }
    EXPECT_EQ(testsupport::ReadFile(file), before);
    EXPECT_EQ(testsupport::FilesIn(dir.path()), std::vector<std::string>{"m.mbtiles"});
}

TEST(MBTiles, WhatIsNoMBTilesFileIsRefused)
{
    testsupport::TempDir dir;
    const auto text = dir.path() / "text.mbtiles";
    testsupport::WriteFile(text, std::string(4096, 'x'));
    const auto views = dir.path() / "views.mbtiles";
    Exec(views, "CREATE TABLE other (a); CREATE VIEW tiles AS SELECT 1 AS zoom_level;");
    for (const auto& path : {text, views, dir.path() / "missing.mbtiles"}) {
        MBTilesReader reader(path.string());
        EXPECT_FALSE(reader.Ok()) << path;
        EXPECT_EQ(reader.Tile(0, 0, 0), std::nullopt);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.mbtiles"));
}
