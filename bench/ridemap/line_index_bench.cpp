// The full-precision hit test of the zoomed map over the largest route set
// the ride codes allow: the synthetic routes of synthetic_lines.h.
//
//   build/bin/line_index_bench [POINTS_PER_ROUTE]
//
// Prints the index's build time and memory, the times of clicks at zoom 8
// (a quarter map pixel) at the busiest place with up to 200 routes, at the
// start where every route passes and at an empty place, of clicks at zoom
// sqrt(2), and of finding what a tile draws. 1000 points a route (25 km) by
// default.
#include "bench/ridemap/synthetic_lines.h"
#include "bench/support/bench_support.h"
#include "ridemap/core/line_index.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <random>
#include <tuple>
#include <vector>


namespace {

constexpr double kZoom8Radius = 2.0 / 8;

// The process's processor time: on a busy machine closer to the work done
// than the time on the clock.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A point of the routes that set out from the city, on their first 4 km,
// with the most hits up to `most`.
void FindBusyPoint(const LineIndex& index, size_t most, double& x, double& y, size_t& hits)
{
    std::mt19937 random(7);
    const RouteLines& lines = index.Lines();
    hits = 0;
    for (int k = 0; k < 20000; ++k) {
        const size_t route = 3 + 4 * (random() % (lines.RouteCount() / 4));
        const std::span<const float> p = lines.Points(route);
        const size_t i = 2 + random() % (std::min<size_t>(p.size() / 2, 160) - 2);
        const size_t n = index.HitTest(p[2 * i], p[2 * i + 1], kZoom8Radius).size();
        if (n > hits && n <= most) {
            hits = n;
            x = p[2 * i];
            y = p[2 * i + 1];
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int points = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (points < 10) {
        std::fprintf(stderr, "usage: line_index_bench [POINTS_PER_ROUTE]\n");
        return 2;
    }
    RouteLines lines = SyntheticRoutes(points);
    const size_t routeCount = lines.RouteCount();
    const size_t pointCount = lines.PointCount();
    LineIndex index;
    const double cpuBefore = CpuMs();
    const double buildMs = BestMs([&] { index = LineIndex(std::move(lines)); }, 1);
    const double buildCpuMs = CpuMs() - cpuBefore;
    std::printf("routes %zu, points %zu\n", routeCount, pointCount);
    std::printf("index build            %9.1f ms (%.1f ms of processor time)\n", buildMs, buildCpuMs);
    std::printf("memory                 %9.1f MB, %.1f bytes per point\n", index.MemoryBytes() / 1e6,
                double(index.MemoryBytes()) / pointCount);

    double bx = 0, by = 0;
    size_t busy = 0;
    FindBusyPoint(index, 200, bx, by, busy);
    struct Click {
        const char* what;
        double x, y, radius;
    } clicks[] = {
        {"zoom 8, busiest <= 200", bx, by, kZoom8Radius},
        {"zoom 8, the start", kStartX, kStartY, kZoom8Radius},
        {"zoom 8, empty place", 600, 800, kZoom8Radius},
        {"zoom 1.41, busiest place", bx, by, 2 / std::sqrt(2.0)},
        {"zoom 1.41, the start", kStartX, kStartY, 2 / std::sqrt(2.0)},
    };
    for (const Click& c : clicks) {
        size_t hits = 0;
        const double ms = BestMs([&] { hits = index.HitTest(c.x, c.y, c.radius).size(); });
        std::printf("click %-26s %7.3f ms, %5zu routes at %.2f, %.2f\n", c.what, ms, hits, c.x, c.y);
    }
    // Clicks all over the city at zoom 8: the slowest of them.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> around(-40, 40);
    double worst = 0;
    size_t worstHits = 0;
    for (int k = 0; k < 300; ++k) {
        const double x = kStartX + around(random), y = kStartY + around(random);
        size_t hits = 0;
        const double ms = BestMs([&] { hits = index.HitTest(x, y, kZoom8Radius).size(); }, 3);
        if (ms > worst) {
            worst = ms;
            worstHits = hits;
        }
    }
    std::printf("click zoom 8, slowest of 300 in the city %7.3f ms (%zu routes); goal 10 ms\n", worst, worstHits);
    // What a tile of 256 pixels draws: its segments, found in runs.
    for (auto [zoom, x, y] : {std::tuple{8.0, bx, by}, std::tuple{8.0, double(kStartX), double(kStartY)},
                              std::tuple{2.0, double(kStartX), double(kStartY)}}) {
        const double side = 256 / zoom;
        size_t runs = 0, drawn = 0;
        const double ms = BestMs([&] {
            const std::vector<LineRun> found = index.RunsIn(x - side / 2, y - side / 2, x + side / 2, y + side / 2);
            runs = found.size();
            drawn = 0;
            for (const LineRun& run : found)
                drawn += run.count;
        }, 5);
        std::printf("tile at zoom %-4g at %.0f, %.0f: %7.3f ms, %zu runs, %zu points\n", zoom, x, y, ms, runs, drawn);
    }
    return 0;
}
