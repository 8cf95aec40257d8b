// The rides from A to B in the window: Shift+click, the list, the
// selection's brighter section, X, Esc and the plain click; and the render
// mode's --via and --list on the demo data.
#include "ridemap/gui/tests/demo_window.h"
#include "ridemap/core/tests/route_lines.h"

#include "ridemap/core/colour_table.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/gui/drawing_surface.h"

#include "common/routedb.h"
#include "testsupport/testsupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testroutes::Route;

constexpr Colour kMapColour = 0xE6F0F0;

// x from x0 to x1 (both included) on row y, as one segment.
std::vector<RouteRecord> Row(int x0, int x1, int y)
{
    std::vector<RouteRecord> body = testroutes::RowPoints(x0, x1, y);
    body.push_back(kBreakRecord);
    return body;
}

std::vector<RouteRecord> Joined(std::vector<RouteRecord> a, const std::vector<RouteRecord>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Along row 400 with A at x 100 and B at x 120: ride 1 eastwards through
// both (16 pixels from A's reach to B's), ride 2 westwards, ride 3
// eastwards in two track elements with a gap (13 pixels recorded), ride 4
// far away at row 600.
class ViaWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A filter another suite left remembered would hide rides.
        demowindow::ClearSettings();
        SetExternalHooks(demowindow::RecordingHooks(messages));
        ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(kMapColour));
        testroutes::WriteRouteDatabase(kRouteDatabaseName,
                                       {{1, 5, Row(96, 124, 400)},
                                        {2, 5, Row(124, 96, 400)},
                                        {3, 5, Joined(Row(96, 105, 400), Row(108, 124, 400))},
                                        {4, 5, Row(96, 124, 600)}});
        testsupport::WriteFile(dir_.path() / "vplist.txt", "");
    }
    void TearDown() override { SetExternalHooks({}); }

    static void ShiftClick(TForm1& form, int x, int y)
    {
        QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::ShiftModifier, QPoint(x, y));
    }
    static void Click(TForm1& form, int x, int y)
    {
        QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    }
    static QImage Shown(TForm1& form) { return form.Image1->grab().toImage(); }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    std::vector<std::string> messages;
};

}  // namespace

TEST_F(ViaWindowTest, ShiftClicksListTheRidesFromAToBShortestFirst)
{
    auto form = demowindow::Open();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ShiftClick(*form, 100, 400);
    EXPECT_TRUE(form->ViaShown());
    EXPECT_TRUE(form->Hits().empty());
    ShiftClick(*form, 120, 400);
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{3, 1}));
    EXPECT_TRUE(form->ListMode());
    ASSERT_EQ(form->Via().Rides().size(), 2u);
    EXPECT_LT(form->Via().Rides()[0].section.km, form->Via().Rides()[1].section.km);
    // No track files: the rows give the section's length alone.
    EXPECT_EQ(form->Via().Note(0), "участок 2.4 км. ");  // 13 pixels of 0.183 km

    // X: the other direction, ride 2 alone.
    QTest::keyClick(form.get(), Qt::Key_X);
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{2}));
    QTest::keyClick(form.get(), Qt::Key_X);
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{3, 1}));

    // The filter applies: ride 3 hidden.
    form->SetRouteFilter([](const RouteEntry& route) { return route.code != 3; });
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{1}));
    form->ClearRouteFilter();
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{3, 1}));

    // Esc ends it: the map of all routes, as after a click on an empty place.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->ViaShown());
    EXPECT_FALSE(form->ListMode());
    EXPECT_TRUE(form->Hits().empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ViaWindowTest, SelectingARideBrightensItsSectionAndAPlainClickEndsIt)
{
    auto form = demowindow::Open();
    ShiftClick(*form, 100, 400);
    ShiftClick(*form, 120, 400);
    ASSERT_EQ(form->Hits(), (std::vector<uint16_t>{3, 1}));
    // Row 2, ride 1.
    Click(*form, 100, 45);
    EXPECT_EQ(form->SelectedCode(), 1);
    EXPECT_TRUE(form->ViaShown());
    const Colour colour = form->Colours().size() > 1 ? form->Colours()[1] : 0;
    const QImage shown = Shown(*form);
    const QRgb ride = ToQRgb(colour);
    const QRgb section = qRgb((qRed(ride) + 255) / 2, (qGreen(ride) + 255) / 2, (qBlue(ride) + 255) / 2);
    EXPECT_EQ(shown.pixel(110, 400), section);  // between A's reach (102) and B's (118)
    EXPECT_EQ(shown.pixel(122, 400), ride);     // past B: the ride as selected
    EXPECT_EQ(shown.pixel(98, 400), ride);      // before A

    // A plain click off the list ends it and searches there as ever.
    Click(*form, 110, 600);
    EXPECT_FALSE(form->ViaShown());
    EXPECT_EQ(form->SelectedCode(), 4);
    EXPECT_EQ(Shown(*form).pixel(110, 400), ToQRgb(0xFF7070));  // the light routes, no section
}

