// Start-up, click and filter times of the viewer against reading its route
// database once.
//
//   python3 bench/make_corpus.py /tmp/corpus
//   bin=$PWD/build/bin
//   (cd /tmp/corpus/garmin && $bin/trackbase)
//   $bin/ridemap_bench /tmp/corpus/garmin [MAP.bmp]
//   $bin/ridemap_bench --scale /tmp/corpus/garmin [MAP.bmp]
//
// The first form measures the folder's own ridemap.dat and vplist.txt. The
// scale form builds the largest database the ride codes allow: 19,999 routes
// (codes 1 to 9999 and brevets 10000 to 19999), the folder's routes repeated,
// each starting at the club's start in the city, where every route then
// passes, and a catalogue of all of them over twenty years, and their lines
// at full precision in ridemap.gpkg from the folder's own (written by
// trackbase). The map defaults to the demo's klgreg.bmp. The run works in a
// temporary folder.
//
// With the GeoPackage the scale form also times the closer views through
// the window itself on the offscreen platform: reading the lines into
// memory as the viewer's loader does, a click at zoom 8 in the city, and
// zoom and pan steps at zoom 8 and from the whole map. A step is "shown"
// after one paint (the tiles at hand, stand-ins for the rest) and "whole"
// once every tile of the new view is drawn at full precision; each step
// starts from a settled view with only that view's tiles cached, so that
// it draws anew. Figures are medians; goals are printed beside them.
#include "bench/support/bench_support.h"
#include "ridemap/gui/Unit1.h"
#include "ridemap/core/canvas.h"
#include "ridemap/core/window_layout.h"
#include "ridemap/core/colour_table.h"
#include "ridemap/gui/density_picture.h"
#include "ridemap/gui/drawing_surface.h"
#include "ridemap/gui/external_actions.h"
#include "ridemap/gui/filter_settings.h"
#include "ridemap/gui/filter_window.h"
#include "ridemap/core/ride_filter.h"
#include "ridemap/core/ride_statistics.h"
#include "ridemap/core/route_index.h"
#include "ridemap/core/ride_sections.h"

#include "common/codepage.h"
#include "common/geodesy.h"
#include "common/route_geopackage.h"
#include "ridemap/core/line_index.h"
#include "ridemap/core/route_lines_source.h"
#include "common/ridecode.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "common/textio.h"

#include <QApplication>
#include <QMouseEvent>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 15;
// The club's start in the city centre.
constexpr int kStartX = 341;
constexpr int kStartY = 487;
constexpr size_t kScaleRoutes = 19999;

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

// Takes the polylines and draws nothing: the cost of the pen-up rules alone.
class NullCanvas : public BlankCanvas {
public:
    void Polyline(std::span<const CanvasPoint> points) override { vertices += points.size(); }
    size_t vertices = 0;
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    AtomicFileWriter writer(path);
    writer.Write(bytes);
    writer.Commit();
}

// The bodies of the source database's routes, each without its marker and
// length record, and their codes.
std::vector<std::vector<RouteRecord>> RouteBodies(const fs::path& database, std::vector<uint16_t>& codes)
{
    std::vector<std::vector<RouteRecord>> bodies;
    RouteDatabaseReader reader(database.string());
    RouteRecord record;
    while (reader.Next(record)) {
        if (record.first == kRouteMarker) {
            bodies.emplace_back();
            codes.push_back(record.second);
        } else if (record.first != kLengthMarker && !bodies.empty()) {
            bodies.back().push_back(record);
        }
    }
    return bodies;
}

