// The zoomed map's tiles over the routes of synthetic_lines.h: how soon a
// view shows a picture after a zoom or a pan step, and how soon it is
// whole.
//
//   build/bin/map_tiles_bench [POINTS_PER_ROUTE] [MAP.bmp | MAP.gpkg]
//
// Each tile is drawn as the zoomed viewer would: the region map, then the
// rides as the rides layer draws them (DrawRidesTile: every run that
// reaches the tile into one stroke mask in blue, antialiased beyond zoom 1),
// first from the full lines, then from their levels of detail
// (line_levels.h), whose build time and memory come first. The window is
// the default 1200 x 809 at zoom 8 over the city. "shown" is one paint
// (from the tiles at hand and the nearest zoom's scaled, the best of five);
// "whole" is the time until every tile of the view is drawn. The goals:
// shown within 16 ms, whole within 200 ms. The region map is the bitmap
// scaled, then the same views again with the map drawn from its vectors
// (RegionPainter); a MAP argument chooses one. Last come the rides' own
// cost per 256 px tile in processor time, one thread, at zoom 1, 1.41, 2, 8
// and 32 in the city, from the full lines and from the levels, and the
// vectors' (the goals: 20 ms at zoom 1 and 2, 5 ms at zoom 8).
// TILE_THREADS=N sets the number of drawing threads (default: one per core).
#include "bench/ridemap/synthetic_lines.h"
#include "ridemap/core/line_index.h"
#include "ridemap/core/line_levels.h"
#include "ridemap/core/map_viewport.h"
#include "ridemap/gui/layers/rides_layer.h"
#include "ridemap/gui/map_tiles.h"
#include "ridemap/gui/region_painter.h"

#include <QGuiApplication>
#include <QPainter>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void DrawRoutes(QPainter& painter, const TileRequest& request, const RideLines& lines)
{
    painter.save();
    DrawRidesTile(painter, request, lines, {}, false);
    painter.restore();
}

TileRenderer RoutesOverMap(const RideLines& lines, const QImage& map)
{
    return [&lines, map](QPainter& painter, const TileRequest& request) {
        const QRectF area = request.mapRect;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, map, area);
        DrawRoutes(painter, request, lines);
    };
}

TileRenderer RoutesOverVectors(const RideLines& lines, const RegionPainter& region)
{
    return [&lines, &region](QPainter& painter, const TileRequest& request) {
        painter.save();
        region.Paint(painter, request);
        painter.restore();
        DrawRoutes(painter, request, lines);
    };
}

struct Timing {
    double shownMs = 0;
    double wholeMs = 0;
};

