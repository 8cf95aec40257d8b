#include "ridemap/gui/tests/demo_window.h"
#include "ridemap/core/tests/route_lines.h"

#include "ridemap/core/ride_panels.h"
#include "ridemap/core/window_layout.h"

#include "common/codepage.h"
#include "common/datevalue.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr Colour kBlue = 0xFF0000;
constexpr Colour kLightBlue = 0xFF7070;
constexpr Colour kPanel = 0xF6D87D;
constexpr Colour kBlack = 0x000000;
constexpr Colour kMapColour = 0xE6F0F0;  // what the test map shows where nothing is drawn

const char* const kHintSearch =
    "Подсказка: Кликните мышкой по интересующей Вас точке на карте, через которую проходит "
    "хотя-бы один трек";
const char* const kHintList =
    "Подсказка: Выберите необходимый трек из списка в левом верхнем углу, либо кликните мышкой "
    "по другой интересующей Вас точке на карте. Для показа всех треков кликните по пустому месту";
const char* const kHintSelected =
    "Подсказка: Нажмите кнопку для просмотра информации о маршруте на сайте Клуба, либо кликните "
    "мышкой по другой интересующей Вас точке на карте. Для показа всех треков кликните по пустому "
    "месту";

using demowindow::Open;
using testroutes::Line;
using testroutes::Route;

// The crossing routes and the brevet 10005 alone at y 600.
std::vector<Route> StandardRoutes()
{
    std::vector<Route> routes = testroutes::CrossingRoutes();
    routes.push_back({10005, 200, Line(800, 600, 860, 600, 6)});
    return routes;
}

const char* const kCatalogue =
    "Велопробег: Ночной\n"
    "Код: V0042 №12\n"
    "Состоялся: 12 января 2010\n"
    "Участники: Иван\n"
    "Что посмотреть: GPS-трек\n"
    "\n"
    "Бревет: 200 км\n"
    "Код: b0005\n"
    "Состоялся: 3 апреля 2010\n"
    "Участники: Пётр\n"
    "Что посмотреть: GPS-трек\n";

const char* const kRussianMonths[] = {"января", "февраля", "марта", "апреля", "мая", "июня", "июля",
                                      "августа", "сентября", "октября", "ноября", "декабря"};

struct Started {
    QString program;
    QStringList arguments;
    QString folder;
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetExternalHooks({
            .message = [this](const QString& text, bool error) {
                messages.push_back((error ? "error: " : "message: ") + text.toStdString());
            },
            .openUrl = [this](const QString& address) { urls.push_back(address.toStdString()); },
            .startProgram = [this](const QString& program, const QStringList& arguments,
                                   const QString& folder) { started.push_back({program, arguments, folder}); },
        });
        ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(kMapColour));
        WriteRoutes(StandardRoutes());
        WriteCatalogue(kCatalogue);
    }

    void TearDown() override { SetExternalHooks({}); }

    void WriteRoutes(const std::vector<Route>& routes) { testroutes::WriteRouteDatabase(kRouteDatabaseName, routes); }

    // A UTF-8 text as the code page 1251 file with CR LF lines.
    void WriteCp1251(const std::string& name, const std::string& utf8)
    {
        std::string bytes;
        for (char c : Utf8ToCp1251(utf8)) {
            if (c == '\n')
                bytes += '\r';
            bytes += c;
        }
        testsupport::WriteFile(dir_.path() / name, bytes);
    }

    void WriteCatalogue(const std::string& utf8) { WriteCp1251("vplist.txt", utf8); }

    static void Click(TForm1& form, int x, int y)
    {
        QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    }

    static Colour Px(const TForm1& form, int x, int y) { return form.Surface().Pixel(x, y); }

    // Whether any pixel of the area has the colour.
    static bool AnyPixel(const TForm1& form, int x1, int y1, int x2, int y2, Colour colour)
    {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (Px(form, x, y) == colour)
                    return true;
        return false;
    }

    static std::string Text(const QString& text) { return text.toStdString(); }

    static void ExpectRideButtons(const TForm1& form, bool shown)
    {
        EXPECT_EQ(!form.Button1->isHidden(), shown);
        EXPECT_EQ(!form.Button2->isHidden(), shown);
        EXPECT_EQ(!form.Button3->isHidden(), shown);
        EXPECT_FALSE(form.Button4->isHidden());
    }

    testsupport::TempDir dir_;
    testsupport::ScopedCurrentDir cwd_{dir_.path()};
    std::vector<std::string> messages;
    std::vector<std::string> urls;
    std::vector<Started> started;
};

