// The density view in the window, on a small database written by the test:
// counts and colours at chosen pixels, the legend, clicks over it, and the
// normal picture back when it is turned off.
#include "ridemap/gui/tests/demo_window.h"
#include "ridemap/core/tests/route_lines.h"

#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/filter_window.h"

#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr Colour kMapColour = 0xE6F0F0;
constexpr Colour kBlue = 0xFF0000;
constexpr Colour kPanel = 0xF6D87D;

using demowindow::Open;

class DensityWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExternalHooks(demowindow::RecordingHooks(messages));
        ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(kMapColour));
        testsupport::WriteFile(dir_.path() / "vplist.txt", "Код: V0042\r\n");
        // Route 60 comes back to (800, 600) again and again, also across a
        // break.
        std::vector<testroutes::Route> routes = testroutes::CrossingRoutes();
        routes.push_back({60, 5, {{790, 600}, {800, 600}, {800, 600}, {810, 600}, {800, 600}, kBreakRecord, {800, 600},
                                  {800, 610}}});
        testroutes::WriteRouteDatabase(kRouteDatabaseName, routes);
    }

    void TearDown() override { SetExternalHooks({}); }

    // Ticks "Плотность" in the filter window as a user would.
    static void TickDensity(TForm1& form)
    {
        form.Button5->click();
        FilterWindow* window = form.FilterWindow1();
        QCheckBox* box = window->Density;
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }

    static Colour Px(const TForm1& form, int x, int y) { return form.Surface().Pixel(x, y); }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    std::vector<std::string> messages;
};

TEST_F(DensityWindowTest, PixelsShowTheirRouteCountsOverTheFadedMap)
{
    auto form = Open();
    const QImage normal = form->Surface().Image();
    TickDensity(*form);
    ASSERT_TRUE(form->DensityView());
    const RouteDensity& density = form->Density();
    ASSERT_EQ(density.MaxCount(), 3u);

    struct Case {
        const char* what;
        int x;
        int y;
        uint32_t count;
    };
    const Case cases[] = {
        {"one route, between its stored points", 135, 300, 1},
        {"three routes", 600, 400, 3},
        {"a route whose points repeat there", 800, 600, 1},
        {"two of the three", 601, 402, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(density.At(c.x, c.y), c.count);
        EXPECT_EQ(Px(*form, c.x, c.y), DensityColour(c.count, 3));
    }
    EXPECT_EQ(Px(*form, 600, 400), 0x25E7FDu);  // the top of the palette
    EXPECT_EQ(Px(*form, 135, 300), 0x540144u);  // its bottom

    // Exactly the pixels that the normal view draws in blue are counted;
    // the rest is the map faded to grey.
    const QRect legend = DensityLegendArea(density);
    for (int y = 0; y < 788; ++y)
        for (int x = 0; x < 1201; ++x) {
            const bool blue = (normal.pixel(x, y) & 0xFFFFFF) == (ToQRgb(kBlue) & 0xFFFFFF);
            if (!legend.contains(x, y) && !QRect(18, 18, 500, 150).contains(x, y)) {
                ASSERT_EQ(blue, density.At(x, y) != 0) << x << "," << y;
            }
        }
    const Colour faded = Px(*form, 1000, 200);
    EXPECT_NE(faded, kMapColour);
    EXPECT_EQ(faded & 0xFF, (faded >> 8) & 0xFF);
    EXPECT_EQ(faded & 0xFF, faded >> 16);

    // The legend: a framed box with the palette and the counts at its stops.
    EXPECT_EQ(legend, QRect(1001, 10, 190, 58));  // the top-right corner is free
    EXPECT_EQ(Px(*form, legend.left(), legend.top()), 0x000000u);
    EXPECT_EQ(Px(*form, legend.right(), legend.bottom()), 0x000000u);
    EXPECT_EQ(Px(*form, legend.left() + 12, legend.top() + 22), 0x540144u);
    EXPECT_EQ(Px(*form, legend.left() + 177, legend.top() + 33), 0x25E7FDu);
    int labelPixels = 0;
    for (int y = legend.top() + 38; y < legend.bottom(); ++y)
        for (int x = legend.left() + 1; x < legend.right(); ++x)
            labelPixels += Px(*form, x, y) != 0xFFFFFFu;
    EXPECT_GT(labelPixels, 20);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DensityWindowTest, ClicksListRidesAsInTheNormalViewAndOffRestoresIt)
{
    auto normalForm = Open();
    QTest::mouseClick(normalForm->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(601, 399));
    const std::vector<uint16_t> normalHits = normalForm->Hits();
    ASSERT_EQ(normalHits, (std::vector<uint16_t>{50, 51, 52}));
    QTest::mouseClick(normalForm->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(1000, 100));
    const QImage allRoutes = normalForm->Surface().Image();
    normalForm.reset();

    auto form = Open();
    const QImage startUp = form->Surface().Image();
    TickDensity(*form);
    // Start-up keeps its title over the density picture.
    EXPECT_EQ(Px(*form, 135, 300), 0x540144u);
    form->FilterWindow1()->Density->setChecked(false);
    EXPECT_EQ(form->Surface().Image(), startUp);

    form->FilterWindow1()->Density->setChecked(true);
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(601, 399));
    EXPECT_EQ(form->Hits(), normalHits);
    EXPECT_TRUE(form->ListMode());
    EXPECT_EQ(Px(*form, 22, 20), kPanel);  // the list's rows
    EXPECT_EQ(Px(*form, 565, 400), 0x006000u);  // the first listed route in its colour
    EXPECT_EQ(Px(*form, 135, 300), 0x540144u);  // over the density picture
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 45));
    EXPECT_EQ(form->SelectedCode(), 51);

    // Off again: the picture of all routes, exactly.
    form->FilterWindow1()->Density->setChecked(false);
    EXPECT_EQ(form->Surface().Image(), allRoutes);
    // Reset in the filter window turns the view off too.
    form->FilterWindow1()->Density->setChecked(true);
    form->FilterWindow1()->ResetButton->click();
    EXPECT_FALSE(form->DensityView());
    EXPECT_EQ(form->Surface().Image(), allRoutes);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DensityWindowTest, OnlyFilteredRoutesCount)
{
    auto form = Open();
    TickDensity(*form);
    form->SetRouteFilter([](const RouteEntry& route) { return route.code != 51; });
    EXPECT_EQ(form->Density().At(600, 400), 2u);
    EXPECT_EQ(form->Density().At(600, 380), 0u);
    EXPECT_EQ(form->Density().MaxCount(), 2u);
    EXPECT_EQ(Px(*form, 600, 400), DensityColour(2, 2));
    form->ClearRouteFilter();
    EXPECT_EQ(form->Density().At(600, 400), 3u);
}

}  // namespace