// One paint at once (best of five, which a busy machine otherwise blurs),
// then paints as tiles come until the view is whole.
Timing ShowView(MapTiles& tiles, const MapViewport& view)
{
    QImage window(view.WindowWidth(), view.WindowHeight(), QImage::Format_ARGB32_Premultiplied);
    const auto start = Clock::now();
    Timing timing{1e300, 0};
    bool whole = false;
    for (int round = 0; !whole; ++round) {
        window.fill(Qt::white);
        QPainter painter(&window);
        const auto paint = Clock::now();
        whole = tiles.Paint(painter, view);
        painter.end();
        if (round < 5)
            timing.shownMs = std::min(timing.shownMs, MsSince(paint));
        if (!whole && round >= 4)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    timing.wholeMs = MsSince(start);
    return timing;
}

void Report(const char* what, const Timing& timing)
{
    std::printf("  %-38s shown %7.2f ms, whole %8.1f ms\n", what, timing.shownMs, timing.wholeMs);
}

// A tile drawing alone, tile after tile on this thread, over the tiles of a
// view: each tile's best of three in this thread's processor time (a busy
// machine's preemptions otherwise pose as slow tiles), then their mean and
// the slowest.
void ReportTiles(const char* what, const TileRenderer& draw, const MapViewport& view, double ratio = 1)
{
    MapTiles grid([](QPainter&, const TileRequest&) {});
    grid.SetPixelRatio(ratio);
    const QPoint origin = MapTiles::DeviceOrigin(view, ratio);
    const int tx0 = origin.x() / MapTiles::kTileSize, ty0 = origin.y() / MapTiles::kTileSize;
    const int tx1 = static_cast<int>(origin.x() + view.WindowWidth() * ratio - 1) / MapTiles::kTileSize;
    const int ty1 = static_cast<int>(origin.y() + view.WindowHeight() * ratio - 1) / MapTiles::kTileSize;
    QImage tile(MapTiles::kTileSize, MapTiles::kTileSize, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> best;
    for (int round = 0; round < 3; ++round) {
        size_t i = 0;
        for (int ty = ty0; ty <= ty1; ++ty) {
            for (int tx = tx0; tx <= tx1; ++tx, ++i) {
                const TileRequest request = grid.RequestFor({view.Zoom(), tx, ty, 0});
                tile.fill(Qt::transparent);
                const double start = ThreadCpuMs();
                {
                    QPainter painter(&tile);
                    painter.translate(-tx * MapTiles::kTileSize, -ty * MapTiles::kTileSize);
                    painter.scale(request.scale, request.scale);
                    draw(painter, request);
                }
                const double ms = ThreadCpuMs() - start;
                if (i == best.size())
                    best.push_back(ms);
                best[i] = std::min(best[i], ms);
            }
        }
    }
    double total = 0;
    for (double ms : best)
        total += ms;
    std::printf("%-48s %7.2f ms a tile, slowest %6.2f ms (%zu tiles)\n", what, total / best.size(),
                *std::max_element(best.begin(), best.end()), best.size());
}

void ReportVectorTiles(const char* what, const RegionPainter& region, const MapViewport& view, double ratio = 1)
{
    ReportTiles(what, [&region](QPainter& painter, const TileRequest& request) { region.Paint(painter, request); },
                view, ratio);
}

// The rides alone in the city's tiles, from the full lines and from their
// levels.
void ReportRideTiles(const RideLines& full, const RideLines& levels)
{
    struct View {
        const char* what;
        int step;
        double ratio;
    };
    for (const View& v : {View{"zoom 1", 0, 1}, View{"zoom 1.41", 1, 1}, View{"zoom 2", 2, 1}, View{"zoom 8", 6, 1},
                          View{"zoom 8 at pixel ratio 2", 6, 2}, View{"zoom 32", 10, 1}}) {
        MapViewport view;
        view.ShowAt(v.step, {kStartX, kStartY});
        char label[80];
        for (const RideLines* lines : {&full, &levels}) {
            std::snprintf(label, sizeof label, "rides alone, %s, %s", v.what,
                          lines == &full ? "full lines" : "levels");
            ReportTiles(label, [lines](QPainter& painter, const TileRequest& request) {
                DrawRoutes(painter, request, *lines);
            }, view, v.ratio);
        }
    }
}

void ShowViews(MapTiles& tiles)
{
    MapViewport view;
    view.ShowAt(6, {kStartX, kStartY});
    Report("first view, zoom 8, the city", ShowView(tiles, view));
    view.ZoomAboutCentre(1);
    Report("zoom step in", ShowView(tiles, view));
    view.ZoomAboutCentre(-1);
    Report("zoom step back out (cached)", ShowView(tiles, view));
    view.ZoomAboutCentre(-1);
    Report("zoom step out", ShowView(tiles, view));
    view.ZoomAboutCentre(1);
    for (int k = 0; k < 3; ++k) {
        view.PanBy(-80, 0);
        Report("pan step 80 px", ShowView(tiles, view));
    }
    view.ShowAt(6, {700, 300});
    Report("jump to the countryside, zoom 8", ShowView(tiles, view));
    view.ShowAt(2, {600, 400});
    Report("zoom 2", ShowView(tiles, view));
}

}  // namespace

int main(int argc, char** argv)
{
    const int points = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (points < 10) {
        std::fprintf(stderr, "usage: map_tiles_bench [POINTS_PER_ROUTE] [MAP.bmp | MAP.gpkg]\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QString chosen = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const bool vectorsOnly = chosen.endsWith(QStringLiteral(".gpkg"), Qt::CaseInsensitive);
    QImage map;
    if (!vectorsOnly) {
        map.load(chosen.isEmpty() ? QStringLiteral(RIDESUITE_DEMO_MAP) : chosen);
        if (map.isNull()) {
            std::fprintf(stderr, "map_tiles_bench: cannot read the map bitmap\n");
            return 2;
        }
    }
    std::optional<RegionPainter> region;
    if (vectorsOnly || chosen.isEmpty()) {
        try {
            region.emplace(ReadRegionVectors(vectorsOnly ? chosen.toStdString() : RIDESUITE_DEMO_VECTORS));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "map_tiles_bench: %s\n", e.what());
            return 2;
        }
    }
    const auto index = std::make_shared<const LineIndex>(SyntheticRoutes(points));
    const int threads = std::getenv("TILE_THREADS") ? std::atoi(std::getenv("TILE_THREADS")) : 0;
    std::printf("routes %zu, points %zu\n", index->Lines().RouteCount(), index->Lines().PointCount());

    auto start = Clock::now();
    const auto levels = std::make_shared<const LineLevels>(index);
    std::printf("levels of detail built in %.0f ms (one thread), %.1f MB beside the lines' %.1f MB:\n", MsSince(start),
                levels->MemoryBytes() / 1e6, index->MemoryBytes() / 1e6);
    for (const LineLevel& level : levels->Levels())
        std::printf("  band %d (scales up to %g), tolerance %.4f map px: %.1f %% of the points\n", level.band,
                    std::ldexp(1.0, level.band), level.tolerance,
                    100.0 * level.keptPoints / index->Lines().PointCount());
    // The database's lines are the same points here: at and below zoom 1
    // both forms draw them.
    const RideLines full{index, index, nullptr};
    const RideLines simplified{index, index, levels};

    auto views = [&](const char* what, const RideLines& lines, const std::function<TileRenderer(const RideLines&)>& renderer) {
        MapTiles tiles(renderer(lines));
        if (threads > 0)
            tiles.SetThreadCount(threads);
        std::printf("%s, %d drawing threads:\n", what, tiles.ThreadCount());
        ShowViews(tiles);
    };
    if (!map.isNull()) {
        const QImage premultiplied = map.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto overMap = [&](const RideLines& lines) { return RoutesOverMap(lines, premultiplied); };
        views("over the bitmap, full lines", full, overMap);
        views("over the bitmap, levels", simplified, overMap);
    }
    if (region) {
        const auto overVectors = [&](const RideLines& lines) { return RoutesOverVectors(lines, *region); };
        views("over the vectors, full lines", full, overVectors);
        views("over the vectors, levels", simplified, overVectors);
    }
    ReportRideTiles(full, simplified);
    if (region) {
        MapViewport view;
        ReportVectorTiles("vectors alone, zoom 1", *region, view);
        view.ShowAt(2, {kStartX, kStartY});
        ReportVectorTiles("vectors alone, zoom 2, the city", *region, view);
        view.ShowAt(6, {kStartX, kStartY});
        ReportVectorTiles("vectors alone, zoom 8, the city", *region, view);
        ReportVectorTiles("  the same at pixel ratio 2", *region, view, 2);
        view.ShowAt(6, {700, 300});
        ReportVectorTiles("vectors alone, zoom 8, countryside", *region, view);
        view.ShowAt(10, {kStartX, kStartY});
        ReportVectorTiles("vectors alone, zoom 32, the city", *region, view);
    }
    return 0;
}