TEST_F(ViewerTest, StartUpDrawsRoutesTitleAndBannerForOldCatalogue)
{
    auto form = Open();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form->size(), QSize(1200, 809));
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("v1.6")));
    EXPECT_EQ(form->Image1->geometry(), QRect(0, 0, 1200, 809));
    EXPECT_EQ(form->Button4->geometry(), QRect(1096, 784, 99, 25));
    EXPECT_EQ(Text(form->Button4->text()), "Обновить треки");
    EXPECT_EQ(form->Label1->pos(), QPoint(16, 792));
    EXPECT_EQ(Text(form->Label1->text()), kHintSearch);
    ExpectRideButtons(*form, false);
    EXPECT_EQ(Text(form->Button1->text()), "Показать информацио о маршруте на сайте 127.0.0.1");

    EXPECT_EQ(form->Routes().Table().size(), 5u);
    EXPECT_EQ(Px(*form, 135, 300), kBlue);
    EXPECT_EQ(Px(*form, 135, 301), kBlue);  // pen width 2
    EXPECT_EQ(Px(*form, 135, 303), kMapColour);
    EXPECT_EQ(Px(*form, 830, 600), kBlue);
    // Orange title, red banner.
    EXPECT_TRUE(AnyPixel(*form, 18, 18, 400, 62, 0x4080FF));
    EXPECT_TRUE(AnyPixel(*form, 19, 69, 500, 160, 0x0000FF));
    EXPECT_TRUE(AnyPixel(*form, 19, 69, 500, 160, kBlack));
    EXPECT_FALSE(form->ListMode());
}

TEST_F(ViewerTest, FreshCatalogueHasNoBanner)
{
    int year, month, day;
    DecodeDateValue(NowDateValue(), year, month, day);
    WriteCatalogue("Велопробег: Сегодня\nКод: V0042\nСостоялся: " + std::to_string(day) + " "
                   + kRussianMonths[month - 1] + " " + std::to_string(year) + "\n");
    auto form = Open();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(AnyPixel(*form, 18, 18, 400, 62, 0x4080FF));
    EXPECT_FALSE(AnyPixel(*form, 0, 66, 700, 170, 0x0000FF));
}

TEST_F(ViewerTest, ClickOnEmptyPlaceShowsAllRoutes)
{
    auto form = Open();
    Click(*form, 900, 100);
    EXPECT_TRUE(form->Hits().empty());
    EXPECT_FALSE(form->ListMode());
    EXPECT_EQ(Text(form->Label1->text()), kHintSearch);
    ExpectRideButtons(*form, false);
    EXPECT_EQ(Px(*form, 135, 300), kBlue);
    // The reloaded map has lost the title.
    EXPECT_FALSE(AnyPixel(*form, 18, 18, 400, 62, 0x4080FF));
}

TEST_F(ViewerTest, ClickOnOneRouteSelectsIt)
{
    auto form = Open();
    Click(*form, 132, 302);
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{42}));
    EXPECT_FALSE(form->ListMode());
    EXPECT_EQ(form->SelectedCode(), 42);
    EXPECT_EQ(form->RidePageAddress(), "http://127.0.0.1:8765/ru/vplist.php#v0042");
    EXPECT_EQ(Text(form->Label1->text()), kHintSelected);
    ExpectRideButtons(*form, true);
    EXPECT_EQ(Px(*form, 135, 300), 0x006000u);  // colour table entry 0, width 3
    EXPECT_EQ(Px(*form, 135, 299), 0x006000u);
    EXPECT_EQ(Px(*form, 565, 400), kLightBlue);  // every other route light, width 1
    EXPECT_EQ(Px(*form, 565, 401), kMapColour);
    EXPECT_EQ(Px(*form, 430, 200), kPanel);  // the information panel
    EXPECT_EQ(Px(*form, 22, 20), kPanel);
    EXPECT_EQ(Px(*form, 444, 209), kPanel);
    // Six text lines in the route's colour, at y 20 to 120.
    for (int top = 20; top <= 120; top += 20)
        EXPECT_TRUE(AnyPixel(*form, 30, top, 440, top + 13, 0x006000)) << top;
    EXPECT_FALSE(AnyPixel(*form, 30, 140, 440, 209, 0x006000));

    form->Button1->click();
    EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:8765/ru/vplist.php#v0042"}));
}

