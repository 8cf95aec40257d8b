// The viewer's route database reading: the input as ridemap.dat, its index
// built and every route drawn on a recording canvas, hit tests at a few
// points and the drawing of single routes. Damaged files must end in the
// reader's own errors, never in a crash or a read past the file.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/recording_canvas.h"
#include "ridemap/route_index.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnterScratchFolder();
    WriteInputFile("ridemap.dat", AsText(data, size));
    RecordingCanvas canvas;
    RouteTable table;
    try {
        LoadAndDrawRoutes("ridemap.dat", table, canvas, 0x0000FF, 2);
    } catch (const DamagedDatabase&) {
        return 0;
    } catch (const IoError&) {
        return 0;
    }
    // A point from the input's last record, where a route is likely to pass,
    // and the map's corners.
    int x = 600, y = 400;
    if (size >= 4) {
        x = data[size - 4] | (data[size - 3] << 8);
        y = data[size - 2] | (data[size - 1] << 8);
    }
    const int points[][2] = {{x, y}, {0, 0}, {1200, 787}, {-3, -3}};
    for (const auto& p : points) {
        const std::vector<uint16_t> hits = HitTest("ridemap.dat", table, p[0], p[1]);
        for (uint16_t code : hits)
            FUZZ_CHECK(FindRoute(table, code).has_value(), "hit on a code that is not indexed");
    }
    const size_t drawn = std::min<size_t>(table.size(), 8);
    for (size_t i = 0; i < drawn; ++i) {
        DrawRoute("ridemap.dat", table, table[i].code, 0x00FF00, canvas);
        (void)RouteLength(table, table[i].code);
        (void)JumpLimit(table[i].code);
    }
    return 0;
}
