// The region map's vectors must match its bitmap where both exist: the same
// shoreline within a pixel, the same land and water, in the bitmap's colours.
// And the reader must refuse a damaged file with a reason instead of reading
// past a geometry's end.
#include "ridemap/core/region_vectors.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/geodesy.h"
#include "testsupport/bmp24.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Rgb;

using namespace testsupport::region_palette;

constexpr uint32_t Colour(Rgb c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

fs::path DemoDir() { return testsupport::SourceDir() / "demo"; }

const RegionVectors& Vectors()
{
    static const RegionVectors v = ReadRegionVectors(DemoDir() / "klgreg.gpkg");
    return v;
}

const testsupport::Bmp24& Bitmap()
{
    static const testsupport::Bmp24 map(DemoDir() / "klgreg.bmp");
    return map;
}

// Calls f(a, b) for every segment of every part of a layer.
template <class F>
void ForEachSegment(const RegionLayer& layer, F f)
{
    for (size_t part = 0; part < layer.Parts(); ++part)
        for (uint32_t i = layer.partStarts[part] + 1; i < layer.partStarts[part + 1]; ++i)
            f(layer.points[i - 1], layer.points[i]);
}

double DistanceToSegment(double px, double py, RegionPoint a, RegionPoint b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Map pixels whose centre lies within `reach` pixels of a line of the layer.
std::vector<bool> NearLines(const RegionLayer& layer, double reach)
{
    std::vector<bool> near(size_t(kMapMaxX + 1) * (kMapMaxY + 1));
    ForEachSegment(layer, [&](RegionPoint a, RegionPoint b) {
        int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - reach)));
        int x1 = std::min(kMapMaxX, int(std::ceil(std::max(a.x, b.x) + reach)));
        int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - reach)));
        int y1 = std::min(kMapMaxY, int(std::ceil(std::max(a.y, b.y) + reach)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (DistanceToSegment(x, y, a, b) <= reach)
                    near[size_t(y) * (kMapMaxX + 1) + x] = true;
    });
    return near;
}

TEST(RegionVectors, ReadsEveryLayerInTheBitmapsColours)
{
    const RegionVectors& v = Vectors();
    struct Expected {
        const char* name;
        RegionGeometry geometry;
        uint32_t fill, stroke;
    } expected[] = {
        {"sea", RegionGeometry::Polygons, Colour(kWater), kNoRegionColour},
        {"land", RegionGeometry::Polygons, Colour(kLand), kNoRegionColour},
        {"lakes", RegionGeometry::Polygons, Colour(kWater), kNoRegionColour},
        {"rivers", RegionGeometry::Lines, kNoRegionColour, Colour(kRiver)},
        {"shorelines", RegionGeometry::Lines, kNoRegionColour, Colour(kCoast)},
        {"borders", RegionGeometry::Lines, kNoRegionColour, Colour(kBorder)},
        {"towns", RegionGeometry::Points, kNoRegionColour, kNoRegionColour},
    };
    ASSERT_EQ(v.layers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const RegionLayer& l = v.layers[i];
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.name, expected[i].name);
        EXPECT_EQ(l.geometry, expected[i].geometry);
        EXPECT_EQ(l.fill, expected[i].fill);
        EXPECT_EQ(l.stroke, expected[i].stroke);
        EXPECT_GT(l.Features(), 0u);
        // The index arrays close with the totals and never run backwards.
        EXPECT_EQ(l.partStarts.back(), l.points.size());
        EXPECT_EQ(l.featureStarts.back(), l.Parts());
        EXPECT_TRUE(std::is_sorted(l.partStarts.begin(), l.partStarts.end()));
        EXPECT_TRUE(std::is_sorted(l.featureStarts.begin(), l.featureStarts.end()));
        EXPECT_EQ(l.name == "towns" ? l.names.size() : l.levels.size(), l.Features());
        // The layers reach past the map area on every side where they have
        // anything there; the areas cover it whole.
        if (l.name == "land") {
            EXPECT_LT(l.min.x, -16);
            EXPECT_LT(l.min.y, -16);
            EXPECT_GT(l.max.x, kMapMaxX + 16);
            EXPECT_GT(l.max.y, kMapMaxY + 16);
        }
    }
    EXPECT_EQ(v.Find("borders")->dash, (std::vector<int>{6, 3}));
    EXPECT_TRUE(v.Find("shorelines")->dash.empty());
    EXPECT_EQ(v.Find("rivers")->onlyOver, "land");
    EXPECT_EQ(v.Find("towns")->Parts(), v.Find("towns")->Features());
    EXPECT_EQ(v.Find("nowhere"), nullptr);
}

