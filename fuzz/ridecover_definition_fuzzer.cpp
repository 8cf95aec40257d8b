// A placemark definition file and the KML file it names: the input up to
// its first zero byte is the definition, the rest the KML file "extra.kml"
// (which a definition names with "file=extra.kml"). The extra placemark
// must be well-formed KML.
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/xml_check.h"
#include "ridecover/kml_writer.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    const std::string_view input = AsText(data, size);
    const size_t split = input.find('\0');
    WriteInputFile("extra.def", input.substr(0, split));
    if (split == std::string_view::npos)
        RemoveFile("extra.kml");
    else
        WriteInputFile("extra.kml", input.substr(split + 1));
    std::ostringstream console;
    try {
        (void)ReadPlacemarkFile("extra.def");
        const std::string kml = ExtraPlacemark("extra.def", console);
        const std::string fault = XmlFragmentFault(kml);
        FUZZ_CHECK(fault.empty(), fault + "\n" + kml);
    } catch (const IoError&) {
    }
    return 0;
}
