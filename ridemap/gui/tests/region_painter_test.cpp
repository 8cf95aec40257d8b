// The region map drawn from its vectors: at zoom 1 it must look like the
// bitmap it replaces when zooming in, deeper zooms keep the bitmap's
// colours, town names come from zoom 2 on, and tiles drawn apart must join
// without a seam, names across their edges included.
#include "ridemap/gui/region_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <string>
#include <memory>

#include "common/geodesy.h"
#include "testsupport/bmp24.h"
#include "testsupport/testsupport.h"

namespace {

using namespace testsupport::region_palette;
using testsupport::Rgb;

const RegionPainter& Painter()
{
    static const auto painter =
        std::make_unique<RegionPainter>(ReadRegionVectors(testsupport::SourceDir() / "demo" / "klgreg.gpkg"));
    return *painter;
}

const QImage& Bitmap()
{
    static const QImage map(QString::fromStdString((testsupport::SourceDir() / "demo" / "klgreg.bmp").string()));
    return map;
}

// The tiles from (tx, ty) on, nx by ny of them, of a zoom step at a pixel
// ratio: each drawn on its own as MapTiles draws it, or all in one go.
QImage Tiles(int step, int tx, int ty, int nx, int ny, double ratio, bool apart)
{
    constexpr int kSide = MapTiles::kTileSize;
    QImage out(nx * kSide, ny * kSide, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const double scale = ZoomOfStep(step) * ratio;
    const double side = kSide / scale;
    auto request = [&](int x, int y, int w, int h) {
        TileRequest r;
        r.key = {step, x, y, 0};
        r.zoom = ZoomOfStep(step);
        r.pixelRatio = ratio;
        r.scale = scale;
        r.mapRect = QRectF(x * side, y * side, w * side, h * side);
        return r;
    };
    if (!apart) {
        QPainter painter(&out);
        painter.translate(-tx * kSide, -ty * kSide);
        painter.scale(scale, scale);
        Painter().Paint(painter, request(tx, ty, nx, ny));
        return out;
    }
    QImage tile(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) {
            tile.fill(Qt::transparent);
            {
                QPainter painter(&tile);
                painter.translate(-(tx + x) * kSide, -(ty + y) * kSide);
                painter.scale(scale, scale);
                Painter().Paint(painter, request(tx + x, ty + y, 1, 1));
            }
            QPainter(&out).drawImage(x * kSide, y * kSide, tile);
        }
    }
    return out;
}

int Distance(QRgb a, Rgb b)
{
    return std::abs(qRed(a) - b.r) + std::abs(qGreen(a) - b.g) + std::abs(qBlue(a) - b.b);
}

Rgb RgbAt(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return {uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p))};
}

bool Same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The town names' text: darker than anything else the map draws.
int DarkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            dark += std::max({qRed(p), qGreen(p), qBlue(p)}) < 90 && qAlpha(p) == 255;
        }
    return dark;
}

// The largest difference of any channel of any pixel.
int LargestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

TEST(RegionPainter, ZoomOneLooksLikeTheBitmap)
{
    ASSERT_FALSE(Bitmap().isNull());
    const QImage drawn = Tiles(0, 0, 0, 5, 4, 1, true);
    const QImage& map = Bitmap();
    const int mapRows = kMapMaxY + 1;
    // Inside an area (a pixel whose neighbours all share its colour) the
    // picture is the area's colour; where lines run, antialiasing spreads
    // them over neighbouring pixels, but most of the map still agrees.
    int inner = 0, innerAgree = 0, all = 0, close = 0;
    for (int y = 0; y < mapRows; ++y) {
        for (int x = 0; x < kBitmapWidth; ++x) {
            const Rgb want = RgbAt(map, x, y);
            const QRgb got = drawn.pixel(x, y);
            ASSERT_EQ(qAlpha(got), 255) << x << "," << y;
            ++all;
            close += Distance(got, want) <= 30;
            if (x == 0 || y == 0 || x == kBitmapWidth - 1 || y == mapRows - 1 ||
                !(Same(want, kWater) || Same(want, kLand)))
                continue;
            bool uniform = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    uniform &= Same(RgbAt(map, x + dx, y + dy), want);
            if (!uniform)
                continue;
            ++inner;
            innerAgree += Distance(got, want) <= 6;
        }
    }
    EXPECT_GT(inner, all * 9 / 10);
    EXPECT_GE(innerAgree, inner - inner / 200) << "of " << inner << " area pixels";
    EXPECT_GE(close, all * 95 / 100) << "of " << all << " map pixels";
    // The strip under the map as the bitmap has it; nothing beyond the bitmap.
    for (int y = mapRows; y < kBitmapHeight; ++y)
        for (int x = 0; x < kBitmapWidth; ++x)
            ASSERT_EQ(drawn.pixel(x, y), map.pixel(x, y)) << x << "," << y;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (x >= kBitmapWidth || y >= kBitmapHeight) {
                ASSERT_EQ(qAlpha(drawn.pixel(x, y)), 0) << x << "," << y;
            }
        }
    }
}

