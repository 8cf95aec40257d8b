#pragma once
// The content hash (common/cache_file.h) of a whole file: what tells a file
// a program wrote from one changed since, whatever its times and size say.
#include <cstdint>
#include <optional>
#include <string>

// Empty when the file cannot be read.
std::optional<uint64_t> FileContentHash(const std::string& path);