TEST_F(ViewerTest, ClickOnSeveralRoutesListsThemAndSecondClickSelects)
{
    auto form = Open();
    Click(*form, 601, 399);
    EXPECT_EQ(form->Hits(), (std::vector<uint16_t>{50, 51, 52}));
    EXPECT_TRUE(form->ListMode());
    EXPECT_EQ(Text(form->Label1->text()), kHintList);
    ExpectRideButtons(*form, false);
    // Rows 20 pixels high from y 20, in the panel colour.
    for (int top : {20, 40, 60}) {
        EXPECT_EQ(Px(*form, 22, top), kPanel) << top;
        EXPECT_EQ(Px(*form, 443, top + 1), kPanel) << top;
        EXPECT_EQ(Px(*form, 444, top + 19), kPanel) << top;
    }
    EXPECT_EQ(Px(*form, 443, 80), kMapColour);
    // Row texts in their routes' colours.
    EXPECT_TRUE(AnyPixel(*form, 30, 20, 300, 39, 0x006000));
    EXPECT_TRUE(AnyPixel(*form, 30, 40, 300, 59, 0x0000E0));
    EXPECT_TRUE(AnyPixel(*form, 30, 60, 300, 79, 0x800080));
    EXPECT_EQ(Px(*form, 445, 30), kMapColour);
    // Each listed route in its colour over all routes in light blue.
    EXPECT_EQ(Px(*form, 565, 400), 0x006000u);
    EXPECT_EQ(Px(*form, 600, 365), 0x0000E0u);
    EXPECT_EQ(Px(*form, 575, 375), 0x800080u);
    EXPECT_EQ(Px(*form, 135, 300), kLightBlue);

    Click(*form, 100, 45);
    EXPECT_EQ(form->SelectedCode(), 51);
    EXPECT_FALSE(form->ListMode());
    EXPECT_EQ(Text(form->Label1->text()), kHintSelected);
    ExpectRideButtons(*form, true);
    EXPECT_EQ(Px(*form, 600, 365), 0x0000E0u);
    EXPECT_EQ(Px(*form, 565, 400), kLightBlue);
    EXPECT_EQ(Px(*form, 430, 200), kPanel);

    // After a selection the place of the list searches.
    Click(*form, 100, 45);
    EXPECT_TRUE(form->Hits().empty());
    EXPECT_EQ(Text(form->Label1->text()), kHintSearch);
}

TEST_F(ViewerTest, ClicksBesideTheListSearch)
{
    auto form = Open();
    for (QPoint p : {QPoint(24, 45), QPoint(441, 45), QPoint(100, 80)}) {
        Click(*form, 601, 399);
        ASSERT_TRUE(form->ListMode());
        Click(*form, p.x(), p.y());
        EXPECT_TRUE(form->Hits().empty()) << p.x() << "," << p.y();
        EXPECT_FALSE(form->ListMode());
        EXPECT_EQ(Px(*form, 135, 300), kBlue);
    }
    // A click inside the list on row 2 of 3 (x 25 and x 440 are still on it).
    Click(*form, 601, 399);
    Click(*form, 440, 79);
    EXPECT_EQ(form->SelectedCode(), 52);
}

TEST_F(ViewerTest, SeventeenthRouteUsesTheRandomColour)
{
    std::vector<Route> routes;
    for (int i = 0; i < 17; ++i) {
        const double angle = 2 * M_PI * i / 17;
        routes.push_back({static_cast<uint16_t>(100 + i), 1,
                          {{700, 300},
                           {static_cast<uint16_t>(std::lround(700 + 28 * std::cos(angle))),
                            static_cast<uint16_t>(std::lround(300 + 28 * std::sin(angle)))}}});
    }
    WriteRoutes(routes);
    auto form = Open();
    Click(*form, 700, 300);
    ASSERT_EQ(form->Hits().size(), 17u);
    EXPECT_EQ(Px(*form, 443, 341), kPanel);  // row 17
    for (int i : {0, 5, 16}) {
        const double angle = 2 * M_PI * i / 17;
        EXPECT_EQ(Px(*form, static_cast<int>(std::lround(700 + 22 * std::cos(angle))),
                     static_cast<int>(std::lround(300 + 22 * std::sin(angle)))),
                  form->Colours()[i])
            << i;
    }
    Click(*form, 100, 345);
    EXPECT_EQ(form->SelectedCode(), 116);
}

TEST_F(ViewerTest, PenUpRulesOnTheMap)
{
    WriteRoutes({
        {1, 1, {{100, 100}, {130, 100}, {161, 100}}},
        {2, 1, {{1199, 50}, {1196, 50}, {1190, 50}}},
        {3, 1, {{500, 780}, {500, 787}, {505, 787}}},
        {4, 1, {{300, 600}, kBreakRecord, {305, 600}}},
        {401, 1, {{100, 700}, {200, 700}, {301, 700}}},
        {1216, 1, {{100, 650}, {140, 650}, {181, 650}}},
    });
    auto form = Open();
    EXPECT_EQ(Px(*form, 115, 100), kBlue);        // 30 pixels: joined
    EXPECT_EQ(Px(*form, 145, 100), kMapColour);   // 31 pixels: not
    EXPECT_EQ(Px(*form, 1198, 50), kMapColour);   // no line leaves x 1199
    EXPECT_EQ(Px(*form, 1193, 50), kBlue);
    EXPECT_EQ(Px(*form, 500, 784), kBlue);        // row 787 is reached...
    EXPECT_EQ(Px(*form, 503, 787), kMapColour);   // ...but no line leaves it
    EXPECT_EQ(Px(*form, 302, 600), kMapColour);   // a break separates
    EXPECT_EQ(Px(*form, 150, 700), kMapColour);   // 401: 30 for all routes
    EXPECT_EQ(Px(*form, 120, 650), kMapColour);

    Click(*form, 100, 700);
    ASSERT_EQ(form->SelectedCode(), 401);
    EXPECT_EQ(Px(*form, 150, 700), 0x006000u);   // 100 pixels joined alone
    EXPECT_EQ(Px(*form, 250, 700), kMapColour);  // 101 not

    Click(*form, 100, 650);
    ASSERT_EQ(form->SelectedCode(), 1216);
    EXPECT_EQ(Px(*form, 120, 650), 0x006000u);   // 40 pixels joined alone
    EXPECT_EQ(Px(*form, 160, 650), kMapColour);  // 41 not
}

