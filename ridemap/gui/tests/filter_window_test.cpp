// The ride filter and the statistics in the window, on the demo data: the
// tracks compiled by trackbase, the demo catalogue and map.
#include "ridemap/gui/tests/demo_window.h"

#include "ridemap/gui/filter_window.h"

#include "ridemap/core/tests/route_lines.h"

#include "common/codepage.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "testsupport/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr Colour kBlue = 0xFF0000;
constexpr QPoint kBusyPoint(341, 487);  // the club's start in the city centre
constexpr QPoint kEmptyPoint(1100, 40);  // no ride passes here

// The demo catalogue as the test reads it for itself, in UTF-8.
struct DemoRide {
    uint16_t code = 0;
    std::string header;
    int year = 0;
    std::vector<std::string> riders;
};

struct DemoRoute {
    uint16_t code;
    uint16_t km;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::map<uint16_t, DemoRide> ReadDemoCatalogue(const fs::path& file)
{
    static const std::regex code(R"(^Код: ([Vvb])(\d{4}))");
    static const std::regex year(R"((января|февраля|марта|апреля|мая|июня|июля|августа|сентября|октября|ноября|декабря) (\d{4})$)");
    std::map<uint16_t, DemoRide> rides;
    DemoRide ride;
    auto keep = [&] {
        if (ride.code != 0 && !rides.contains(ride.code))
            rides[ride.code] = ride;
        ride = DemoRide{};
    };
    for (const std::string& line : Lines(Cp1251ToUtf8(testsupport::ReadFile(file)))) {
        std::smatch m;
        if (line.starts_with("Велопробег:") || line.starts_with("Велопоход:") || line.starts_with("Бревет:")) {
            keep();
            ride.header = line;
        } else if (std::regex_search(line, m, code)) {
            ride.code = static_cast<uint16_t>(std::stoi(m[2]) + (m[1] == "b" ? 10000 : 0));
        } else if (line.starts_with("Состоялся:") && std::regex_search(line, m, year)) {
            ride.year = std::stoi(m[2]);
        } else if (line.starts_with("Участники: ")) {
            std::string list = line.substr(std::string("Участники: ").size());
            size_t remark = list.find(" и ещё ");
            if (remark != std::string::npos)
                list.erase(remark);
            size_t start = 0;
            while (start < list.size()) {
                size_t comma = list.find(", ", start);
                std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (std::find(ride.riders.begin(), ride.riders.end(), name) == ride.riders.end())
                    ride.riders.push_back(name);
                start = comma == std::string::npos ? list.size() : comma + 2;
            }
        }
    }
    keep();
    return rides;
}

// The route markers and length records of ridemap.dat.
std::vector<DemoRoute> ReadDemoRoutes(const fs::path& file)
{
    const std::string bytes = testsupport::ReadFile(file);
    std::vector<DemoRoute> routes;
    auto word = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at])
                                     | (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    for (size_t at = 4; at + 8 <= bytes.size(); at += 4)
        if (word(at) == 0xFFFF && word(at + 4) == 0xFFFD)
            routes.push_back({word(at + 2), word(at + 6)});
    return routes;
}

using demowindow::Open;

class FilterWindowTest : public demowindow::DemoWindowTest {
protected:
    static void SetUpTestSuite() { MakeFolder({"button.ini"}); }

    void SetUp() override
    {
        DemoWindowTest::SetUp();
        if (IsSkipped())
            return;
        catalogue = ReadDemoCatalogue(work_->path() / "vplist.txt");
        routes = ReadDemoRoutes(work_->path() / "ridemap.dat");
    }

    // Opens the filter window with its button, as a user does.
    static FilterWindow* OpenFilter(TForm1& form)
    {
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        FilterWindow* window = form.FilterWindow1();
        EXPECT_TRUE(window->isVisible());
        return window;
    }

    static void Click(TForm1& form, QPoint point) { QTest::mouseClick(form.Image1, Qt::LeftButton, Qt::NoModifier, point); }

    // A double click on a table cell, as the mouse gives it: a click, then
    // the second press that makes it a double click.
    static void DoubleClick(QTableWidget* table, const QTableWidgetItem* item)
    {
        const QPoint at = table->visualItemRect(item).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }

