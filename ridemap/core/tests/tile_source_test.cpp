#include "ridemap/core/tile_source.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

TEST(TileSource, TheBuiltInOpenStreetMapEntry)
{
    const TileSource osm = OpenStreetMapSource();
    EXPECT_EQ(osm.name, "OpenStreetMap");
    EXPECT_EQ(ExpandTileUrl(osm, 10, 570, 329), "https://tile.openstreetmap.org/10/570/329.png");
    EXPECT_EQ(osm.attribution, "\xC2\xA9 OpenStreetMap contributors");
    EXPECT_EQ(osm.minZoom, 0);
    EXPECT_EQ(osm.maxZoom, 19);
    EXPECT_EQ(CheckTileUrl(osm.urlTemplate, {}), "");
}

TEST(TileSource, UrlTemplatesExpand)
{
    struct Case {
        const char* url;
        std::vector<std::string> subdomains;
        bool tms;
        int z, x, y;
        const char* expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8765/tiles/{z}/{x}/{y}.png", {}, false, 3, 4, 2, "http://127.0.0.1:8765/tiles/3/4/2.png"},
        // Rows from the south: 2^3 - 1 - 2.
        {"https://h.example/{z}/{x}/{-y}.png", {}, false, 3, 4, 2, "https://h.example/3/4/5.png"},
        {"https://h.example/{z}/{x}/{y}.png", {}, true, 3, 4, 2, "https://h.example/3/4/5.png"},
        // The subdomain follows the tile, so its address never changes.
        {"https://{s}.h.example/{z}/{x}/{y}.png", {"a", "b", "c"}, false, 5, 1, 1, "https://c.h.example/5/1/1.png"},
        {"https://{s}.h.example/{z}/{x}/{y}.png", {"a", "b", "c"}, false, 5, 2, 1, "https://a.h.example/5/2/1.png"},
        {"https://h.example/t?l={z}&c={x}&r={y}", {}, false, 19, 290000, 170000,
         "https://h.example/t?l=19&c=290000&r=170000"},
    };
    for (const Case& c : cases) {
        TileSource source;
        source.urlTemplate = c.url;
        source.subdomains = c.subdomains;
        source.tms = c.tms;
        EXPECT_EQ(CheckTileUrl(c.url, c.subdomains), "") << c.url;
        EXPECT_EQ(ExpandTileUrl(source, c.z, c.x, c.y), c.expected) << c.url;
    }
}

