// The window at other zooms and sizes, over two rides 100 m apart compiled
// by trackbase: what a click tells apart, the wheel's anchor, the default
// picture coming back, the bottom strip of a small window, and the hint
// when the full-precision lines are missing.
#include "ridemap/gui/tests/demo_window.h"

#include "ridemap/core/window_layout.h"
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/picture_file.h"

#include "common/geodesy.h"
#include "common/route_geopackage.h"
#include "testsupport/testsupport.h"

#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr Colour kMapColour = 0xE6F0F0;
constexpr double kLon = 20.45;
constexpr double kMetresPerDegreeLat = 111195;
// Ride 1 runs east along this map row; ride 2 100 m north of it.
constexpr double kRow = 400.3;
constexpr int kFirstColumn = 580;
constexpr int kLastColumn = 620;

using demowindow::Open;

std::string EastwardTrack(double lat)
{
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n";
    for (int x = kFirstColumn; x <= kLastColumn; ++x) {
        char point[128];
        std::snprintf(point, sizeof point, "<trkpt lat=\"%.9f\" lon=\"%.9f\"><ele>10</ele></trkpt>\n", lat,
                      LonOfMapX(x));
        gpx += point;
    }
    return gpx + "</trkseg></trk></gpx>\n";
}

class ZoomWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExternalHooks(demowindow::RecordingHooks(messages));
        demowindow::ClearSettings();
        ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(kMapColour));
        testsupport::WriteFile(dir_.path() / "vplist.txt", "Код: V0001\r\n\r\nКод: V0002\r\n");
        southLat_ = LatOfMapY(kRow);
        northLat_ = southLat_ + 100 / kMetresPerDegreeLat;
        testsupport::WriteFile(dir_.path() / "tracks" / "v0001tr.gpx", EastwardTrack(southLat_));
        testsupport::WriteFile(dir_.path() / "tracks" / "v0002tr.gpx", EastwardTrack(northLat_));
        const std::string trackbase = (testsupport::BinDir() / "trackbase").string();
        ASSERT_EQ(testsupport::RunCommand(testsupport::ShellQuote(trackbase) + " >/dev/null"), 0);
        ASSERT_TRUE(std::filesystem::exists(kRouteGeoPackageName));
    }

    void TearDown() override { SetExternalHooks({}); }

    static void Click(TForm1& form, QPoint at) { QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, at); }

    static void Wheel(TForm1& form, QPointF at, int notchesUp)
    {
        QWheelEvent wheel(at, form.Image1->mapToGlobal(at), QPoint(), QPoint(0, 120 * notchesUp), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form.Image1, &wheel);
    }

    // The window pixel over a map point (whole numbers at pixel centres).
    static QPoint WindowPixelOf(TForm1& form, double mapX, double mapY)
    {
        const QPointF at = form.Scene().MapToWindow().map(QPointF(mapX, mapY));
        return QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    std::vector<std::string> messages;
    double southLat_ = 0;
    double northLat_ = 0;
};

TEST_F(ZoomWindowTest, RidesAHundredMetresApartAreToldApartAtZoom8)
{
    auto form = Open();
    const double southY = MapYOfLat(southLat_), northY = MapYOfLat(northLat_);
    ASSERT_LT(southY - northY, 1.0);  // less than a map pixel apart

    // At zoom 1 a click on either lists both.
    Click(*form, QPoint(600, static_cast<int>(std::lround(southY))));
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{1, 2}));

    form->ShowMapAt(6, {600, (southY + northY) / 2});
    ASSERT_DOUBLE_EQ(form->Viewport().Zoom(), 8);
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_TRUE(form->Scene().FineLinesReady());
    // A settled view's tiles come from the levels, built after the lines.
    EXPECT_TRUE(form->Scene().LineLevelsReady());
    Click(*form, WindowPixelOf(*form, 600, southY));
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{1}));
    EXPECT_EQ(form->SelectedCode(), 1);
    Click(*form, WindowPixelOf(*form, 600, northY));
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{2}));
    EXPECT_EQ(form->SelectedCode(), 2);
    // The selected ride's details stay in the window's top-left corner.
    EXPECT_EQ(form->Button1->geometry().topLeft(), QPoint(layout::kRideButtonLeft, layout::kPageButtonTop));
    EXPECT_TRUE(messages.empty());
}

