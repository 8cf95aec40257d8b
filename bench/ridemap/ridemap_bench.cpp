// Start-up and click times of the viewer against reading its route database
// once.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   bin=$PWD/build/bin
//   (cd /tmp/corpus/garmin && $bin/trackbase)
//   $bin/ridemap_bench /tmp/corpus/garmin [MAP.bmp]
//
// The folder must hold ridemap.dat and vplist.txt; the map defaults to the
// demo's klgreg.bmp. The run works in a temporary folder that links to them.
#include "ridemap/Unit1.h"
#include "ridemap/colour_table.h"
#include "ridemap/drawing_surface.h"
#include "ridemap/external_actions.h"
#include "ridemap/route_index.h"

#include "common/routedb.h"
#include "common/textio.h"

#include <QApplication>
#include <QMouseEvent>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 15;

// Best of several runs, in milliseconds.
double BestMs(const std::function<void()>& work, int runs = kRuns)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

void ClickMap(TForm1& form, int x, int y)
{
    const QPointF local(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, local, form.Image1->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.Image1, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, form.Image1->mapToGlobal(local), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.Image1, &release);
}

// Takes the polylines and draws nothing: the cost of the index and the
// pen-up rules alone.
class NullCanvas : public Canvas {
public:
    void LoadMap(const std::string&) override {}
    void SetPen(const PenChange&) override {}
    void SetBrush(const BrushChange&) override {}
    void SetFont(const FontChange&) override {}
    std::string FontFace() const override { return {}; }
    BrushStyle CurrentBrushStyle() const override { return BrushStyle::Solid; }
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    void Polyline(std::span<const CanvasPoint> points) override { vertices += points.size(); }
    void Rectangle(int, int, int, int) override {}
    void TextOut(int, int, const std::string&) override {}
    size_t vertices = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: ridemap_bench FOLDER [MAP.bmp]\n");
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    const fs::path map = fs::absolute(argc == 3 ? fs::path(argv[2]) : fs::path(RIDESUITE_DEMO_MAP));
    if (!fs::exists(folder / "ridemap.dat") || !fs::exists(folder / "vplist.txt") || !fs::exists(map)) {
        std::fprintf(stderr, "ridemap_bench: need %s/ridemap.dat, vplist.txt and %s\n", folder.c_str(),
                     map.c_str());
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    SetExternalHooks({.message = [](const QString& text, bool) {
        std::fprintf(stderr, "ridemap: %s\n", text.toLocal8Bit().constData());
    }});

    char pattern[] = "/tmp/ridemap-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    fs::create_symlink(folder / "ridemap.dat", work / "ridemap.dat");
    fs::create_symlink(folder / "vplist.txt", work / "vplist.txt");
    fs::copy_file(map, work / "klgreg.bmp");
    fs::current_path(work);

    const auto fileBytes = fs::file_size("ridemap.dat");
    ReadFileBytes("ridemap.dat");  // warm the cache

    size_t records = 0;
    const double readMs = BestMs([&] {
        RouteDatabaseReader reader(kRouteDatabaseName);
        RouteRecord r;
        records = 0;
        while (reader.Next(r))
            ++records;
    });
    const double rawMs = BestMs([] { ReadFileBytes("ridemap.dat"); });

    DrawingSurface surface;
    RouteTable table;
    const double mapMs = BestMs([&] { surface.LoadMap("klgreg.bmp"); });
    NullCanvas nullCanvas;
    const double indexMs = BestMs([&] {
        LoadAndDrawRoutes(kRouteDatabaseName, table, nullCanvas, kAllRoutesColour, kAllRoutesPenWidth);
    });
    const double drawMs = BestMs([&] {
        LoadAndDrawRoutes(kRouteDatabaseName, table, surface, kAllRoutesColour, kAllRoutesPenWidth);
    });
    const double startupMs = BestMs([&] {
        surface.LoadMap("klgreg.bmp");
        LoadAndDrawRoutes(kRouteDatabaseName, table, surface, kAllRoutesColour, kAllRoutesPenWidth);
    });

    // The busiest of some route start points, and a place no route passes.
    int busyX = 0, busyY = 0;
    size_t busiest = 0;
    for (size_t i = 0; i < table.size(); i += std::max<size_t>(1, table.size() / 50)) {
        RouteDatabaseReader reader(kRouteDatabaseName);
        reader.Seek(static_cast<uint32_t>(table[i].position) + 1);
        RouteRecord r;
        if (!reader.Next(r) || r.first > 1200)
            continue;
        const size_t hits = HitTest(kRouteDatabaseName, table, r.first, r.second).size();
        if (hits > busiest) {
            busiest = hits;
            busyX = r.first;
            busyY = r.second;
        }
    }
    int emptyX = -1, emptyY = -1;
    for (int y = 5; y < 780 && emptyX < 0; y += 37)
        for (int x = 5; x < 1195 && emptyX < 0; x += 41)
            if (HitTest(kRouteDatabaseName, table, x, y).empty()) {
                emptyX = x;
                emptyY = y;
            }

    const double hitMs = BestMs([&] { HitTest(kRouteDatabaseName, table, busyX, busyY); });

    TForm1* form = nullptr;
    const double formMs = BestMs(
        [&] {
            delete form;
            form = new TForm1;
        },
        3);
    form->show();
    // Each listing click is preceded by a click elsewhere, so that it searches.
    double listClickMs = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        ClickMap(*form, emptyX, emptyY);
        auto start = Clock::now();
        ClickMap(*form, busyX, busyY);
        listClickMs = std::min(listClickMs,
                               std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double emptyClickMs = BestMs([&] { ClickMap(*form, emptyX, emptyY); });
    delete form;

    std::printf("ridemap.dat: %.1f MB, %zu records, %zu routes\n", fileBytes / 1e6, records + 1,
                table.size());
    std::printf("read the file once (route reader)      %8.2f ms  (raw read %.2f ms)\n", readMs, rawMs);
    std::printf("load the map bitmap                    %8.2f ms\n", mapMs);
    std::printf("route index + pen-up rules, no pixels   %8.2f ms\n", indexMs);
    std::printf("route index + drawing all routes       %8.2f ms  (%.2f x the read time)\n", drawMs,
                drawMs / readMs);
    std::printf("start-up: bitmap + index + drawing     %8.2f ms  (goal < 3 x read + bitmap = %.2f ms)\n",
                startupMs, 3 * readMs + mapMs);
    std::printf("whole window start-up (with catalogue) %8.2f ms\n", formMs);
    std::printf("hit test at (%d, %d): %zu routes       %8.2f ms\n", busyX, busyY, busiest, hitMs);
    std::printf("click listing %zu routes                %8.2f ms  (goal < 50 ms)\n", busiest, listClickMs);
    std::printf("click on an empty place (%d, %d)      %8.2f ms\n", emptyX, emptyY, emptyClickMs);

    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(work, ec);
    return 0;
}
