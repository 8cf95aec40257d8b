#include "ridecover/coverage_run.h"
#include "ridecover/run_stop.h"
#include "ridecover/settings.h"

#include "common/codepage.h"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // A closed pipe on the console must not cut the run short: the files
    // are still written, and nothing half-done stays behind.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit: the write fails with EFBIG, and the normal
    // failure path reports it and removes the temporary files.
    std::signal(SIGXFSZ, SIG_IGN);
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
