#pragma once
// What the console programs' benchmarks share: the raw reading floor they
// are measured against, and a timed run of a program with its peak memory.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The best of several timed runs of work, in milliseconds: the figure least
// disturbed by whatever else the machine is doing.
double BestMs(const std::function<void()>& work, int runs = 15);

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

// Runs the program in the folder, its output discarded.
RunResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& workDir,
                     const std::vector<std::string>& args = {});

// The update benchmarks: a club at the size the route database allows.
// Every ride code from 1 to 19999 has a track (the corpus files in turn,
// linked, not copied) but for the kAddedCodes, which an update adds (with
// copies of corpus files), while it changes the kChangedCodes' tracks.
constexpr int kAddedCodes[] = {2, 5000, 9999, 15000, 19999};
constexpr int kChangedCodes[] = {1, 12345};
// "tracks/v0042tr.gpx" or "tracks/b0005tr.gpx".
std::string UpdateTrackName(int code);
// Fills workDir/tracks with the tracks before the update.
void LayOutTracksBeforeUpdate(const std::vector<std::filesystem::path>& corpus, const std::filesystem::path& workDir);
// Adds and changes the update's tracks.
void ApplyUpdate(const std::vector<std::filesystem::path>& corpus, const std::filesystem::path& workDir);

// Keeps a file under a second name (a link: its content, time and inode stay).
void KeepAs(const std::filesystem::path& file, const std::filesystem::path& kept);
// Puts the kept file back under its name, in one rename.
void PutBack(const std::filesystem::path& kept, const std::filesystem::path& file);

// The time to write the files' bytes from memory as the programs do: a
// temporary file each, synced to disk, renamed over the target.
double WriteFloor(const std::vector<std::pair<std::filesystem::path, std::string>>& files);
