#pragma once
// The whole coverage run: settings, catalogue, every ride's track loaded,
// thinned and written, the three files replaced at the end.
#include <iosfwd>
#include <string>
#include <vector>

// Progress goes to out, the reason of a failure to err; returns the exit
// status (1 for every failure).
// What a run did beside its output.
struct RidecoverCounts {
    int reused = 0;  // rides whose placemarks came from the previous run
};

int RunRidecover(const std::string& configPath, const std::vector<std::string>& definitionFiles,
                 std::ostream& out, std::ostream& err, RidecoverCounts* counts = nullptr);
