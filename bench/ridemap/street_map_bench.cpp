// The street map beneath the rides, through the real window in a copy of
// the demo folder, against local tile servers on 127.0.0.1 that answer each
// request after 50 ms: over HTTP/1.1 (ridemap/gui/tests/tile_test_server.py,
// two connections at most) and over HTTP/2 in the clear
// (tile_test_server_h2.js, with Node; one connection, the requests
// multiplexed), as real tile servers offer it over TLS:
//   - a new view at zoom 8 in the city drawn whole with its street tiles
//     from the network (goal 500 ms), each time in a new window with an
//     empty disk cache, and from the disk cache (goal 100 ms);
//   - pan steps of an eighth of the window at zoom 8, each shown within
//     16 ms with the rides whole in every frame, and whole after.
// The region's vectors and the rides' lines are read before the timing
// starts (a view elsewhere first), so that only the street map is timed.
// Medians of several runs; the region map's new view beside as the floor.
//
// Usage: street_map_bench [RUNS]   (default 5)
#include "ridemap/gui/Unit1.h"
#include "ridemap/gui/filter_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr MapPoint kCity{341, 487};
constexpr MapPoint kElsewhere{900, 300};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double WholeAfter(TForm1& form, int step, MapPoint centre)
{
    QElapsedTimer timer;
    timer.start();
    form.ShowMapAt(step, centre);
    if (!form.WaitForMap(30000))
        std::fprintf(stderr, "street_map_bench: the view was not drawn whole in 30 s\n");
    return timer.nsecsElapsed() / 1e6;
}

std::unique_ptr<TForm1> OpenWarm()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    form->ResizeClient(kDefaultWindowWidth, kDefaultWindowHeight);
    // Lines and region read, elsewhere, with the region map.
    form->ShowMapAt(6, kElsewhere);
    form->WaitForMap(60000);
    return form;
}

// A tile server's port, from its first line; 0 when it did not start.
int StartServer(QProcess& server, const QString& program, const QString& script)
{
    server.start(program, {QString(RIDESUITE_SOURCE_DIR) + "/ridemap/gui/tests/" + script, "--port", "0",
                           "--delay-ms", "50", "--exit-after", "900"});
    if (!server.waitForReadyRead(10000))
        return 0;
    return server.readLine().trimmed().toInt();
}

// Whether the rides' layer covered the window's map in the last frame.
bool RidesWhole(TForm1& form)
{
    const QRegion shown = form.Scene().Rides().Tiles().LastCoverage();
    const QRect window(0, 0, form.Image1->width(), form.Image1->height());
    const QRect map = MapTiles::MapToWindow(form.Viewport(), form.Scene().PixelRatio())
                          .mapRect(QRectF(0, 0, kBitmapWidth, kBitmapHeight))
                          .toAlignedRect()
                          .intersected(window);
    return (QRegion(map) - shown).isEmpty();
}

void Measure(const fs::path& work, const char* map, const char* protocol, int runs)
{
    std::vector<double> network, cached, shown, whole;
    bool ridesThroughout = true;
    for (int run = 0; run < runs; ++run) {
        // Each run from an empty disk cache of its own.
        const fs::path cache = work / ("cache-" + std::string(map) + std::to_string(run));
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        {
            auto form = OpenWarm();
            form->ChooseBaseMap(map);
            network.push_back(WholeAfter(*form, 6, kCity));
            if (run == 0) {
                for (int i = 0; i < 8; ++i) {
                    QElapsedTimer timer;
                    timer.start();
                    form->PanBy(QPointF(i % 2 ? -150 : 150, 0) + QPointF(0, -100));
                    form->Image1->grab();
                    shown.push_back(timer.nsecsElapsed() / 1e6);
                    ridesThroughout = ridesThroughout && RidesWhole(*form);
                    // Every frame until the step is whole shows the rides.
                    while (!form->Scene().Settled() && timer.elapsed() < 30000) {
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                        form->Image1->grab();
                        ridesThroughout = ridesThroughout && RidesWhole(*form);
                    }
                    form->WaitForMap(30000);
                    whole.push_back(timer.nsecsElapsed() / 1e6);
                }
            }
        }
        {
            auto form = OpenWarm();
            form->ChooseBaseMap(map);
            cached.push_back(WholeAfter(*form, 6, kCity));
        }
    }
    std::printf("%s, median of %d:\n", protocol, runs);
    std::printf("  new view whole from the network:    %8.1f ms (goal 500)\n", Median(network));
    std::printf("  new view whole from the disk cache: %8.1f ms (goal 100)\n", Median(cached));
    std::printf("  pan step shown (median of 8):       %8.1f ms (goal 16), rides whole in every frame: %s\n",
                Median(shown), ridesThroughout ? "yes" : "NO");
    std::printf("  pan step whole (median of 8):       %8.1f ms\n", Median(whole));
}

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path work = fs::temp_directory_path() / ("street_map_bench." + std::to_string(getpid()));
    fs::create_directories(work / "maps");
    setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    const fs::path demo = fs::path(RIDESUITE_SOURCE_DIR) / "demo";
    for (const char* name : {"klgreg.bmp", "klgreg.gpkg", "vplist.txt", "club.ini"})
        fs::copy_file(demo / name, work / name);
    fs::copy(demo / "tracks", work / "tracks", fs::copy_options::recursive);
    fs::current_path(work);

    QApplication app(argc, argv);
    SetFilterRemembering(false);
    QProcess trackbase;
    trackbase.setStandardOutputFile(QProcess::nullDevice());
    trackbase.start(QString::fromStdString((fs::path(RIDESUITE_BIN_DIR) / "trackbase").string()), {});
    if (!trackbase.waitForFinished(120000) || trackbase.exitCode() != 0) {
        std::fprintf(stderr, "street_map_bench: trackbase failed\n");
        return 1;
    }
    QProcess http1, http2;
    const int port1 = StartServer(http1, "python3", "tile_test_server.py");
    if (port1 == 0) {
        std::fprintf(stderr, "street_map_bench: no tile server\n");
        return 1;
    }
    std::ofstream(work / "maps/bench.ini") << "Name=Bench\nUrl=http://127.0.0.1:" << port1
                                           << "/fresh/{z}/{x}/{y}.png\nAttribution=Bench tiles\n";
    const int port2 = StartServer(http2, "node", "tile_test_server_h2.js");
    if (port2 != 0)
        std::ofstream(work / "maps/bench-h2.ini") << "Name=Bench h2\nUrl=http://127.0.0.1:" << port2
                                                  << "/fresh/{z}/{x}/{y}.png\nHttp2=true\nAttribution=Bench tiles\n";

    std::printf("street map at zoom 8 in a 1200 x 809 window, tiles answered after 50 ms\n");
    {
        std::vector<double> floor;
        for (int run = 0; run < runs; ++run) {
            auto form = OpenWarm();
            floor.push_back(WholeAfter(*form, 6, kCity));
        }
        std::printf("the region map, new view whole:       %8.1f ms (the floor, median of %d)\n", Median(floor), runs);
    }
    Measure(work, "Bench", "HTTP/1.1, two connections", runs);
    if (port2 != 0)
        Measure(work, "Bench h2", "HTTP/2 in the clear, one connection", runs);
    else
        std::printf("HTTP/2: not measured (no node for tile_test_server_h2.js)\n");
    for (QProcess* server : {&http1, &http2}) {
        server->kill();
        server->waitForFinished(5000);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