    static int BluePixels(const TForm1& form)
    {
        int count = 0;
        for (int y = 0; y < 788; ++y)
            for (int x = 0; x < 1201; ++x)
                count += form.Surface().Pixel(x, y) == kBlue;
        return count;
    }

    static std::string Text(const QString& text) { return text.toStdString(); }

    // Types the text key by key; QTest::keyClicks knows Latin keys only.
    static void Type(QWidget* widget, const char* utf8)
    {
        for (QChar c : QString::fromUtf8(utf8)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(widget, &release);
        }
    }

    // Codes of the demo routes through the busy point that pass the test.
    std::set<uint16_t> HitsWhere(const std::vector<uint16_t>& all, const std::function<bool(const DemoRide&)>& keep)
    {
        std::set<uint16_t> codes;
        for (uint16_t code : all)
            if (catalogue.contains(code) && keep(catalogue.at(code)))
                codes.insert(code);
        return codes;
    }

    static std::set<uint16_t> Set(const std::vector<uint16_t>& codes) { return {codes.begin(), codes.end()}; }

    std::map<uint16_t, DemoRide> catalogue;
    std::vector<DemoRoute> routes;
};

TEST_F(FilterWindowTest, ButtonLeftOfUpdateAndHintBesideIt)
{
    auto form = Open();
    EXPECT_EQ(Text(form->Button5->text()), "Фильтр…");
    EXPECT_EQ(form->Button5->geometry().top(), 784);
    EXPECT_LT(form->Button5->geometry().right(), form->Button4->geometry().left());
    EXPECT_TRUE(form->Button5->isVisible());
    // The hint never runs under the button, whichever hint it shows.
    Click(*form, kBusyPoint);
    EXPECT_TRUE(form->Label1->text().startsWith(QString::fromUtf8("Подсказка: Выберите")));
    EXPECT_LT(form->Label1->geometry().right(), form->Button5->geometry().left());
    EXPECT_FALSE(form->RouteFilterActive());
}

