// The profile's read-out under real mouse moves, and the window's picture
// saved, copied and rendered, on the offscreen platform.
#include "ridemap/gui/tests/demo_window.h"
#include "ridemap/core/tests/known_climb.h"

#include "ridemap/gui/picture_file.h"

#include "common/geodesy.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

constexpr Colour kMapColour = 0xE6F0F0;
constexpr Colour kRideColour = 0x006000;  // colour table entry 0
constexpr double kLon = 21.5;

using namespace knownclimb;
using demowindow::Open;

// Pixel colour of an image as 0x00BBGGRR.
Colour At(const QImage& image, int x, int y)
{
    const QRgb rgb = image.pixel(x, y);
    return static_cast<Colour>(qRed(rgb)) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

class ReadoutWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExternalHooks hooks = demowindow::RecordingHooks(messages);
        hooks.saveFile = [this](const QString& suggested) {
            suggestedNames.push_back(suggested);
            return saveAs;
        };
        SetExternalHooks(hooks);
        ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(kMapColour));
        testsupport::WriteFile(dir_.path() / "vplist.txt", "Код: V0042\r\n");

        // Ride 42 runs 10 km north along the meridian, a point every 100 m;
        // the route on the map follows the same points.
        std::string gpx = "<gpx><trk><trkseg>\n";
        std::vector<RouteRecord> body;
        for (int i = 0; i <= 100; ++i) {
            const double km = i / 10.0;
            char point[160];
            std::snprintf(point, sizeof point, "<trkpt lat=\"%.12f\" lon=\"%.1f\"><ele>%.1f</ele></trkpt>\n",
                          LatAt(km), kLon, KnownClimb(km));
            gpx += point;
            body.push_back({static_cast<uint16_t>(LonToMapX(kLon)), static_cast<uint16_t>(LatToMapY(LatAt(km)))});
        }
        testsupport::WriteFile(dir_.path() / "tracks" / "v0042tr.gpx", gpx + "</trkseg></trk></gpx>\n");
        CreateRouteDatabase(kRouteDatabaseName);
        AppendRoute(kRouteDatabaseName, 42, 10, body);
    }

    void TearDown() override { SetExternalHooks({}); }

    // Selects ride 42 and draws its profile.
    std::unique_ptr<TForm1> OpenProfile()
    {
        auto form = Open();
        QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, RoutePixel(1));
        EXPECT_EQ(form->SelectedCode(), 42);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        EXPECT_TRUE(form->Profile().Shown());
        return form;
    }

    static QPoint RoutePixel(double km) { return {LonToMapX(kLon), LatToMapY(LatAt(km))}; }

    static QImage Shown(TForm1& form) { return form.Image1->grab().toImage(); }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    std::vector<std::string> messages;
    std::vector<QString> suggestedNames;
    QString saveAs;
};

