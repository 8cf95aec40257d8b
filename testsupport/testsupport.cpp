#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

std::optional<fs::path> SharedDir()
{
    fs::path dir = fs::path(RIDESUITE_SOURCE_DIR).parent_path() / "shared";
    if (fs::is_directory(dir / "fixtures"))
        return dir;
    return std::nullopt;
}

fs::path SourceDir() { return RIDESUITE_SOURCE_DIR; }
fs::path BinDir() { return RIDESUITE_BIN_DIR; }

TempDir::TempDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("ridesuite-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path())
{
    fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir()
{
    std::error_code ec;
    fs::current_path(previous_, ec);
}

void WriteFile(const fs::path& path, std::string_view bytes)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int64_t ModifiedNs(const fs::path& path)
{
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void SetModified(const fs::path& path, int64_t ns)
{
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void WaitForTheClock() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int RunCommand(const std::string& commandLine, std::string* output)
{
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output)
            output->append(buffer, n);
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::vector<fs::path> ShiftedFixtures(const fs::path& shared, const fs::path& outDir)
{
    std::vector<fs::path> fixtures;
    for (const auto& entry : fs::directory_iterator(shared / "fixtures/gpx"))
        if (entry.path().extension() == ".gpx")
            fixtures.push_back(entry.path());
    std::sort(fixtures.begin(), fixtures.end());
    std::string command = "python3 " + ShellQuote((SourceDir() / "testsupport/shift_fixtures.py").string()) + " "
                          + ShellQuote((shared / "tools/gpx_shift.py").string()) + " " + ShellQuote(outDir.string());
    for (const fs::path& f : fixtures)
        command += " " + ShellQuote(f.string());
    std::string output;
    if (int status = RunCommand(command + " 2>&1", &output); status != 0) {
        ADD_FAILURE() << "shifting the fixtures failed with status " << status << ":\n" << output;
        return {};
    }
    std::vector<fs::path> shifted;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        shifted.push_back(line.substr(line.find(' ') + 1));  // "status path"
    EXPECT_EQ(shifted.size(), fixtures.size());
    return shifted;
}

ReferencedFixtures ShiftedFixturesWithReference(const fs::path& shared, const fs::path& outDir,
                                                const fs::path& referenceScript)
{
    ReferencedFixtures result;
    std::vector<fs::path> files = ShiftedFixtures(shared, outDir);
    std::string command = "python3 " + ShellQuote(referenceScript.string());
    for (const fs::path& f : files)
        command += " " + ShellQuote(f.string());
    std::string output;
    if (int status = RunCommand(command, &output); status != 0) {
        ADD_FAILURE() << "the reference script " << referenceScript << " failed with status " << status;
        return result;
    }
    result.files = std::move(files);
    result.reference.str(std::move(output));
    return result;
}

}  // namespace testsupport
