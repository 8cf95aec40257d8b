#pragma once
// What a program keeps beside its outputs so that its next run redoes only
// what changed: a small binary file of little-endian fields that opens with
// the kind of file, its format version and the suite's version, and ends
// with a 64-bit checksum of everything before it. It is written in one
// atomic step after the outputs it describes; a reader that finds anything
// amiss (no file, another kind or version, a short file, a wrong checksum)
// gets nothing, and its program then does everything afresh. A file larger
// than any real one counts as amiss before a byte of it is read.
#include "common/filestamp.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CacheFileWriter {
public:
    CacheFileWriter(std::string_view kind, uint32_t version);

    void U8(uint8_t value);
    void U16(uint16_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void I64(int64_t value) { U64(static_cast<uint64_t>(value)); }
    // Its bit pattern: a setting counts as changed unless it is the same number.
    void Double(double value);
    void Text(std::string_view text);
    void Stamp(const FileStamp& stamp);

    // The checksum appended and the file replaced in one rename. Throws IoError.
    void Commit(const std::string& path);

private:
    std::string bytes_;
};

// Far above what the programs keep (the stamps of 19,999 rides are about
// 200 kB), far below what would strain memory or take long to read.
constexpr uint64_t kCacheFileLimit = uint64_t{64} << 20;

class CacheFileReader {
public:
    // Reads the whole file, when it is a regular file of at most limit
    // bytes; never throws.
    CacheFileReader(const std::string& path, std::string_view kind, uint32_t version,
                    uint64_t limit = kCacheFileLimit);

    bool Valid() const { return ok_; }
    // Each takes the next field; false once the fields are used up or the
    // file was not valid, and from then on.
    bool U8(uint8_t& value);
    bool U16(uint16_t& value);
    bool U32(uint32_t& value);
    bool U64(uint64_t& value);
    bool I64(int64_t& value);
    bool Double(double& value);
    // A view into the reader's bytes, valid as long as the reader.
    bool Text(std::string_view& text);
    bool Stamp(FileStamp& stamp);
    // True when every field has been taken.
    bool AtEnd() const { return ok_ && at_ == end_; }

private:
    bool Take(void* dest, size_t size);

    std::string bytes_;
    size_t at_ = 0;
    size_t end_ = 0;  // where the checksum begins
    bool ok_ = false;
};

// A fast 64-bit hash of content (XXH3), to tell kept bytes from changed ones.
uint64_t ContentHash(std::string_view bytes);
inline uint64_t ContentHash(std::span<const unsigned char> bytes)
{
    return ContentHash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
