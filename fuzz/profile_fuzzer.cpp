// The elevation profile: the input as a ride's track file, scanned and
// plotted on a recording canvas with the axes first, as the viewer's profile
// button does. The route length, which scales the plot, comes from the
// input's size so that a kept input replays the same way.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/recording_canvas.h"
#include "ridemap/core/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile("tracks/v0001tr.gpx", AsText(data, size));
    constexpr uint16_t kLengths[] = {0, 1, 57, 300, 65535};
    const uint16_t lengthKm = kLengths[size % 5];
    RecordingCanvas canvas;
    try {
        DrawProfileAxes(canvas, 1, lengthKm);
        ScanTrackProfile(canvas, 1, lengthKm);
    } catch (const IoError&) {
    }
    return 0;
}
