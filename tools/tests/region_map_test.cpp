// The bundled region map must put every place where the suite's projection
// puts it: a town on land, a lagoon on water.  The bitmap is read with a small
// reader of the tests' own, so the check needs neither Qt nor GMT.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/geodesy.h"
#include "testsupport/bmp24.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Rgb;

using namespace testsupport::region_palette;

using Bitmap = testsupport::Bmp24;

fs::path DemoDir() { return testsupport::SourceDir() / "demo"; }

const Bitmap& Map()
{
    static const Bitmap map(DemoDir() / "klgreg.bmp");
    return map;
}

bool IsLandSide(Rgb c) { return c == kLand || c == kCoast || c == kRiver || c == kBorder; }

TEST(RegionMap, IsA24BitBitmapThatFillsTheViewerWindow)
{
    ASSERT_TRUE(Map().Valid());
    // Map columns 0..1200 and rows 0..787, and the 809 rows of the window.
    EXPECT_EQ(Map().Width(), kMapMaxX + 1);
    EXPECT_EQ(Map().Height(), 809);
    // Below the map lies the neutral strip for the hint label and the button.
    for (int y = kMapMaxY + 2; y < Map().Height(); ++y)
        for (int x = 0; x < Map().Width(); x += 97)
            EXPECT_EQ(Map().At(x, y), (Rgb{240, 240, 240})) << x << "," << y;
}

TEST(RegionMap, KnownPlacesLieOnLandOrWaterWhereTheProjectionPutsThem)
{
    ASSERT_TRUE(Map().Valid());
    struct Place {
        const char* name;
        double lat, lon;
        bool land;
    };
    const Place places[] = {
        {"Kaliningrad", 54.71, 20.51, true},
        {"Zelenogradsk", 54.958, 20.475, true},
        {"Svetlogorsk", 54.943, 20.153, true},
        {"Baltiysk", 54.65, 19.915, true},
        {"Yantarny", 54.868, 19.94, true},
        {"Curonian Spit at the Efa dune", 55.10, 20.748, true},
        {"Curonian Spit at Rybachy", 55.156, 20.83, true},
        {"Sovetsk", 55.08, 21.887, true},
        {"Chernyakhovsk", 54.633, 21.81, true},
        {"Gusev", 54.59, 22.2, true},
        {"Baltic Sea off the Sambia peninsula", 55.2, 19.8, false},
        {"Baltic Sea west of the spit", 55.1, 20.7, false},
        {"Curonian Lagoon", 55.0, 21.0, false},
        {"Vistula Lagoon", 54.55, 19.9, false},
        {"Vistula Lagoon off Ladushkin", 54.60, 20.0, false},
        {"Lake Vishtynets", 54.43, 22.73, false},
    };
    for (const Place& p : places) {
        int x = LonToMapX(p.lon), y = LatToMapY(p.lat);
        ASSERT_TRUE(OnMap(x, y)) << p.name;
        Rgb c = Map().At(x, y);
        if (p.land)
            EXPECT_TRUE(IsLandSide(c)) << p.name << " at pixel " << x << "," << y;
        else
            EXPECT_EQ(c, kWater) << p.name << " at pixel " << x << "," << y;
    }
}

// Scans the track points of a GPX text (one "<trkpt" per line, as the
// generator writes them) and counts those that fall on water.
int PointsOnWater(const std::string& text, int& onMap)
{
    int wet = 0;
    size_t at = 0;
    while ((at = text.find("<trkpt lat=\"", at)) != std::string::npos) {
        at += 12;
        double lat = std::stod(text.substr(at, 12));
        size_t lonAt = text.find("lon=\"", at);
        double lon = std::stod(text.substr(lonAt + 5, 12));
        int x = LonToMapX(lon), y = LatToMapY(lat);
        if (!OnMap(x, y))
            continue;
        ++onMap;
        if (Map().At(x, y) == kWater)
            ++wet;
    }
    return wet;
}

TEST(RegionMap, DemoTracksRunOverLand)
{
    ASSERT_TRUE(Map().Valid());
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(DemoDir() / "tracks"))
        files.push_back(e.path());
    // The site's archives store their track uncompressed, so its text is readable in place.
    for (const auto& e : fs::directory_iterator(DemoDir() / "site" / "maps"))
        files.push_back(e.path());
    ASSERT_GT(files.size(), 60u);
    int total = 0;
    for (const auto& f : files) {
        int onMap = 0;
        EXPECT_EQ(PointsOnWater(testsupport::ReadFile(f), onMap), 0) << f;
        total += onMap;
    }
    EXPECT_GT(total, 50000);
}

}  // namespace

namespace {

// The committed bitmap and vectors are what the generator makes of GSHHG:
// a change to one without the other, or a generator that no longer
// reproduces them, shows here. Needs GMT with the full-resolution shorelines.
TEST(RegionMap, GeneratorReproducesTheCommittedFiles)
{
    if (testsupport::RunCommand("gmt coast -R20/20.1/54.6/54.7 -Df -W -M >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no GMT with full-resolution shorelines (Debian packages gmt, gmt-gshhg-full)";
    testsupport::TempDir dir;
    const fs::path bmp = dir.path() / "klgreg.bmp", gpkg = dir.path() / "klgreg.gpkg";
    std::string out;
    ASSERT_EQ(testsupport::RunCommand("python3 " + testsupport::ShellQuote((testsupport::SourceDir() / "tools" / "make_region_map.py").string()) +
                                          " --out " + testsupport::ShellQuote(bmp.string()) + " --vectors " +
                                          testsupport::ShellQuote(gpkg.string()) + " 2>&1",
                                      &out),
              0)
        << out;
    EXPECT_TRUE(testsupport::ReadFile(bmp) == testsupport::ReadFile(DemoDir() / "klgreg.bmp")) << "klgreg.bmp differs";
    EXPECT_TRUE(testsupport::ReadFile(gpkg) == testsupport::ReadFile(DemoDir() / "klgreg.gpkg")) << "klgreg.gpkg differs";
}

}  // namespace