TEST_F(FilterWindowTest, YearKindAndRiderNarrowRoutesAndHits)
{
    auto form = Open();
    const QString title = form->windowTitle();
    Click(*form, kEmptyPoint);
    ASSERT_TRUE(form->Hits().empty());
    const QImage allRoutes = form->Surface().Image().copy();
    const int allBlue = BluePixels(*form);
    Click(*form, kBusyPoint);
    const std::vector<uint16_t> allHits = form->Hits();
    const QImage allList = form->Surface().Image().copy();
    ASSERT_GT(allHits.size(), 10u);

    FilterWindow* window = OpenFilter(*form);
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<bool(const DemoRide&)> keep;
    };
    const Case cases[] = {
        {"year 2024",
         [&] {
             window->YearFrom->setCurrentIndex(window->YearFrom->findData(2024));
             window->YearTo->setCurrentIndex(window->YearTo->findData(2024));
         },
         [](const DemoRide& r) { return r.year == 2024; }},
        {"brevets",
         [&] { QTest::mouseClick(window->Kinds[5], Qt::LeftButton, {}, QPoint(5, window->Kinds[5]->height() / 2)); },
         [](const DemoRide& r) { return r.code >= 10000; }},
        {"rider павлов",
         [&] { Type(window->Rider, "павлов"); },
         [](const DemoRide& r) {
             for (const std::string& n : r.riders)
                 if (n.find("Павлов") != std::string::npos)
                     return true;
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->Reset();
        c.set();
        ASSERT_TRUE(window->Filter().IsSet());
        Click(*form, kEmptyPoint);
        // Only the matching routes are drawn.
        const int blue = BluePixels(*form);
        EXPECT_GT(blue, 0);
        EXPECT_LT(blue, allBlue);

        size_t shown = 0;
        for (const DemoRoute& route : routes)
            shown += catalogue.contains(route.code) && c.keep(catalogue.at(route.code));
        EXPECT_EQ(form->ShownRouteCount(), shown);
        const std::string counts =
            "Показано маршрутов: " + std::to_string(shown) + " из " + std::to_string(routes.size());
        EXPECT_NE(Text(form->windowTitle()).find(counts), std::string::npos) << Text(form->windowTitle());
        EXPECT_NE(Text(window->windowTitle()).find(counts), std::string::npos) << Text(window->windowTitle());

        Click(*form, kBusyPoint);
        const std::set<uint16_t> expected = HitsWhere(allHits, c.keep);
        EXPECT_EQ(Set(form->Hits()), expected);
        EXPECT_LT(form->Hits().size(), allHits.size());
    }

    // Reset: the default views again.
    QTest::mouseClick(window->ResetButton, Qt::LeftButton);
    EXPECT_FALSE(form->RouteFilterActive());
    EXPECT_EQ(form->windowTitle(), title);
    Click(*form, kBusyPoint);
    EXPECT_EQ(form->Hits(), allHits);
    EXPECT_TRUE(form->Surface().Image() == allList);
    Click(*form, kEmptyPoint);
    EXPECT_TRUE(form->Surface().Image() == allRoutes);
    EXPECT_EQ(BluePixels(*form), allBlue);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FilterWindowTest, ResetRightAfterStartUpGivesTheStartUpPicture)
{
    auto form = Open();
    const QImage startUp = form->grab().toImage();
    FilterWindow* window = OpenFilter(*form);
    Type(window->Name, "кольцо");
    EXPECT_TRUE(form->RouteFilterActive());
    QTest::mouseClick(window->ResetButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().toImage() == startUp);
}

TEST_F(FilterWindowTest, StatisticsMatchTheCatalogueAndTheDatabase)
{
    auto form = Open();
    FilterWindow* window = OpenFilter(*form);

    // Figures computed here from the files themselves.
    struct Year {
        int rides = 0;
        long km = 0;
        int longest = 0;
    };
    std::map<int, Year> years;
    std::map<std::string, std::pair<int, long>> riders;
    for (const DemoRoute& route : routes) {
        const auto ride = catalogue.find(route.code);
        const int year = ride == catalogue.end() ? 0 : ride->second.year;
        Year& y = years[year];
        ++y.rides;
        y.km += route.km;
        y.longest = std::max<int>(y.longest, route.km);
        if (ride != catalogue.end())
            for (const std::string& name : ride->second.riders) {
                ++riders[name].first;
                riders[name].second += route.km;
            }
    }

    QTest::mouseClick(window->Tabs->tabBar(), Qt::LeftButton, {},
                      window->Tabs->tabBar()->tabRect(1).center());
    ASSERT_EQ(window->Tabs->currentIndex(), 1);
    const RideStatistics& stats = window->Statistics();
    EXPECT_EQ(stats.rides, static_cast<int>(routes.size()));
    ASSERT_EQ(stats.years.size(), years.size());
    for (const YearFigures& y : stats.years) {
        SCOPED_TRACE(y.year);
        ASSERT_TRUE(years.contains(y.year));
        EXPECT_EQ(y.rides, years[y.year].rides);
        EXPECT_EQ(y.km, years[y.year].km);
        EXPECT_EQ(y.longestKm, years[y.year].longest);
    }
    ASSERT_EQ(stats.riders.size(), riders.size());
    for (const RiderFigures& r : stats.riders) {
        const std::string name = Cp1251ToUtf8(r.name);
        SCOPED_TRACE(name);
        ASSERT_TRUE(riders.contains(name));
        EXPECT_EQ(r.rides, riders[name].first);
        EXPECT_EQ(r.km, riders[name].second);
    }

    // The table shows the same, and sorts by a column.
    ASSERT_EQ(window->YearTable->rowCount(), static_cast<int>(years.size()));
    window->YearTable->sortByColumn(2, Qt::DescendingOrder);
    long previous = LONG_MAX;
    for (int row = 0; row < window->YearTable->rowCount(); ++row) {
        const long km = window->YearTable->item(row, 2)->data(Qt::DisplayRole).toLongLong();
        EXPECT_LE(km, previous);
        previous = km;
    }
    ASSERT_EQ(window->RiderTable->rowCount(), static_cast<int>(riders.size()));

    // A double click on a year filters by it.
    window->YearTable->sortByColumn(0, Qt::AscendingOrder);
    const int row = 0;
    const int year = window->YearTable->item(row, 0)->data(Qt::UserRole).toInt();
    ASSERT_GT(year, 0);
    DoubleClick(window->YearTable, window->YearTable->item(row, 1));
    EXPECT_EQ(window->Filter().yearFrom, year);
    EXPECT_EQ(window->Filter().yearTo, year);
    EXPECT_EQ(window->Statistics().rides, years[year].rides);
    EXPECT_EQ(window->YearTable->rowCount(), 1);

    // And on a participant by that participant.
    const QTableWidgetItem* first = window->RiderTable->item(0, 0);
    const std::string rider = Text(first->text());
    DoubleClick(window->RiderTable, first);
    EXPECT_EQ(window->Filter().rider, rider);
    EXPECT_EQ(window->Filter().yearFrom, year);
    EXPECT_GE(window->Statistics().rides, 1);
}

TEST_F(FilterWindowTest, RememberedFilterAppliesAtStartUp)
{
    size_t brevets = 0;
    for (const DemoRoute& route : routes)
        brevets += route.code >= 10000 && catalogue.contains(route.code);
    {
        auto form = Open();
        FilterWindow* window = OpenFilter(*form);
        QTest::mouseClick(window->Kinds[5], Qt::LeftButton, {}, QPoint(5, window->Kinds[5]->height() / 2));
        EXPECT_EQ(form->ShownRouteCount(), brevets);
    }
    {
        auto form = Open();
        EXPECT_TRUE(form->RouteFilterActive());
        EXPECT_EQ(form->ShownRouteCount(), brevets);
        const std::string counts =
            "Показано маршрутов: " + std::to_string(brevets) + " из " + std::to_string(routes.size());
        EXPECT_NE(Text(form->windowTitle()).find(counts), std::string::npos);
        OpenFilter(*form)->Reset();
    }
    auto form = Open();
    EXPECT_FALSE(form->RouteFilterActive());
}

// However the filter is set, the statistics describe the routes on the map.
TEST_F(FilterWindowTest, StatisticsFollowTheMapWhenTheMainWindowFilters)
{
    auto form = Open();
    FilterWindow* window = OpenFilter(*form);
    window->ShowStatisticsTab();
    form->SetRouteFilter([](const RouteEntry& route) { return route.code >= 10000; });
    size_t brevets = 0;
    long km = 0;
    for (const DemoRoute& route : routes)
        if (route.code >= 10000) {
            ++brevets;
            km += route.km;
        }
    ASSERT_GT(brevets, 0u);
    EXPECT_EQ(form->ShownRouteCount(), brevets);
    EXPECT_EQ(window->Statistics().rides, static_cast<int>(brevets));
    EXPECT_EQ(window->Statistics().km, km);
    EXPECT_EQ(window->Totals->text().startsWith(QString::fromUtf8("Поездок: %1,").arg(brevets)), true);
    form->ClearRouteFilter();
    EXPECT_EQ(window->Statistics().rides, static_cast<int>(routes.size()));
}

// What another version remembered may no longer read: the viewer starts with
// the default view rather than with a part of that filter.
TEST_F(FilterWindowTest, RememberedFilterThatNoLongerReadsStartsTheDefaultView)
{
    const std::pair<QStringList, bool> cases[] = {
        {{QStringLiteral("kinds=brevet")}, true},
        {{QStringLiteral("kinds=brevet"), QStringLiteral("colour=red")}, false},
        {{QStringLiteral("kinds=brevet,ferry")}, false},
        {{QStringLiteral("years=2030-2020")}, false},
    };
    for (const auto& [options, applies] : cases) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        QSettings(QStringLiteral("ridesuite"), QStringLiteral("ridemap"))
            .setValue(QStringLiteral("filter/options"), options);
        auto form = Open();
        EXPECT_EQ(form->RouteFilterActive(), applies);
        EXPECT_EQ(form->windowTitle().contains(QString::fromUtf8("Показано")), applies);
    }
}