TEST(RegionPainter, DeeperZoomsKeepTheBitmapsColours)
{
    // Zoom 4 tiles of 64 x 64 map pixels: one over the open sea, one over
    // fields without a river, as the bitmap shows them.
    struct Case {
        int tx, ty;
        Rgb colour;
    };
    for (const Case& c : {Case{1, 1, kWater}, Case{12, 6, kLand}}) {
        for (int y = c.ty * 64; y < c.ty * 64 + 64; ++y)
            for (int x = c.tx * 64; x < c.tx * 64 + 64; ++x)
                ASSERT_TRUE(Same(RgbAt(Bitmap(), x, y), c.colour)) << "the bitmap changed at " << x << "," << y;
        const QImage tile = Tiles(4, c.tx, c.ty, 1, 1, 1, true);
        for (int y = 0; y < tile.height(); ++y)
            for (int x = 0; x < tile.width(); ++x)
                ASSERT_EQ(tile.pixel(x, y), qRgb(c.colour.r, c.colour.g, c.colour.b))
                    << "tile " << c.tx << "," << c.ty << " at " << x << "," << y;
    }
}

TEST(RegionPainter, TownNamesFromZoomTwoOn)
{
    // Kaliningrad (map 341, 487) and its neighbours, the same map area at
    // each zoom.
    struct Case {
        int step;
        bool names;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{6, true}}) {
        const double zoom = ZoomOfStep(c.step);
        const int tx = static_cast<int>(std::floor(300 * zoom / MapTiles::kTileSize));
        const int ty = static_cast<int>(std::floor(460 * zoom / MapTiles::kTileSize));
        const int n = static_cast<int>(std::ceil(100 * zoom / MapTiles::kTileSize)) + 1;
        const int dark = DarkPixels(Tiles(c.step, tx, ty, n, n, 1, true));
        if (c.names)
            EXPECT_GT(dark, 100) << "zoom step " << c.step;
        else
            EXPECT_EQ(dark, 0) << "zoom step " << c.step;
    }
}

TEST(RegionPainter, TilesDrawnApartJoinWithoutASeam)
{
    // Each block is drawn tile by tile and in one go. Areas and names come
    // out the same to the bit; a line that a tile's edge cuts may differ by
    // Qt's rounding of the cut end, a few levels of antialiasing. Where a
    // name is to cross the first vertical seam, dark text must lie on both
    // sides of it.
    struct Case {
        const char* what;
        int step, tx, ty, nx, ny;
        double ratio;
        bool nameAcross;
    };
    const Case cases[] = {
        {"the whole map at zoom 1", 0, 0, 0, 5, 4, 1, false},
        {"Kaliningrad's name, zoom 2.8", 3, 3, 5, 2, 1, 1, true},
        {"Kaliningrad's name, zoom 2.8 at ratio 2", 3, 7, 10, 2, 1, 2, true},
        {"the dashed southern border, zoom 8", 6, 9, 20, 3, 2, 1, false},
        {"the city's shore at ratio 1.5, zoom 5.7", 5, 6, 10, 3, 3, 1.5, false},
    };
    for (const Case& c : cases) {
        const QImage apart = Tiles(c.step, c.tx, c.ty, c.nx, c.ny, c.ratio, true);
        const QImage whole = Tiles(c.step, c.tx, c.ty, c.nx, c.ny, c.ratio, false);
        EXPECT_LE(LargestDifference(apart, whole), 4) << c.what;
        if (c.nameAcross) {
            const int seam = MapTiles::kTileSize;
            EXPECT_GT(DarkPixels(apart.copy(seam - 4, 0, 4, apart.height())), 0) << c.what;
            EXPECT_GT(DarkPixels(apart.copy(seam, 0, 4, apart.height())), 0) << c.what;
        }
    }
}

// A small made-up region: a square of land in the sea, a river across it
// kept to the land, and a dashed border along it.
RegionVectors SmallRegion()
{
    auto layer = [](const char* name, RegionGeometry geometry, uint32_t fill, uint32_t stroke) {
        RegionLayer l;
        l.name = name;
        l.geometry = geometry;
        l.fill = fill;
        l.stroke = stroke;
        return l;
    };
    auto addPart = [](RegionLayer& l, std::initializer_list<RegionPoint> points) {
        l.points.insert(l.points.end(), points);
        l.partStarts.push_back(static_cast<uint32_t>(l.points.size()));
        l.featureStarts.push_back(static_cast<uint32_t>(l.Parts()));
    };
    RegionVectors region;
    region.layers.push_back(layer("sea", RegionGeometry::Polygons, 0xE3CEA6, kNoRegionColour));
    region.layers.push_back(layer("land", RegionGeometry::Polygons, 0xD6E8EC, kNoRegionColour));
    addPart(region.layers.back(), {{49.5, 49.5}, {149.5, 49.5}, {149.5, 149.5}, {49.5, 149.5}, {49.5, 49.5}});
    region.layers.push_back(layer("rivers", RegionGeometry::Lines, kNoRegionColour, 0xD79664));
    region.layers.back().onlyOver = "land";
    addPart(region.layers.back(), {{0, 100}, {200, 100}});
    region.layers.push_back(layer("borders", RegionGeometry::Lines, kNoRegionColour, 0x8C2896));
    region.layers.back().dash = {6, 3};
    addPart(region.layers.back(), {{0, 30}, {200, 30}});
    return region;
}

