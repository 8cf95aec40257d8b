// The updater's window in a real browser, offscreen, against a small club
// site on 127.0.0.1: every step from the ride list to the unpack script's run
// with the real trackbase.
#include "rideupdate/rideupdate_Unit1.h"

#include "rideupdate/catalogue_builder.h"
#include "rideupdate/downloads.h"

#include "common/codepage.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"

#include "testsupport/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWebEngineView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Strings = std::vector<std::string>;

namespace {

const std::string kFooter = kDefaultFooterMarker;

std::string Track(double lat)
{
    return "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n<trkpt lat=\"" + std::to_string(lat)
           + "\" lon=\"20.5\"></trkpt>\n<trkpt lat=\"" + std::to_string(lat + 0.1)
           + "\" lon=\"20.5\"></trkpt>\n</trkseg></trk></gpx>\n";
}

std::string RidePage(const std::string& body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Велопробеги</title></head><body>\n" + body
           + "<div class=\"footer\"><i>" + kFooter + "</i></div>\n</body></html>\n";
}

std::string Ride(const std::string& title, const std::string& code, const std::string& content)
{
    return "<h3><b>Велопробег:</b> " + title + "</h3>\n<p>Код: " + code + "<br>\nСостоялся: 4 мая 2010<br>\n"
           "Участники: Клуб &amp; гости<br>\nЧто посмотреть: <a href=\"#\">" + content + "</a></p>\n";
}

// The club site: the project's demo site server serving the test's folder
// on a free port, answering the archives named in failing with an error. It
// ends with the test, or by itself after five minutes.
class ClubSite {
public:
    explicit ClubSite(const fs::path& root, const std::vector<std::string>& failing = {})
    {
        QStringList arguments{QString::fromStdString((testsupport::SourceDir() / "tools/serve_demo_site.py").string()),
                              QStringLiteral("--root"), QString::fromStdString(root.string()),
                              QStringLiteral("--tracks"), QString(), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--exit-after"), QStringLiteral("300")};
        for (const std::string& name : failing)
            arguments << QStringLiteral("--fail") << QString::fromStdString(name);
        process_.setProgram(QStringLiteral("python3"));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(10000)) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            port_ = line.section(QLatin1Char(':'), -1).remove(QLatin1Char('/')).toInt();
        }
    }
    ~ClubSite()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool Running() const { return port_ > 0; }

private:
    QProcess process_;
    int port_ = 0;
};

void MakeArchive(const fs::path& archive, const std::string& member, const std::string& content)
{
    const fs::path source = archive.parent_path() / ("src_" + member);
    WriteFile(source, content);
    const fs::path tool = testsupport::SourceDir() / "tools/make_rar4.py";
    ASSERT_TRUE(fs::exists(tool)) << tool;
    ASSERT_EQ(testsupport::RunCommand("python3 " + testsupport::ShellQuote(tool.string()) + " "
                                      + testsupport::ShellQuote(archive.string()) + " "
                                      + testsupport::ShellQuote(source.string()) + " --name " + member
                                      + " --mtime 2010-05-04T10:00:00"),
              0);
    fs::remove(source);
}

// A folder that stands for the installation: the real trackbase, and a
// viewer that only notes that it was started, so no window outlives the test.
void MakeProgramFolder(const fs::path& dir, const fs::path& work)
{
    fs::create_directories(dir);
    fs::create_symlink(testsupport::BinDir() / "trackbase", dir / "trackbase");
    // Written under another name and renamed, so the file is never seen half written.
    const std::string started = testsupport::ShellQuote((work / "ridemap.started").string());
    WriteFile(dir / "ridemap", "#!/bin/sh\npwd > " + started + ".part && mv " + started + ".part " + started + "\n");
    fs::permissions(dir / "ridemap", fs::perms::owner_all);
}

// Answers every message box that opens while it lives, as a user would, and
// keeps the last box's text.
class MessageBoxCloser {
public:
    explicit MessageBoxCloser(int delayMs = 100)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text().toStdString();
                box->accept();
            }
        });
        timer_.start(delayMs);
    }
    std::string text;

private:
    QTimer timer_;
};

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

std::string Label(const TForm1& form)
{
    return form.Label1->text().toStdString();
}