TEST_F(FilterWindowTest, ATextTheCodePageLacksShowsNoRideAndIsRememberedAsTyped)
{
    const char* const typed = "Zoë 😀";
    {
        auto form = Open();
        FilterWindow* window = OpenFilter(*form);
        window->Rider->setText(QString::fromUtf8(typed));
        EXPECT_EQ(window->Filter().rider, typed);
        EXPECT_EQ(form->ShownRouteCount(), 0u);
    }
    auto form = Open();
    EXPECT_EQ(form->ShownRouteCount(), 0u);
    FilterWindow* window = OpenFilter(*form);
    EXPECT_EQ(Text(window->Rider->text()), typed);
    EXPECT_EQ(window->Filter().rider, typed);
    window->Reset();
}

TEST_F(FilterWindowTest, RenderOptionsFilterAndStatistics)
{
    const std::string program = (testsupport::BinDir() / "ridemap").string();
    const std::string cd = "cd " + testsupport::ShellQuote(work_->path().string()) + " && ";
    std::string output;
    int status = testsupport::RunCommand(
        cd + testsupport::ShellQuote(program)
            + " --render-startup r-start.png --filter kinds=brevet,night --filter years=2023-2025"
              " --render r-filtered.png --render-stats r-stats.png --filter reset --render r-reset.png"
              " 2>/dev/null",
        &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "r-start.png\nr-filtered.png\nr-stats.png\nr-reset.png\n");
    const auto image = [&](const char* name) { return QImage(QString::fromStdString((work_->path() / name).string())); };
    const QImage start = image("r-start.png"), filtered = image("r-filtered.png"), stats = image("r-stats.png"),
                 reset = image("r-reset.png");
    ASSERT_FALSE(start.isNull() || filtered.isNull() || stats.isNull() || reset.isNull());
    EXPECT_TRUE(reset == start);
    EXPECT_FALSE(filtered == start);
    EXPECT_GT(stats.width(), 400);
    // Only a colourful chart gives a picture of many colours.
    std::set<QRgb> colours;
    for (int y = 0; y < stats.height(); y += 3)
        for (int x = 0; x < stats.width(); x += 3)
            colours.insert(stats.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);

    status = testsupport::RunCommand(cd + testsupport::ShellQuote(program) + " --filter kinds=ferry --render x.png 2>&1",
                                     &output);
    EXPECT_EQ(status, 2);
    EXPECT_NE(output.find("unknown kind \"ferry\""), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(work_->path() / "x.png"));
}

