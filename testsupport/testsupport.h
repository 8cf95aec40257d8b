#pragma once
// Small helpers shared by the test suites: temporary working folders, file
// round trips and the location of the optional shared fixtures.
#include "common/shellquote.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The fixture folder beside the checkout, or nullopt in a plain clone.
std::optional<std::filesystem::path> SharedDir();

std::filesystem::path SourceDir();
// Where the build puts the programs.
std::filesystem::path BinDir();

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs the rest of a scope with the given folder as the working folder.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir);
    ~ScopedCurrentDir();

private:
    std::filesystem::path previous_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
// A file's modification time in nanoseconds, read and set, for tests of what the programs reuse by a file's stamp.
int64_t ModifiedNs(const std::filesystem::path& path);
void SetModified(const std::filesystem::path& path, int64_t ns);
// Waits out a tick of the file system's clock: a file written in the tick in
// which a run starts may still be changing as far as the run can tell.
void WaitForTheClock();

// The names of a folder's entries, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

// Every GPX fixture of the shared folder moved onto the map (a file with no
// numeric coordinate is copied as it is) into outDir, in one process; the
// written paths in fixture order. Fails the calling test on any error.
std::vector<std::filesystem::path> ShiftedFixtures(const std::filesystem::path& shared,
                                                   const std::filesystem::path& outDir);

// The shifted fixtures and what an independent reference script, run once
// over all of them, printed: read from `reference` a file at a time, in the
// order of `files`.
struct ReferencedFixtures {
    std::vector<std::filesystem::path> files;
    std::istringstream reference;
};
// ShiftedFixtures into outDir, then `python3 referenceScript` over them.
// Fails the calling test on any error, leaving `files` empty.
ReferencedFixtures ShiftedFixturesWithReference(const std::filesystem::path& shared,
                                                const std::filesystem::path& outDir,
                                                const std::filesystem::path& referenceScript);

// Runs a shell command line, captures its standard output and returns the
// exit status (or -1 if it did not exit normally).
int RunCommand(const std::string& commandLine, std::string* output = nullptr);

using ::ShellQuote;

}  // namespace testsupport
