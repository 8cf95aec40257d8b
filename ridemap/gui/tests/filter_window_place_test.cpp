// Where the real filter window opens beside the real main window, on the
// two screens of window_place_test_main.cpp, and that its place is kept.
#include "ridemap/gui/tests/demo_window.h"
#include "ridemap/gui/tests/window_place_screens.h"

#include "ridemap/gui/filter_window.h"
#include "ridemap/gui/window_placement.h"

#include "ridemap/core/tests/route_lines.h"

#include "common/codepage.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FilterWindowPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        demowindow::ClearSettings();
        SetExternalHooks(demowindow::RecordingHooks(messages_));
        ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(0xE6F0F0));
        testsupport::WriteFile(dir_.path() / "vplist.txt",
                               Utf8ToCp1251("Велопробег: Первый\r\nКод: V0001\r\nУчастники: Сергей Павлов, Анна Егорова\r\n\r\n"
                                            "Велопробег: Второй\r\nКод: V0002\r\nУчастники: Сергей Павлов\r\n"));
        CreateRouteDatabase(kRouteDatabaseName);
        for (uint16_t code = 1; code <= 2; ++code)
            AppendRoute(kRouteDatabaseName, code, 10, testroutes::Line(100, 100 * code, 160, 100 * code, 6));
    }
    void TearDown() override
    {
        EXPECT_TRUE(messages_.empty());
        SetExternalHooks({});
        demowindow::ClearSettings();
    }

    // The main window, its frame's top-left moved to `place`.
    static std::unique_ptr<TForm1> OpenAt(QPoint place)
    {
        auto form = demowindow::Open();
        form->move(place);
        QCoreApplication::processEvents();
        return form;
    }

    // The filter window as "Фильтр…" opens it.
    static FilterWindow* OpenFilter(TForm1& form)
    {
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        QCoreApplication::processEvents();
        return form.FilterWindow1();
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    std::vector<std::string> messages_;
};

// On a screen that holds it, the main window's place by the rules is the one
// it has always had.
TEST_F(FilterWindowPlaceTest, MainWindowPlaceOnALargeScreenIsTheDefaultPlace)
{
    auto form = demowindow::Open();
    ASSERT_EQ(form->screen()->geometry(), placescreens::kLeft);
    EXPECT_EQ(MainWindowPlace(form->screen()->availableGeometry(), form->windowHandle()->frameMargins(), {}),
              form->geometry());
}

TEST_F(FilterWindowPlaceTest, OpensBesideTheMainWindowWhereTheScreenHasRoom)
{
    auto form = OpenAt(placescreens::kRight.topLeft() + QPoint(33, 111));
    ASSERT_EQ(form->screen()->geometry(), placescreens::kRight);
    FilterWindow* window = OpenFilter(*form);
    ASSERT_TRUE(window->isVisible());
    const QRect main = form->frameGeometry();
    EXPECT_EQ(window->frameGeometry(), QRect(QPoint(main.right() + 1, main.top()), window->ContentSize()));
    EXPECT_EQ(window->screen(), form->screen());
    // Its content as laid out: every column of the statistics without scrolling sideways.
    window->ShowStatisticsTab();
    QCoreApplication::processEvents();
    for (const QTableWidget* table : {window->YearTable, window->RiderTable})
        EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
}

TEST_F(FilterWindowPlaceTest, OpensOverTheMapsRightEdgeWithoutRoom)
{
    auto form = demowindow::Open();
    const QRect main = form->frameGeometry();
    // Its default place, the frame's top-left as it has always been, on a
    // screen that holds it.
    ASSERT_EQ(main.topLeft(), kMainWindowFramePlace);
    ASSERT_EQ(form->screen()->geometry(), placescreens::kLeft);
    FilterWindow* window = OpenFilter(*form);
    const QSize size = window->ContentSize();
    ASSERT_GT(size.width(), placescreens::kLeft.right() - main.right());
    ASSERT_GT(size.width(), main.left());
    EXPECT_EQ(window->frameGeometry(), QRect(QPoint(main.right() + 1 - size.width(), main.top()), size));
}

TEST_F(FilterWindowPlaceTest, OpensWhereItWasLeftFromOneRunToTheNext)
{
    const QPoint left(2600, 700);  // on the other screen
    {
        auto form = demowindow::Open();
        FilterWindow* window = OpenFilter(*form);
        const QRect opened = window->frameGeometry();
        window->close();
        EXPECT_EQ(RememberedWindowPlace("filter"), opened);
        OpenFilter(*form);
        EXPECT_EQ(window->frameGeometry(), opened);
        window->move(left);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->frameGeometry().topLeft(), left);
        window->close();
    }
    auto form = demowindow::Open();
    FilterWindow* window = OpenFilter(*form);
    EXPECT_EQ(window->frameGeometry().topLeft(), left);
    EXPECT_EQ(window->screen()->geometry(), placescreens::kRight);
}

// The main window comes back where it was closed, in the screens' very
// corners too (as near them as the platform's frame lets it go), and
// maximised when it was closed so.
TEST_F(FilterWindowPlaceTest, MainWindowReopensWhereItWasLeft)
{
    const QRect places[] = {QRect(0, 0, 1200, 809), QRect(1, 20, 1200, 809), QRect(0, 50, 1000, 700),
                            QRect(50, 0, 1200, 809), QRect(1920, 0, 1300, 900)};
    for (const QRect& place : places) {
        SCOPED_TRACE(place.x());
        QRect left;
        {
            auto form = demowindow::Open();
            form->setGeometry(place);
            QCoreApplication::processEvents();
            left = form->geometry();
            EXPECT_LE((left.topLeft() - place.topLeft()).manhattanLength(), 4);
            form->close();
        }
        ASSERT_EQ(RememberedWindowPlace("main"), left);
        auto form = std::make_unique<TForm1>();
        form->PlaceOnScreen();
        form->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(form->geometry(), left);
        EXPECT_FALSE(form->isMaximized());
        form->close();
    }
    // A place in the very corner, as a run without a window manager keeps
    // it, is asked for as it is.
    RememberWindowPlace("main", QRect(0, 0, 1200, 809));
    {
        auto form = std::make_unique<TForm1>();
        form->PlaceOnScreen();
        EXPECT_EQ(form->geometry(), QRect(0, 0, 1200, 809));
    }
    {
        auto form = demowindow::Open();
        form->setGeometry(QRect(100, 60, 1000, 700));
        form->showMaximized();
        QCoreApplication::processEvents();
        form->close();
    }
    auto form = std::make_unique<TForm1>();
    form->PlaceOnScreen();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isMaximized());
    form->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->geometry(), QRect(100, 60, 1000, 700));
}

}  // namespace