std::string Notes(const TForm1& form)
{
    std::string all;
    for (const std::string& note : form.Memo1Notes())
        all += note + "\n";
    return all;
}

Strings TrackFiles(const fs::path& folder)
{
    Strings names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Route codes and lengths in the route database.
std::map<uint16_t, uint16_t> Routes(const fs::path& path)
{
    std::map<uint16_t, uint16_t> routes;
    RouteDatabaseReader reader(path.string());
    EXPECT_TRUE(reader.HasSignature());
    RouteRecord r;
    uint16_t code = 0;
    while (reader.Next(r)) {
        if (r.first == kRouteMarker)
            code = r.second;
        else if (r.first == kLengthMarker)
            routes[code] = r.second;
    }
    return routes;
}

class UpdaterWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(testsupport::BinDir() / "trackbase"))
            GTEST_SKIP() << "trackbase is not built";
        fs::create_directories(work / "tracks");
        fs::create_directories(site / "maps");
        WriteFile(work / "mrvcov.sh", "echo done > mrvcov.done\n");
        MakeProgramFolder(programs, work);
    }

    // The club site serving siteRoot, named in the work folder's club.ini.
    void StartSite(const fs::path& siteRoot, const std::vector<std::string>& failing = {})
    {
        server_.emplace(siteRoot, failing);
        ASSERT_TRUE(server_->Running());
        WriteFile(work / "club.ini", "SiteAddress=" + server_->Address() + "\n");
    }
    std::string Address() const { return server_->Address(); }

    // The window, shown and exposed, with the work folder as the working
    // folder until the test ends.
    void OpenWindow()
    {
        cwd_.emplace(work);
        form_ = std::make_unique<TForm1>(QString::fromStdString(programs.string()));
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    // The first step: the ride list loaded from the site into the catalogue.
    void LoadRideList()
    {
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return form_->Button2->isVisible(); }, 60000)) << Label(*form_);
    }

    testsupport::TempDir root;
    const fs::path work = root.path() / "work";
    const fs::path site = root.path() / "site";
    const fs::path programs = root.path() / "bin";
    // Destroyed in reverse: the window, then the working folder, then the site.
    std::optional<ClubSite> server_;
    std::optional<testsupport::ScopedCurrentDir> cwd_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace

