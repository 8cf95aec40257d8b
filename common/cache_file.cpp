#include "common/cache_file.h"

#include "common/ioerror.h"
#include "common/program_info.h"
#include "common/textio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

constexpr size_t kChecksumSize = 8;

// The suite's version is part of the head: a new build may shape its
// outputs differently, so what an older one kept is not reused.
std::string Head(std::string_view kind, uint32_t version)
{
    std::string head(kind);
    head += '\n';
    head += SuiteVersion();
    head += '\n';
    for (int i = 0; i < 4; ++i)
        head += static_cast<char>(version >> (8 * i) & 0xFF);
    return head;
}

}  // namespace

uint64_t ContentHash(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

CacheFileWriter::CacheFileWriter(std::string_view kind, uint32_t version) : bytes_(Head(kind, version)) {}

void CacheFileWriter::U8(uint8_t value) { bytes_ += static_cast<char>(value); }

void CacheFileWriter::U16(uint16_t value)
{
    for (int i = 0; i < 2; ++i)
        bytes_ += static_cast<char>(value >> (8 * i) & 0xFF);
}

void CacheFileWriter::U32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes_ += static_cast<char>(value >> (8 * i) & 0xFF);
}

void CacheFileWriter::U64(uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes_ += static_cast<char>(value >> (8 * i) & 0xFF);
}

void CacheFileWriter::Double(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    U64(bits);
}

void CacheFileWriter::Text(std::string_view text)
{
    U32(static_cast<uint32_t>(text.size()));
    bytes_ += text;
}

void CacheFileWriter::Stamp(const FileStamp& stamp)
{
    U64(stamp.device);
    U64(stamp.inode);
    I64(stamp.size);
    I64(stamp.modifiedNs);
    I64(stamp.changedNs);
}

void CacheFileWriter::Commit(const std::string& path)
{
    const uint64_t checksum = ContentHash(bytes_);
    std::string all = bytes_;
    for (int i = 0; i < 8; ++i)
        all += static_cast<char>(checksum >> (8 * i) & 0xFF);
    // Replaced in one rename but not synced to disk: a file that a crash
    // loses or cuts short fails its checksum, which only costs a full run,
    // while a sync would cost the update much of its time.
    std::string name;
    const int fd = CreateTemporaryBeside(path, name);
    size_t done = 0;
    int err = 0;
    while (done < all.size() && err == 0) {
        const ssize_t n = ::write(fd, all.data() + done, all.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            err = n == 0 ? EIO : errno;
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(name.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(name.c_str());
        ThrowIoError(path, err);
    }
}

CacheFileReader::CacheFileReader(const std::string& path, std::string_view kind, uint32_t version)
{
    if (!IsRegularFile(path))
        return;
    try {
        bytes_ = ReadFileBytes(path);
    } catch (const std::exception&) {
        return;
    }
    const std::string head = Head(kind, version);
    if (bytes_.size() < head.size() + kChecksumSize || bytes_.compare(0, head.size(), head) != 0)
        return;
    end_ = bytes_.size() - kChecksumSize;
    uint64_t checksum = 0;
    for (int i = 7; i >= 0; --i)
        checksum = checksum << 8 | static_cast<unsigned char>(bytes_[end_ + static_cast<size_t>(i)]);
    if (checksum != ContentHash(std::string_view(bytes_).substr(0, end_)))
        return;
    at_ = head.size();
    ok_ = true;
}

bool CacheFileReader::Take(void* dest, size_t size)
{
    if (!ok_ || end_ - at_ < size) {
        ok_ = false;
        return false;
    }
    std::memcpy(dest, bytes_.data() + at_, size);
    at_ += size;
    return true;
}

namespace {

template <typename T>
T FromLittleEndian(const unsigned char* p)
{
    T value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>(value << 8 | p[i]);
    return value;
}

}  // namespace

bool CacheFileReader::U8(uint8_t& value) { return Take(&value, 1); }

bool CacheFileReader::U16(uint16_t& value)
{
    unsigned char b[2];
    if (!Take(b, 2))
        return false;
    value = FromLittleEndian<uint16_t>(b);
    return true;
}

bool CacheFileReader::U32(uint32_t& value)
{
    unsigned char b[4];
    if (!Take(b, 4))
        return false;
    value = FromLittleEndian<uint32_t>(b);
    return true;
}

bool CacheFileReader::U64(uint64_t& value)
{
    unsigned char b[8];
    if (!Take(b, 8))
        return false;
    value = FromLittleEndian<uint64_t>(b);
    return true;
}

bool CacheFileReader::I64(int64_t& value)
{
    uint64_t bits;
    if (!U64(bits))
        return false;
    value = static_cast<int64_t>(bits);
    return true;
}

bool CacheFileReader::Double(double& value)
{
    uint64_t bits;
    if (!U64(bits))
        return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool CacheFileReader::Text(std::string_view& text)
{
    uint32_t size;
    if (!U32(size))
        return false;
    if (end_ - at_ < size) {
        ok_ = false;
        return false;
    }
    text = std::string_view(bytes_).substr(at_, size);
    at_ += size;
    return true;
}

bool CacheFileReader::Stamp(FileStamp& stamp)
{
    return U64(stamp.device) && U64(stamp.inode) && I64(stamp.size) && I64(stamp.modifiedNs)
           && I64(stamp.changedNs);
}
