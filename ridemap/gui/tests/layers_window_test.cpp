// The closer views' layers in the window over the demo rides: with the
// tile workers paused, the first paint after a pan, a zoom, a click, a
// filter change, the density view or a resize covers as much of each layer
// as the settled frame before it; a click draws no tile again.
#include "ridemap/gui/tests/demo_window.h"

#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using demowindow::Open;

class LayersWindowTest : public demowindow::DemoWindowTest {
protected:
    static void SetUpTestSuite() { MakeFolder({"klgreg.gpkg"}); }
};

void SetPaused(TForm1& form, bool paused)
{
    for (TileLayer* layer : form.Scene().Layers())
        layer->Tiles().SetPaused(paused);
}

// The part of the map's window area that a layer's last paint covered.
double Covered(TForm1& form, TileLayer& layer)
{
    const MapViewport& view = form.Viewport();
    const QRect map = MapTiles::MapToWindow(view, form.Scene().PixelRatio())
                          .mapRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight))
                          .toAlignedRect()
                          .intersected(QRect(0, 0, view.WindowWidth(), view.WindowHeight()));
    double area = 0;
    for (const QRect& part : layer.Tiles().LastCoverage())
        area += double(part.width()) * part.height();
    return area / (double(map.width()) * map.height());
}

void Wheel(TForm1& form, QPointF at, int notchesUp)
{
    QWheelEvent wheel(at, form.Image1->mapToGlobal(at), QPoint(), QPoint(0, 120 * notchesUp), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form.Image1, &wheel);
}

TEST_F(LayersWindowTest, NoFrameShowsLessOfALayerThanTheFrameBefore)
{
    auto form = Open();
    form->ShowMapAt(4, {520, 600});
    // Map pixel (520, 647): a crossing of nine rides.
    const auto clickOnRides = [&] {
        const QPointF at = form->Scene().MapToWindow().map(QPointF(520, 647));
        QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    };
    struct Action {
        const char* name;
        std::function<void()> run;
        bool rendersTiles;
    } actions[] = {
        {"pan", [&] { form->PanBy(QPointF(-300, 170)); }, true},
        {"zoom in", [&] { Wheel(*form, QPointF(400, 300), 1); }, true},
        {"click", clickOnRides, false},
        {"row click", [&] { QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 45)); }, false},
        {"zoom out two steps", [&] { Wheel(*form, QPointF(700, 500), -2); }, true},
        {"filter", [&] { form->SetRouteFilter([](const RouteEntry& route) { return route.code % 2 == 0; }); }, true},
        {"density", [&] { form->SetDensityView(true); }, true},
        {"resize", [&] { form->ResizeClient(1000, 700); }, true},
        {"whole map", [&] { form->ShowWholeMap(); }, true},
    };
    for (const Action& action : actions) {
        ASSERT_TRUE(form->WaitForMap(60000)) << action.name;
        std::vector<double> before;
        for (TileLayer* layer : form->Scene().Layers())
            before.push_back(Covered(*form, *layer));
        int rendered = 0;
        for (TileLayer* layer : form->Scene().Layers())
            rendered += layer->Tiles().RenderedTiles();
        SetPaused(*form, true);
        action.run();
        form->Image1->grab();
        size_t i = 0;
        for (TileLayer* layer : form->Scene().Layers()) {
            // The town names show only beyond zoom 1.
            if (layer != &form->Scene().Towns() || form->Viewport().Zoom() > 1)
                EXPECT_GE(Covered(*form, *layer), before[i] - 1e-9) << action.name << ", layer " << i;
            ++i;
        }
        SetPaused(*form, false);
        ASSERT_TRUE(form->WaitForMap(60000)) << action.name;
        if (!action.rendersTiles) {
            int after = 0;
            for (TileLayer* layer : form->Scene().Layers())
                after += layer->Tiles().RenderedTiles();
            EXPECT_EQ(after, rendered) << action.name;
        }
    }
    EXPECT_GT(Covered(*form, form->Scene().Rides()), 0.99);
}

// While the default picture shows, the layers draw the whole region's
// tiles in the background: the first step away from it, with the workers
// paused, shows the region and the rides whole at once, also after the
// filter changed in the default view.
TEST_F(LayersWindowTest, TheFirstStepFromTheDefaultViewShowsEveryLayerAtOnce)
{
    auto form = Open();
    ASSERT_FALSE(form->Scene().DrawsMap());
    const auto settle = [&] {
        for (int i = 0; i < 3000 && !form->Scene().TilesIdle(); ++i)
            QTest::qWait(10);
        ASSERT_TRUE(form->Scene().TilesIdle());
    };
    for (bool filtered : {false, true}) {
        if (filtered)
            form->SetRouteFilter([](const RouteEntry& route) { return route.code % 2 == 0; });
        settle();
        SetPaused(*form, true);
        Wheel(*form, QPointF(341, 487), 1);
        form->Image1->grab();
        EXPECT_GT(Covered(*form, form->Scene().Ground()), 0.99) << filtered;
        EXPECT_GT(Covered(*form, form->Scene().Rides()), 0.99) << filtered;
        SetPaused(*form, false);
        ASSERT_TRUE(form->WaitForMap(60000));
        form->ShowWholeMap();
        ASSERT_FALSE(form->Scene().DrawsMap());
    }
}

// The whole region fills a smaller window (a 1366 x 768 screen's client
// area) along one side, centred across or at the top, and the wheel keeps the
// map point under the pointer there below zoom 1; the default window keeps
// its picture.
TEST_F(LayersWindowTest, TheWholeRegionFillsTheWindowAndTheWheelKeepsItsAnchor)
{
    auto form = Open();
    const QImage standard = form->Image1->grab().toImage();
    ASSERT_TRUE(form->Viewport().IsIdentity());
    EXPECT_FALSE(form->Scene().DrawsMap());

    form->ResizeClient(1366, 707);
    form->ShowWholeMap();
    ASSERT_TRUE(form->WaitForMap(60000));
    const QRectF map = form->Scene().MapToWindow().mapRect(QRectF(-0.5, -0.5, 1200, 809));
    EXPECT_TRUE(std::abs(map.width() - 1366) <= 1 || std::abs(map.height() - 707) <= 1)
        << map.width() << "x" << map.height();
    EXPECT_NEAR(map.left(), 1366 - map.right(), 1);
    EXPECT_NEAR(map.top(), 0, 1);
    EXPECT_LT(form->Viewport().Zoom(), 1);

    // Over Kaliningrad and Chernyakhovsk, in and out.
    for (QPointF mapPoint : {QPointF(341, 487), QPointF(905, 520)}) {
        form->ShowWholeMap();
        const WindowPoint at = form->Viewport().ToWindow({mapPoint.x(), mapPoint.y()});
        const QPointF pointer(at.x, at.y);
        for (int notches : {1, 1, -1}) {
            Wheel(*form, pointer, notches);
            const MapPoint after = form->Viewport().ToMap(at);
            EXPECT_NEAR(after.x, mapPoint.x(), 1e-6) << form->Viewport().Zoom();
            EXPECT_NEAR(after.y, mapPoint.y(), 1e-6) << form->Viewport().Zoom();
        }
    }

    form->ResizeClient(1200, 809);
    form->ShowWholeMap();
    EXPECT_TRUE(form->Viewport().IsIdentity());
    EXPECT_TRUE(form->Image1->grab().toImage() == standard);
}

}  // namespace