TEST(RegionPainter, LinesKeepTheirWidthAndDashesOnScreen)
{
    const RegionPainter painter(SmallRegion());
    struct Case {
        int step;
        double ratio;
    };
    for (const Case& c : {Case{0, 1}, Case{6, 1}, Case{6, 2}, Case{3, 1.5}}) {
        const double scale = ZoomOfStep(c.step) * c.ratio;
        const QRectF mapRect(0, 0, 220, 160);
        QImage image(static_cast<int>(std::ceil(220 * scale)), static_cast<int>(std::ceil(160 * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(scale, scale);
            TileRequest request;
            request.zoom = ZoomOfStep(c.step);
            request.pixelRatio = c.ratio;
            request.scale = scale;
            request.mapRect = mapRect;
            painter.Paint(p, request);
        }
        const std::string what = "step " + std::to_string(c.step) + " ratio " + std::to_string(c.ratio);
        // The river: one window pixel thick (with antialiasing, a device
        // row more at most), and only over the land.
        const int riverRow = static_cast<int>(100.5 * scale);
        int thick = 0;
        for (int y = riverRow - 10; y <= riverRow + 10; ++y)
            thick += Distance(image.pixel(static_cast<int>(100 * scale), y), kLand) > 20;
        EXPECT_GE(thick, 1) << what;
        EXPECT_LE(thick, static_cast<int>(std::ceil(c.ratio)) + 1) << what;
        for (int x = 0; x < image.width(); ++x) {
            const double mapX = x / scale;
            if (mapX < 49 || (mapX > 151 && mapX < 219)) {
                ASSERT_EQ(Distance(image.pixel(x, riverRow), kWater), 0) << what << ": river over the sea at " << x;
            }
        }
        // The border's dashes: 6 window pixels on, 3 off, whatever the zoom.
        const int borderRow = static_cast<int>(30.5 * scale);
        std::vector<std::pair<bool, int>> runs;
        for (int x = static_cast<int>(10 * scale); x < static_cast<int>(190 * scale); ++x) {
            bool on = false;
            for (int y = borderRow - 1; y <= borderRow + 1; ++y)
                on |= qGreen(image.pixel(x, y)) < 150;
            if (runs.empty() || runs.back().first != on)
                runs.push_back({on, 0});
            ++runs.back().second;
        }
        ASSERT_GT(runs.size(), 8u) << what;
        double sum[2] = {0, 0};
        int count[2] = {0, 0};
        // The first and last runs are cut short by the range.
        for (size_t i = 1; i + 1 < runs.size(); ++i) {
            sum[runs[i].first] += runs[i].second;
            ++count[runs[i].first];
        }
        EXPECT_NEAR(sum[1] / count[1], 6 * c.ratio, 1.0) << what;
        EXPECT_NEAR(sum[0] / count[0], 3 * c.ratio, 1.0) << what;
        EXPECT_NEAR(sum[0] / count[0] + sum[1] / count[1], 9 * c.ratio, 0.2) << what;
    }
}

}  // namespace

namespace {

// Lines that reach far off the map, or to infinity, as a damaged file could
// hold them: the tile is drawn, and the part of a long line inside it is
// dashed as a short one would be.
TEST(RegionPainter, FarReachingLinesAreDrawnAsFarAsTheTile)
{
    RegionVectors region = SmallRegion();
    RegionLayer& borders = region.layers.back();
    for (RegionPoint far : {RegionPoint{3e38f, 60}, RegionPoint{std::numeric_limits<float>::infinity(), 80}}) {
        borders.points.insert(borders.points.end(), {{0, far.y}, far});
        borders.partStarts.push_back(static_cast<uint32_t>(borders.points.size()));
        borders.featureStarts.push_back(static_cast<uint32_t>(borders.Parts()));
    }
    const RegionPainter painter(region);
    const int step = 6;
    const double scale = ZoomOfStep(step);
    QImage image(static_cast<int>(std::ceil(220 * scale)), static_cast<int>(std::ceil(160 * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(scale, scale);
        TileRequest request;
        request.zoom = scale;
        request.scale = scale;
        request.mapRect = QRectF(0, 0, 220, 160);
        painter.Paint(p, request);
    }
    // The far line dashed like the border of the same start.
    auto dashes = [&](double mapY) {
        const int row = static_cast<int>((mapY + 0.5) * scale);
        std::string runs;
        for (int x = static_cast<int>(10 * scale); x < static_cast<int>(190 * scale); ++x)
            runs += qGreen(image.pixel(x, row)) < 150 ? '-' : ' ';
        return runs;
    };
    EXPECT_NE(dashes(60).find('-'), std::string::npos);
    EXPECT_EQ(dashes(60), dashes(30));
}

}  // namespace