// A track 10 km long on one meridian, heights 100, 150 and 50 m.
std::string TenKmTrack()
{
    std::string gpx = "<gpx>\n<trk><trkseg>\n";
    const double heights[] = {100, 150, 50};
    for (int i = 0; i < 3; ++i) {
        char point[128];
        std::snprintf(point, sizeof point, "<trkpt lat=\"%.12f\" lon=\"20.5\"><ele>%g</ele></trkpt>\n",
                      54.7 + 5.0 * i / 111.134866666666666656, heights[i]);
        gpx += point;
    }
    return gpx + "</trkseg></trk>\n</gpx>\n";
}

TEST_F(ViewerTest, ProfileOfTheSelectedRide)
{
    testsupport::WriteFile(dir_.path() / "tracks" / "v0042tr.gpx", TenKmTrack());
    auto form = Open();
    Click(*form, 132, 302);
    ASSERT_EQ(form->SelectedCode(), 42);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    // Heights 50-150 m on an axis from 40 to 160 m in steps of 20, 10 km
    // in steps of 2 over 370 columns from x 62.
    EXPECT_EQ(Px(*form, 400, 250), kPanel);
    EXPECT_EQ(Px(*form, 200, 420), kBlack);  // distance axis
    EXPECT_EQ(Px(*form, 62, 300), kBlack);   // height axis
    EXPECT_EQ(Px(*form, 64, 262), kBlack);   // 140 m tick, right of the axis
    EXPECT_EQ(Px(*form, 210, 422), kBlack);  // 4 km tick
    EXPECT_EQ(Px(*form, 247, 246), kBlack);  // the point at 5 km, 150 m
    EXPECT_EQ(Px(*form, 140, 292), kBlack);
    EXPECT_EQ(Px(*form, 340, 325), kBlack);
    EXPECT_EQ(Px(*form, 340, 300), kPanel);
    // Axes, ticks and labels all inside the panel: the map around it as it
    // was (above it lies the details' panel).
    for (int y = layout::kProfileTop + 1; y < layout::kProfileBottom + 8; ++y) {
        for (int x : {0, 10, 21, 445, 446, 450, 460, 470})
            ASSERT_EQ(Px(*form, x, y), kMapColour) << x << "," << y;
    }
    for (int x = 0; x < 480; ++x)
        ASSERT_EQ(Px(*form, x, layout::kProfileBottom + 2), kMapColour) << x;
}

TEST_F(ViewerTest, ProfileWithoutTrackFileWritesItsMessage)
{
    auto form = Open();
    Click(*form, 830, 601);
    ASSERT_EQ(form->SelectedCode(), 10005);
    EXPECT_FALSE(AnyPixel(*form, 150, 300, 440, 312, kBlack));
    form->Button2->click();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(AnyPixel(*form, 150, 300, 440, 312, kBlack));
    EXPECT_EQ(Px(*form, 140, 305), kPanel);
}

TEST_F(ViewerTest, ButtonIniCaptionAndCommand)
{
    auto form = Open();
    Click(*form, 132, 302);
    EXPECT_EQ(Text(form->Button3->text()), "Button3");
    form->Button3->click();
    EXPECT_TRUE(started.empty());

    WriteCp1251("button.ini", "Открыть трек\nviewer --code={vpcode} \"a b\" {vpcode}\n");
    Click(*form, 132, 302);
    EXPECT_EQ(Text(form->Button3->text()), "Открыть трек");
    form->Button3->click();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QStringLiteral("viewer"));
    EXPECT_EQ(started[0].arguments, (QStringList{"--code=v0042", "a b", "{vpcode}"}));
    EXPECT_EQ(started[0].folder, QDir::currentPath());

    // Without the file the next selection keeps the caption and has no command.
    std::filesystem::remove(dir_.path() / "button.ini");
    Click(*form, 830, 601);
    ASSERT_EQ(form->SelectedCode(), 10005);
    EXPECT_EQ(Text(form->Button3->text()), "Открыть трек");
    EXPECT_EQ(form->CustomCommand(), "");
    form->Button3->click();
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(ViewerTest, UnreadableButtonIniStopsTheSelection)
{
    std::filesystem::create_directory(dir_.path() / "button.ini");
    auto form = Open();
    Click(*form, 132, 302);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "error: button.ini: Is a directory");
    ExpectRideButtons(*form, false);
    EXPECT_EQ(Px(*form, 430, 200), kPanel);  // the panel was drawn before
}

