// The rides layer's tiles drawn from the levels of detail against the same
// tiles drawn from the full-precision lines: every pixel that either covers
// lies within one device pixel of a pixel the other touches, on the shared
// real GPX files (moved onto the map) and on wiggly synthetic rides, at the
// zooms that take a level; at those that do not the tiles are the same.
#include "ridemap/core/line_levels.h"
#include "ridemap/core/tests/fixture_lines.h"
#include "ridemap/gui/layers/rides_layer.h"
#include "ridemap/gui/map_tiles.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A pixel counts as drawn by a picture when it covers it fully; the
// antialiased fringe moves with the line by fractions of a pixel, and more
// where the stroke's square-cut segment ends (stroke_mask.h) meet at a
// bend, whose corners differ between a line of many short segments and one
// of a few long ones.
constexpr int kFullAlpha = 255;

QImage Tile(const MapTiles& grid, const TileKey& key, const RideLines& lines, bool light)
{
    QImage tile(MapTiles::kTileSize, MapTiles::kTileSize, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    const TileRequest request = grid.RequestFor(key);
    QPainter painter(&tile);
    painter.translate(-key.tx * MapTiles::kTileSize, -key.ty * MapTiles::kTileSize);
    painter.scale(request.scale, request.scale);
    DrawRidesTile(painter, request, lines, {}, light);
    return tile;
}

// The drawn pixels of `a` with no pixel that `b` touches within `reach`
// pixels (the square around it), as "x,y" texts (the first few).
std::vector<std::string> StrayPixels(const QImage& a, const QImage& b, int reach, int* drawn)
{
    std::vector<std::string> stray;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (qAlpha(a.pixel(x, y)) < kFullAlpha)
                continue;
            ++*drawn;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx)
                    near = b.rect().contains(x + dx, y + dy) && qAlpha(b.pixel(x + dx, y + dy)) > 0;
            if (!near && stray.size() < 5)
                stray.push_back(std::to_string(x) + "," + std::to_string(y));
        }
    return stray;
}

struct View {
    int step;        // zoom 2^(step / 2)
    double ratio;    // device pixels per window pixel
    bool leveled;    // whether a level serves its scale
};

}  // namespace

TEST(RideLevels, LevelsDrawWithinAPixelOfTheFullLines)
{
    testsupport::TempDir dir;
    RouteLines fixtures = fixturelines::SharedFixtureLines(dir.path());
    const bool shared = fixtures.RouteCount() > 0;
    for (RouteLines routes : {std::move(fixtures), fixturelines::WigglyLines(80, 1500, 23, 0.02)}) {
        if (routes.RouteCount() == 0)
            continue;
        const auto index = std::make_shared<const LineIndex>(std::move(routes));
        const auto levels = std::make_shared<const LineLevels>(index);
        const RideLines full{index, index, nullptr};
        const RideLines simplified{index, index, levels};
        for (const View& v : {View{1, 1, true}, View{2, 1, true}, View{2, 2, true}, View{6, 1, true},
                              View{10, 1, false}, View{0, 1, false}}) {
            MapViewport view;
            view.ShowAt(v.step, {fixturelines::kStartX, fixturelines::kStartY});
            const double scale = view.Zoom() * v.ratio;
            EXPECT_EQ(levels->For(scale) != nullptr, v.leveled) << "scale " << scale;
            MapTiles grid([](QPainter&, const TileRequest&) {});
            grid.SetPixelRatio(v.ratio);
            // The four tiles around the start, where the rides begin.
            const int tx = static_cast<int>(fixturelines::kStartX * scale) / MapTiles::kTileSize;
            const int ty = static_cast<int>(fixturelines::kStartY * scale) / MapTiles::kTileSize;
            int drawn = 0;
            for (int dy = -1; dy <= 0; ++dy)
                for (int dx = -1; dx <= 0; ++dx)
                    for (bool light : {false, true}) {
                        const TileKey key{view.Zoom(), tx + dx, ty + dy, 0};
                        const QImage a = Tile(grid, key, full, light), b = Tile(grid, key, simplified, light);
                        if (!v.leveled) {
                            EXPECT_EQ(a, b) << "the full lines are drawn at scale " << scale;
                            continue;
                        }
                        const std::string where = "scale " + std::to_string(scale) + " tile "
                                                  + std::to_string(key.tx) + "," + std::to_string(key.ty)
                                                  + (light ? " light" : " blue");
                        // The 4 px pen of the rides in blue at 200 %: its
                        // segment ends' corners stand out by up to 2 px at a
                        // bend (the line itself lies within half a pixel).
                        const int reach = light || v.ratio == 1 ? 1 : 2;
                        EXPECT_EQ(StrayPixels(a, b, reach, &drawn), std::vector<std::string>{}) << "full lines, " << where;
                        EXPECT_EQ(StrayPixels(b, a, reach, &drawn), std::vector<std::string>{}) << "levels, " << where;
                    }
            if (v.leveled) {
                EXPECT_GT(drawn, 500) << "scale " << scale << ": the tiles hold rides";
            }
        }
    }
    if (!shared)
        GTEST_SKIP() << "../shared is absent: only synthetic rides were drawn";
}