TEST(RegionVectors, TownsAreNamedPointsWhereTheProjectionPutsThem)
{
    const RegionLayer& towns = *Vectors().Find("towns");
    std::map<std::string, RegionPoint> byName;
    for (size_t f = 0; f < towns.Features(); ++f) {
        EXPECT_FALSE(towns.names[f].empty()) << f;
        byName[towns.names[f]] = towns.points[towns.partStarts[towns.featureStarts[f]]];
    }
    EXPECT_EQ(byName.size(), towns.Features()) << "names repeat";
    struct Place {
        const char* name;
        double lat, lon;
    } places[] = {
        {"Калининград", 54.71, 20.51}, {"Советск", 55.08, 21.887}, {"Балтийск", 54.649, 19.912},
        {"Рыбачий", 55.156, 20.83}, {"Нида", 55.304, 20.992},
    };
    for (const Place& p : places) {
        ASSERT_TRUE(byName.count(p.name)) << p.name;
        EXPECT_EQ(std::lround(byName[p.name].x), LonToMapX(p.lon)) << p.name;
        EXPECT_EQ(std::lround(byName[p.name].y), LatToMapY(p.lat)) << p.name;
    }
    // Places far off the map are left out.
    EXPECT_FALSE(byName.count("Рига"));
    EXPECT_FALSE(byName.count("Берлин"));
}

TEST(RegionVectors, ShorelineLiesWithinAPixelOfTheBitmapsCoast)
{
    ASSERT_TRUE(Bitmap().Valid());
    const RegionLayer& shore = *Vectors().Find("shorelines");
    // Each vertex on the map lies next to a coast pixel (or a border dash
    // that the bitmap drew over one).
    int onMap = 0;
    for (RegionPoint p : shore.points) {
        int x = int(std::lround(p.x)), y = int(std::lround(p.y));
        if (!OnMap(x, y))
            continue;
        ++onMap;
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy)
            for (int dx = -1; dx <= 1 && !found; ++dx)
                if (OnMap(x + dx, y + dy)) {
                    Rgb c = Bitmap().At(x + dx, y + dy);
                    found = c == kCoast || c == kBorder;
                }
        EXPECT_TRUE(found) << "vertex at " << p.x << "," << p.y;
    }
    EXPECT_GT(onMap, 2000);
    // And every coast pixel lies within a pixel of a shoreline.
    const std::vector<bool> near = NearLines(shore, 1.0);
    int coast = 0;
    for (int y = 0; y <= kMapMaxY; ++y)
        for (int x = 0; x <= kMapMaxX; ++x)
            if (Bitmap().At(x, y) == kCoast) {
                ++coast;
                EXPECT_TRUE(near[size_t(y) * (kMapMaxX + 1) + x]) << "coast pixel " << x << "," << y;
            }
    EXPECT_GT(coast, 3000);
}

