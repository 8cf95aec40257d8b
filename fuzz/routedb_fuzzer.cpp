// The viewer's route database reading: the input as ridemap.dat, read into
// the route index, every route drawn on a recording canvas, hit tests at a
// few points with and without a mask, and the drawing of single routes.
// Damaged files must end in the reader's own errors, never in a crash or a
// read past the file.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/recording_canvas.h"
#include "ridemap/core/route_index.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile("ridemap.dat", AsText(data, size));
    RecordingCanvas canvas;
    RouteIndex routes;
    try {
        routes.Load("ridemap.dat");
    } catch (const DamagedDatabase&) {
        return 0;
    } catch (const IoError&) {
        return 0;
    }
    const RouteTable& table = routes.Table();
    // Every other route shown, as a filter may leave them.
    std::vector<uint8_t> mask(table.size());
    for (size_t i = 0; i < mask.size(); i += 2)
        mask[i] = 1;
    routes.DrawAll(canvas, 0x0000FF, 2);
    routes.DrawAll(canvas, 0xC0C0C0, 1, mask);
    // A point from the input's last record, where a route is likely to pass,
    // and the map's corners.
    int x = 600, y = 400;
    if (size >= 4) {
        x = data[size - 4] | (data[size - 3] << 8);
        y = data[size - 2] | (data[size - 1] << 8);
    }
    const int points[][2] = {{x, y}, {0, 0}, {1200, 787}, {-3, -3}};
    for (const auto& p : points) {
        const std::vector<size_t> all = routes.HitTest(p[0], p[1]);
        FUZZ_CHECK(std::is_sorted(all.begin(), all.end()), "hits out of order");
        FUZZ_CHECK(all.empty() || all.back() < table.size(), "hit beyond the route table");
        const std::vector<size_t> shown = routes.HitTest(p[0], p[1], mask);
        for (size_t entry : shown)
            FUZZ_CHECK(mask[entry] && std::binary_search(all.begin(), all.end(), entry),
                       "a masked hit that is hidden or not hit at all");
    }
    const size_t drawn = std::min<size_t>(table.size(), 8);
    for (size_t i = 0; i < drawn; ++i) {
        routes.DrawRoute(table[i].code, 0x00FF00, canvas);
        FUZZ_CHECK(routes.Find(table[i].code) == FindRoute(table, table[i].code), "the code index disagrees");
        (void)RouteLength(table, table[i].code);
        (void)JumpLimit(table[i].code);
    }
    return 0;
}