// The profile stays in the window's corner and its ring marks the ride at
// the view's scale.
TEST_F(ZoomWindowTest, TheProfilesRingMarksTheRideAtZoom8)
{
    auto form = Open();
    const double southY = MapYOfLat(southLat_);
    // Off centre, so that the map point and its window position differ.
    form->ShowMapAt(6, {592, southY - 10});
    ASSERT_TRUE(form->WaitForMap(30000));
    Click(*form, WindowPixelOf(*form, 600, southY));
    ASSERT_EQ(form->SelectedCode(), 1);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ASSERT_TRUE(form->Profile().Shown());
    ASSERT_TRUE(form->WaitForMap(30000));
    const QImage without = WindowPicture(*form);
    QTest::mouseMove(form->Image1, QPoint(layout::kPlotOriginX + layout::kPlotAxisPixels / 2, 330));
    ASSERT_TRUE(form->Profile().Reading());
    const ProfileReading& reading = *form->Profile().Reading();
    // Halfway along a ride of 40 columns from 580: near column 600, on its row.
    EXPECT_NEAR(MapXOfLon(reading.lon), 600, 1.5);
    const QPointF ring = form->Scene().MapToWindow().map(QPointF(MapXOfLon(reading.lon), MapYOfLat(reading.lat)));
    const QColor colour(ToQRgb(form->Colours()[0]));
    const auto ringPixels = [&](const QImage& picture) {
        int count = 0;
        for (int y = -8; y <= 8; ++y) {
            for (int x = -8; x <= 8; ++x) {
                const QColor at = picture.pixelColor(static_cast<int>(ring.x()) + x, static_cast<int>(ring.y()) + y);
                count += std::abs(at.red() - colour.red()) + std::abs(at.green() - colour.green())
                             + std::abs(at.blue() - colour.blue())
                         < 60;
            }
        }
        return count;
    };
    // The ring adds its circle around the line drawn there already.
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_GT(ringPixels(WindowPicture(*form)), ringPixels(without) + 12);
}

TEST_F(ZoomWindowTest, TheWheelKeepsTheMapPointUnderThePointerAndHomeBringsBackTheDefaultPicture)
{
    auto form = Open();
    const QImage before = WindowPicture(*form);
    const QPointF pointer(611.5, 402.5);
    const QPointF mapBefore = form->Scene().MapToWindow().inverted().map(pointer);
    for (int step = 1; step <= 6; ++step) {
        Wheel(*form, pointer, 1);
        ASSERT_EQ(form->Viewport().ZoomStep(), step);
        const QPointF mapAfter = form->Scene().MapToWindow().inverted().map(pointer);
        // Within half a device pixel, where the tiles put the map.
        EXPECT_NEAR(mapAfter.x(), mapBefore.x(), 0.5 / form->Viewport().Zoom()) << step;
        EXPECT_NEAR(mapAfter.y(), mapBefore.y(), 0.5 / form->Viewport().Zoom()) << step;
    }
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_NE(WindowPicture(*form), before);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Home);
    EXPECT_TRUE(form->Viewport().IsIdentity());
    EXPECT_EQ(WindowPicture(*form), before);
}

TEST_F(ZoomWindowTest, ASmallWindowShowsTheStripAndTheWholeRegionAndKeepsThePanelsInPlace)
{
    auto form = Open();
    form->ResizeClient(1000, 650);
    form->ShowWholeMap();
    EXPECT_LT(form->Viewport().Zoom(), 1);
    EXPECT_GE(form->Viewport().VisibleMax().x, 1200 - 1e-9);
    EXPECT_GE(form->Viewport().VisibleMax().y, 809 - 1e-9);
    // The strip on the bottom edge, its buttons at the right.
    EXPECT_EQ(form->Button4->geometry().bottom(), 650 - 1);
    EXPECT_EQ(form->Button4->geometry().right(), 1000 - (layout::kWindowWidth - layout::kUpdateButtonLeft
                                                          - layout::kUpdateButtonWidth) - 1);
    EXPECT_LT(form->Button5->geometry().right(), form->Button4->geometry().left());
    EXPECT_GE(form->Label1->y(), 600);
    EXPECT_LE(form->Label1->geometry().right(), form->Button5->x());
    ASSERT_TRUE(form->WaitForMap(30000));

    // A ride selected, then the window made larger: the details stay.
    form->ShowMapAt(6, {600, kRow});
    ASSERT_TRUE(form->WaitForMap(30000));
    Click(*form, WindowPixelOf(*form, 600, MapYOfLat(southLat_)));
    ASSERT_EQ(form->SelectedCode(), 1);
    const QRect button = form->Button1->geometry();
    const QImage panel = WindowPicture(*form).copy(layout::kPanelLeft, layout::kInfoTop, 300, 100);
    form->ResizeClient(1400, 900);
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_EQ(form->Button1->geometry(), button);
    EXPECT_EQ(WindowPicture(*form).copy(layout::kPanelLeft, layout::kInfoTop, 300, 100), panel);
    EXPECT_EQ(form->Button4->geometry().bottom(), 900 - 1);
}

TEST_F(ZoomWindowTest, WithoutTheGeoPackageTheMapIsMagnifiedAndTheHintSaysSo)
{
    std::filesystem::remove(kRouteGeoPackageName);
    auto form = Open();
    form->ShowMapAt(6, {600, kRow});
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_TRUE(form->Scene().FineLinesMissing());
    EXPECT_TRUE(form->HintText().contains(QStringLiteral("ridemap.gpkg")));
    // The database's points still find the rides.
    Click(*form, WindowPixelOf(*form, 600, std::lround(MapYOfLat(southLat_))));
    EXPECT_FALSE(form->Hits().empty());
    // At zoom 1 the usual hint returns.
    form->ShowWholeMap();
    EXPECT_FALSE(form->HintText().contains(QStringLiteral("ridemap.gpkg")));
    EXPECT_NE(form->HintText(), QString());
}

}  // namespace