// The scale database's routes at full precision: route i takes the source
// GeoPackage's ride of the body it repeats, led in by a one-point part at
// the start as the database's route is. The stored map pixels go back to
// degrees; the writer simplifies them again, which keeps nearly all.
void WriteScaleGeoPackage(const fs::path& source, const fs::path& work, std::span<const uint16_t> scaleCodes,
                          std::span<const uint16_t> bodyCodes)
{
    const StoredRouteLines stored = ReadRouteLines((source / kRouteGeoPackageName).string());
    std::vector<const RouteLine*> rideOf(65536, nullptr);
    for (const RouteLine& ride : stored.rides)
        rideOf[ride.code] = &ride;
    RouteGeoPackageWriter writer((work / kRouteGeoPackageName).string());
    std::vector<GeoPoint> points;
    std::vector<uint32_t> ends;
    for (size_t i = 0; i < scaleCodes.size(); ++i) {
        points.assign(1, GeoPoint{LonOfMapX(kStartX), LatOfMapY(kStartY)});
        ends.assign(1, 1);
        RideTrackLines ride;
        ride.code = scaleCodes[i];
        ride.trackFile = "tracks/scale" + std::to_string(i) + ".gpx";
        if (const RouteLine* line = rideOf[bodyCodes[i % bodyCodes.size()]]) {
            ride.lengthKm = line->lengthKm;
            for (uint32_t part = line->firstPart; part < line->firstPart + line->partCount; ++part) {
                for (uint32_t p = stored.partStarts[part]; p < stored.partStarts[part + 1]; ++p)
                    points.push_back({LonOfMapX(stored.points[p].x), LatOfMapY(stored.points[p].y)});
                ends.push_back(static_cast<uint32_t>(points.size()));
            }
        }
        ride.points = points;
        ride.chainEnds = ends;
        writer.Append(ride);
    }
    writer.Finish();
    writer.Publish();
}

// 19,999 routes from the source's repeated, each led in from the start by a
// point there and a break, and a catalogue record for each over 2006-2025;
// their lines too when the source has its GeoPackage.
void WriteScaleData(const fs::path& source, const fs::path& work)
{
    std::vector<uint16_t> bodyCodes;
    const std::vector<std::vector<RouteRecord>> bodies = RouteBodies(source / "ridemap.dat", bodyCodes);
    if (bodies.empty()) {
        std::fprintf(stderr, "ridemap_bench: %s/ridemap.dat holds no routes\n", source.c_str());
        std::exit(2);
    }
    const std::string database = (work / "ridemap.dat").string();
    // Written in one go: appending 19,999 times opens the file as often.
    std::vector<unsigned char> bytes;
    auto put = [&](RouteRecord r) {
        const unsigned char b[4] = {static_cast<unsigned char>(r.first), static_cast<unsigned char>(r.first >> 8),
                                    static_cast<unsigned char>(r.second),
                                    static_cast<unsigned char>(r.second >> 8)};
        bytes.insert(bytes.end(), b, b + 4);
    };
    put({'M' | ('R' << 8), 'V' | ('!' << 8)});
    static const char* const kMonths[] = {"января", "февраля", "марта", "апреля", "мая", "июня", "июля",
                                          "августа", "сентября", "октября", "ноября", "декабря"};
    static const char* const kRiders[] = {"Иван Павлов", "Ольга Смирнова", "Юрий Соловьёв", "Мария Новикова",
                                          "Сергей Козлов", "Анна Егорова", "Виктор Семёнов"};
    std::string catalogue;
    std::vector<uint16_t> codes;
    for (uint16_t code = 1; code <= 9999; ++code)
        codes.push_back(code);
    for (uint32_t code = 10000; code <= 19999; ++code)
        codes.push_back(static_cast<uint16_t>(code));
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint16_t code = codes[i];
        const std::vector<RouteRecord>& body = bodies[i % bodies.size()];
        put({kRouteMarker, code});
        put({kLengthMarker, static_cast<uint16_t>(40 + i % 400)});
        put({kStartX, kStartY});
        put(kBreakRecord);
        for (const RouteRecord& r : body)
            put(r);
        const bool brevet = code >= 10000;
        const std::string header = brevet ? "Бревет: " : (i % 7 == 3 ? "Велопоход: " : "Велопробег: ");
        catalogue += header + "Поездка " + std::to_string(i) + "\n";
        catalogue += "Код: " + std::string(brevet ? "b" : "V") + RideCodeText(code).substr(1);
        if (!brevet)
            catalogue += " №" + std::to_string(i + 1) + (i % 7 == 3 ? " П№" + std::to_string(i / 7 + 1) : "");
        catalogue += "\nСостоялся: " + std::to_string(1 + i % 28) + " " + kMonths[i % 12] + " "
                     + std::to_string(2025 - static_cast<int>(i % 20)) + "\n";
        catalogue += "Участники: " + std::string(kRiders[i % 7]) + ", " + kRiders[(i / 7) % 7] + "\n";
        catalogue += "Что посмотреть: Отчёт, GPS-трек\n\n";
    }
    WriteBytes(database, std::string(bytes.begin(), bytes.end()));
    std::string cp1251;
    for (char c : Utf8ToCp1251(catalogue)) {
        if (c == '\n')
            cp1251 += '\r';
        cp1251 += c;
    }
    WriteBytes((work / "vplist.txt").string(), cp1251);
    if (fs::exists(source / kRouteGeoPackageName))
        WriteScaleGeoPackage(source, work, codes, bodyCodes);
}