// Without the second point nothing is listed; a third Shift+click starts
// again from A.
TEST_F(ViaWindowTest, PointsComeInPairs)
{
    auto form = demowindow::Open();
    ShiftClick(*form, 100, 400);
    ShiftClick(*form, 300, 300);
    EXPECT_TRUE(form->Hits().empty());
    EXPECT_TRUE(form->ViaShown());
    EXPECT_FALSE(form->ListMode());
    ShiftClick(*form, 120, 400);  // A again
    ShiftClick(*form, 100, 400);  // B
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{2}));
}

// In a closer view the points are map places under the pointer and the
// passes are those of the drawn lines, within the click's radius.
TEST_F(ViaWindowTest, CloserViewsFindTheSameRides)
{
    auto form = demowindow::Open();
    form->ShowMapAt(2, MapPoint{110, 400});
    ASSERT_TRUE(form->WaitForMap(60000));
    auto windowOf = [&](double x, double y) {
        const QPointF at = form->Scene().MapToWindow().map(QPointF(x, y));
        return QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
    };
    const QPoint a = windowOf(100, 400), b = windowOf(120, 400);
    ShiftClick(*form, a.x(), a.y());
    ShiftClick(*form, b.x(), b.y());
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{3, 1}));
    ASSERT_EQ(form->Via().Rides().size(), 2u);
    EXPECT_TRUE(form->Via().Rides()[0].wholePixels);  // no ridemap.gpkg: the database's lines
    form->SwapVia();
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{2}));
    EXPECT_TRUE(messages.empty());
}

namespace {

class ViaDemoTest : public demowindow::DemoWindowTest {
protected:
    static void SetUpTestSuite() { MakeFolder(); }
};

}  // namespace

// Kaliningrad (the club's start, map pixel 341, 487) to Svetlogorsk
// (216, 348) on the demo rides: the list file against its reference, and
// the way back differs.
TEST_F(ViaDemoTest, RenderModeWritesTheList)
{
    const std::string program = (testsupport::BinDir() / "ridemap").string();
    const std::string folder = testsupport::ShellQuote(std::filesystem::current_path().string());
    std::string output;
    int status = testsupport::RunCommand("cd " + folder + " && " + testsupport::ShellQuote(program)
                                             + " --via 341,487 --via 216,348 --list there.txt 2>/dev/null",
                                         &output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "there.txt\n");
    EXPECT_EQ(testsupport::ReadFile("there.txt"),
              testsupport::ReadFile(testsupport::SourceDir() / "ridemap/gui/tests/data/via-kaliningrad-svetlogorsk.txt"));

    status = testsupport::RunCommand("cd " + folder + " && " + testsupport::ShellQuote(program)
                                         + " --via 216,348 --via 341,487 --list back.txt 2>/dev/null",
                                     &output);
    EXPECT_EQ(status, 0);
    const std::string back = testsupport::ReadFile("back.txt");
    EXPECT_FALSE(back.empty());
    EXPECT_NE(back, testsupport::ReadFile("there.txt"));

    // One point only: an empty list; an unwritable file fails the run.
    status = testsupport::RunCommand("cd " + folder + " && " + testsupport::ShellQuote(program)
                                         + " --via 341,487 --list one.txt 2>/dev/null",
                                     &output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::ReadFile("one.txt"), "");
    status = testsupport::RunCommand("cd " + folder + " && " + testsupport::ShellQuote(program)
                                         + " --via 341,487 --list no/such/folder.txt 2>&1",
                                     &output);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("ridemap: cannot write no/such/folder.txt"), std::string::npos) << output;
    status = testsupport::RunCommand("cd " + folder + " && " + testsupport::ShellQuote(program) + " --via 3 2>&1",
                                     &output);
    EXPECT_EQ(status, 2);
}

// The profile of a listed ride marks its section: a band over the plot from
// the pass at Kaliningrad (the ride's start) to the one at Svetlogorsk,
// about half way along.
TEST_F(ViaDemoTest, ProfileMarksTheSection)
{
    auto form = demowindow::Open();
    form->SetViaPoint(QPoint(341, 487));
    form->SetViaPoint(QPoint(216, 348));
    ASSERT_GE(form->Hits().size(), 2u);
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 45));
    ASSERT_EQ(form->SelectedCode(), form->Hits()[1]);
    form->Button2->click();
    ASSERT_TRUE(form->Profile().Shown());
    const QImage shown = form->Image1->grab().toImage();
    // High above the profile's line: the panel alone, banded inside the section.
    EXPECT_NE(shown.pixel(layout::kPlotOriginX + 20, 220), ToQRgb(kPanelColour));
    EXPECT_EQ(shown.pixel(layout::kProfileLastX - 40, 220), ToQRgb(kPanelColour));
    EXPECT_TRUE(messages.empty());
}
