// The window and its workers end cleanly whatever is under way: a window
// deleted while its tiles are being drawn, or while its lines are being
// read, neither crashes nor waits for the reading (these tests run under
// the sanitizers too); a click while ridemap.gpkg is still being read
// finds the rides on the database's lines; and a loader run that a new
// start replaced, or that was stopped, hands over nothing.
//
// The folder holds many rides of its own through the club's start, so that
// a view at zoom 8 keeps the tile workers busy; ridemap.gpkg is held locked
// where a test needs its reading to be under way for sure.
#include "ridemap/gui/line_loader.h"
#include "ridemap/gui/tests/demo_window.h"

#include "common/geodesy.h"
#include "common/route_geopackage.h"
#include "common/routedb.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

namespace fs = std::filesystem;

namespace {

using demowindow::Open;

constexpr int kRides = 1500;
constexpr double kStartX = 341, kStartY = 487;  // the club's start, in map pixels
// Zoom step 6 of the default window: zoom 8.
constexpr int kCityStep = 6;

// Ride k crosses the start at its own angle and a small offset, 300 map
// pixels end to end.
QPointF RidePoint(int k, double t)
{
    const double angle = std::numbers::pi * k / kRides;
    const double offset = (k % 7 - 3) * 3.0;
    const double along = (t - 0.5) * 300;
    return {kStartX + along * std::cos(angle) - offset * std::sin(angle),
            kStartY + along * std::sin(angle) + offset * std::cos(angle)};
}

void WriteRides(const fs::path& folder)
{
    RouteDatabaseWriter database((folder / kRouteDatabaseName).string());
    RouteGeoPackageWriter lines((folder / kRouteGeoPackageName).string());
    std::vector<GeoPoint> points;
    std::vector<RouteRecord> body;
    for (int k = 0; k < kRides; ++k) {
        const uint16_t code = static_cast<uint16_t>(k + 1);
        body.clear();
        for (int i = 0; i <= 60; ++i) {
            const QPointF p = RidePoint(k, i / 60.0);
            body.push_back({static_cast<uint16_t>(std::lround(p.x())), static_cast<uint16_t>(std::lround(p.y()))});
        }
        body.push_back(kBreakRecord);
        database.Append(code, 60, body);
        // The full-precision line wiggles by a third of a pixel (some 60 m),
        // so that simplifying keeps its points.
        points.clear();
        for (int i = 0; i <= 200; ++i) {
            const QPointF p = RidePoint(k, i / 200.0) + QPointF(0, (i % 2 ? 0.33 : -0.33));
            points.push_back({LonOfMapX(p.x()), LatOfMapY(p.y())});
        }
        const std::vector<uint32_t> ends{static_cast<uint32_t>(points.size())};
        lines.Append({code, "tracks/v" + std::to_string(10000 + code).substr(1) + "tr.gpx", 60, 1000, 1, points, ends});
    }
    database.Commit();
    lines.Finish();
    lines.Publish();
}

// Holds a file's exclusive SQLite lock: a reader of it waits meanwhile, so
// the lines are still being read for as long as it is held.
class LockedGeoPackage {
public:
    LockedGeoPackage()
    {
        EXPECT_EQ(sqlite3_open(kRouteGeoPackageName, &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~LockedGeoPackage() { Release(); }
    void Release()
    {
        if (db_ == nullptr)
            return;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

class WindowLifetimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<testsupport::TempDir>();
        testsupport::ScopedCurrentDir cwd(folder_->path());
        demowindow::WritePlainMap(0xE6F0F0);
        // The region's vectors, read by the loader too, where the tree has them.
        const fs::path vectors = testsupport::SourceDir() / "demo" / kRegionVectorsName;
        if (fs::exists(vectors))
            fs::copy_file(vectors, folder_->path() / kRegionVectorsName);
        testsupport::WriteFile(folder_->path() / "vplist.txt", "Код: V0042\r\n");
        WriteRides(folder_->path());
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override
    {
        cwd_ = std::make_unique<testsupport::ScopedCurrentDir>(folder_->path());
        demowindow::ClearSettings();
        SetExternalHooks(demowindow::RecordingHooks(messages_));
    }
    void TearDown() override
    {
        SetExternalHooks({});
        demowindow::ClearSettings();
        cwd_.reset();
    }

    // The window at zoom 8 over the start, with a zoom step and a pan
    // after it, each painted: their tiles are queued and being drawn.
    static void StartRenders(TForm1& form)
    {
        form.ShowMapAt(kCityStep, {kStartX, kStartY});
        form.Image1->grab();
        form.ZoomBy(1, QPointF(400, 300));
        form.Image1->grab();
        form.PanBy(QPointF(-200, 120));
        form.Image1->grab();
    }

    // Deletes the window and lets whatever its workers posted arrive.
    static void Delete(std::unique_ptr<TForm1>& form)
    {
        form.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    static std::unique_ptr<testsupport::TempDir> folder_;
    std::unique_ptr<testsupport::ScopedCurrentDir> cwd_;
    std::vector<std::string> messages_;
};

std::unique_ptr<testsupport::TempDir> WindowLifetimeTest::folder_;

// Waits for as many milliseconds, handling events, or not at all for 0.
void Spend(int ms)
{
    if (ms > 0)
        QTest::qWait(ms);
}

TEST_F(WindowLifetimeTest, DeletedWithTileRendersInFlight)
{
    int deletedInFlight = 0;
    for (int delay : {0, 0, 1, 3, 10, 30}) {
        auto form = Open();
        // The lines as well as the tiles at work, as after a start.
        QCoreApplication::processEvents();
        StartRenders(*form);
        Spend(delay);
        deletedInFlight += form->Scene().TilesIdle() ? 0 : 1;
        Delete(form);
    }
    // Right after a paint, with no event handled, its renders are under way.
    EXPECT_GE(deletedInFlight, 2);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowLifetimeTest, DeletedWhileTheLinesAreRead)
{
    // The reading of ridemap.gpkg waits for the lock: it is under way when
    // the window goes, and stops instead of holding the window's end.
    LockedGeoPackage lock;
    for (int delay : {0, 1, 5, 20}) {
        auto form = Open();
        QCoreApplication::processEvents();
        StartRenders(*form);
        Spend(delay);
        EXPECT_FALSE(form->Scene().FineLinesReady());
        Delete(form);
    }
    EXPECT_TRUE(messages_.empty());
}

// The hit test takes the database's lines while ridemap.gpkg is being
// read, also when ridemap.dat was written anew meanwhile (its lines are
// read again, not behind the old reading).
TEST_F(WindowLifetimeTest, AClickWhileTheLinesAreReadFindsTheRides)
{
    LockedGeoPackage lock;
    auto form = Open();
    QCoreApplication::processEvents();
    form->ShowMapAt(kCityStep, {kStartX, kStartY});
    form->Image1->grab();
    const QPoint start = form->Scene().MapToWindow().map(QPointF(kStartX, kStartY)).toPoint();
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_FALSE(form->Scene().FineLinesReady());
    EXPECT_GT(form->Hits().size(), 1u);

    // The same database again, in a new file: read anew at the next click.
    const fs::path database = folder_->path() / kRouteDatabaseName;
    fs::copy_file(database, folder_->path() / "copy.dat");
    fs::rename(folder_->path() / "copy.dat", database);
    const size_t hits = form->Hits().size();
    QTest::mouseClick(form->Image1, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_FALSE(form->Scene().FineLinesReady());
    EXPECT_EQ(form->Hits().size(), hits);
    Delete(form);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(WindowLifetimeTest, ALoaderRunReplacedOrStoppedHandsOverNothing)
{
    RouteIndex all;
    all.Load(kRouteDatabaseName);
    RouteIndex few;
    {
        RouteDatabaseWriter writer((folder_->path() / "few.dat").string());
        for (uint16_t code : {1, 2, 3})
            writer.Append(code, 1, std::vector<RouteRecord>{{100, 100}, {110, 100}, kBreakRecord});
        writer.Commit();
    }
    few.Load("few.dat");

    LineLoader loader;
    std::vector<size_t> coarse;
    std::vector<std::shared_ptr<const LineIndex>> fine;
    QObject::connect(&loader, &LineLoader::coarseRead,
                     [&](std::shared_ptr<const LineIndex> lines) { coarse.push_back(lines->Lines().RouteCount()); });
    QObject::connect(&loader, &LineLoader::fineRead,
                     [&](std::shared_ptr<const LineIndex> lines) { fine.push_back(std::move(lines)); });

    LockedGeoPackage lock;
    loader.Start(std::make_shared<const RouteIndex>(all), false);
    loader.WaitForCoarse();
    // The first run now waits for the GeoPackage; the second one's database
    // lines come without waiting for it.
    loader.Start(std::make_shared<const RouteIndex>(few), false);
    loader.WaitForCoarse();
    EXPECT_EQ(coarse, (std::vector<size_t>{kRides, 3}));
    lock.Release();
    loader.Wait();
    QCoreApplication::processEvents();
    ASSERT_EQ(fine.size(), 1u);
    ASSERT_NE(fine[0], nullptr);
    EXPECT_EQ(fine[0]->Lines().RouteCount(), 3u);
    EXPECT_FALSE(loader.Running());

    // Stopped in the middle of its reading: nothing more comes.
    LockedGeoPackage again;
    loader.Start(std::make_shared<const RouteIndex>(all), false);
    loader.WaitForCoarse();
    loader.Stop();
    again.Release();
    QCoreApplication::processEvents();
    EXPECT_EQ(coarse.size(), 3u);
    EXPECT_EQ(fine.size(), 1u);
    EXPECT_FALSE(loader.Running());
}

}  // namespace