TEST_F(UpdaterWindowTest, FetchesMissingTracksAndRebuildsRoutes)
{
    WriteFile(site / "vplist",
              RidePage(Ride("По косе", "V0001 №1", "фото, GPS-трек") + Ride("Есть дома", "V0003 №3", "GPS-трек")
                       + "<h3>Бревет: 200 км</h3>\nКод: b0012\nСостоялся: 1 мая 2010\nУчастники: все\n"
                         "Что посмотреть: GPS-трек\n"
                       + Ride("Без трека", "V0004", "фото")));
    MakeArchive(site / "maps/v0001tr.rar", "v0001tr.gpx", Track(54.5));
    MakeArchive(site / "maps/b0012tr.rar", "b0012tr.gpx", Track(54.8));
    WriteFile(work / "tracks/v0003tr.gpx", Track(55.0));
    ASSERT_NO_FATAL_FAILURE(StartSite(site));

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;
    EXPECT_EQ(form.windowTitle().toStdString(), "Обновление для интерактивной карты веломаршрутов MRV");
    EXPECT_EQ(Label(form), "Нажмите кнопку для загрузки списка велопробегов");
    EXPECT_EQ(form.Memo1Lines(), Strings{""});

    // A tick before the first step changes nothing.
    QTest::qWait(1200);
    EXPECT_TRUE(form.Button1->isVisible());
    EXPECT_FALSE(form.Button4->isVisible());

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_FALSE(form.Button1->isVisible());
    EXPECT_EQ(Label(form), "Ждите окончания загрузки списка велопробегов...");
    ASSERT_TRUE(WaitFor([&] { return form.Button2->isVisible(); }, 60000)) << Label(form);
    EXPECT_EQ(Label(form), "Список велопробегов сформирован. Нажмите кнопку для продолжения.");
    EXPECT_FALSE(fs::exists("vplist_new.txt"));
    const std::string catalogue = ReadFile("vplist.txt");
    EXPECT_EQ(Cp1251ToUtf8(catalogue),
              "Велопробег: По косе\r\nКод: V0001 №1\r\nСостоялся: 4 мая 2010\r\nУчастники: Клуб &amp; гости\r\n"
              "Что посмотреть: фото, GPS-трек\r\n\r\n"
              "Велопробег: Есть дома\r\nКод: V0003 №3\r\nСостоялся: 4 мая 2010\r\nУчастники: Клуб &amp; гости\r\n"
              "Что посмотреть: GPS-трек\r\n\r\n"
              "Бревет: 200 км\r\nКод: b0012\r\nСостоялся: 1 мая 2010\r\nУчастники: все\r\nЧто посмотреть: GPS-трек\r\n\r\n"
              "Велопробег: Без трека\r\nКод: V0004\r\nСостоялся: 4 мая 2010\r\nУчастники: Клуб &amp; гости\r\n"
              "Что посмотреть: фото\r\n");

    QTest::mouseClick(form.Button2, Qt::LeftButton);
    const Strings addresses = {Address() + "/maps/v0001tr.rar", Address() + "/maps/b0012tr.rar"};
    EXPECT_EQ(form.Memo1Lines(), addresses);
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(), addresses[0] + "\n" + addresses[1]);
    EXPECT_TRUE(form.Button3->isVisible());
    EXPECT_EQ(Label(form), "Скачайте все недостающие треки в папку \\tracks");

    for (size_t i = 0; i < addresses.size(); ++i) {
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return form.Memo1Lines()[i] == addresses[i] + " - загружен"; }, 30000))
            << i << " " << Label(form);
    }
    const std::string name0 = "v0001tr.rar";
    EXPECT_EQ(ReadFile("tracks/" + name0), ReadFile(site / "maps" / name0));
    ASSERT_TRUE(WaitFor([&] { return form.Button4->isVisible(); }, 30000));
    EXPECT_FALSE(form.Button3->isVisible());
    ASSERT_TRUE(WaitFor([&] { return fs::file_size("tracks/b0012tr.rar") == fs::file_size(site / "maps/b0012tr.rar"); },
                        10000));
    EXPECT_EQ(Label(form), "Нажмите кнопку для распаковки и компиляции треков и запуска ridemap");
    // The archive downloads did not rebuild the catalogue.
    EXPECT_EQ(ReadFile("vplist.txt"), catalogue);

    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(WaitFor([&] { return fs::exists("mrvcov.done"); }, 60000)) << ReadFile("unpack.log");
    ASSERT_TRUE(WaitFor([&] { return fs::exists("ridemap.started"); }, 60000));
    EXPECT_EQ(ReadFile("ridemap.started"), fs::current_path().string() + "\n");

    EXPECT_EQ(ReadFile("tracks/v0001tr.gpx"), Track(54.5));
    EXPECT_EQ(ReadFile("tracks/b0012tr.gpx"), Track(54.8));
    EXPECT_FALSE(fs::exists("tracks/v0001tr.rar"));
    EXPECT_FALSE(fs::exists("tracks/b0012tr.rar"));
    const auto routes = Routes("ridemap.dat");
    EXPECT_EQ(routes, (std::map<uint16_t, uint16_t>{{1, 11}, {3, 11}, {10012, 11}})) << ReadFile("unpack.log");
}

