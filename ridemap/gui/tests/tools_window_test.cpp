// The window's tools that appear only when asked for, on the demo data:
// the search field, a ride's whole view, the ruler, the pointer's place
// and the export; and the default picture untouched by all of them.
#include "ridemap/gui/tests/demo_window.h"

#include "ridemap/core/ride_filter.h"
#include "ridemap/core/route_fit.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/gui/find_field.h"
#include "ridemap/gui/ruler_overlay.h"

#include "common/gpx_track_text.h"
#include "common/ridecode.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ToolsWindowTest : public demowindow::DemoWindowTest {
protected:
    static void SetUpTestSuite() { MakeFolder({"klgreg.gpkg"}); }

    void SetUp() override
    {
        DemoWindowTest::SetUp();
        if (IsSkipped())
            return;
        form = demowindow::Open();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        form.reset();
        DemoWindowTest::TearDown();
    }

    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(form->Image1, button, Qt::NoModifier, at);
    }
    // Types into the open search field and returns what it offers.
    std::vector<FoundPlace> Type(const char* text)
    {
        form->OpenFind();
        EXPECT_TRUE(form->Find1->isVisible());
        // As typed: QTest's key clicks take ASCII only.
        for (const QChar c : QString::fromUtf8(text)) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(form->Find1, &press);
        }
        return form->Find1->Offered();
    }
    // Whether the map's box lies inside the window's view.
    bool InView(const MapBox& box) const
    {
        const MapViewport& view = form->Viewport();
        const WindowPoint min = view.ToWindow(box.min);
        const WindowPoint max = view.ToWindow({box.max.x + 1, box.max.y + 1});
        return min.x >= 0 && min.y >= 0 && max.x <= view.WindowWidth() && max.y <= view.WindowHeight();
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(ToolsWindowTest, NothingShowsUntilAskedFor)
{
    EXPECT_TRUE(form->Find1->isHidden());
    EXPECT_TRUE(form->FindButton->isHidden());
    EXPECT_TRUE(form->Ruler->isHidden());
    EXPECT_TRUE(form->PointerLabel->isHidden());
    // A window wider than the default has room for the search button, left
    // of "Фильтр…", and the hint stops short of it.
    form->ResizeClient(1400, 809);
    EXPECT_FALSE(form->FindButton->isHidden());
    EXPECT_LE(form->FindButton->geometry().right() + 4, form->Button5->x());
    EXPECT_LE(form->Label1->geometry().right(), form->FindButton->x());
    form->ResizeClient(1200, 809);
    EXPECT_TRUE(form->FindButton->isHidden());
}

TEST_F(ToolsWindowTest, ATownIsShownAtZoomEight)
{
    const std::vector<FoundPlace> offered = Type("зеленоград");
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0].label, "Зеленоградск");
    const MapPoint town = offered[0].at;
    QTest::keyClick(form->Find1, Qt::Key_Return);
    EXPECT_TRUE(form->Find1->isHidden());
    EXPECT_EQ(form->Viewport().ZoomStep(), 6);
    // Centred, unless the map's edge holds the view back.
    const WindowPoint at = form->Viewport().ToWindow(town);
    EXPECT_GE(at.x, 0);
    EXPECT_LT(at.x, 1200);
    EXPECT_GE(at.y, 0);
    EXPECT_LT(at.y, 809);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ToolsWindowTest, ARideIsSelectedAndShownWhole)
{
    const std::vector<FoundPlace> offered = Type("v0141");
    ASSERT_EQ(offered.size(), 1u);
    form->Find1->Choose(0);
    EXPECT_EQ(form->SelectedCode(), 141);
    EXPECT_TRUE(form->Button2->isVisible());
    const std::optional<MapBox> box = RouteBox(form->Routes(), 141);
    ASSERT_TRUE(box);
    EXPECT_TRUE(InView(*box));

    // Moved away, F brings all of it back.
    form->ShowMapAt(10, MapPoint{10, 10});
    EXPECT_FALSE(InView(*box));
    QTest::keyClick(form.get(), Qt::Key_F);
    EXPECT_TRUE(InView(*box));
    EXPECT_EQ(form->SelectedCode(), 141);

    // Without a selection F does nothing.
    form->ShowWholeMap();
    Click({1150, 30});
    const int step = form->Viewport().ZoomStep();
    EXPECT_FALSE(form->ShowWholeRide());
    EXPECT_EQ(form->Viewport().ZoomStep(), step);

    // A participant and a part of a name find rides; nonsense finds nothing.
    EXPECT_FALSE(Type("соловьев").empty());
    EXPECT_TRUE(Type("zzzz").empty());
    QTest::keyClick(form->Find1, Qt::Key_Escape);
    EXPECT_TRUE(form->Find1->isHidden());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ToolsWindowTest, TheRulerMeasuresLegsAndEnds)
{
    QTest::keyClick(form.get(), Qt::Key_R);
    ASSERT_TRUE(form->Ruler->Active());
    EXPECT_TRUE(form->Ruler->isVisible());
    const QImage before = form->Image1->grab().toImage();
    Click({300, 300});
    Click({600, 300});
    Click({600, 500});
    ASSERT_EQ(form->Ruler->Legs().size(), 2u);
    // 300 map pixels along a row, then 200 down a column: tens of km each.
    EXPECT_GT(form->Ruler->Legs()[0], 10000);
    EXPECT_GT(form->Ruler->TotalMetres(), form->Ruler->Legs()[0]);
    // Clicks measure: nothing is selected, the picture underneath is kept.
    EXPECT_EQ(form->SelectedCode(), 0);
    EXPECT_NE(form->Image1->grab().toImage(), before);
    // The right button ends it, and the next right press opens no ruler.
    Click({600, 500}, Qt::RightButton);
    EXPECT_FALSE(form->Ruler->Active());
    EXPECT_TRUE(form->Ruler->isHidden());

    QTest::keyClick(form.get(), Qt::Key_R);
    Click({300, 300});
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->Ruler->Active());
    EXPECT_TRUE(form->Ruler->Points().empty());
}

