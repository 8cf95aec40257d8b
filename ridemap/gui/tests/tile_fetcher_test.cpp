// The street map's fetcher and disk cache against a local tile server
// (tile_test_server.py on 127.0.0.1) that counts what it is asked.
#include "ridemap/gui/tiles/tile_disk_cache.h"
#include "ridemap/gui/tiles/tile_fetcher.h"

#include "testsupport/testsupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QBuffer>
#include <functional>
#include <string_view>

namespace {

class TileServer {
public:
    // The HTTP/1.1 server, or with http2 its HTTP/2 twin (h2c, with Node).
    explicit TileServer(bool http2 = false) : http2_(http2)
    {
        const auto script =
            testsupport::SourceDir() / (http2 ? "ridemap/gui/tests/tile_test_server_h2.js" : "ridemap/gui/tests/tile_test_server.py");
        process_.start(http2 ? "node" : "python3", {QString::fromStdString(script.string()), "--port", "0", "--exit-after", "90"});
        if (process_.waitForReadyRead(10000))
            port_ = process_.readLine().trimmed().toInt();
    }
    ~TileServer() { Stop(); }
    void Stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    int Port() const { return port_; }
    QString Url(const QString& kind) const
    {
        return QString("http://127.0.0.1:%1/%2/{z}/{x}/{y}.png").arg(port_).arg(kind);
    }
    QJsonObject Stats() const
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/stats").arg(port_)));
        request.setAttribute(QNetworkRequest::Http2DirectAttribute, http2_);
        QNetworkReply* reply = network.get(request);
        QElapsedTimer timer;
        timer.start();
        while (!reply->isFinished() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QJsonObject stats = QJsonDocument::fromJson(reply->readAll()).object();
        delete reply;
        return stats;
    }

private:
    bool http2_ = false;
    QProcess process_;
    int port_ = 0;
};

TileSource WebSource(const QString& url)
{
    TileSource source;
    source.name = "Test";
    source.urlTemplate = url.toStdString();
    return source;
}

// The time-out is short for the test of a server that never answers; any
// other answer must come well within it, also on a loaded machine.
TileFetchOptions Options(const QString& cacheFolder, int timeoutMs = 1500)
{
    TileFetchOptions options;
    options.cacheFolder = cacheFolder;
    options.timeoutMs = timeoutMs;
    options.retryPausesMs = {100, 200};
    return options;
}

// What a fetcher delivered until every wanted tile ended, or the time ran out.
struct Outcome {
    QHash<TileAddress, QImage> ready;
    QSet<TileAddress> failed;
    QStringList notes;
    bool ended = false;
};

Outcome Fetch(TileFetcher& fetcher, const QList<TileAddress>& tiles, int limitMs = 20000)
{
    Outcome outcome;
    QObject guard;
    QObject::connect(&fetcher, &TileFetcher::tileReady, &guard,
                     [&](TileAddress a, QImage image) { outcome.ready.insert(a, image); });
    QObject::connect(&fetcher, &TileFetcher::tileFailed, &guard, [&](TileAddress a) { outcome.failed.insert(a); });
    QObject::connect(&fetcher, &TileFetcher::noteChanged, &guard, [&](const QString& note) {
        if (!note.isEmpty())
            outcome.notes << note;
    });
    fetcher.Want(tiles);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        int ended = 0;
        for (const TileAddress& a : tiles)
            ended += outcome.ready.contains(a) || outcome.failed.contains(a);
        if (ended == tiles.size()) {
            outcome.ended = true;
            break;
        }
    }
    // Late deliveries (a revalidated tile) come in a moment after.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return outcome;
}

QList<TileAddress> Block(int z, int x0, int y0, int side)
{
    QList<TileAddress> tiles;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
            tiles.append({z, x, y});
    return tiles;
}

int FilesUnder(const QString& folder)
{
    int count = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++count;
    return count;
}

}  // namespace