// A point on a route with the most hits up to `most`, from a sample of the
// routes' points away from the start.
bool FindPointWithHits(const RouteIndex& routes, size_t most, int& x, int& y, size_t& hits)
{
    hits = 0;
    const RouteTable& table = routes.Table();
    RouteDatabaseReader reader(kRouteDatabaseName);
    for (size_t i = 0; i < table.size(); i += std::max<size_t>(1, table.size() / 300)) {
        reader.Seek(static_cast<uint32_t>(table[i].position) + 1);
        RouteRecord r;
        for (int k = 0; k < 40 && reader.Next(r) && r.first != kRouteMarker; ++k) {
            if (r.first > 1200 || r.second > 787 || (std::abs(r.first - kStartX) < 10 && std::abs(r.second - kStartY) < 10))
                continue;
            const size_t n = routes.HitTest(r.first, r.second).size();
            if (n > hits && n <= most) {
                hits = n;
                x = r.first;
                y = r.second;
            }
        }
    }
    return hits > 0;
}


// A point about 10 km from (ax, ay) that the most routes through it also
// pass: the far end of the rides from A to B.
void FindViaEnd(const RouteIndex& routes, int ax, int ay, int& bx, int& by, size_t& rides)
{
    rides = 0;
    bx = ax;
    by = ay;
    const double kmPerPixel = static_cast<double>(
        TrackDistance(LonOfMapX(ax + 1), LatOfMapY(ay), LonOfMapX(ax), LatOfMapY(ay)));
    const double radius = 10 / kmPerPixel;
    for (int step = 0; step < 360; step += 2) {
        const double angle = step * 3.14159265358979323846 / 180;
        const int x = ax + static_cast<int>(std::lround(radius * std::cos(angle)));
        const int y = ay + static_cast<int>(std::lround(radius * std::sin(angle)));
        if (!OnMap(x, y))
            continue;
        const size_t found = FindSections(routes, ax, ay, x, y).size();
        if (found > rides) {
            rides = found;
            bx = x;
            by = y;
        }
    }
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct StepTiming {
    double shownMs = 0;
    double wholeMs = 0;
    // The least share of the map area that a layer showed in the first
    // paint after the step (1: every layer whole).
    double shownCover = 1;
};

// The share of the map's window area that a layer's last paint covered.
double Covered(TForm1& form, TileLayer& layer)
{
    const MapViewport& view = form.Viewport();
    const QRect map = MapTiles::MapToWindow(view, form.Scene().PixelRatio())
                          .mapRect(QRectF(0, 0, kBitmapWidth, kMapAreaRows))
                          .toAlignedRect()
                          .intersected(QRect(0, 0, view.WindowWidth(), view.WindowHeight()));
    double area = 0;
    for (const QRect& part : layer.Tiles().LastCoverage().intersected(map))
        area += double(part.width()) * part.height();
    return map.isEmpty() ? 1 : area / (double(map.width()) * map.height());
}

double LeastCovered(TForm1& form)
{
    double least = 1;
    for (TileLayer* layer : {static_cast<TileLayer*>(&form.Scene().Ground()),
                             static_cast<TileLayer*>(&form.Scene().Rides())})
        least = std::min(least, Covered(form, *layer));
    return least;
}

int RenderedTiles(TForm1& form)
{
    int rendered = 0;
    for (TileLayer* layer : form.Scene().Layers())
        rendered += layer->Tiles().RenderedTiles();
    return rendered;
}

// A view step as the window takes it: the step and one paint, then the
// event loop, whose paints the tiles ask for as they come, until the view is
// whole. The loop sleeps until an event comes: forcing a paint after each
// event, or processEvents with a time limit (which does not wait), would
// keep this thread busy and take a core from the tiles.
StepTiming TimeStep(TForm1& form, const std::function<void()>& step)
{
    const auto start = Clock::now();
    step();
    form.Image1->repaint();
    StepTiming timing;
    timing.shownMs = MsSince(start);
    timing.shownCover = LeastCovered(form);
    while (!form.Scene().Settled()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A last tile whose paint the loop let pass.
        if (form.Scene().TilesIdle() && !form.Scene().Settled())
            form.Image1->repaint();
    }
    timing.wholeMs = MsSince(start);
    return timing;
}

// The medians of a step taken from a settled view whose tiles are the only
// ones cached (with the whole region's, which every layer keeps).
StepTiming MedianStep(TForm1& form, const std::function<void()>& from, const std::function<void()>& step)
{
    constexpr int kStepRuns = 5;
    std::vector<double> shown, whole;
    double cover = 1;
    for (int i = 0; i < kStepRuns; ++i) {
        form.Scene().DropTiles();
        form.ShowWholeMap();
        form.WaitForMap(600000);
        from();
        form.WaitForMap(600000);
        const StepTiming timing = TimeStep(form, step);
        shown.push_back(timing.shownMs);
        whole.push_back(timing.wholeMs);
        cover = std::min(cover, timing.shownCover);
    }
    return {Median(shown), Median(whole), cover};
}

void ReportStep(const char* what, const StepTiming& timing)
{
    std::printf("%-34s shown %6.2f ms (goal <= 16, map %5.1f %% there), whole %7.1f ms (goal <= 200)\n", what,
                timing.shownMs, 100 * timing.shownCover, timing.wholeMs);
}

// Peak memory of a process, from its status.
double PeakMegabytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb / 1024;
}

