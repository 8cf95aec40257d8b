// The busy point of the demo data: the club's start in the city centre,
// where more rides pass than the list has rows above the hint line.
#include "ridemap/gui/tests/demo_window.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr QPoint kBusyPoint(341, 487);
constexpr QPoint kEmptyPoint(1100, 40);
constexpr Colour kPanel = 0xF6D87D;
constexpr Colour kBlue = 0xFF0000;
constexpr Colour kLightBlue = 0xFF7070;
constexpr int kHintTop = 792;
constexpr int kRowsTop = 40;  // under the header row
constexpr int kShownRows = 37;
constexpr size_t kRowsThatFit = 38;  // a whole list's rows from y 20 end above the hint line

class BusyPointTest : public demowindow::DemoWindowTest {
protected:
    static void SetUpTestSuite() { MakeFolder(); }

    void SetUp() override
    {
        DemoWindowTest::SetUp();
        if (IsSkipped())
            return;
        form = demowindow::Open();
    }

    void TearDown() override
    {
        form.reset();
        DemoWindowTest::TearDown();
    }

    void Click(QPoint point) { QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, point); }

    void Wheel(QPoint at, int notches)
    {
        QWheelEvent wheel(QPointF(at), QPointF(form->Image1->mapToGlobal(at)), QPoint(), QPoint(0, -120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form->Image1, &wheel);
    }

    Colour Px(int x, int y) const { return form->Surface().Pixel(x, y); }

    int CountPixels(int x1, int y1, int x2, int y2, Colour colour) const
    {
        int count = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                count += Px(x, y) == colour;
        return count;
    }

    int CountDarkPixels(int x1, int y1, int x2, int y2) const
    {
        int count = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                count += (Px(x, y) & 0xC0C0C0) == 0;
        return count;
    }

    // The pixels of one row slot of the scrolled list.
    QImage Slot(int slot) const { return form->Surface().Image().copy(22, kRowsTop + 20 * slot, 423, 20); }

    std::unique_ptr<TForm1> form;
};

TEST_F(BusyPointTest, TheListStaysAboveTheHintLineAndOverTheRoutes)
{
    Click(kEmptyPoint);
    // Routes run where the list will be.
    const int blueUnderList = CountPixels(22, 20, 444, 779, kBlue);
    ASSERT_GT(blueUnderList, 100);

    Click(kBusyPoint);
    const size_t hits = form->Hits().size();
    ASSERT_GT(hits, kRowsThatFit);
    EXPECT_TRUE(form->ListMode());
    EXPECT_TRUE(form->ListScrolled());
    EXPECT_EQ(form->FirstShownRow(), 0u);
    ASSERT_TRUE(form->ListScrollBar->isVisible());
    EXPECT_LE(form->ListScrollBar->geometry().bottom(), kHintTop);
    EXPECT_EQ(form->ListScrollBar->maximum(), static_cast<int>(hits) - kShownRows);

    // The header and the rows in the panel colour down to y 779, the map below.
    EXPECT_EQ(Px(22, 20), kPanel);
    EXPECT_GT(CountDarkPixels(30, 20, 300, 39), 40);  // "Найдено маршрутов: N" in black
    EXPECT_EQ(Px(444, 779), kPanel);
    EXPECT_EQ(Px(22, 779), kPanel);
    EXPECT_NE(Px(100, 781), kPanel);
    // Row 1 in colour 0, row 2 in colour 1.
    EXPECT_GT(CountPixels(30, 40, 440, 59, form->Colours()[0]), 10);
    EXPECT_GT(CountPixels(30, 60, 440, 79, form->Colours()[1]), 10);
    // No route crosses the list, while the listed routes show beside it.
    EXPECT_EQ(CountPixels(22, 20, 444, 779, kLightBlue), 0);
    EXPECT_GT(CountPixels(300, 380, 500, 600, form->Colours()[hits - 1]), 20);
    EXPECT_TRUE(messages.empty());
}