// Two hosts' worth of limits, the User-Agent, the cache across starts and
// the server gone: the path a rider's session takes.
TEST(TileFetcher, PoliteFetchingCachedRevalidatedAndShownOffline)
{
    TileServer server;
    ASSERT_GT(server.Port(), 0);
    testsupport::TempDir cache;
    const QString folder = QString::fromStdString(cache.path().string());
    const QList<TileAddress> tiles = Block(12, 2280, 1300, 4);
    {
        TileFetcher fetcher(WebSource(server.Url("ok")), Options(folder));
        const Outcome first = Fetch(fetcher, tiles);
        ASSERT_TRUE(first.ended);
        EXPECT_EQ(first.ready.size(), tiles.size());
        EXPECT_TRUE(first.failed.isEmpty());
        EXPECT_EQ(first.ready.value({12, 2280, 1300}).size(), QSize(256, 256));
    }
    QJsonObject stats = server.Stats();
    EXPECT_EQ(stats["ok"].toInt(), tiles.size());
    EXPECT_LE(stats["most"].toInt(), 2);
    EXPECT_EQ(stats["most"].toInt(), 2);  // and it does use both
    ASSERT_EQ(stats["agents"].toArray().size(), 1);
    EXPECT_EQ(stats["agents"].toArray()[0].toString().toUtf8(), TileFetcher::UserAgent());
    EXPECT_TRUE(TileFetcher::UserAgent().startsWith("ridesuite/1."));
    EXPECT_EQ(FilesUnder(folder), tiles.size());

    // A second start: the stale tiles are shown at once and revalidated.
    {
        TileFetcher fetcher(WebSource(server.Url("ok")), Options(folder));
        const Outcome second = Fetch(fetcher, tiles);
        EXPECT_EQ(second.ready.size(), tiles.size());
        // Shown from the cache at once; the questions to the server follow.
        QElapsedTimer timer;
        timer.start();
        while (server.Stats()["not_modified"].toInt() < tiles.size() && timer.elapsed() < 10000)
            QThread::msleep(50);
    }
    stats = server.Stats();
    EXPECT_EQ(stats["ok"].toInt(), tiles.size());
    EXPECT_EQ(stats["not_modified"].toInt(), tiles.size());

    // The server gone: the cached tiles, whatever their age, and a note.
    server.Stop();
    {
        TileFetcher fetcher(WebSource(server.Url("ok")), Options(folder));
        const Outcome offline = Fetch(fetcher, tiles);
        EXPECT_EQ(offline.ready.size(), tiles.size());
        ASSERT_FALSE(offline.notes.isEmpty());
        EXPECT_TRUE(offline.notes.last().contains("нет связи")) << offline.notes.last().toStdString();
    }
}

// Over HTTP/2 one connection carries the requests, several at once but no
// more than the streams allowed; they still name the suite. (Node's http2
// module plays the server; without node the test is skipped.)
TEST(TileFetcher, OverHttp2OneConnectionCarriesTheRequestsAtOnce)
{
    if (QStandardPaths::findExecutable("node").isEmpty())
        GTEST_SKIP() << "no node for the HTTP/2 test server";
    TileServer server(true);
    ASSERT_GT(server.Port(), 0);
    testsupport::TempDir cache;
    TileSource source = WebSource(server.Url("ok"));
    source.http2 = true;
    TileFetchOptions options = Options(QString::fromStdString(cache.path().string()));
    options.streamsPerConnection = 6;
    const QList<TileAddress> tiles = Block(12, 2280, 1300, 4);
    {
        TileFetcher fetcher(source, options);
        const Outcome outcome = Fetch(fetcher, tiles);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.ready.size(), tiles.size());
    }
    const QJsonObject stats = server.Stats();
    EXPECT_EQ(stats["ok"].toInt(), tiles.size());
    // One connection for the tiles (and one for these figures).
    EXPECT_EQ(stats["connections"].toInt(), 2);
    EXPECT_GT(stats["most"].toInt(), 2);
    EXPECT_LE(stats["most"].toInt(), 6);
    ASSERT_EQ(stats["agents"].toArray().size(), 1);
    EXPECT_EQ(stats["agents"].toArray()[0].toString().toUtf8(), TileFetcher::UserAgent());
}

