#include "trackbase/track_compiler.h"

#include "common/program_info.h"

#include <csignal>
#include <iostream>

namespace {

constexpr char kHelp[] =
    "Usage: trackbase [--help | --version]\n"
    "\n"
    "Compiles the club's GPS tracks into the route database that ridemap draws.\n"
    "Run it in the working folder; other arguments are ignored.\n"
    "\n"
    "Reads:   tracks/vNNNNtr.gpx and tracks/bNNNNtr.gpx (ordinary rides and brevets)\n"
    "Writes:  ridemap.dat, and ridemap.gpkg: the rides' lines at full precision\n"
    "         (an OGC GeoPackage for GIS programs)\n"
    "Prints one line per compiled track (file name, length in km) and\n"
    "\"Compiled tracks: N\".\n"
    "\n"
    "Exit status:\n"
    "  0  the database was written\n"
    "  1  a file could not be read or written, or a track could not be converted;\n"
    "     the file and the reason are named on standard error\n";

}  // namespace

int main(int argc, char** argv)
{
    if (AnswerInfoOption(argc, argv, "trackbase", kHelp, std::cout))
        return 0;
    std::ios::sync_with_stdio(false);
    // Under a file-size limit a write must fail with EFBIG rather than kill
    // the run: the old database then stays and the failure is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    return RunTrackbase(std::cout, std::cerr);
}
