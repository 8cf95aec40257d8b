// The density view counts exactly the pixels that the picture of all routes
// colours: each route drawn alone with the all-routes pen, its pixels added
// up, gives the counts, also where routes crowd together and run over the
// picture's edges.
#include "ridemap/core/colour_table.h"
#include "ridemap/core/route_density.h"
#include "ridemap/core/route_index.h"
#include "ridemap/gui/drawing_surface.h"

#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 200;

// Routes crowded round the picture's corners and edges, some of their points
// beyond them, with breaks and lifts of the pen.
void WriteCrowdedRoutes(std::mt19937& random)
{
    const int centres[][2] = {{0, 0}, {kWidth - 1, kHeight - 1}, {kWidth + 3, 100}, {150, kHeight + 2}, {150, 100}, {2, 197}};
    CreateRouteDatabase(kRouteDatabaseName);
    for (uint16_t code = 1; code <= 80; ++code) {
        std::vector<RouteRecord> body;
        const int points = 2 + static_cast<int>(random() % 14);
        const auto& c = centres[random() % std::size(centres)];
        for (int k = 0; k < points; ++k) {
            const int x = std::max(0, c[0] + static_cast<int>(random() % 21) - 10);
            const int y = std::max(0, c[1] + static_cast<int>(random() % 21) - 10);
            body.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
            if (random() % 6 == 0)
                body.push_back(kBreakRecord);
        }
        AppendRoute(kRouteDatabaseName, code, code, body);
    }
}

TEST(DensityPixels, CountsAreTheDrawnPixelsOfEachRoute)
{
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cwd(dir.path());
    std::mt19937 random(11);
    WriteCrowdedRoutes(random);
    RouteIndex routes;
    routes.Load(kRouteDatabaseName);

    std::vector<uint32_t> drawn(static_cast<size_t>(kWidth) * kHeight);
    QImage blank(kWidth, kHeight, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (size_t entry = 0; entry < routes.Table().size(); ++entry) {
        DrawingSurface surface;
        surface.ReplaceImage(blank);
        surface.SetPen({.colour = kAllRoutesColour, .width = kAllRoutesPenWidth});
        routes.DrawEntry(entry, surface);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                drawn[static_cast<size_t>(y) * kWidth + x] += surface.Pixel(x, y) == kAllRoutesColour;
    }

    RouteDensity density;
    density.Count(routes, {}, kWidth, kHeight);
    uint32_t most = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t count = drawn[static_cast<size_t>(y) * kWidth + x];
            ASSERT_EQ(density.At(x, y), count) << x << "," << y;
            most = std::max(most, count);
        }
    EXPECT_EQ(density.MaxCount(), most);
    EXPECT_GT(most, 5u);  // the routes do crowd
    // The last column and the last row are reached.
    uint32_t lastColumn = 0, lastRow = 0;
    for (int y = 0; y < kHeight; ++y)
        lastColumn += density.At(kWidth - 1, y);
    for (int x = 0; x < kWidth; ++x)
        lastRow += density.At(x, kHeight - 1);
    EXPECT_GT(lastColumn, 0u);
    EXPECT_GT(lastRow, 0u);
}

}  // namespace