TEST_F(UpdaterWindowTest, NothingMissingGoesStraightToUnpack)
{
    WriteFile(site / "vplist", "<p>Старая страница без подписи</p>\n");
    WriteFile(site / "vplist2", RidePage(Ride("Есть дома", "V0003", "GPS-трек")));
    WriteFile(work / "tracks/v0003tr.gpx", Track(55.0));
    WriteFile(work / "vplist.txt", "old\r\n");
    ASSERT_NO_FATAL_FAILURE(StartSite(site));

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;

    // A page without the site's footer leaves the window waiting.
    QSignalSpy loads(form.WebBrowser1, &QWebEngineView::loadFinished);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return loads.count() > 0; }, 60000));
    QTest::qWait(2000);
    EXPECT_FALSE(form.Button2->isVisible());
    EXPECT_EQ(ReadFile("vplist.txt"), "old\r\n");
    EXPECT_FALSE(fs::exists("vplist_new.txt"));

    // The next finished page with the footer builds the catalogue.
    form.WebBrowser1->load(QUrl(QString::fromStdString(Address() + "/vplist2")));
    ASSERT_TRUE(WaitFor([&] { return form.Button2->isVisible(); }, 60000)) << Label(form);

    // The "nothing new" box is modal; it is answered after the timer has had
    // a tick behind it.
    {
        MessageBoxCloser closer(1500);
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        EXPECT_EQ(closer.text, "Новых треков нет!");
    }
    EXPECT_TRUE(form.Memo1Lines().empty());
    ASSERT_TRUE(WaitFor([&] { return form.Button4->isVisible() && !form.Button3->isVisible(); }, 30000));

    // A script that cannot be written: the error is shown, the window stays
    // with Button4, and the next click succeeds.
    fs::create_directory("unpack.sh");
    {
        MessageBoxCloser closer;
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        EXPECT_NE(closer.text.find("unpack.sh"), std::string::npos) << closer.text;
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Button4->isVisible());
    fs::remove("unpack.sh");

    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(WaitFor([&] { return fs::exists("mrvcov.done"); }, 60000)) << ReadFile("unpack.log");
    EXPECT_EQ(ReadFile("unpack.sh"), "'" + programs.string() + "/trackbase'\nsetsid -f '" + programs.string()
                                         + "/ridemap' </dev/null\nif [ -f './mrvcov.sh' ]; then sh './mrvcov.sh'; fi\n");
    EXPECT_EQ(Routes("ridemap.dat"), (std::map<uint16_t, uint16_t>{{3, 11}}));
    ASSERT_TRUE(WaitFor([&] { return fs::exists("ridemap.started"); }, 60000));
}

// An archive asked for is saved under its name, also when an older copy is
// in the way, and nowhere but in tracks/.
// A bzip2 tar saved under a track archive's name (a few hundred bytes that
// would unpack to any size) is refused: named below the list and in the
// script's log, removed, and the chain goes on with the other archive.
TEST_F(UpdaterWindowTest, ArchiveThatIsNotRarIsRefused)
{
    std::string catalogue;
    for (const char* code : {"V0001", "V0002"})
        catalogue += "Велопробег: " + std::string(code) + "\r\nКод: " + code
                     + "\r\nСостоялся: 4 мая 2010\r\nУчастники: все\r\nЧто посмотреть: GPS-трек\r\n\r\n";
    WriteFile(work / "vplist.txt", Utf8ToCp1251(catalogue));
    MakeArchive(work / "tracks/v0001tr.rar", "v0001tr.gpx", Track(54.5));
    WriteFile(work / "src/v0002tr.gpx", Track(54.6));
    ASSERT_EQ(testsupport::RunCommand("bsdtar -c -j --format ustar -f "
                                      + testsupport::ShellQuote((work / "tracks/v0002tr.rar").string()) + " -C "
                                      + testsupport::ShellQuote((work / "src").string()) + " v0002tr.gpx"),
              0);

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;
    form.Button2Click();
    ASSERT_EQ(form.Memo1Lines().size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return form.Button4->isVisible(); }, 30000));
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    const std::string note = "Архив tracks/v0002tr.rar не распакован: это не архив RAR";
    EXPECT_EQ(Notes(form), note + "\n");
    ASSERT_TRUE(WaitFor([&] { return fs::exists("mrvcov.done"); }, 60000)) << ReadFile("unpack.log");
    EXPECT_NE(ReadFile("unpack.log").find(note), std::string::npos) << ReadFile("unpack.log");
    EXPECT_EQ(TrackFiles("tracks"), Strings{"v0001tr.gpx"});
    EXPECT_EQ(Routes("ridemap.dat"), (std::map<uint16_t, uint16_t>{{1, 11}}));
}