// The viewer itself (beside this program) in its render mode, zoomed in
// steps from the whole region to 32: its peak memory.
double ViewerPeakMegabytes(const fs::path& bin)
{
    const std::string viewer = (bin / "ridemap").string();
    if (!fs::exists(viewer))
        return 0;
    std::vector<std::string> args{viewer};
    for (const char* zoom : {"0.5", "1.41", "2", "4", "8", "16", "32"})
        for (const char* more : {"--zoom", zoom, "--center", "341,487", "--render", "zoomed.png"})
            args.emplace_back(more);
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(viewer.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return 0;
    return usage.ru_maxrss / 1024.0;
}

// The closer views of the scale folder through the window; see the head of
// the file.
void ReportZoomedViews(const RouteIndex& routes, const fs::path& bin)
{
    const size_t fileBytes = fs::file_size(kRouteGeoPackageName);
    ReadFileBytes(kRouteGeoPackageName);  // warm the cache
    std::vector<double> loadMs;
    size_t kept = 0, held = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        RouteLines lines = [&] {
            const StoredRouteLines stored = ReadRouteLines(kRouteGeoPackageName);
            kept = stored.points.size();
            return LinesOfGeoPackage(stored, routes.Table());
        }();
        const LineIndex index(std::move(lines));
        loadMs.push_back(MsSince(start));
        held = index.MemoryBytes();
    }

    // A new window: its first zoom step at once, before ridemap.gpkg is
    // read, and the time until the reading in the background ends.
    std::vector<double> firstStepMs, backgroundMs;
    double firstCover = 1;
    int beforeRead = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        auto fresh = std::make_unique<TForm1>();
        fresh->show();
        QCoreApplication::processEvents();
        const QPointF middle(fresh->Image1->width() / 2.0, fresh->Image1->height() / 2.0);
        beforeRead += !fresh->Scene().FineLinesReady();
        const auto step = Clock::now();
        fresh->ZoomBy(1, middle);
        fresh->Image1->repaint();
        firstStepMs.push_back(MsSince(step));
        firstCover = std::min(firstCover, LeastCovered(*fresh));
        while (!fresh->Scene().FineLinesReady() && !fresh->Scene().FineLinesMissing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        backgroundMs.push_back(MsSince(start));
    }

    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    const QPointF centre(form.Image1->width() / 2.0, form.Image1->height() / 2.0);
    const auto city = [&] { form.ShowMapAt(6, {kStartX, kStartY}); };
    city();
    form.WaitForMap(600000);
    // The window pixel with the most routes up to 200 away from the start,
    // where all of them pass, and a place without any.
    const QPointF start = form.Scene().MapToWindow().map(QPointF(kStartX, kStartY));
    QPoint target, empty(-1, -1);
    size_t hits = 0;
    for (int y = 2; y < form.Image1->height(); y += 6) {
        for (int x = 2; x < form.Image1->width(); x += 6) {
            const size_t n = form.Scene().HitTest({x, y}, {}).size();
            if (n == 0 && empty.x() < 0)
                empty = {x, y};
            if (n > hits && n <= 200 && std::hypot(x - start.x(), y - start.y()) > 16) {
                hits = n;
                target = {x, y};
            }
        }
    }
    // A click that lists, then one that selects the list's first ride: each
    // to its next frame, and the tiles drawn again meanwhile.
    std::vector<double> clickMs, selectMs, handleMs;
    int redrawn = 0;
    for (int i = 0; i < kRuns; ++i) {
        ClickMap(form, empty.x(), empty.y());
        form.WaitForMap(600000);
        const int before = RenderedTiles(form);
        auto begin = Clock::now();
        ClickMap(form, target.x(), target.y());
        handleMs.push_back(MsSince(begin));
        form.Image1->repaint();
        clickMs.push_back(MsSince(begin));
        begin = Clock::now();
        ClickMap(form, (layout::kRowLeft + layout::kRowRight) / 2, layout::kListTop + layout::kRowHeight / 2);
        form.Image1->repaint();
        selectMs.push_back(MsSince(begin));
        form.WaitForMap(600000);
        redrawn += RenderedTiles(form) - before;
    }
    const size_t listed = form.Scene().HitTest(target, {}).size();
    ClickMap(form, empty.x(), empty.y());

    // A zoom step in and a pan step at every zoom from the whole region to
    // 32, in the city.
    const double pan = form.Image1->width() / 8.0;  // an arrow key's step
    struct AtZoom {
        double zoom;
        StepTiming in, panStep;
    };
    std::vector<AtZoom> sweep;
    for (int step = 0; step <= kMaxZoomStep; ++step) {
        const auto at = [&] { form.ShowMapAt(step, {kStartX, kStartY}); };
        at();
        AtZoom z{form.Viewport().Zoom(), {}, {}};
        if (step < kMaxZoomStep)
            z.in = MedianStep(form, at, [&] { form.ZoomBy(1, centre); });
        z.panStep = MedianStep(form, at, [&] { form.PanBy(QPointF(-pan, 0)); });
        sweep.push_back(z);
    }
    const StepTiming outCity = MedianStep(form, city, [&] { form.ZoomBy(-1, centre); });
    const double viewerMb = ViewerPeakMegabytes(bin);

    std::printf("closer views (window %dx%d, %d drawing threads):\n", form.Image1->width(), form.Image1->height(),
                form.Scene().Rides().Tiles().ThreadCount());
    std::printf("ridemap.gpkg: %.1f MB, %zu points kept\n", fileBytes / 1e6, kept);
    std::printf("read ridemap.gpkg into lines + index   %8.2f ms\n", Median(loadMs));
    std::printf("the same in a new window's background  %8.2f ms  (goal <= 1000 ms from the window's start)\n",
                Median(backgroundMs));
    std::printf("memory of the lines and their index    %8.1f MB  (%.2f bytes a kept point, goal <= 16)\n",
                held / 1e6, static_cast<double>(held) / std::max<size_t>(kept, 1));
    std::printf("first zoom step of a new window        %8.2f ms  (goal <= 16; %d of 3 before ridemap.gpkg was "
                "read; map %.1f %% there)\n",
                Median(firstStepMs), beforeRead, 100 * firstCover);
    std::printf("click at zoom 8 in the city, %zu routes  %8.2f ms  (goal <= 16 ms to the next frame; the click "
                "itself %.2f ms)\n",
                listed, Median(clickMs), Median(handleMs));
    std::printf("selecting a ride of that list          %8.2f ms  (goal <= 16 ms); tiles drawn again: %d\n",
                Median(selectMs), redrawn);
    double worstShown = 0, worstWhole = 0, leastCover = 1;
    for (const AtZoom& z : sweep) {
        char what[64];
        if (z.in.wholeMs > 0) {
            std::snprintf(what, sizeof what, "zoom %.2f: zoom step in", z.zoom);
            ReportStep(what, z.in);
        }
        std::snprintf(what, sizeof what, "zoom %.2f: pan step", z.zoom);
        ReportStep(what, z.panStep);
        for (const StepTiming* t : {&z.in, &z.panStep}) {
            worstShown = std::max(worstShown, t->shownMs);
            worstWhole = std::max(worstWhole, t->wholeMs);
            leastCover = std::min(leastCover, t->shownCover);
        }
    }
    ReportStep("zoom 8: zoom step out", outCity);
    std::printf("slowest median over the zooms: shown %.2f ms (goal <= 16), whole %.1f ms (goal <= 200), "
                "least map shown %.1f %%\n",
                worstShown, worstWhole, 100 * leastCover);
    std::printf("peak memory: this benchmark %.0f MB; the viewer zoomed from the whole region to 32 %.0f MB "
                "(goal <= 400)\n",
                PeakMegabytes(), viewerMb);
}

}  // namespace