// A participant's row counts the rides that name exactly that participant;
// a double click on it shows those rides, not every line with the name in it.
// Here "Сергей Павлов" rides twice; a third line names him in capitals,
// which the statistics count as another name.
TEST(ParticipantRowTest, DoubleClickShowsExactlyItsCount)
{
    std::vector<std::string> messages;
    SetExternalHooks(demowindow::RecordingHooks(messages));
    demowindow::ClearSettings();
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cwd(dir.path());
    ASSERT_NO_FATAL_FAILURE(demowindow::WritePlainMap(0xE6F0F0));
    testsupport::WriteFile(dir.path() / "vplist.txt",
                           Utf8ToCp1251("Велопробег: Первый\r\nКод: V0001\r\nУчастники: Сергей Павлов, Анна Егорова\r\n\r\n"
                                        "Велопробег: Второй\r\nКод: V0002\r\nУчастники: Сергей Павлов\r\n\r\n"
                                        "Велопробег: Третий\r\nКод: V0003\r\nУчастники: СЕРГЕЙ ПАВЛОВ\r\n"));
    CreateRouteDatabase(kRouteDatabaseName);
    for (uint16_t code = 1; code <= 3; ++code)
        AppendRoute(kRouteDatabaseName, code, 10, testroutes::Line(100, 100 * code, 160, 100 * code, 6));

    auto form = Open();
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    FilterWindow* window = form->FilterWindow1();
    window->ShowStatisticsTab();
    const QList<QTableWidgetItem*> rows =
        window->RiderTable->findItems(QString::fromUtf8("Сергей Павлов"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    const int counted = window->RiderTable->item(rows[0]->row(), 1)->data(Qt::DisplayRole).toInt();
    EXPECT_EQ(counted, 2);
    const QPoint at = window->RiderTable->visualItemRect(rows[0]).center();
    QTest::mouseClick(window->RiderTable->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->RiderTable->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form->ShownRouteCount(), 2u);
    EXPECT_EQ(window->Statistics().rides, 2);
    EXPECT_TRUE(window->Filter().riderExact);
    // The box shows the whole name quoted; typed text is a part again.
    EXPECT_EQ(window->Rider->text(), QString::fromUtf8("\"Сергей Павлов\""));
    window->Rider->setText(QString::fromUtf8("Сергей Павлов"));
    EXPECT_FALSE(window->Filter().riderExact);
    EXPECT_EQ(form->ShownRouteCount(), 3u);
    EXPECT_TRUE(messages.empty());
    SetExternalHooks({});
}

}  // namespace
