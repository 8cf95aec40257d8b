// The street map beneath the rides, through the real window in a copy of
// the demo folder, against a local tile server that answers after 50 ms
// (ridemap/gui/tests/tile_test_server.py on 127.0.0.1):
//   - a new view at zoom 8 in the city drawn whole with its street tiles
//     from the network (goal 500 ms) and, in a new window, from the disk
//     cache (goal 100 ms);
//   - pan steps of an eighth of the window at zoom 8, each shown within
//     16 ms (the rides present throughout), and whole after.
// The region's vectors and the rides' lines are read before the timing
// starts (a view elsewhere first), so that only the street map is timed.
//
// Usage: street_map_bench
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

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
    QProcess server;
    server.start("python3", {QString(RIDESUITE_SOURCE_DIR) + "/ridemap/gui/tests/tile_test_server.py", "--port", "0",
                             "--delay-ms", "50", "--exit-after", "600"});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "street_map_bench: no tile server\n");
        return 1;
    }
    const int port = server.readLine().trimmed().toInt();
    std::ofstream(work / "maps/bench.ini") << "Name=Bench\nUrl=http://127.0.0.1:" << port
                                           << "/fresh/{z}/{x}/{y}.png\nAttribution=Bench tiles\n";

    std::printf("street map at zoom 8 in a 1200 x 809 window, tiles answered after 50 ms\n");
    {
        auto form = OpenWarm();
        std::printf("new view whole, the region map:    %8.1f ms (the floor)\n", WholeAfter(*form, 6, kCity));
    }
    {
        auto form = OpenWarm();
        form->ChooseBaseMap("Bench");
        const double network = WholeAfter(*form, 6, kCity);
        std::printf("new view whole from the network:   %8.1f ms (goal 500)\n", network);
        std::vector<double> shown, whole;
        for (int i = 0; i < 8; ++i) {
            QElapsedTimer timer;
            timer.start();
            form->PanBy(QPointF(i % 2 ? -150 : 150, 0) + QPointF(0, -100));
            form->Image1->grab();
            shown.push_back(timer.nsecsElapsed() / 1e6);
            form->WaitForMap(30000);
            whole.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("pan step shown (median of 8):      %8.1f ms (goal 16)\n", Median(shown));
        std::printf("pan step whole (median of 8):      %8.1f ms\n", Median(whole));
    }
    {
        auto form = OpenWarm();
        form->ChooseBaseMap("Bench");
        const double cached = WholeAfter(*form, 6, kCity);
        std::printf("new view whole from the disk cache: %7.1f ms (goal 100)\n", cached);
    }
    server.kill();
    server.waitForFinished(5000);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return 0;
}