TEST_F(ReadoutWindowTest, ReadOutFollowsTheMouseOverTheProfile)
{
    auto form = OpenProfile();
    const QImage before = Shown(*form);
    ASSERT_TRUE(form->Image1->hasMouseTracking());
    EXPECT_FALSE(form->Profile().Reading());

    struct Case {
        int x;
        double km;
        const char* distance;
        const char* elevation;
        const char* grade;
    };
    // 370 columns from x 62 stand for the route's 10 km.
    const Case cases[] = {
        {136, 2.0, "2,00 км", "40 м", "уклон 2,0 %"},
        {247, 5.0, "5,00 км", "100 м", "уклон 1,0 %"},
        {284, 6.0, "6,00 км", "100 м", "уклон 0,0 %"},
        {395, 9.0, "9,00 км", "70 м", "уклон -2,0 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        QTest::mouseMove(form->Image1, QPoint(c.x, 330));
        ASSERT_TRUE(form->Profile().Reading());
        EXPECT_EQ(form->Profile().ReadoutLines(), (QStringList{QString::fromUtf8(c.distance),
                                                               QString::fromUtf8(c.elevation),
                                                               QString::fromUtf8(c.grade)}));
        EXPECT_EQ(form->Profile().CursorX(), c.x);
        // The ring sits on the ride, at the track's point at that distance.
        const QPoint ring = RoutePixel(c.km);
        EXPECT_EQ(form->Profile().Marker(), ring);
        const QImage shown = Shown(*form);
        for (QPoint side : {QPoint(-5, 0), QPoint(5, 0)}) {
            bool found = false;
            for (int dx = -1; dx <= 1; ++dx)
                found = found || At(shown, ring.x() + side.x() + dx, ring.y()) == kRideColour;
            EXPECT_TRUE(found) << side.x();
            EXPECT_EQ(At(before, ring.x() + side.x(), ring.y()), kMapColour);
        }
        // The cursor line runs down the plot at the mouse.
        EXPECT_EQ(At(shown, c.x, 415), 0x404040u);
    }
    EXPECT_EQ(form->Profile().SummaryLine().toStdString(), "v0042: подъём 100 м, спуск 50 м, высота 0–100 м");

    // Off the plot, and out of the image, the overlay is gone; the drawing
    // underneath was never touched.
    QTest::mouseMove(form->Image1, QPoint(700, 600));
    EXPECT_FALSE(form->Profile().Reading());
    EXPECT_EQ(Shown(*form), before);
    QTest::mouseMove(form->Image1, QPoint(140, 330));
    EXPECT_NE(Shown(*form), before);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(form->Image1, &leave);
    EXPECT_FALSE(form->Profile().Reading());
    EXPECT_EQ(Shown(*form), before);
    EXPECT_EQ(form->Surface().Image().copy(0, 0, 1200, 788),
              before.copy(0, 0, 1200, 788).convertToFormat(QImage::Format_RGB32));

    // A click on the map takes the profile away; the mouse is still
    // followed (for the pointer's place), but reads out nothing.
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(1000, 100));
    EXPECT_FALSE(form->Profile().Shown());
    EXPECT_TRUE(form->Image1->hasMouseTracking());
    QTest::mouseMove(form->Image1, QPoint(140, 330));
    EXPECT_FALSE(form->Profile().Reading());
    EXPECT_TRUE(messages.empty());
}

// The saved picture is the window as shown: the surface wherever no control
// covers it.
TEST_F(ReadoutWindowTest, SavedPictureIsTheWindowsPicture)
{
    auto form = OpenProfile();
    const QString file = QString::fromStdString((dir_.path() / "saved.png").string());
    form->SavePicture(file);
    QImage saved(file);
    ASSERT_EQ(saved.size(), QSize(1200, 809));
    std::vector<QRect> controls;
    for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != form->Image1 && control->isVisible())
            controls.push_back(control->geometry());
    int compared = 0;
    for (int y = 0; y < 788; ++y)
        for (int x = 0; x < 1200; ++x) {
            if (std::any_of(controls.begin(), controls.end(), [&](const QRect& r) { return r.contains(x, y); }))
                continue;
            ASSERT_EQ(At(saved, x, y), form->Surface().Pixel(x, y)) << x << "," << y;
            ++compared;
        }
    EXPECT_GT(compared, 900000);
    // The same picture as the render option writes.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              WindowPicture(*form).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ReadoutWindowTest, KeysSaveAndCopyThePicture)
{
    auto form = OpenProfile();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    saveAs = QString::fromStdString((dir_.path() / "keys.png").string());
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(suggestedNames, (std::vector<QString>{QStringLiteral("ridemap-") + today + QStringLiteral("-v0042.png")}));
    const QImage picture = WindowPicture(*form).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QImage(saveAs).convertToFormat(QImage::Format_RGB32), picture);

    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);

    // Cancelling the dialog writes nothing; a folder that does not exist is
    // an error in the box, and the window goes on.
    saveAs.clear();
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages.empty());
    saveAs = QString::fromStdString((dir_.path() / "missing" / "x.png").string());
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("missing/x.png"), std::string::npos) << messages[0];
    EXPECT_TRUE(form->Profile().Shown());

    // Without a selected ride the name has no code.
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(1000, 100));
    EXPECT_EQ(form->DefaultPictureFileName(), QStringLiteral("ridemap-") + today + QStringLiteral(".png"));
}

}  // namespace