TEST_F(ToolsWindowTest, ThePointersPlaceWhileOverTheMap)
{
    QTest::mouseMove(form->Image1, QPoint(341, 487));
    ASSERT_TRUE(form->PointerLabel->isVisible());
    EXPECT_TRUE(form->PointerLabel->text().contains(QString::fromUtf8("° с. ш., ")));
    EXPECT_LE(form->PointerLabel->geometry().right(), form->Button5->x());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(form->Image1, &leave);
    EXPECT_TRUE(form->PointerLabel->isHidden());
}

TEST_F(ToolsWindowTest, ExportsTheSelectedRideOrAllShown)
{
    const std::string all = (work_->path() / "all.gpx").string();
    form->ExportTo(all, false);
    const std::string text = testsupport::ReadFile(all);
    size_t tracks = 0;
    for (size_t at = text.find("<trk>"); at != std::string::npos; at = text.find("<trk>", at + 1))
        ++tracks;
    EXPECT_EQ(tracks, form->Routes().Table().size());

    ASSERT_TRUE(form->SelectRide(141));
    EXPECT_EQ(form->RidesToExport(false).size(), 1u);
    EXPECT_EQ(form->RidesToExport(true).size(), form->Routes().Table().size());
    const std::string one = (work_->path() / "one.gpx").string();
    form->ExportTo(one, false);
    const GpxTextTrack exported = ReadGpxTrackText(one);
    const GpxTextTrack source = ReadGpxTrackText(TrackFileName(141));
    ASSERT_EQ(exported.points.size(), source.points.size());
    for (size_t i = 0; i < source.points.size(); ++i) {
        EXPECT_EQ(exported.points[i].lat, source.points[i].lat);
        EXPECT_EQ(exported.points[i].lon, source.points[i].lon);
        EXPECT_EQ(exported.points[i].ele, source.points[i].ele);
        EXPECT_EQ(exported.points[i].time, source.points[i].time);
    }
    std::filesystem::remove(all);
    std::filesystem::remove(one);
}

// The rides a filter shows, as GDAL reads the file: a track per ride and
// every point of their track files.
TEST_F(ToolsWindowTest, AFilteredSetReadsBackInGdal)
{
    if (testsupport::RunCommand("command -v ogrinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    RideFilter filter;
    ASSERT_TRUE(ApplyFilterOption(filter, "years=2025").empty());
    form->ShownRoutes().SetFilter(filter);
    const std::vector<ExportRide> rides = form->RidesToExport(false);
    ASSERT_GT(rides.size(), 1u);
    ASSERT_LT(rides.size(), form->Routes().Table().size());
    size_t points = 0;
    for (const ExportRide& ride : rides)
        points += ReadGpxTrackText(ride.trackFile).points.size();

    const std::string file = (work_->path() / "rides-2025.gpx").string();
    form->ExportTo(file, false);
    const auto count = [&](const char* layer) {
        std::string output;
        testsupport::RunCommand("ogrinfo -ro -so " + testsupport::ShellQuote(file) + " " + layer, &output);
        const size_t at = output.find("Feature Count: ");
        return at == std::string::npos ? -1L : std::stol(output.substr(at + 15));
    };
    EXPECT_EQ(count("tracks"), static_cast<long>(rides.size()));
    EXPECT_EQ(count("track_points"), static_cast<long>(points));
    std::filesystem::remove(file);
}

}  // namespace