// Every caption fits its button in the font the machine draws it with, and
// every label its room in the window; a button keeps its designed left, top
// and height, and its designed width where the caption fits there.
TEST_F(UpdaterWindowTest, EveryCaptionFits)
{
    struct Designed {
        QPushButton* button;
        int width;
    };
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;
    const std::vector<Designed> designed = {
        {form.Button1, 121}, {form.Button2, 193}, {form.Button3, 89}, {form.Button4, 273}, {form.DownloadAllButton, 105}};
    for (const Designed& d : designed) {
        const QString caption = d.button->text();
        SCOPED_TRACE(caption.toStdString());
        QStyleOptionButton option;
        option.initFrom(d.button);
        option.text = caption;
        const QRect contents = d.button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, d.button);
        const int text = QFontMetrics(d.button->font()).horizontalAdvance(caption);
        EXPECT_LE(text, contents.width());
        EXPECT_EQ(d.button->y(), 472);
        EXPECT_EQ(d.button->height(), 25);
        EXPECT_LE(d.button->x() + d.button->width(), form.Memo1->x());
        if (d.button != form.DownloadAllButton)
            EXPECT_EQ(d.button->x(), 24);
        // Grown only where needed, and then not much more.
        if (text + 4 <= d.width)
            EXPECT_EQ(d.button->width(), d.width);
        else
            EXPECT_LE(d.button->width(), text + 16);
    }
    // The row of the download step: Button3, "Скачать все" and the bars side
    // by side, none over another, within the window.
    const QWidget* row[] = {form.Button3, form.DownloadAllButton, form.ArchivesProgressBar, form.BytesProgressBar};
    for (size_t i = 1; i < std::size(row); ++i)
        EXPECT_GT(row[i]->x(), row[i - 1]->x() + row[i - 1]->width()) << i;
    EXPECT_LE(form.BytesProgressBar->x() + form.BytesProgressBar->width(), form.width());

    // The label is sized to its text; its longest text stays inside the window.
    const QFontMetrics label(form.Label1->font());
    EXPECT_LE(label.horizontalAdvance(form.Label1->text()), form.Label1->width());
    EXPECT_LE(form.Label1->x() + label.horizontalAdvance(QStringLiteral(
                                     "Нажмите кнопку для распаковки и компиляции треков и запуска ridemap")),
              form.width());
}

TEST_F(UpdaterWindowTest, DownloadReplacesFileUnderOfferedName)
{
    WriteFile(site / "vplist", RidePage(Ride("По косе", "V0001", "GPS-трек")));
    MakeArchive(site / "maps/v0001tr.rar", "v0001tr.gpx", Track(54.5));
    ASSERT_NO_FATAL_FAILURE(StartSite(site));

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;
    ASSERT_NO_FATAL_FAILURE(LoadRideList());
    // The stale copy appears after the list is made and before the next
    // tick could mark its line.
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    WriteFile("tracks/v0001tr.rar", "stale");
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return ReadFile("tracks/v0001tr.rar") == ReadFile(site / "maps/v0001tr.rar"); }, 30000))
        << Label(form);
    QTest::qWait(500);
    EXPECT_EQ(TrackFiles(work / "tracks"), Strings{"v0001tr.rar"});
    EXPECT_EQ(Notes(form), "");
}

// Downloads that a page starts by itself, or that nobody asked for, are
// refused and named in the memo: a site cannot plant files in tracks/.
TEST_F(UpdaterWindowTest, UnrequestedDownloadsAreRefused)
{
    MakeArchive(site / "maps/v0001tr.rar", "v0001tr.gpx", Track(54.5));
    WriteFile(site / "maps/v0002tr..rar", "not an archive");
    // The ride list page itself starts a download as soon as it is shown.
    WriteFile(site / "vplist",
              RidePage(Ride("По косе", "V0001", "GPS-трек")
                       + "<script>window.addEventListener('load', () => { const a = document.createElement('a');"
                         " a.href = '/maps/v0001tr.rar'; a.download = 'v0001tr.rar'; document.body.appendChild(a);"
                         " a.click(); });</script>\n"));
    ASSERT_NO_FATAL_FAILURE(StartSite(site));

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;
    ASSERT_NO_FATAL_FAILURE(LoadRideList());
    ASSERT_TRUE(WaitFor([&] { return !form.Memo1Notes().empty(); }, 30000));
    EXPECT_EQ(Notes(form), "Загрузка v0001tr.rar отклонена: этот файл не запрашивался\n");

    // An archive address opened without the button, with an unsafe name.
    form.WebBrowser1->load(QUrl(QString::fromStdString(Address() + "/maps/v0002tr..rar")));
    ASSERT_TRUE(WaitFor([&] { return form.Memo1Notes().size() == 2; }, 30000));
    EXPECT_EQ(form.Memo1Notes()[1], "Загрузка отклонена: недопустимое имя файла v0002tr..rar");
    // The notes follow the list in the memo and take no part in its steps.
    EXPECT_EQ(form.Memo1Lines(), Strings{""});
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(), "\n" + form.Memo1Notes()[0] + "\n" + form.Memo1Notes()[1]);
    QTest::qWait(1500);
    EXPECT_TRUE(fs::is_empty(work / "tracks"));
    EXPECT_FALSE(form.Button4->isVisible());
}

