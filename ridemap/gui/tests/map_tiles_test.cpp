// The tile cache against one direct drawing of the same view.
#include "ridemap/gui/map_tiles.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace {

// Squares of `cell` map pixels in colours of their place, and a thin
// diagonal band across the map, drawn without antialiasing so that every
// pixel is sure.
TileRenderer Checkerboard(double cell, std::atomic<int>* calls = nullptr)
{
    return [cell, calls](QPainter& painter, const TileRequest& request) {
        if (calls)
            ++*calls;
        const QRectF area = request.mapRect;
        for (int cy = static_cast<int>(std::floor(area.top() / cell)); cy * cell < area.bottom(); ++cy) {
            for (int cx = static_cast<int>(std::floor(area.left() / cell)); cx * cell < area.right(); ++cx) {
                if (cx < 0 || cy < 0 || cx * cell >= kBitmapWidth || cy * cell >= kBitmapHeight)
                    continue;
                painter.fillRect(QRectF(cx * cell, cy * cell, cell, cell),
                                 QColor((cx * 37) % 256, (cy * 91) % 256, ((cx + cy) * 53) % 256));
            }
        }
        const QPointF band[] = {{0, 0}, {1.2, 0}, {kBitmapWidth, kBitmapHeight}, {kBitmapWidth - 1.2, kBitmapHeight}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPolygon(band, 4);
    };
}

QImage Blank(const MapViewport& view, double ratio)
{
    QImage image(static_cast<int>(std::ceil(view.WindowWidth() * ratio)),
                 static_cast<int>(std::ceil(view.WindowHeight() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

// The view drawn in one go through the tiles' mapping.
QImage Direct(const MapViewport& view, double ratio, const TileRenderer& render)
{
    QImage image = Blank(view, ratio);
    QImage map(image.size(), QImage::Format_ARGB32_Premultiplied);
    map.fill(Qt::transparent);
    map.setDevicePixelRatio(ratio);
    {
        QPainter painter(&map);
        painter.setTransform(MapTiles::MapToWindow(view, ratio));
        TileRequest whole;
        whole.mapRect = QRectF(0, 0, kBitmapWidth, kBitmapHeight);
        render(painter, whole);
    }
    QPainter(&image).drawImage(QPoint(0, 0), map);
    return image;
}

// Paints until every tile is there; false when the tiles never come.
bool PaintWhole(MapTiles& tiles, const MapViewport& view, QImage& image)
{
    QSignalSpy ready(&tiles, &MapTiles::tilesReady);
    for (int round = 0; round < 200; ++round) {
        image = Blank(view, tiles.PixelRatio());
        QPainter painter(&image);
        if (tiles.Paint(painter, view))
            return true;
        painter.end();
        if (!tiles.Idle())
            ready.wait(5000);
    }
    return false;
}

}  // namespace

TEST(MapTiles, TilesAssembleToTheDirectPicture)
{
    struct Case {
        int width, height;
        double ratio;
        int step;
        MapPoint centre;
    } cases[] = {
        {1200, 809, 1, 0, {600, 404.5}},  // the default view
        {700, 500, 1, 3, {341.3, 487.6}},
        {700, 500, 1.5, 2, {900, 100}},
        {1000, 650, 2, -1, {0, 0}},       // the whole region, smaller than the window
        {640, 480, 1, 10, {341.77, 487.31}},
    };
    const TileRenderer render = Checkerboard(7);
    for (const Case& c : cases) {
        MapViewport view(c.width, c.height);
        view.ShowAt(c.step, c.centre);
        MapTiles tiles(render);
        tiles.SetPixelRatio(c.ratio);
        QImage tiled;
        ASSERT_TRUE(PaintWhole(tiles, view, tiled)) << c.step;
        EXPECT_TRUE(tiled == Direct(view, c.ratio, render)) << "step " << c.step << " ratio " << c.ratio;
        // The tiles' mapping is nearly the view's.
        const QPointF start = MapTiles::MapToWindow(view, c.ratio).map(QPointF(341, 487));
        const WindowPoint exact = view.ToWindow({341, 487});
        EXPECT_LE(std::abs(start.x() - exact.x), 0.5 / c.ratio + 1e-9);
        EXPECT_LE(std::abs(start.y() - exact.y), 0.5 / c.ratio + 1e-9);
        EXPECT_TRUE(tiles.Idle());
    }
}

// Tiles of one colour in shades of alpha (as the rides are) are kept in a
// quarter of the memory and still assemble to the direct picture, stand-ins
// too.
TEST(MapTiles, TilesOfOneColourAreKeptSmallAndDrawnTheSame)
{
    // Squares in every shade of one blue, and an empty corner.
    const TileRenderer lines = [](QPainter& painter, const TileRequest& request) {
        const QRectF area = request.mapRect;
        const double cell = 9;
        for (int cy = std::max(0, static_cast<int>(area.top() / cell)); cy * cell < area.bottom(); ++cy)
            for (int cx = std::max(0, static_cast<int>(area.left() / cell)); cx * cell < area.right(); ++cx)
                if (cx * cell < kBitmapWidth && cy * cell < kBitmapHeight && cx + cy > 60)
                    painter.fillRect(QRectF(cx * cell, cy * cell, cell, cell),
                                     QColor::fromRgba(qRgba(20, 40, 230, (cx * 7 + cy * 13) % 256)));
    };
    for (double ratio : {1.0, 1.5}) {
        MapViewport view(700, 500);
        view.ShowAt(3, {341.3, 487.6});
        MapTiles tiles(lines);
        tiles.SetContent(1, lines, 1, {qRgb(20, 40, 230)});
        tiles.SetPixelRatio(ratio);
        QImage tiled;
        ASSERT_TRUE(PaintWhole(tiles, view, tiled));
        EXPECT_TRUE(tiled == Direct(view, ratio, lines)) << ratio;
        EXPECT_LT(tiles.CachedBytes(), qint64{tiles.CachedTiles()} * MapTiles::kTileSize * MapTiles::kTileSize * 4 / 3)
            << ratio;
        // One step in: the compact tiles stand in, scaled.
        view.ZoomAboutCentre(1);
        tiles.SetPaused(true);
        QImage standIn = Blank(view, ratio);
        {
            QPainter painter(&standIn);
            EXPECT_FALSE(tiles.Paint(painter, view));
        }
        EXPECT_FALSE(tiles.LastCoverage().isEmpty());
        EXPECT_NE(standIn, Blank(view, ratio));
    }
}

TEST(MapTiles, MissingTilesShowTheNearestZoomScaled)
{
    const TileRenderer render = Checkerboard(40);
    MapTiles tiles(render);
    MapViewport view(800, 600);
    view.ShowAt(2, {500, 400});
    QImage image;
    ASSERT_TRUE(PaintWhole(tiles, view, image));

    // One step in: no tile of the new zoom is there yet, so a single paint
    // shows the coarser tiles scaled, and asks for the new ones.
    view.ZoomAboutCentre(1);
    QImage standIn = Blank(view, 1);
    {
        QPainter painter(&standIn);
        EXPECT_FALSE(tiles.Paint(painter, view));
    }
    EXPECT_FALSE(tiles.Idle());
    const QImage exact = Direct(view, 1, render);
    // Inside each square the scaled picture has the square's colour; only
    // its edges blur.
    int compared = 0;
    for (int y = 0; y < view.WindowHeight(); y += 5) {
        for (int x = 0; x < view.WindowWidth(); x += 5) {
            const MapPoint m = view.ToMap({x + 0.5, y + 0.5});
            const double fx = std::fmod(m.x, 40), fy = std::fmod(m.y, 40);
            if (fx < 3 || fx > 37 || fy < 3 || fy > 37 || std::abs(m.x * 809 - m.y * 1201) < 4000)
                continue;
            ++compared;
            ASSERT_EQ(standIn.pixel(x, y), exact.pixel(x, y)) << x << ", " << y;
        }
    }
    EXPECT_GT(compared, 10000);
    ASSERT_TRUE(PaintWhole(tiles, view, image));
    EXPECT_TRUE(image == exact);
}

TEST(MapTiles, NewGenerationRendersAgainAndShowsTheOldMeanwhile)
{
    std::atomic<int> calls = 0;
    const TileRenderer render = Checkerboard(10, &calls);
    MapTiles tiles(render);
    MapViewport view(600, 400);
    view.ShowAt(4, {341, 487});
    QImage first;
    ASSERT_TRUE(PaintWhole(tiles, view, first));
    const int perView = calls;
    // The same view again comes from the cache.
    QImage again;
    ASSERT_TRUE(PaintWhole(tiles, view, again));
    EXPECT_EQ(calls, perView);
    EXPECT_TRUE(again == first);

    tiles.SetGeneration(1);
    QImage meanwhile = Blank(view, 1);
    {
        QPainter painter(&meanwhile);
        EXPECT_FALSE(tiles.Paint(painter, view));
    }
    EXPECT_TRUE(meanwhile == first);
    ASSERT_TRUE(PaintWhole(tiles, view, again));
    EXPECT_EQ(calls, 2 * perView);
}

// A content that changes in part (as new street tiles come): only the
// tiles over the change are drawn again, shown as they were meanwhile; one
// being drawn as the change comes is drawn once more.
TEST(MapTiles, RefreshDrawsAgainOnlyTheTilesOverTheChange)
{
    const QRectF patch(335, 480, 6, 6);
    std::atomic<QRgb> colour = qRgb(200, 0, 0);
    std::atomic<bool> gate = true;  // closed: jobs wait, holding the colour they read
    std::atomic<int> calls = 0;
    const TileRenderer checkerboard = Checkerboard(10);
    const TileRenderer render = [&](QPainter& painter, const TileRequest& request) {
        const QRgb now = colour;
        ++calls;  // after the colour is read
        while (!gate)
            QThread::msleep(1);
        checkerboard(painter, request);
        painter.fillRect(patch, QColor::fromRgb(now));
    };
    MapTiles tiles(render);
    MapViewport view(600, 400);
    view.ShowAt(4, {341, 487});
    QImage first;
    ASSERT_TRUE(PaintWhole(tiles, view, first));
    const int perView = calls;
    auto overPatch = [&](const QRectF& rect, double) { return rect.intersects(patch); };

    colour = qRgb(0, 0, 200);
    tiles.Refresh(overPatch);
    QImage meanwhile = Blank(view, 1);
    {
        QPainter painter(&meanwhile);
        EXPECT_FALSE(tiles.Paint(painter, view));
    }
    EXPECT_TRUE(meanwhile == first);
    QImage second;
    ASSERT_TRUE(PaintWhole(tiles, view, second));
    const int touched = calls - perView;
    EXPECT_GE(touched, 1);
    EXPECT_LT(touched, perView);
    EXPECT_TRUE(second == Direct(view, 1, render));

    // The change comes while the tiles over it are being drawn.
    const int before = calls;
    gate = false;
    colour = qRgb(0, 200, 0);
    tiles.Refresh(overPatch);
    QImage during = Blank(view, 1);
    {
        QPainter painter(&during);
        EXPECT_FALSE(tiles.Paint(painter, view));
    }
    // A job over the change has started, and waits with the old colour.
    QElapsedTimer started;
    started.start();
    while (calls == before && started.elapsed() < 5000)
        QThread::msleep(1);
    colour = qRgb(200, 200, 0);
    tiles.Refresh(overPatch);
    gate = true;
    QImage third;
    ASSERT_TRUE(PaintWhole(tiles, view, third));
    EXPECT_TRUE(third == Direct(view, 1, render));
}

TEST(MapTiles, MemoryBudgetKeepsTheMostRecentTiles)
{
    MapTiles tiles(Checkerboard(10));
    constexpr qint64 kTiles = 12;
    tiles.SetBudgetBytes(kTiles * MapTiles::kTileSize * MapTiles::kTileSize * 4);
    MapViewport view(400, 300);
    view.ShowAt(6, {341, 487});
    QImage first;
    ASSERT_TRUE(PaintWhole(tiles, view, first));  // 9 tiles at most
    const int inView = tiles.CachedTiles();
    EXPECT_GT(inView, 0);
    view.PanBy(-2000, 0);
    QImage image;
    ASSERT_TRUE(PaintWhole(tiles, view, image));
    EXPECT_LE(tiles.CachedTiles(), kTiles);
    EXPECT_EQ(tiles.CachedBytes(), tiles.CachedTiles() * MapTiles::kTileSize * MapTiles::kTileSize * 4);
    // The tiles of the view shown last are all still there.
    QImage again = Blank(view, 1);
    QPainter painter(&again);
    EXPECT_TRUE(tiles.Paint(painter, view));
}

// A content may hold what only the GUI thread may destroy (a street layer,
// a QObject of that thread): whichever render drops the last hold of a
// replaced content, it is dropped on the GUI thread.
TEST(MapTiles, AReplacedContentIsDroppedOnTheGuiThread)
{
    struct Held {
        std::atomic<Qt::HANDLE>* droppedOn;
        ~Held() { *droppedOn = QThread::currentThreadId(); }
    };
    std::atomic<Qt::HANDLE> droppedOn{nullptr};
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::promise<void> begun;
    MapTiles tiles(Checkerboard(10));
    tiles.SetThreadCount(1);
    {
        auto held = std::make_shared<Held>(Held{&droppedOn});
        tiles.SetContent(1, [held, released, &begun, first = std::make_shared<std::atomic<bool>>(true)](
                                QPainter&, const TileRequest&) {
            if (first->exchange(false))
                begun.set_value();
            released.wait();
        });
    }
    MapViewport view(200, 200);
    view.ShowAt(4, {341, 487});
    QImage image = Blank(view, 1);
    {
        QPainter painter(&image);
        tiles.Paint(painter, view);
    }
    begun.get_future().wait();
    // The running render now holds the old content alone.
    tiles.SetContent(2, Checkerboard(10));
    go.set_value();
    ASSERT_TRUE(PaintWhole(tiles, view, image));
    tiles.Stop();  // the worker is done with its job
    EXPECT_EQ(droppedOn.load(), QThread::currentThreadId());
}

// Stop waits for the renders under way and lets no other start, however
// many tiles are queued; paints after it queue nothing.
TEST(MapTiles, StopWaitsForTheRendersUnderWayAndStartsNoMore)
{
    std::atomic<int> started = 0, finished = 0;
    std::promise<void> begun;
    const TileRenderer slow = [&](QPainter& painter, const TileRequest& request) {
        if (started++ == 0)
            begun.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Checkerboard(10)(painter, request);
        ++finished;
    };
    auto tiles = std::make_unique<MapTiles>(slow);
    tiles->SetThreadCount(1);
    MapViewport view(1200, 800);
    view.ShowAt(4, {341, 487});
    QImage image = Blank(view, 1);
    {
        QPainter painter(&image);
        EXPECT_FALSE(tiles->Paint(painter, view));
    }
    begun.get_future().wait();
    tiles->Stop();
    const int done = finished;
    EXPECT_EQ(started, done);
    EXPECT_LT(done, 20) << "the queued tiles were drawn";
    {
        QPainter painter(&image);
        EXPECT_FALSE(tiles->Paint(painter, view));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(started, done);
    // What the renders handed over dies with the object, unread.
    tiles.reset();
    QCoreApplication::sendPostedEvents();
}

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
