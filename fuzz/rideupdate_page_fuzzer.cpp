// The updater's page-to-catalogue step: the input as the ride list page
// (its footer line appended when the input's size is even, so that both
// answers are reached), the catalogue written from it, the missing tracks
// searched in it and the unpack script written for them. Only code texts
// may reach an address or the script.
#include "common/clubsettings.h"
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/track_names_check.h"
#include "rideupdate/catalogue_builder.h"
#include "rideupdate/missing_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    RemoveFile("vplist.txt");
    std::string page(AsText(data, size));
    if (size % 2 == 0)
        page += std::string("<p>") + kDefaultFooterMarker + "</p>";
    bool built = false;
    try {
        built = BuildCatalogue({page}, kDefaultFooterMarker);
    } catch (const IoError&) {
    }
    FUZZ_CHECK(!FileExists(kPageFileName), "the intermediate page file is left behind");
    FUZZ_CHECK(built == FileExists("vplist.txt"), built ? "no catalogue written" : "a catalogue without the footer");
    if (!built)
        return 0;
    const std::vector<std::string> addresses = MissingTrackAddresses("vplist.txt", kDefaultSiteAddress);
    CheckDownloadsAndScript(addresses, kDefaultSiteAddress);
    return 0;
}