// "Скачать все" fetches every missing archive in turn; one that the site
// answers with an error is named, and the others arrive and are marked.
TEST_F(UpdaterWindowTest, DownloadAllFetchesEveryMissingArchive)
{
    WriteFile(site / "vplist",
              RidePage(Ride("Первый", "V0001", "GPS-трек") + Ride("Второй", "V0002", "GPS-трек")
                       + Ride("Есть дома", "V0003", "GPS-трек") + Ride("Третий", "V0004", "фото, GPS-трек")
                       + "<h3>Бревет: 200 км</h3>\nКод: b0012\nСостоялся: 1 мая 2010\nУчастники: все\n"
                         "Что посмотреть: GPS-трек\n"));
    const Strings names = {"v0001tr.rar", "v0002tr.rar", "v0004tr.rar", "b0012tr.rar"};
    for (size_t i = 0; i < names.size(); ++i)
        MakeArchive(site / "maps" / names[i], names[i].substr(0, 7) + ".gpx",
                    Track(54.5 + 0.1 * static_cast<double>(i)) + std::string(200000 * i, ' '));
    WriteFile(work / "tracks/v0003tr.gpx", Track(55.0));
    ASSERT_NO_FATAL_FAILURE(StartSite(site, {"v0002tr.rar"}));

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;
    EXPECT_FALSE(form.DownloadAllButton->isVisible());
    ASSERT_NO_FATAL_FAILURE(LoadRideList());
    EXPECT_FALSE(form.DownloadAllButton->isVisible());
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    ASSERT_EQ(form.Memo1Lines().size(), 4u);
    EXPECT_TRUE(form.Button3->isVisible());
    EXPECT_TRUE(form.DownloadAllButton->isVisible());
    EXPECT_EQ(form.DownloadAllButton->text().toStdString(), "Скачать все");

    QTest::mouseClick(form.DownloadAllButton, Qt::LeftButton);
    EXPECT_TRUE(form.ArchivesProgressBar->isVisible());
    EXPECT_TRUE(form.BytesProgressBar->isVisible());
    EXPECT_EQ(form.ArchivesProgressBar->maximum(), 4);
    int largestFile = 0;
    QObject::connect(form.BytesProgressBar, &QProgressBar::valueChanged, [&](int value) {
        if (value == form.BytesProgressBar->maximum())
            largestFile = std::max(largestFile, value);
    });
    ASSERT_TRUE(WaitFor([&] { return form.ArchivesProgressBar->value() == 4 && form.DownloadAllButton->isEnabled(); },
                        120000))
        << Notes(form);
    // The bar counted the bytes of each file up to its whole size.
    EXPECT_GE(largestFile, static_cast<int>(fs::file_size(site / "maps/b0012tr.rar")));

    // The failure is named; the others are on disk and their lines marked.
    EXPECT_NE(Notes(form).find("Не удалось скачать v0002tr.rar"), std::string::npos) << Notes(form);
    EXPECT_EQ(form.Memo1Notes().size(), 1u) << Notes(form);
    ASSERT_TRUE(WaitFor([&] { return IsMarkedLine(form.Memo1Lines()[3]); }, 30000));
    const Strings lines = form.Memo1Lines();
    for (size_t i : {0, 2, 3}) {
        EXPECT_EQ(lines[i], Address() + "/maps/" + names[i] + " - загружен");
        EXPECT_EQ(ReadFile("tracks/" + names[i]), ReadFile(site / "maps" / names[i])) << names[i];
    }
    EXPECT_EQ(lines[1], Address() + "/maps/v0002tr.rar");
    EXPECT_EQ(TrackFiles(work / "tracks"), (Strings{"b0012tr.rar", "v0001tr.rar", "v0003tr.gpx", "v0004tr.rar"}));
    QTest::qWait(1200);
    EXPECT_FALSE(form.Button4->isVisible());
    EXPECT_TRUE(form.Button3->isVisible());

    // Once the last archive is on disk the next tick marks it and offers the
    // compile button, as with the one-at-a-time button.
    fs::copy_file(site / "maps/v0002tr.rar", work / "tracks/v0002tr.rar");
    ASSERT_TRUE(WaitFor([&] { return form.Button4->isVisible(); }, 30000));
    EXPECT_TRUE(IsMarkedLine(form.Memo1Lines()[1]));
    EXPECT_FALSE(form.Button3->isVisible());
    EXPECT_FALSE(form.DownloadAllButton->isVisible());
    EXPECT_FALSE(form.ArchivesProgressBar->isVisible());
    EXPECT_EQ(Label(form), "Нажмите кнопку для распаковки и компиляции треков и запуска ridemap");
}

