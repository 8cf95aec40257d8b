// The coverage generator's settings file: read and checked, or a stop of
// the run with its reason.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "ridecover/run_stop.h"
#include "ridecover/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile("ridecover.ini", AsText(data, size));
    try {
        const CoverSettings settings = ReadSettings("ridecover.ini");
        FUZZ_CHECK(settings.minspeed == settings.minspeed && settings.mincorner == settings.mincorner,
                   "a threshold read as not a number");
    } catch (const RunStop& stop) {
        FUZZ_CHECK(*stop.what() != '\0', "a stop without a reason");
    } catch (const IoError&) {
    }
    return 0;
}