// A FIFO where a file belongs would block the window for good; each input
// takes it as an unreadable file instead.
TEST_F(ViewerTest, FifoInputsAreUnreadableFiles)
{
    auto makeFifo = [&](const char* name) {
        std::filesystem::remove(dir_.path() / name);
        ASSERT_EQ(::mkfifo((dir_.path() / name).c_str(), 0600), 0) << name;
    };
    for (const char* name : {"klgreg.bmp", "ridemap.dat", "vplist.txt"}) {
        SCOPED_TRACE(name);
        SetUp();
        messages.clear();
        makeFifo(name);
        auto form = Open();
        EXPECT_EQ(messages, (std::vector<std::string>{"error: " + std::string(name) + ": Not a regular file"}));
        std::filesystem::remove(dir_.path() / name);
    }

    SetUp();
    messages.clear();
    makeFifo("button.ini");
    std::filesystem::create_directories(dir_.path() / "tracks");
    makeFifo("tracks/v0042tr.gpx");
    auto form = Open();
    Click(*form, 132, 302);
    EXPECT_EQ(messages, (std::vector<std::string>{"error: button.ini: Not a regular file"}));
    std::filesystem::remove(dir_.path() / "button.ini");
    messages.clear();
    Click(*form, 132, 302);
    ASSERT_EQ(form->SelectedCode(), 42);
    form->Button2->click();  // the track's FIFO is no track file: the missing-file message
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(AnyPixel(*form, 150, 300, 440, 312, kBlack));
}

TEST_F(ViewerTest, SiteAddressFromClubSettings)
{
    testsupport::WriteFile(dir_.path() / "club.ini", "SiteAddress=http://velo.example.org\r\n");
    auto form = Open();
    EXPECT_EQ(Text(form->Button1->text()), "Показать информацио о маршруте на сайте velo.example.org");
    Click(*form, 830, 601);
    form->Button1->click();
    EXPECT_EQ(urls, (std::vector<std::string>{"http://velo.example.org/ru/vplist.php#b0005"}));
}

// Every button's caption fits it in the machine's font: the default ones in
// their designed size, a long site host and a long button.ini caption in a
// button grown to the right.
TEST_F(ViewerTest, EveryCaptionFits)
{
    auto fits = [](const QPushButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return QFontMetrics(button->font()).horizontalAdvance(button->text()) <= contents.width();
    };
    {
        auto form = Open();
        Click(*form, 132, 302);
        ASSERT_EQ(form->SelectedCode(), 42);
        const std::pair<QPushButton*, QRect> designed[] = {
            {form->Button1, {48, 144, 353, 25}}, {form->Button2, {48, 176, 177, 25}},
            {form->Button3, {224, 176, 177, 25}}, {form->Button4, {1096, 784, 99, 25}}};
        for (const auto& [button, geometry] : designed) {
            EXPECT_TRUE(fits(button)) << Text(button->text());
            EXPECT_EQ(button->geometry(), geometry) << Text(button->text());
        }
    }
    testsupport::WriteFile(dir_.path() / "club.ini", "SiteAddress=http://velomarathon-club.example.org\r\n");
    WriteCp1251("button.ini", "Открыть трек в программе просмотра GPS-треков\nviewer {vpcode}\n");
    auto form = Open();
    Click(*form, 132, 302);
    ASSERT_EQ(form->SelectedCode(), 42);
    for (QPushButton* button : {form->Button1, form->Button3}) {
        EXPECT_TRUE(fits(button)) << Text(button->text());
        EXPECT_GT(button->width(), button == form->Button1 ? 353 : 177) << Text(button->text());
        EXPECT_LE(button->x() + button->width(), form->width());
    }
    EXPECT_EQ(form->Button1->pos(), QPoint(48, 144));
    EXPECT_EQ(form->Button3->pos(), QPoint(224, 176));
}

TEST_F(ViewerTest, UpdateButtonStartsUpdaterAndCloses)
{
    auto form = Open();
    form->Button4->click();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QCoreApplication::applicationDirPath() + "/rideupdate");
    EXPECT_TRUE(started[0].arguments.isEmpty());
    EXPECT_EQ(started[0].folder, QDir::currentPath());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ViewerTest, DamagedDatabaseEndsTheProgram)
{
    testsupport::WriteFile(dir_.path() / "ridemap.dat", "MRV?\xFF\xFF\x01\x00");
    auto form = std::make_unique<TForm1>();
    EXPECT_TRUE(form->Terminated());
    EXPECT_EQ(messages, (std::vector<std::string>{"message: Файл ridemap.dat повреждён!"}));
}