// Whether each pixel centre of row y lies in the layer's areas (even-odd).
std::vector<bool> FillRow(const RegionLayer& layer, int y)
{
    std::vector<double> crossings;
    ForEachSegment(layer, [&](RegionPoint a, RegionPoint b) {
        if ((a.y > y) != (b.y > y))
            crossings.push_back(a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
    });
    std::sort(crossings.begin(), crossings.end());
    std::vector<bool> row(kMapMaxX + 1);
    size_t passed = 0;
    for (int x = 0; x <= kMapMaxX; ++x) {
        while (passed < crossings.size() && crossings[passed] < x)
            ++passed;
        row[size_t(x)] = passed % 2 == 1;
    }
    return row;
}

TEST(RegionVectors, AreasFillTheBitmapsLandAndWater)
{
    ASSERT_TRUE(Bitmap().Valid());
    const RegionVectors& v = Vectors();
    // Off the shoreline itself, land and water agree pixel for pixel; the
    // areas of the three layers never overlap and leave no gap. The one
    // exception: GMT's land mask takes some nodes on the grid's edge for land
    // where the Vistula Lagoon meets the map's western edge; the outermost
    // pixels are only counted.
    const std::vector<bool> nearShore = NearLines(*v.Find("shorelines"), 0.01);
    int land = 0, water = 0, edgeMismatches = 0;
    for (int y = 0; y <= kMapMaxY; ++y) {
        std::vector<bool> sea = FillRow(*v.Find("sea"), y), isLand = FillRow(*v.Find("land"), y),
                          lake = FillRow(*v.Find("lakes"), y);
        for (int x = 0; x <= kMapMaxX; ++x) {
            if (nearShore[size_t(y) * (kMapMaxX + 1) + x])
                continue;
            ASSERT_EQ(int(sea[x]) + int(isLand[x]) + int(lake[x]), 1) << x << "," << y;
            Rgb c = Bitmap().At(x, y);
            bool bitmapLand = c == kLand || c == kRiver;
            if (!bitmapLand && c != kWater)
                continue;
            ++(bitmapLand ? land : water);
            if (bitmapLand == isLand[x])
                continue;
            if (x == 0 || y == 0 || x == kMapMaxX || y == kMapMaxY)
                ++edgeMismatches;
            else
                ADD_FAILURE() << (bitmapLand ? "land" : "water") << " pixel " << x << "," << y;
        }
    }
    EXPECT_LE(edgeMismatches, 50);
    EXPECT_GT(land, 500000);
    EXPECT_GT(water, 200000);
}

TEST(RegionVectors, OpensInGdalWithTheSameLayers)
{
    if (testsupport::RunCommand("command -v ogrinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ogrinfo not installed (Debian package gdal-bin)";
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("ogrinfo -ro -so -al " + testsupport::ShellQuote((DemoDir() / "klgreg.gpkg").string()) +
                                          " 2>&1",
                                      &out),
              0)
        << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    std::map<std::string, size_t> counts;
    std::istringstream lines(out);
    std::string line, layer;
    while (std::getline(lines, line)) {
        if (line.rfind("Layer name: ", 0) == 0)
            layer = line.substr(12);
        else if (line.rfind("Feature Count: ", 0) == 0)
            counts[layer] = std::stoul(line.substr(15));
    }
    for (const RegionLayer& l : Vectors().layers)
        EXPECT_EQ(counts[l.name], l.Features()) << l.name;
    EXPECT_TRUE(counts.count("ridemap_styles"));
    EXPECT_NE(out.find("ID[\"EPSG\",4326]"), std::string::npos) << out;
}

// A copy of the demo file with one SQL change, for the damaged-file cases.
fs::path DamagedCopy(const fs::path& dir, const std::string& sql)
{
    fs::path file = dir / "damaged.gpkg";
    fs::copy_file(DemoDir() / "klgreg.gpkg", file, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY", nullptr, nullptr, nullptr);
    // The index triggers call functions that only GIS programs define.
    std::vector<std::string> triggers;
    sqlite3_exec(
        db, "SELECT name FROM sqlite_master WHERE type = 'trigger'",
        [](void* names, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(names)->push_back(values[0]);
            return 0;
        },
        &triggers, nullptr);
    for (const std::string& trigger : triggers)
        sqlite3_exec(db, ("DROP TRIGGER \"" + trigger + "\"").c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return file;
}

TEST(RegionVectors, RefusesDamagedFilesWithAReason)
{
    testsupport::TempDir dir;
    struct Case {
        const char* sql;
        const char* reason;
    } cases[] = {
        // A line that claims more points than its blob holds.
        {"UPDATE rivers SET geom = substr(geom, 1, 60) WHERE fid = 1", "truncated geometry"},
        {"UPDATE rivers SET geom = CAST(substr(geom, 1, 45) || X'FFFFFF7F' || substr(geom, 50) AS BLOB) WHERE fid = 1",
         "truncated geometry"},
        {"UPDATE towns SET geom = X'0000' WHERE fid = 1", "not a GeoPackage geometry"},
        {"UPDATE towns SET geom = CAST(geom || X'00' AS BLOB) WHERE fid = 1", "bytes after the geometry"},
        {"UPDATE towns SET geom = 'POINT(20 54)' WHERE fid = 1", "not a GeoPackage geometry"},
        // A point blob in a line layer.
        {"UPDATE rivers SET geom = (SELECT geom FROM towns WHERE fid = 1) WHERE fid = 1", "another kind"},
        {"UPDATE ridemap_styles SET fill = '#12345' WHERE layer = 'land'", "bad colour '#12345'"},
        {"UPDATE ridemap_styles SET dash = '6 x' WHERE layer = 'borders'", "bad dash pattern"},
        {"UPDATE ridemap_styles SET dash = '6' WHERE layer = 'borders'", "bad dash pattern"},
        {"UPDATE ridemap_styles SET layer = 'roads' WHERE layer = 'rivers'", "no layer roads"},
        {"DROP TABLE ridemap_styles", "no such table: ridemap_styles"},
        // Views run their own SQL on every read: one for ever, one that
        // repeats a layer's lines a hundred thousand times.
        {"ALTER TABLE ridemap_styles RENAME TO s; CREATE VIEW ridemap_styles AS"
         " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT s.* FROM n, s",
         "no such table: ridemap_styles"},
        {"ALTER TABLE rivers RENAME TO r; CREATE VIEW rivers AS"
         " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT r.* FROM n, r",
         "no such table: rivers"},
        {"ALTER TABLE gpkg_geometry_columns RENAME TO g; CREATE VIEW gpkg_geometry_columns AS SELECT * FROM g",
         "no such table: gpkg_geometry_columns"},
    };
    for (const Case& c : cases) {
        fs::path file = DamagedCopy(dir.path(), c.sql);
        try {
            ReadRegionVectors(file);
            ADD_FAILURE() << "read after: " << c.sql;
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(file.string() + ": "), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.sql << " gave: " << what;
        }
    }
    // Neither a missing file nor one that is no database at all.
    EXPECT_THROW(ReadRegionVectors(dir.path() / "missing.gpkg"), std::runtime_error);
    testsupport::WriteFile(dir.path() / "text.gpkg", "not a database\n");
    EXPECT_THROW(ReadRegionVectors(dir.path() / "text.gpkg"), std::runtime_error);
}

TEST(RegionVectors, AnEmptyGeometryIsAFeatureWithoutParts)
{
    testsupport::TempDir dir;
    // Flags 0x11: little-endian, no envelope, empty.
    fs::path file = DamagedCopy(dir.path(), "UPDATE rivers SET geom = X'47500011E6100000' WHERE fid = 1");
    RegionVectors v = ReadRegionVectors(file);
    const RegionLayer& rivers = *v.Find("rivers");
    EXPECT_EQ(rivers.Features(), Vectors().Find("rivers")->Features());
    EXPECT_EQ(rivers.featureStarts[1], 0u);
}

// Well-known binary of a line in a GeoPackage blob, as hex for SQL.
std::string LineBlobHex(const std::vector<std::pair<double, double>>& points)
{
    std::string bytes = std::string("GP\x00\x01", 4) + std::string("\xE6\x10\x00\x00", 4) + std::string("\x01\x02\x00\x00\x00", 5);
    const uint32_t n = static_cast<uint32_t>(points.size());
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    for (const auto& [lon, lat] : points) {
        bytes.append(reinterpret_cast<const char*>(&lon), 8);
        bytes.append(reinterpret_cast<const char*>(&lat), 8);
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex = "X'";
    for (unsigned char c : bytes) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex + "'";
}

// A feature with a point off the earth is left out, the layer read; such a
// point once made a closer view dash a line of infinite length.
TEST(RegionVectors, FeatureWithAPointOffTheEarthIsLeftOut)
{
    testsupport::TempDir dir;
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> bad[] = {{inf, 54.7}, {20.5, -inf}, {std::nan(""), 54.7}, {181, 54.7}, {20.5, 90.5}, {1e308, 1e308}};
    const RegionLayer& original = *Vectors().Find("rivers");
    for (const auto& point : bad) {
        SCOPED_TRACE(point.first);
        const fs::path file =
            DamagedCopy(dir.path(), "UPDATE rivers SET geom = " + LineBlobHex({{20.5, 54.7}, point, {20.6, 54.8}}) + " WHERE fid = 1");
        const RegionVectors v = ReadRegionVectors(file);
        const RegionLayer& rivers = *v.Find("rivers");
        EXPECT_EQ(rivers.Features(), original.Features() - 1);
        for (const RegionPoint& p : rivers.points)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) < 1e7 && std::abs(p.y) < 1e7);
    }
}

}  // namespace
