#pragma once
// What the fuzz targets share: a private working folder for the readers,
// which take names relative to it, and a check that stops the run with a
// report libFuzzer keeps as a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline std::string_view AsText(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Makes a private folder under $TMPDIR the working folder for the life of
// the object, and the folder before it again afterwards: libFuzzer reads
// the corpus and writes new inputs by the paths it was given, relative ones
// too, between inputs. The folder is made once per process and removed when
// the process ends normally.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Replaces the file with exactly these bytes; creates its folder.
void WriteInputFile(const std::string& path, std::string_view bytes);
void RemoveFile(const std::string& path);
bool FileExists(const std::string& path);

[[noreturn]] void FuzzFailure(const char* condition, const char* file, int line, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                      \
    do {                                                                   \
        if (!(condition))                                                  \
            FuzzFailure(#condition, __FILE__, __LINE__, (detail));         \
    } while (false)