TEST(TileFetcher, FailuresLeaveANoteAndNothingElse)
{
    TileServer server;
    ASSERT_GT(server.Port(), 0);
    struct Case {
        const char* kind;
        const char* note;
    };
    const Case cases[] = {
        {"404", "тайла нет на сервере (404)"},
        {"500", "ошибка сервера (500)"},
        {"429", "реже (429)"},
        {"slow", "не отвечает"},
        {"garbage", "не картинку"},
        {"huge", "слишком большой ответ"},
        {"bigpng", "слишком велик"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir cache;
        const QString folder = QString::fromStdString(cache.path().string());
        const bool slow = std::string_view(c.kind) == "slow";
        TileFetcher fetcher(WebSource(server.Url(c.kind)), Options(folder, slow ? 1500 : 15000));
        const QList<TileAddress> tiles{{5, 17, 10}};
        const Outcome outcome = Fetch(fetcher, tiles);
        EXPECT_TRUE(outcome.ended) << c.kind;
        EXPECT_TRUE(outcome.ready.isEmpty()) << c.kind;
        EXPECT_TRUE(outcome.failed.contains({5, 17, 10})) << c.kind;
        ASSERT_FALSE(outcome.notes.isEmpty()) << c.kind;
        EXPECT_TRUE(outcome.notes.last().contains(QString::fromUtf8(c.note))) << outcome.notes.last().toStdString();
        EXPECT_LT(outcome.notes.last().size(), 80) << c.kind;
        EXPECT_EQ(FilesUnder(folder), 0) << c.kind;
    }
    // The 50 MB body was cut short, far before its end.
    EXPECT_LT(server.Stats()["huge_sent"].toInteger(), qint64{40} << 20);
}

TEST(TileFetcher, TilesOutOfViewAreCancelled)
{
    TileServer server;
    ASSERT_GT(server.Port(), 0);
    testsupport::TempDir cache;
    TileFetcher fetcher(WebSource(server.Url("fresh")), Options(QString::fromStdString(cache.path().string())));
    // A large view asked for, then at once a small other one.
    fetcher.Want(Block(14, 9000, 5000, 8));
    const QList<TileAddress> now = Block(14, 100, 100, 2);
    const Outcome outcome = Fetch(fetcher, now);
    EXPECT_TRUE(outcome.ended);
    for (const TileAddress& a : outcome.ready.keys())
        EXPECT_TRUE(now.contains(a) || a.x >= 9000) << a.x;
    // At most the two already under way of the first view went out.
    EXPECT_LE(server.Stats()["requests"].toInt(), now.size() + 2);
}

// An MBTiles file's tiles come through the same checks: a picture is
// handed over, a missing row or a body that is no picture fails with a note.
TEST(TileFetcher, MBTilesTilesAreReadAndCheckedOnTheFetchersThread)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "m.mbtiles";
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(qRgb(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    const std::pair<int, QByteArray> rows[] = {{0, png}, {1, QByteArray("no picture")}};
    for (const auto& [row, bytes] : rows) {
        // XYZ row 3 - row at zoom 2.
        sqlite3_bind_int(insert, 1, 2);
        sqlite3_bind_int(insert, 2, 1);
        sqlite3_bind_int(insert, 3, row);
        sqlite3_bind_blob(insert, 4, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);

    TileSource source;
    source.name = "Offline";
    source.kind = TileSourceKind::MBTiles;
    source.file = file.string();
    TileFetcher fetcher(source, Options(QString::fromStdString((dir.path() / "cache").string())));
    const Outcome outcome = Fetch(fetcher, {{2, 1, 3}, {2, 1, 2}, {2, 0, 0}});
    ASSERT_TRUE(outcome.ended);
    ASSERT_TRUE(outcome.ready.contains({2, 1, 3}));
    EXPECT_EQ(outcome.ready.value({2, 1, 3}).pixel(5, 5), qRgb(10, 200, 30));
    EXPECT_TRUE(outcome.failed.contains({2, 1, 2}));
    EXPECT_TRUE(outcome.failed.contains({2, 0, 0}));
    ASSERT_FALSE(outcome.notes.isEmpty());
    EXPECT_TRUE(outcome.notes.last().contains(QString::fromUtf8("не читается")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache"));
}

TEST(TileDiskCache, DamagedFilesGoAndTheCapDropsTheLeastRecentlyUsed)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    {
        TileDiskCache cache(folder);
        cache.Store("http://h/1", {QByteArray(1000, 'a'), "\"e1\"", "", later});
        const std::optional<CachedTile> back = cache.Lookup("http://h/1");
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->body, QByteArray(1000, 'a'));
        EXPECT_EQ(back->etag, "\"e1\"");
        EXPECT_EQ(back->freshUntil.toSecsSinceEpoch(), later.toSecsSinceEpoch());
        // No file is named after anything the server said.
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString name = it.next().section('/', -1);
            EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}\\.tile$").match(name).hasMatch()) << name.toStdString();
        }
    }
    // Cut short, or with another header: deleted, and missing.
    for (const std::function<void(QByteArray&)>& damage :
         std::initializer_list<std::function<void(QByteArray&)>>{[](QByteArray& b) { b.chop(10); },
                                                                 [](QByteArray& b) { b[3] = 'X'; },
                                                                 [](QByteArray& b) { b = "garbage"; }}) {
        TileDiskCache cache(folder);
        cache.Store("http://h/2", {QByteArray(500, 'b'), "", "", later});
        QString path;
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            if (f.readAll().contains("http://h/2"))
                path = file;
        }
        ASSERT_FALSE(path.isEmpty());
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        file.close();
        damage(bytes);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        EXPECT_EQ(cache.Lookup("http://h/2"), std::nullopt);
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        // A cap of 10 tiles of 1 kB: the ones read lately stay.
        testsupport::TempDir small;
        const QString smallFolder = QString::fromStdString(small.path().string());
        TileDiskCache cache(smallFolder, 10 * 1200);
        for (int i = 0; i < 10; ++i) {
            cache.Store(QString("http://h/%1").arg(i), {QByteArray(1000, 'c'), "", "", later});
            QThread::msleep(5);
        }
        ASSERT_TRUE(cache.Lookup("http://h/0").has_value());  // used again: the newest now
        QThread::msleep(5);
        for (int i = 10; i < 14; ++i) {
            cache.Store(QString("http://h/%1").arg(i), {QByteArray(1000, 'c'), "", "", later});
            QThread::msleep(5);
        }
        EXPECT_LE(cache.TotalBytes(), 10 * 1200);
        EXPECT_TRUE(cache.Lookup("http://h/0").has_value());
        EXPECT_TRUE(cache.Lookup("http://h/13").has_value());
        EXPECT_FALSE(cache.Lookup("http://h/1").has_value());
        EXPECT_EQ(TileDiskCache(smallFolder, 10 * 1200).TotalBytes(), cache.TotalBytes());
    }
}

// The cache folder follows XDG_CACHE_HOME.
TEST(TileDiskCache, FolderFollowsTheXdgCacheHome)
{
    const QByteArray old = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/tmp/some-cache");
    EXPECT_EQ(TileDiskCache::DefaultFolder(), "/tmp/some-cache/ridesuite/tiles");
    qputenv("XDG_CACHE_HOME", "relative");
    EXPECT_EQ(TileDiskCache::DefaultFolder(), QDir::homePath() + "/.cache/ridesuite/tiles");
    if (old.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", old);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
