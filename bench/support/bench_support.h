#pragma once
// What the console programs' benchmarks share: the raw reading floor they
// are measured against, and a timed run of a program with its peak memory.
#include <filesystem>
#include <vector>

struct FloorResult {
    double seconds = 0;
    unsigned long long bytes = 0;
    unsigned long long points = 0;
};

// The track files of a corpus folder (its tracks/ sub-folder), sorted.
std::vector<std::filesystem::path> TrackFiles(const std::filesystem::path& folder);

// Reads the files in 1 MiB blocks and counts "<trkpt" with memmem.
FloorResult RawFloor(const std::vector<std::filesystem::path>& files);

struct RunResult {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// Runs the program without arguments in the folder, its output discarded.
RunResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& workDir);