TEST(TileSource, IniFilesReadAndRefused)
{
    std::string reason;
    const std::optional<TileSource> full = ParseTileSource(
        "\xEF\xBB\xBF# the club's own tiles\r\n[map]\r\nName = Club streets\r\n"
        "Url=https://{s}.tiles.example.org/{z}/{x}/{y}.png\r\nSubdomains=a, b\r\nTms=true\r\nTileSize=512\r\n"
        "MinZoom=3\r\nMaxZoom=17\r\nAttribution=\xC2\xA9 Club\r\nAttributionLink=https://example.org/c\r\n"
        "Http2=yes\r\nColour=ignored\r\n",
        "file", reason);
    ASSERT_TRUE(full.has_value()) << reason;
    EXPECT_EQ(full->name, "Club streets");
    EXPECT_EQ(full->subdomains, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(full->tms);
    EXPECT_EQ(full->tileSize, 512);
    EXPECT_EQ(full->minZoom, 3);
    EXPECT_EQ(full->maxZoom, 17);
    EXPECT_EQ(full->attribution, "\xC2\xA9 Club");
    EXPECT_EQ(full->attributionLink, "https://example.org/c");
    EXPECT_TRUE(full->http2);

    const std::optional<TileSource> bare = ParseTileSource("Url=http://h/{z}/{x}/{y}.png\n", "streets", reason);
    ASSERT_TRUE(bare.has_value()) << reason;
    EXPECT_EQ(bare->name, "streets");
    EXPECT_EQ(bare->tileSize, 256);
    EXPECT_EQ(bare->maxZoom, 19);
    EXPECT_FALSE(bare->http2);

    struct Refusal {
        const char* text;
        const char* reason;
    };
    const Refusal refusals[] = {
        {"Name=x\n", "no Url"},
        {"Url=file:///etc/{z}/{x}/{y}\n", "the address is not http or https"},
        {"Url=ftp://h/{z}/{x}/{y}\n", "the address is not http or https"},
        {"Url=javascript:alert(1)\n", "the address is not http or https"},
        {"Url=https:///{z}/{x}/{y}.png\n", "the address has no good host"},
        {"Url=https://user@h/{z}/{x}/{y}.png\n", "the address has no good host"},
        {"Url=https://h/{z}/{x}.png\n", "the address lacks {z}, {x} or {y}"},
        {"Url=https://h/{z}/{x}/{y}/{q}.png\n", "the address has an unknown placeholder {q}"},
        {"Url=https://h/{z}/{x}/{y.png\n", "the address has an unclosed {"},
        {"Url=https://h/{z}/{x}/{y}}.png\n", "the address has a stray }"},
        {"Url=https://h/{z}/{x}/{y} .png\n", "the address has a space or a control character"},
        {"Url=https://{s}.h/{z}/{x}/{y}.png\n", "the address has {s} but no Subdomains"},
        {"Url=https://h/{s}/{z}/{x}/{y}.png\nSubdomains=a\n", "{s} stands outside the host"},
        {"Url=https://{s}.h/{z}/{x}/{y}.png\nSubdomains=a/b\n", "a subdomain is not a host name part"},
        {"Url=https://h/{z}/{x}/{y}.png\nTileSize=300\n", "TileSize is not 256 or 512"},
        {"Url=https://h/{z}/{x}/{y}.png\nTileSize=256px\n", "TileSize is not 256 or 512"},
        {"Url=https://h/{z}/{x}/{y}.png\nMaxZoom=25\n", "MaxZoom is not a zoom from 0 to 24"},
        {"Url=https://h/{z}/{x}/{y}.png\nMinZoom=-1\n", "MinZoom is not a zoom from 0 to 24"},
        {"Url=https://h/{z}/{x}/{y}.png\nMinZoom=9\nMaxZoom=8\n", "MinZoom is above MaxZoom"},
        {"Url=https://h/{z}/{x}/{y}.png\nTms=maybe\n", "Tms is not true or false"},
        {"Url=http://h/{z}/{x}/{y}.png\nHttp2=h2c\n", "Http2 is not true or false"},
        {"Url=https://h/{z}/{x}/{y}.png\nAttributionLink=file:///x\n", "AttributionLink is not http or https"},
        {"Url=https://h/{z}/{x}/{y}.png\ngarbage line\n", "a line is not Key=Value"},
    };
    for (const Refusal& r : refusals) {
        reason.clear();
        EXPECT_EQ(ParseTileSource(r.text, "f", reason), std::nullopt) << r.text;
        EXPECT_EQ(reason, r.reason) << r.text;
    }
}

TEST(TileSource, AFolderListsGoodSourcesAndNamesTheRefusedOnes)
{
    testsupport::TempDir dir;
    const auto maps = dir.path() / "maps";
    EXPECT_EQ(LoadTileSources(maps.string()).sources.size(), 1u);  // no folder: the built-in entry
    std::filesystem::create_directories(maps);
    testsupport::WriteFile(maps / "b-streets.ini", "Name=Streets\nUrl=http://127.0.0.1/{z}/{x}/{y}.png\n");
    testsupport::WriteFile(maps / "a-bad.ini", "Url=gopher://h/{z}/{x}/{y}\n");
    testsupport::WriteFile(maps / "c-twice.ini", "Name=Streets\nUrl=http://127.0.0.1/{z}/{x}/{y}.png\n");
    testsupport::WriteFile(maps / "d-osm.ini", "Name=OpenStreetMap\nUrl=http://127.0.0.1/{z}/{x}/{y}.png\n");
    testsupport::WriteFile(maps / "e-broken.mbtiles", "not sqlite at all, just text that is long enough");
    testsupport::WriteFile(maps / "readme.txt", "not a source");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((maps / "f-offline.mbtiles").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE metadata (name TEXT, value TEXT);"
                 "INSERT INTO metadata VALUES ('name', 'Offline'), ('minzoom', '8'), ('maxzoom', '14'),"
                 "('format', 'png'), ('attribution', 'Made here');"
                 "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);

    const TileSourceList list = LoadTileSources(maps.string());
    ASSERT_EQ(list.sources.size(), 3u);
    EXPECT_EQ(list.sources[0].name, "OpenStreetMap");
    EXPECT_EQ(list.sources[1].name, "Streets");
    EXPECT_EQ(list.sources[2].name, "Offline");
    EXPECT_EQ(list.sources[2].kind, TileSourceKind::MBTiles);
    EXPECT_EQ(list.sources[2].minZoom, 8);
    EXPECT_EQ(list.sources[2].maxZoom, 14);
    EXPECT_EQ(list.sources[2].attribution, "Made here");
    ASSERT_EQ(list.refused.size(), 4u);
    EXPECT_EQ(list.refused[0].file, "maps/a-bad.ini");
    EXPECT_EQ(list.refused[0].reason, "the address is not http or https");
    EXPECT_EQ(list.refused[1].file, "maps/c-twice.ini");
    EXPECT_EQ(list.refused[1].reason, "the name \"Streets\" is already used");
    EXPECT_EQ(list.refused[2].file, "maps/d-osm.ini");
    EXPECT_EQ(list.refused[3].file, "maps/e-broken.mbtiles");
}