int main(int argc, char** argv)
{
    int arg = 1;
    const bool scale = argc > 1 && std::strcmp(argv[1], "--scale") == 0;
    if (scale)
        ++arg;
    if (argc - arg < 1 || argc - arg > 2) {
        std::fprintf(stderr, "usage: ridemap_bench [--scale] FOLDER [MAP.bmp]\n");
        return 2;
    }
    const fs::path folder = fs::absolute(argv[arg]);
    const fs::path map = fs::absolute(argc - arg == 2 ? fs::path(argv[arg + 1]) : fs::path(RIDESUITE_DEMO_MAP));
    if (!fs::exists(folder / "ridemap.dat") || (!scale && !fs::exists(folder / "vplist.txt")) || !fs::exists(map)) {
        std::fprintf(stderr, "ridemap_bench: need %s/ridemap.dat, vplist.txt and %s\n", folder.c_str(),
                     map.c_str());
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // A filter that the user's viewer remembers would change what is timed.
    SetFilterRemembering(false);
    SetExternalHooks({.message = [](const QString& text, bool) {
        std::fprintf(stderr, "ridemap: %s\n", text.toLocal8Bit().constData());
    }});

    char pattern[] = "/tmp/ridemap-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    if (scale) {
        WriteScaleData(folder, work);
    } else {
        fs::create_symlink(folder / "ridemap.dat", work / "ridemap.dat");
        fs::create_symlink(folder / "vplist.txt", work / "vplist.txt");
    }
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
    RouteIndex routes;
    const double mapMs = BestMs([&] { surface.LoadMap("klgreg.bmp"); });
    const double loadMs = BestMs([&] { routes.Load(kRouteDatabaseName); });
    const double indexMs = BestMs([&] {
        routes.Load(kRouteDatabaseName);
        routes.BuildSpatialIndex();
    }) - loadMs;
    NullCanvas nullCanvas;
    const double penMs = BestMs([&] { routes.DrawAll(nullCanvas, kAllRoutesColour, kAllRoutesPenWidth); });
    const double drawMs = BestMs([&] {
        surface.LoadMap("klgreg.bmp");
        routes.DrawAll(surface, kAllRoutesColour, kAllRoutesPenWidth);
    }) - mapMs;
    // The density view: the counts over every route, then its picture.
    RouteDensity density;
    const double densityMs = BestMs(
        [&] { density.Count(routes, {}, surface.Image().width(), surface.Image().height()); });
    const double densityPictureMs = BestMs([&] { DensityPicture(surface.Image(), density); });
    const double startupMs = BestMs([&] {
        RouteIndex fresh;
        surface.LoadMap("klgreg.bmp");
        fresh.Load(kRouteDatabaseName);
        fresh.DrawAll(surface, kAllRoutesColour, kAllRoutesPenWidth);
    });

    // The busiest place (the start in the scale mode), a place with up to
    // 200 routes, and a place no route passes.
    int busyX = kStartX, busyY = kStartY;
    size_t busiest = routes.HitTest(busyX, busyY).size();
    if (!scale) {
        int x = 0, y = 0;
        size_t hits = 0;
        if (FindPointWithHits(routes, SIZE_MAX, x, y, hits) && hits > busiest) {
            busiest = hits;
            busyX = x;
            busyY = y;
        }
    }
    int someX = busyX, someY = busyY;
    size_t some = busiest;
    FindPointWithHits(routes, 200, someX, someY, some);
    int emptyX = -1, emptyY = -1;
    for (int y = 5; y < 780 && emptyX < 0; y += 37)
        for (int x = 5; x < 1195 && emptyX < 0; x += 41)
            if (routes.HitTest(x, y).empty()) {
                emptyX = x;
                emptyY = y;
            }

    const double hitMs = BestMs([&] { routes.HitTest(busyX, busyY); });

    TForm1* form = nullptr;
    const double formMs = BestMs(
        [&] {
            delete form;
            form = new TForm1;
        },
        3);
    form->show();
    QCoreApplication::processEvents();
    // Each listing click is preceded by a click elsewhere, so that it searches.
    auto listingClickMs = [&](int x, int y) {
        double best = 1e300;
        for (int i = 0; i < kRuns; ++i) {
            ClickMap(*form, emptyX, emptyY);
            auto start = Clock::now();
            ClickMap(*form, x, y);
            best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        return best;
    };
    const double someClickMs = listingClickMs(someX, someY);
    const double busyClickMs = listingClickMs(busyX, busyY);
    const double emptyClickMs = BestMs([&] { ClickMap(*form, emptyX, emptyY); });
    ClickMap(*form, busyX, busyY);
    const double scrollMs = BestMs([&] {
        form->ListScrollBar->setValue(form->ListScrollBar->value() + form->ListScrollBar->pageStep());
    });
    // Filters that each let another half of the routes through, over the
    // view of all routes, then none.
    ClickMap(*form, emptyX, emptyY);
    int turn = 0;
    const double filterMs = BestMs([&] {
        const int parity = turn++ % 2;
        form->SetRouteFilter([parity](const RouteEntry& route) { return route.code % 2 == parity; });
    });
    const size_t shown = form->ShownRouteCount();
    const double filteredClickMs = listingClickMs(busyX, busyY);
    ClickMap(*form, busyX, busyY);
    const double listFilterMs = BestMs([&] {
        const int parity = turn++ % 2;
        form->SetRouteFilter([parity](const RouteEntry& route) { return route.code % 2 == parity; });
    });
    ClickMap(*form, emptyX, emptyY);
    double resetMs = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        form->SetRouteFilter([](const RouteEntry& route) { return route.code % 3 == 0; });
        auto start = Clock::now();
        form->ClearRouteFilter();
        resetMs = std::min(resetMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // The filter window's own criteria: the catalogue's facts taken once as
    // it opens, then changes between a participant and a span of years.
    auto windowStart = Clock::now();
    FilterWindow* window = form->FilterWindow1();
    const double windowOpenMs = std::chrono::duration<double, std::milli>(Clock::now() - windowStart).count();
    RideFilter byRider, byYears;
    ApplyFilterOption(byRider, "rider=иван");
    ApplyFilterOption(byYears, "years=2016-2020");
    const double criteriaMs = BestMs([&] { window->SetFilter(turn++ % 2 ? byRider : byYears, false); });
    const size_t criteriaShown = form->ShownRouteCount();
    const double statisticsMs =
        BestMs([&] { ComputeStatistics(form->Routes().Table(), window->Facts(), window->Filter()); });
    window->Reset();
    // A filter change in the density view counts and paints anew.
    form->SetDensityView(true);
    const double densityFilterMs = BestMs([&] {
        const int parity = turn++ % 2;
        form->SetRouteFilter([parity](const RouteEntry& route) { return route.code % 2 == parity; });
    });
    form->ClearRouteFilter();
    form->SetDensityView(false);
    // The rides from the busiest point to a point 10 km away on many of them:
    // the search alone, then through the window (A, then B: the list drawn).
    int viaX = busyX, viaY = busyY;
    size_t viaRides = 0;
    FindViaEnd(routes, busyX, busyY, viaX, viaY, viaRides);
    const double viaSearchMs = BestMs([&] { FindSections(routes, busyX, busyY, viaX, viaY); });
    double viaListMs = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        form->EndVia();
        form->SetViaPoint(QPoint(busyX, busyY));
        const auto start = Clock::now();
        form->SetViaPoint(QPoint(viaX, viaY));
        viaListMs = std::min(viaListMs, MsSince(start));
    }
    const size_t viaListed = form->Via().Rides().size();
    form->EndVia();
    delete form;

    std::printf("ridemap.dat: %.1f MB, %zu records, %zu routes%s\n", fileBytes / 1e6, records + 1,
                routes.Table().size(), scale ? " (scale mode)" : "");
    std::printf("read the file once (route reader)        %8.2f ms  (raw read %.2f ms)\n", readMs, rawMs);
    std::printf("load the map bitmap                      %8.2f ms\n", mapMs);
    std::printf("read into memory + route table           %8.2f ms\n", loadMs);
    std::printf("spatial index, built once the window is up %6.2f ms  (memory in all %.1f MB, %.2f x the file)\n",
                indexMs, routes.MemoryBytes() / 1e6, static_cast<double>(routes.MemoryBytes()) / fileBytes);
    std::printf("pen-up rules over all routes, no pixels  %8.2f ms\n", penMs);
    std::printf("drawing all routes                       %8.2f ms\n", drawMs);
    std::printf("start-up: bitmap + reading + drawing     %8.2f ms  (goal <= 3 x read + bitmap = %.2f ms)\n",
                startupMs, 3 * readMs + mapMs);
    std::printf("whole window start-up (with catalogue)   %8.2f ms\n", formMs);
    std::printf("hit test at (%d, %d): %zu routes        %8.2f ms\n", busyX, busyY, busiest, hitMs);
    std::printf("click listing %zu routes at (%d, %d)     %8.2f ms  (goal <= 10 ms up to 200 routes)\n", some,
                someX, someY, someClickMs);
    std::printf("click on the busy point, %zu routes     %8.2f ms  (goal <= 100 ms)\n", busiest, busyClickMs);
    std::printf("click on an empty place (%d, %d)        %8.2f ms\n", emptyX, emptyY, emptyClickMs);
    std::printf("scrolling that list by a page            %8.2f ms\n", scrollMs);
    std::printf("filter change (%zu of %zu routes shown) %8.2f ms  (goal <= 50 ms)\n", shown,
                routes.Table().size(), filterMs);
    std::printf("click on the busy point with the filter  %8.2f ms\n", filteredClickMs);
    std::printf("filter change over that list (searches)  %8.2f ms\n", listFilterMs);
    std::printf("filter reset to the default view        %8.2f ms\n", resetMs);
    std::printf("filter window opens (catalogue facts)    %8.2f ms\n", windowOpenMs);
    std::printf("filter change by its criteria (%zu shown) %7.2f ms  (goal <= 50 ms)\n", criteriaShown, criteriaMs);
    std::printf("statistics of the rides shown            %8.2f ms\n", statisticsMs);
    std::printf("density counts over all routes, max %u  %8.2f ms  (goal <= 50 ms)\n", density.MaxCount(),
                densityMs);
    std::printf("density picture with its legend          %8.2f ms\n", densityPictureMs);
    std::printf("filter change in the density view        %8.2f ms\n", densityFilterMs);

    std::printf("rides from (%d, %d) to (%d, %d), 10 km: %zu  %8.2f ms  search alone\n", busyX, busyY, viaX, viaY,
                viaRides, viaSearchMs);
    std::printf("the list of those %zu rides in the window  %8.2f ms  (goal <= 50 ms)\n", viaListed, viaListMs);

    if (scale && fs::exists(kRouteGeoPackageName))
        ReportZoomedViews(routes, fs::absolute(argv[0]).parent_path());

    std::error_code ec;
    fs::current_path("/", ec);
    // RIDEMAP_BENCH_KEEP=1 leaves the folder, to open it in the viewer.
    if (const char* keep = std::getenv("RIDEMAP_BENCH_KEEP"); keep && *keep == '1')
        std::printf("the folder is kept: %s\n", work.c_str());
    else
        fs::remove_all(work, ec);
    return 0;
}