TEST_F(ViewerTest, StartUpErrorsStopAtTheFailingStep)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* message;
        bool routesDrawn;
    };
    const Case cases[] = {
        {"missing database", [&] { std::filesystem::remove(dir_.path() / "ridemap.dat"); },
         "error: ridemap.dat: No such file or directory", false},
        {"short database", [&] { testsupport::WriteFile(dir_.path() / "ridemap.dat", "MRV"); },
         "error: ridemap.dat: Read beyond end of file", false},
        {"missing catalogue", [&] { std::filesystem::remove(dir_.path() / "vplist.txt"); },
         "error: vplist.txt: No such file or directory", true},
        {"bad code line", [&] { WriteCatalogue("Велопробег: X\nКод: V00x2\n"); },
         "error: '00x2' is not a valid integer value", true},
        {"impossible date", [&] { WriteCatalogue("Велопробег: X\nСостоялся: 30 февраля 2010\n"); },
         "error: Invalid argument to date encode", true},
    };
    for (const Case& c : cases) {
        SetUp();
        messages.clear();
        c.damage();
        auto form = Open();
        EXPECT_EQ(messages, (std::vector<std::string>{c.message})) << c.name;
        EXPECT_FALSE(form->Terminated()) << c.name;
        EXPECT_EQ(Text(form->Label1->text()), kHintSearch) << c.name;
        EXPECT_EQ(Px(*form, 135, 300), c.routesDrawn ? kBlue : kMapColour) << c.name;
        // Title and banner are skipped.
        EXPECT_FALSE(AnyPixel(*form, 18, 18, 400, 62, 0x4080FF)) << c.name;
    }
}

TEST_F(ViewerTest, MissingMapAndDatabaseDuringAClick)
{
    auto form = Open();
    std::filesystem::remove(dir_.path() / "ridemap.dat");
    Click(*form, 132, 302);
    EXPECT_EQ(messages, (std::vector<std::string>{"error: ridemap.dat: No such file or directory"}));
    ExpectRideButtons(*form, false);
    std::filesystem::remove(dir_.path() / "klgreg.bmp");
    Click(*form, 132, 302);
    EXPECT_EQ(messages.back(), "error: klgreg.bmp: No such file or directory");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ViewerTest, AChangedDatabaseAndMapAreReadAgainAtTheNextClick)
{
    auto form = Open();
    Click(*form, 900, 100);
    EXPECT_TRUE(form->Hits().empty());
    EXPECT_EQ(Px(*form, 900, 100), kMapColour);

    std::vector<Route> routes = StandardRoutes();
    routes.push_back({20000 - 1, 5, Line(880, 100, 920, 100, 4)});
    WriteRoutes(routes);
    Click(*form, 900, 100);
    EXPECT_EQ(form->Routes().Table().size(), 6u);
    EXPECT_EQ(form->SelectedCode(), 19999);
    EXPECT_EQ(Px(*form, 900, 100), 0x006000u);
    Click(*form, 1100, 700);
    EXPECT_EQ(Px(*form, 900, 100), kBlue);

    // A new map shows at the next click; a damaged one gives its error there.
    QImage map(1201, 788, QImage::Format_RGB32);
    map.fill(ToQRgb(0x303030));
    ASSERT_TRUE(map.save(QStringLiteral("klgreg.bmp.new"), "BMP"));
    std::filesystem::rename(dir_.path() / "klgreg.bmp.new", dir_.path() / "klgreg.bmp");
    Click(*form, 1100, 700);
    EXPECT_EQ(Px(*form, 1100, 700), 0x303030u);
    EXPECT_EQ(Px(*form, 135, 300), kBlue);
    testsupport::WriteFile(dir_.path() / "klgreg.bmp", "BM not a bitmap");
    Click(*form, 1100, 700);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("error: klgreg.bmp: ", 0), 0u) << messages[0];
    ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(kMapColour));
    Click(*form, 1100, 700);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Px(*form, 1100, 700), kMapColour);
}

