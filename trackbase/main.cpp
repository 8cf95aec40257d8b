#include "trackbase/compile_reuse.h"
#include "trackbase/track_compiler.h"

#include "common/program_info.h"
#include "common/route_geopackage.h"
#include "common/routedb.h"
#include "common/temporary_files.h"

#include <csignal>
#include <cstring>
#include <iostream>

namespace {

constexpr char kHelp[] =
    "Usage: trackbase [--full]\n"
    "       trackbase --help | --version\n"
    "\n"
    "Compiles the club's GPS tracks into the route database that ridemap draws.\n"
    "Run it in the working folder; other arguments are ignored. A track whose\n"
    "file is unchanged since the last run (same name, size, modification time\n"
    "and inode) is not read again: its route is taken from the old database,\n"
    "its lines from the old ridemap.gpkg.\n"
    "The result is the same as compiling every track.\n"
    "\n"
    "Options:\n"
    "  --full  compile every track, taking nothing from the last run\n"
    "\n"
    "Reads:   tracks/vNNNNtr.gpx and tracks/bNNNNtr.gpx (ordinary rides and brevets),\n"
    "  ridemap.dat, ridemap.gpkg and ridemap.stamps of the last run, vplist.txt and\n"
    "  club.ini (the rides' names, dates and pages for ridemap.gpkg)\n"
    "Writes:  ridemap.dat; ridemap.gpkg, the rides' lines at full precision (an OGC\n"
    "  GeoPackage for GIS programs); ridemap.stamps (the stamps of the compiled files)\n"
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
    // Stopped by a signal, a run removes its temporary files; those of a
    // run that was killed are removed by the next.
    RemoveTemporariesOnStop();
    RemoveStaleTemporaries({kRouteDatabaseName, kRouteGeoPackageName, kCompileStampsName});
    TrackbaseOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--full") == 0)
            options.full = true;
    return RunTrackbase(std::cout, std::cerr, options);
}