// The bundled demo: the site lists rides newer than the demo catalogue, and
// their archives are what the updater fetches.
TEST_F(UpdaterWindowTest, DemoSiteUpdatesDemoFolder)
{
    const fs::path demo = testsupport::SourceDir() / "demo";
    if (!fs::exists(demo / "site/vplist") || !fs::exists(demo / "vplist.txt") || !fs::exists(demo / "tracks"))
        GTEST_SKIP() << "no demo data in " << demo;
    fs::copy(demo / "tracks", work / "tracks", fs::copy_options::recursive);
    fs::copy_file(demo / "vplist.txt", work / "vplist.txt");
    ASSERT_NO_FATAL_FAILURE(StartSite(demo / "site"));

    // What the page's own source gives, for comparison with what the browser
    // hands over.
    std::string fromSource;
    {
        testsupport::TempDir other;
        testsupport::ScopedCurrentDir cd(other.path());
        ASSERT_TRUE(BuildCatalogue({ReadFile(demo / "site/vplist")}, kFooter));
        fromSource = ReadFile("vplist.txt");
    }

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    TForm1& form = *form_;
    ASSERT_NO_FATAL_FAILURE(LoadRideList());
    EXPECT_EQ(ReadFile("vplist.txt"), fromSource);

    QTest::mouseClick(form.Button2, Qt::LeftButton);
    const Strings lines = form.Memo1Lines();
    ASSERT_FALSE(lines.empty());
    std::set<std::string> names;
    for (size_t i = 0; i < lines.size(); ++i) {
        names.insert(lines[i].substr(lines[i].size() - 11));
        EXPECT_TRUE(fs::exists(demo / "site/maps" / lines[i].substr(lines[i].size() - 11))) << lines[i];
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        if (i == 0)  // a second click before the archive is there leaves no second copy
            QTest::mouseClick(form.Button3, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return IsMarkedLine(form.Memo1Lines()[i]); }, 30000)) << i << " " << Label(form);
    }
    ASSERT_TRUE(WaitFor([&] { return form.Button4->isVisible(); }, 30000));
    QTest::qWait(1000);  // let the last download close its file
    for (const auto& entry : fs::directory_iterator("tracks")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".rar")) {
            EXPECT_TRUE(names.count(name)) << "unexpected download " << name;
        }
    }

    QTest::mouseClick(form.Button4, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return fs::exists("mrvcov.done"); }, 120000)) << ReadFile("unpack.log");
    size_t tracks = 0;
    for (const auto& entry : fs::directory_iterator("tracks")) {
        EXPECT_EQ(entry.path().extension(), ".gpx") << entry.path();
        ++tracks;
    }
    for (const std::string& name : names)
        EXPECT_TRUE(fs::exists("tracks/" + name.substr(0, 7) + ".gpx")) << name;
    EXPECT_EQ(Routes("ridemap.dat").size(), tracks) << ReadFile("unpack.log");
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // No display and no GPU on a build machine: draw offscreen, in software.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-software-rasterizer");
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