// Each view drawn as the map reloaded and every route drawn again gives it.
TEST_F(ViewerTest, CachedPicturesEqualAFreshDrawing)
{
    auto form = Open();
    const std::vector<Colour> colours = form->Colours();
    auto fresh = [&](Colour routesColour, int width) {
        DrawingSurface surface;
        surface.LoadMap("klgreg.bmp");
        RouteIndex routes;
        routes.Load(kRouteDatabaseName);
        routes.DrawAll(surface, routesColour, width);
        return std::make_pair(std::move(surface), std::move(routes));
    };
    // Clicking about, so that every picture has been cached and drawn on.
    for (int round = 0; round < 2; ++round) {
        Click(*form, 900, 100);
        {
            auto [expected, routes] = fresh(kBlue, 2);
            EXPECT_TRUE(form->Surface().Image() == expected.Image()) << "all routes, round " << round;
        }
        Click(*form, 601, 399);
        {
            auto [expected, routes] = fresh(kLightBlue, 1);
            const std::vector<uint16_t> hits = {50, 51, 52};
            for (size_t i = 0; i < hits.size(); ++i)
                DrawListEntry(expected, routes.Table(), form->Catalogue(), hits[i], i, colours[i]);
            for (size_t i = 0; i < hits.size(); ++i)
                routes.DrawRoute(hits[i], colours[i], expected);
            EXPECT_TRUE(form->Surface().Image() == expected.Image()) << "list, round " << round;
        }
        Click(*form, 100, 45);
        {
            auto [expected, routes] = fresh(kLightBlue, 1);
            routes.DrawRoute(51, colours[1], expected);
            DrawRideInfo(expected, routes.Table(), form->Catalogue(), 51, colours[1]);
            EXPECT_TRUE(form->Surface().Image() == expected.Image()) << "selection, round " << round;
        }
        Click(*form, 132, 302);
        {
            auto [expected, routes] = fresh(kLightBlue, 1);
            routes.DrawRoute(42, colours[0], expected);
            DrawRideInfo(expected, routes.Table(), form->Catalogue(), 42, colours[0]);
            EXPECT_TRUE(form->Surface().Image() == expected.Image()) << "single route, round " << round;
        }
        // A filter set and cleared in between changes none of them.
        form->SetRouteFilter([](const RouteEntry& route) { return route.code == 42; });
        form->ClearRouteFilter();
    }
    EXPECT_TRUE(messages.empty());
}

// The no-display mode drives the same window and saves what it shows.
TEST_F(ViewerTest, RendersWithoutDisplay)
{
    const std::string program = (testsupport::BinDir() / "ridemap").string();
    std::string output;
    int status = testsupport::RunCommand(
        "cd " + testsupport::ShellQuote(dir_.path().string()) + " && " + testsupport::ShellQuote(program)
            + " --render-startup start.png --click 132,302 --render-click click.png 2>/dev/null",
        &output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "start.png\nclick.png\n");
    QImage start(QString::fromStdString((dir_.path() / "start.png").string()));
    QImage click(QString::fromStdString((dir_.path() / "click.png").string()));
    ASSERT_FALSE(start.isNull());
    ASSERT_FALSE(click.isNull());
    EXPECT_EQ(start.size(), QSize(1200, 809));
    EXPECT_EQ(start.pixel(135, 300), ToQRgb(kBlue));
    EXPECT_EQ(click.pixel(135, 300), ToQRgb(0x006000));
    EXPECT_EQ(click.pixel(430, 200), ToQRgb(kPanel));

    testsupport::WriteFile(dir_.path() / "ridemap.dat", "XXXX");
    status = testsupport::RunCommand("cd " + testsupport::ShellQuote(dir_.path().string()) + " && "
                                     + testsupport::ShellQuote(program) + " --render-startup s.png 2>&1",
                                     &output);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("ridemap: Файл ridemap.dat повреждён!"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "s.png"));
}

// An error the window would show in a box fails the no-display run; what was
// drawn is rendered all the same.
TEST_F(ViewerTest, RenderModeFailsAfterAnErrorMessage)
{
    const std::string program = (testsupport::BinDir() / "ridemap").string();
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* message;
    };
    const Case cases[] = {
        {"missing database", [&] { std::filesystem::remove(dir_.path() / "ridemap.dat"); },
         "ridemap: ridemap.dat: No such file or directory\n"},
        {"short database", [&] { testsupport::WriteFile(dir_.path() / "ridemap.dat", "MRV"); },
         "ridemap: ridemap.dat: Read beyond end of file\n"},
        {"database that is a folder",
         [&] {
             std::filesystem::remove(dir_.path() / "ridemap.dat");
             std::filesystem::create_directory(dir_.path() / "ridemap.dat");
         },
         "ridemap: ridemap.dat: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.path() / "ridemap.dat");
        SetUp();
        c.damage();
        std::string output;
        const int status = testsupport::RunCommand("cd " + testsupport::ShellQuote(dir_.path().string()) + " && "
                                                       + testsupport::ShellQuote(program)
                                                       + " --render-startup s.png 2>&1 >/dev/null",
                                                   &output);
        EXPECT_EQ(status, 1);
        // Qt may add notes of its own.
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        QImage start(QString::fromStdString((dir_.path() / "s.png").string()));
        EXPECT_EQ(start.size(), QSize(1200, 809));
    }
}

}  // namespace

