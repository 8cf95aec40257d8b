// The viewer's button.ini: caption and command for a ride, the command's
// first "{vpcode}" replaced by the ride's code text. The ride code comes
// from the input's size, so that a kept input replays the same way.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "ridemap/core/button_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile(kButtonFileName, AsText(data, size));
    constexpr uint16_t kCodes[] = {42, 10005, 0, 65535};
    try {
        const ButtonFile button = ReadButtonFile(kButtonFileName, kCodes[size % 4]);
        if (!button.caption)
            FUZZ_CHECK(button.command.empty(), "a command without a caption");
    } catch (const IoError&) {
    }
    return 0;
}
