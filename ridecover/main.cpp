#include "ridecover/coverage_run.h"
#include "ridecover/run_stop.h"
#include "ridecover/settings.h"

#include "common/codepage.h"
#include "common/program_info.h"
#include "common/temporary_files.h"

#include <csignal>
#include <exception>
#include <iostream>

namespace {

constexpr char kHelp[] =
    "Usage: ridecover [DEFINITION_FILE...]\n"
    "       ridecover --help | --version\n"
    "\n"
    "Writes the club's coverage maps as three KML files from the rides of the\n"
    "catalogue whose \"what to see\" line mentions a GPS track.\n"
    "Run it in the working folder. Each DEFINITION_FILE (code page 1251 lines\n"
    "name=, descr=, style=, file=) adds one placemark.\n"
    "\n"
    "Settings: the program file's own path with \".ini\" appended (for example\n"
    "  /usr/lib/ridesuite/ridecover.ini): minspeed, mincorner, vplistname,\n"
    "  gpxpath, kmlpath\n"
    "Reads:   the catalogue (vplistname, usually vplist.txt), the tracks\n"
    "  (gpxpath + vNNNNtr.gpx), club.ini (optional), the definition files and\n"
    "  the KML files they name\n"
    "Writes:  kmlpath + mrv-covering.kml, mrv-covering_klg.kml, mrv-covering_far.kml,\n"
    "  and mrv-covering.cache, from which the next run copies the placemarks of\n"
    "  the rides whose record and track file are unchanged\n"
    "\n"
    "Exit status:\n"
    "  0  the files were written, or the run stopped by itself (missing or\n"
    "     incomplete settings, no ride with a track, a missing track file)\n"
    "  1  an input/output or conversion error, named on standard error; the\n"
    "     previous KML files stay as they were\n";

}  // namespace

int main(int argc, char** argv)
{
    if (AnswerInfoOption(argc, argv, "ridecover", kHelp, std::cout))
        return 0;
    std::ios::sync_with_stdio(false);
    // A closed pipe on the console must not cut the run short: the files
    // are still written, and nothing half-done stays behind.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit: the write fails with EFBIG, and the normal
    // failure path reports it and removes the temporary files.
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted run leaves nothing behind either.
    RemoveTemporariesOnStop();
    InitConsoleLocale();
    std::string configPath;
    try {
        configPath = ConfigFilePath();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return RunRidecover(configPath, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
