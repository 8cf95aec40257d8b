// The rides layer at device pixel ratios above 1: the full-precision lines
// run on past the map area into the region's strip, and must not show there.
#include "ridemap/gui/layers/rides_layer.h"

#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

std::shared_ptr<const LineIndex> Index(std::initializer_list<float> points)
{
    RouteLines lines;
    const std::vector<float> xy(points);
    lines.Add(7, xy);
    return std::make_shared<const LineIndex>(std::move(lines));
}

// Paints the layer until its tiles are all there.
bool PaintWhole(RidesLayer& layer, const MapViewport& view, QImage& image)
{
    QSignalSpy changed(&layer, &MapLayer::changed);
    const double ratio = layer.PixelRatio();
    for (int round = 0; round < 200; ++round) {
        image = QImage(static_cast<int>(std::ceil(view.WindowWidth() * ratio)),
                       static_cast<int>(std::ceil(view.WindowHeight() * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        if (layer.Paint(painter, view))
            return true;
        painter.end();
        changed.wait(5000);
    }
    return false;
}

}  // namespace

TEST(RidesLayer, LinesEndAtTheMapAreaAtEveryPixelRatio)
{
    // The database's line keeps to the map area; ridemap.gpkg's runs on to
    // the bitmap's last row, as a track along the border does.
    RideLines lines{Index({300, 700, 300, kMapAreaRows - 1}), Index({300, 700, 300, kBitmapHeight - 1})};
    struct Case {
        double ratio;
        int step;
        MapPoint centre;
    } cases[] = {
        {1, 2, {300, 800}},    // the full-precision lines at ratio 1
        {1.5, 0, {600, 400}},  // the whole region
        {1.5, 3, {300, 800}},
        {2, 0, {600, 400}},
        {2, 6, {300, 790}},
    };
    for (const Case& c : cases) {
        RidesLayer layer;
        layer.SetPixelRatio(c.ratio);
        layer.Set(RidesLayer::Mode::Routes, nullptr, lines, nullptr, 0);
        MapViewport view(1000, 700);
        view.ShowAt(c.step, c.centre);
        QImage image;
        ASSERT_TRUE(PaintWhole(layer, view, image)) << c.ratio << " step " << c.step;
        const double edge = MapTiles::MapToWindow(view, c.ratio).map(QPointF(0, kMapAreaRows)).y() * c.ratio;
        ASSERT_GT(edge, 4);
        ASSERT_LT(edge, image.height()) << c.ratio << " step " << c.step;
        int below = 0, above = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0)
                    continue;
                if (y >= std::ceil(edge))
                    ++below;
                else if (y >= edge - 3)
                    ++above;
            }
        }
        EXPECT_EQ(below, 0) << c.ratio << " step " << c.step;
        EXPECT_GT(above, 0) << c.ratio << " step " << c.step;
    }
}
