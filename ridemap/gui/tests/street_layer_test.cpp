// The street layer's warp: tiles that draw a meridian and a parallel put
// them within half a device pixel of the projection's column and row.
#include "ridemap/gui/tiles/street_layer.h"

#include "ridemap/core/web_mercator.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr LonLat kCity{20.51, 54.71};

TileSource TestSource()
{
    TileSource source;
    source.name = "Test";
    source.urlTemplate = "http://127.0.0.1:1/{z}/{x}/{y}.png";
    return source;
}

struct Lines {
    double worldX;  // the meridian's and the parallel's world pixel centres
    double worldY;
};

// White tiles with one black column and one black row where the lines are.
QImage LineTile(int z, int tx, int ty, const Lines& lines, int size = 256)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const int column = static_cast<int>(std::floor(lines.worldX)) - tx * size;
    const int row = static_cast<int>(std::floor(lines.worldY)) - ty * size;
    for (int i = 0; i < size; ++i) {
        if (column >= 0 && column < size)
            image.setPixel(column, i, qRgb(0, 0, 0));
        if (row >= 0 && row < size)
            image.setPixel(i, row, qRgb(0, 0, 0));
    }
    (void)z;
    return image;
}

// The centre of the darkness along a run of pixels.
double Centroid(const QImage& image, bool alongRow, int index)
{
    double sum = 0, weighted = 0;
    const int n = alongRow ? image.width() : image.height();
    for (int i = 0; i < n; ++i) {
        const QRgb pixel = alongRow ? image.pixel(i, index) : image.pixel(index, i);
        const double dark = 255 - qGray(pixel);
        sum += dark;
        weighted += dark * (i + 0.5);
    }
    return sum > 0 ? weighted / sum : -1;
}

}  // namespace

TEST(StreetLayer, MeridiansAndParallelsLandOnTheProjectionsColumnsAndRows)
{
    for (auto [zoom, ratio] : {std::pair{1.0, 1.0}, std::pair{8.0, 1.0}, std::pair{8.0, 2.0}, std::pair{32.0, 1.0}}) {
        const double scale = zoom * ratio;
        StreetLayer layer(TestSource(), {}, false);
        const std::optional<int> z = layer.ZoomAt(scale);
        ASSERT_TRUE(z.has_value());
        // A meridian and a parallel through tile pixel centres near the city.
        const Lines lines{std::floor(MercatorX(kCity.lon, *z, 256)) + 0.5,
                          std::floor(MercatorY(kCity.lat, *z, 256)) + 0.5};
        const double lon = LonOfMercatorX(lines.worldX, *z, 256), lat = LatOfMercatorY(lines.worldY, *z, 256);
        const MapPoint crossing = MapCornerOfLonLat({lon, lat});
        // A map tile with the crossing off its middle, at whole device pixels.
        const double ox = std::round(100 - crossing.x * scale), oy = std::round(140 - crossing.y * scale);
        const QTransform toDevice(scale, 0, 0, scale, ox, oy);
        const QRectF area = toDevice.inverted().mapRect(QRectF(0, 0, 256, 256));
        const TileRange range = TilesCovering({area.left(), area.top()}, {area.right(), area.bottom()}, *z, 256);
        for (int ty = range.y0; ty <= range.y1; ++ty)
            for (int tx = range.x0; tx <= range.x1; ++tx)
                layer.InsertTile({*z, tx, ty}, LineTile(*z, tx, ty, lines));

        QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        QPainter painter(&picture);
        painter.setTransform(toDevice);
        EXPECT_TRUE(layer.Render(painter, scale));
        painter.end();
        // Every pixel covered by the street tiles.
        EXPECT_NE(picture.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_NE(picture.pixel(255, 255), qRgb(255, 0, 0));
        const double columnAt = crossing.x * scale + ox, rowAt = crossing.y * scale + oy;
        // Along rows away from the parallel, and columns away from the meridian.
        for (int r : {10, 60, 220, 250})
            EXPECT_NEAR(Centroid(picture, true, r), columnAt, 0.5) << zoom << " x" << ratio << " row " << r;
        for (int c : {5, 40, 200, 250})
            EXPECT_NEAR(Centroid(picture, false, c), rowAt, 0.5) << zoom << " x" << ratio << " column " << c;
    }
}

TEST(StreetLayer, CoarserTilesStandInAndTheViewSettlesOnlyWhenItsTilesAreThere)
{
    StreetLayer layer(TestSource(), {}, false);
    const double scale = 8;
    const int z = *layer.ZoomAt(scale);
    MapViewport view(600, 400);
    view.ShowAt(6, MapCornerOfLonLat(kCity));
    layer.Want(view, 1);
    EXPECT_FALSE(layer.Settled());
    // The coarser zoom's tile of the city alone.
    const int cx = static_cast<int>(MercatorX(kCity.lon, z - 1, 256) / 256);
    const int cy = static_cast<int>(MercatorY(kCity.lat, z - 1, 256) / 256);
    QImage coarse(256, 256, QImage::Format_ARGB32_Premultiplied);
    coarse.fill(Qt::blue);
    layer.InsertTile({z - 1, cx, cy}, coarse);
    const MapPoint city = MapCornerOfLonLat(kCity);
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    QPainter painter(&picture);
    painter.setTransform(QTransform(scale, 0, 0, scale, 32 - city.x * scale, 32 - city.y * scale));
    EXPECT_FALSE(layer.Render(painter, scale));
    painter.end();
    EXPECT_EQ(picture.pixel(32, 32), qRgb(0, 0, 255));
    EXPECT_FALSE(layer.Settled());
    // Nothing held at all: nothing drawn, the map beneath stays.
    StreetLayer empty(TestSource(), {}, false);
    picture.fill(Qt::red);
    QPainter again(&picture);
    again.setTransform(QTransform(scale, 0, 0, scale, 32 - city.x * scale, 32 - city.y * scale));
    EXPECT_FALSE(empty.Render(again, scale));
    again.end();
    EXPECT_EQ(picture.pixel(32, 32), qRgb(255, 0, 0));
}

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
