// The viewer's catalogue reader: the input as vplist.txt, read until the
// end or a conversion error, then every ride looked up as the panel does.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "ridemap/core/viewer_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile("vplist.txt", AsText(data, size));
    RideCatalogue catalogue;
    try {
        ReadCatalogue("vplist.txt", catalogue);
    } catch (const ConvertError&) {
    } catch (const IoError&) {
    }
    for (const Tveloprobeg& ride : catalogue.rides) {
        const Tveloprobeg* found = FindRide(catalogue, ride.code);
        FUZZ_CHECK(found && found->code == ride.code, "a read ride is not found by its code");
        (void)RideName(catalogue, ride.code);
        try {
            (void)ParseRussianDate(ride.dateText);
        } catch (const ConvertError&) {
        }
    }
    return 0;
}
