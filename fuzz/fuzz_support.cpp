#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

std::string scratchFolder;
int startFolder = -1;  // the working folder libFuzzer was started in

void RemoveScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder, ignored);
}

[[noreturn]] void Stop(const char* what)
{
    std::perror(what);
    std::abort();
}

}  // namespace

ScratchFolder::ScratchFolder()
{
    if (scratchFolder.empty()) {
        startFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (startFolder < 0)
            Stop("fuzz: working folder");
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ridesuite-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            Stop("fuzz: scratch folder");
        scratchFolder = name.data();
        std::atexit(RemoveScratchFolder);
    }
    if (::chdir(scratchFolder.c_str()) != 0)
        Stop("fuzz: scratch folder");
}

ScratchFolder::~ScratchFolder()
{
    if (::fchdir(startFolder) != 0)
        Stop("fuzz: back to the working folder");
}

// A crash in an input is reported while the scratch folder is the working
// folder, so the places libFuzzer keeps the crashing input at are made
// absolute before it reads its options.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    char* here = ::getcwd(nullptr, 0);
    if (!here)
        return 0;
    for (int i = 1; i < *argc; ++i) {
        const std::string arg = (*argv)[i];
        for (const std::string option : {"-artifact_prefix=", "-exact_artifact_path="}) {
            if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] != '/')
                (*argv)[i] = ::strdup((option + here + "/" + arg.substr(option.size())).c_str());
        }
    }
    std::free(here);
    return 0;
}

void WriteInputFile(const std::string& path, std::string_view bytes)
{
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

void RemoveFile(const std::string& path)
{
    ::unlink(path.c_str());
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

void FuzzFailure(const char* condition, const char* file, int line, const std::string& detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
    std::abort();
}
