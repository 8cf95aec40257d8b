// The updater's missing-track search: the input as vplist.txt (code page
// 1251), with one track already present so that it must be left out; then
// the unpack script for the addresses found. Only code texts may reach an
// address or the script.
#include "common/clubsettings.h"
#include "common/ioerror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/track_names_check.h"
#include "rideupdate/missing_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScratchFolder scratch;
    WriteInputFile("tracks/v0042tr.gpx", "<gpx/>\n");
    WriteInputFile("vplist.txt", AsText(data, size));
    std::vector<std::string> addresses;
    try {
        addresses = MissingTrackAddresses("vplist.txt", kDefaultSiteAddress);
    } catch (const IoError&) {
        return 0;
    }
    for (const std::string& a : addresses)
        FUZZ_CHECK(a.find("/v0042tr.rar") == std::string::npos, "a present track listed as missing: " + a);
    CheckDownloadsAndScript(addresses, kDefaultSiteAddress);
    return 0;
}