namespace {

// The faces that the viewer's texts ask for exist here under other names.
TEST(SurfaceFonts, MapToInstalledFaces)
{
    EXPECT_EQ(QFontInfo(DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::None)).family(),
              QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(DrawingSurface::MakeFont("Arial", 32, FontStyle::None)).family(),
              QStringLiteral("Liberation Sans"));
    QFont font = DrawingSurface::MakeFont("MS Sans Serif", 8, FontStyle::Underline);
    EXPECT_EQ(font.pixelSize(), 11);  // 8 points at 96 dpi
    EXPECT_TRUE(font.underline());
    EXPECT_EQ(DrawingSurface::MakeFont("Arial", 32, FontStyle::None).pixelSize(), 43);
    EXPECT_EQ(DrawingSurface::MakeFont("Arial", 24, FontStyle::None).pixelSize(), 32);
    EXPECT_EQ(DrawingSurface::MakeFont("Arial", 10, FontStyle::None).pixelSize(), 13);
}

// A small white map for the drawing surface alone, in `dir`.
void WriteBlankMap(const testsupport::TempDir& dir, std::string& path)
{
    QImage blank(50, 40, QImage::Format_RGB32);
    blank.fill(Qt::white);
    path = (dir.path() / "map.bmp").string();
    ASSERT_TRUE(blank.save(QString::fromStdString(path), "BMP"));
}

// What the callers rely on: no end point, the rectangle's extent, text background.
TEST(SurfaceOperations, LineRectangleAndText)
{
    testsupport::TempDir dir;
    std::string path;
    ASSERT_NO_FATAL_FAILURE(WriteBlankMap(dir, path));

    DrawingSurface surface;
    surface.LoadMap(path);
    surface.SetPen({.colour = 0x0000FF});
    surface.MoveTo(5, 5);
    surface.LineTo(10, 5);
    EXPECT_EQ(surface.Pixel(5, 5), 0x0000FFu);
    EXPECT_EQ(surface.Pixel(9, 5), 0x0000FFu);
    EXPECT_EQ(surface.Pixel(10, 5), 0xFFFFFFu);
    surface.LineTo(10, 5);  // to itself: nothing
    EXPECT_EQ(surface.Pixel(10, 5), 0xFFFFFFu);
    surface.LineTo(60, 5);  // clipped at the edge
    EXPECT_EQ(surface.Pixel(49, 5), 0x0000FFu);

    surface.SetPen({.colour = 0x000000});
    surface.SetBrush({.colour = 0x00FF00});
    surface.Rectangle(10, 10, 20, 15);
    EXPECT_EQ(surface.Pixel(10, 10), 0x000000u);
    EXPECT_EQ(surface.Pixel(19, 14), 0x000000u);
    EXPECT_EQ(surface.Pixel(15, 12), 0x00FF00u);
    EXPECT_EQ(surface.Pixel(20, 12), 0xFFFFFFu);
    EXPECT_EQ(surface.Pixel(15, 15), 0xFFFFFFu);

    surface.SetBrush({.colour = 0xF6D87D});
    surface.TextOut(2, 20, "   ");
    EXPECT_EQ(surface.Pixel(3, 22), 0xF6D87Du);
    surface.SetBrush({.style = BrushStyle::Clear});
    surface.TextOut(30, 20, "   ");
    EXPECT_EQ(surface.Pixel(31, 22), 0xFFFFFFu);

    // Loading resets the tools: a black pen of width 1.
    surface.LoadMap(path);
    EXPECT_EQ(surface.Pixel(5, 5), 0xFFFFFFu);
    surface.MoveTo(1, 1);
    surface.LineTo(1, 5);
    EXPECT_EQ(surface.Pixel(1, 3), 0x000000u);
    EXPECT_EQ(surface.Pixel(2, 3), 0xFFFFFFu);
    EXPECT_EQ(surface.FontFace(), "MS Sans Serif");
}

// Lines to coordinates at the ends of int: no overflow, no endless loop, and
// the part that crosses the surface is drawn.
TEST(SurfaceOperations, FarCoordinatesAreClipped)
{
    testsupport::TempDir dir;
    std::string path;
    ASSERT_NO_FATAL_FAILURE(WriteBlankMap(dir, path));
    DrawingSurface surface;
    surface.LoadMap(path);
    surface.MoveTo(20, 30);
    surface.LineTo(20, INT_MIN);  // straight up through the top edge
    for (int y = 0; y <= 30; ++y)
        EXPECT_EQ(surface.Pixel(20, y), 0x000000u) << y;
    surface.LineTo(INT_MAX, INT_MAX);  // wholly off the surface
    surface.MoveTo(INT_MIN, 10);
    surface.LineTo(INT_MAX, 10);  // across it
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(surface.Pixel(x, 10), 0x000000u) << x;
    EXPECT_EQ(surface.Pixel(21, 31), 0xFFFFFFu);
    surface.SetPen({.width = 3});
    surface.MoveTo(-100000, -100000);
    surface.LineTo(100000, 100000);  // the diagonal, clipped at both ends
    EXPECT_EQ(surface.Pixel(0, 0), 0x000000u);
    EXPECT_EQ(surface.Pixel(39, 39), 0x000000u);
}

}  // namespace
