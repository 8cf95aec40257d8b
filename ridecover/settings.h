#pragma once
// The generator's five settings, read from the text file beside the program.
#include <string>

struct CoverSettings {
    double minspeed = -1;   // km/h a point must be reached at to stay
    double mincorner = -1;  // degrees of turn that keep a point
    std::string vplistname;  // the ride catalogue
    std::string gpxpath;     // prefix of every track path
    std::string kmlpath;     // prefix of the three output paths
};

// The program's own path with ".exe" dropped, if there, and ".ini" added.
std::string ConfigFilePath();

// Reads and checks the file; throws RunStop when it is missing, incomplete
// or holds a threshold that is no number, IoError when it cannot be read.
CoverSettings ReadSettings(const std::string& path);
