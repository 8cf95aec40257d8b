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

// Makes a fresh folder under $TMPDIR the working folder, once per process,
// and removes it when the process ends normally.
void EnterScratchFolder();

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
