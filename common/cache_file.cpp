#include "common/cache_file.h"

#include "common/ioerror.h"
#include "common/program_info.h"
#include "common/textio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// The file's bytes, or nothing when it is no regular file or holds more than
// limit bytes. The size is checked on the opened file before reading, and
// the reading stops past the limit, so a file that grows meanwhile is
// refused as well.
bool ReadBounded(const std::string& path, uint64_t limit, std::string& bytes)
{
    if (!IsRegularFile(path))
        return false;
    try {
        BlockReader file(path);
        if (static_cast<uint64_t>(file.StatusWhenOpened().st_size) > limit)
            return false;
        const size_t room = static_cast<size_t>(limit) + 1;
        bytes.assign(std::min(file.SizeWhenOpened() + 1, room), '\0');
        size_t have = 0;
        for (;;) {
            if (have == bytes.size()) {
                if (have == room)
                    return false;
                bytes.resize(std::min(bytes.size() * 2, room));
            }
            const size_t n = file.Read(bytes.data() + have, bytes.size() - have);
            if (n == 0)
                break;
            have += n;
        }
        bytes.resize(have);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

CacheFileReader::CacheFileReader(const std::string& path, std::string_view kind, uint32_t version, uint64_t limit)
{
    if (!ReadBounded(path, limit, bytes_)) {
        bytes_.clear();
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