TEST_F(BusyPointTest, WheelAndScrollBarBringLaterRowsIntoView)
{
    Click(kBusyPoint);
    const size_t hits = form->Hits().size();
    ASSERT_GT(hits, kRowsThatFit);
    const QImage firstSlot = Slot(0);

    // Beside the list the wheel zooms the map and leaves the list as it
    // was; back out, the default view returns.
    Wheel(QPoint(900, 400), -1);
    EXPECT_EQ(form->Viewport().ZoomStep(), 1);
    EXPECT_EQ(form->FirstShownRow(), 0u);
    Wheel(QPoint(900, 400), 1);
    EXPECT_TRUE(form->Viewport().IsIdentity());
    EXPECT_TRUE(Slot(0) == firstSlot);

    Wheel(QPoint(200, 400), 1);
    const size_t afterWheel = form->FirstShownRow();
    EXPECT_GT(afterWheel, 0u);
    EXPECT_TRUE(Slot(0) != firstSlot);
    // Back up, the first rows return as they were drawn.
    Wheel(QPoint(200, 400), -1);
    EXPECT_EQ(form->FirstShownRow(), 0u);
    EXPECT_TRUE(Slot(0) == firstSlot);

    // Clicks below the scroll bar's handle page down to the end.
    QScrollBar* bar = form->ListScrollBar;
    for (int i = 0; i < 10 && bar->value() < bar->maximum(); ++i)
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 20));
    EXPECT_EQ(form->FirstShownRow() + kShownRows, hits);
    EXPECT_EQ(CountPixels(22, 20, 444, 779, kLightBlue), 0);
    // The last row, numbered and coloured as its place in the list.
    EXPECT_GT(CountPixels(30, kRowsTop + 20 * (kShownRows - 1), 440, kRowsTop + 20 * kShownRows - 1,
                          form->Colours()[hits - 1]),
              5);
    EXPECT_TRUE(messages.empty());
}

TEST_F(BusyPointTest, AClickOnALateRowSelectsThatRide)
{
    Click(kBusyPoint);
    const size_t hits = form->Hits().size();
    ASSERT_GT(hits, kRowsThatFit);
    // A click on the header keeps the list.
    Click(QPoint(100, 30));
    EXPECT_TRUE(form->ListMode());
    EXPECT_TRUE(form->ListScrolled());

    form->ListScrollBar->setValue(form->ListScrollBar->maximum());
    const size_t row = hits - 2;  // the last row but one
    const uint16_t code = form->Hits()[row];
    Click(QPoint(100, kRowsTop + 20 * static_cast<int>(row - form->FirstShownRow()) + 10));
    EXPECT_EQ(form->SelectedCode(), code);
    EXPECT_FALSE(form->ListMode());
    EXPECT_FALSE(form->ListScrolled());
    EXPECT_FALSE(form->ListScrollBar->isVisible());
    EXPECT_TRUE(form->Button1->isVisible());
    const Colour colour = form->Colours()[row];
    // Its panel in its colour, and its route on the light map.
    EXPECT_EQ(Px(430, 200), kPanel);
    EXPECT_GT(CountPixels(30, 20, 440, 139, colour), 20);
    EXPECT_GT(CountPixels(450, 0, 1200, 787, colour) + CountPixels(0, 211, 449, 787, colour), 20);
    EXPECT_GT(CountPixels(450, 0, 1200, 787, kLightBlue), 1000);
    EXPECT_TRUE(messages.empty());
}

}  // namespace

namespace {

// On a laptop's screen the window is lower: the list keeps above the hint
// line, which follows the bottom edge, and scrolls to its last row there.
TEST_F(BusyPointTest, InALowWindowTheListScrollsAboveTheStrip)
{
    form->ResizeClient(1000, 650);
    // The whole region fitted to it: the busy place where the view puts it.
    Click(form->Scene().MapToWindow().map(QPointF(kBusyPoint)).toPoint());
    const size_t hits = form->Hits().size();
    ASSERT_TRUE(form->ListScrolled());
    QScrollBar* bar = form->ListScrollBar;
    EXPECT_LE(bar->geometry().bottom(), form->Label1->y());
    // The last row shown sits right above the hint line.
    const int rows = (form->Label1->y() - kRowsTop) / 20;
    bar->setValue(bar->maximum());
    EXPECT_EQ(form->FirstShownRow() + static_cast<size_t>(rows), hits);
    Click(QPoint(100, kRowsTop + 20 * (rows - 1) + 5));
    EXPECT_EQ(form->SelectedCode(), form->Hits()[hits - 1]);
}

}  // namespace
