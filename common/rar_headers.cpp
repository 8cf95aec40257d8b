// Walking a RAR archive's headers (RARLAB's technotes for 1.5-4.x and 5.0).
// Each block is a header followed by a data area whose size the header
// gives, so the walk reads a header, checks its CRC, takes what a file
// header says, and jumps over the data, until the end block. A header or a
// data area that runs past the end of the file is damage, as is a header
// failing its CRC; a missing end block is not (old archivers left it out).
//
// RAR 4: the 7-byte signature, then blocks of CRC16 (the low half of the
// CRC-32 of the header from its type byte on), type, flags, header size and,
// with the flag 0x8000, a 32-bit data size. A file header (0x74) holds the
// packed and unpacked sizes (with high halves under flag 0x100), the CRC-32
// of the member, and the name; flags 0x01 and 0x02 mark data split over
// volumes, 0xE0 in the dictionary bits a folder. The archive header (0x73)
// flag 0x0001 marks a volume.
//
// RAR 5: the 8-byte signature, then headers of CRC-32, a header size, and
// fields in variable-length integers (7 bits a byte, low first): type,
// flags, the extra and data area sizes when flagged (0x01, 0x02), then the
// type's own fields. A file header (type 2) holds its file flags (0x01
// folder, 0x04 CRC present, 0x08 size unknown), the unpacked size, the CRC
// and the name, and may end with an extra area whose hash record holds a
// BLAKE2sp hash; common flags 0x08 and 0x10 mark data split over volumes.
// The archive header (type 1) flag 0x01 marks a volume; type 4 means the
// headers that follow are encrypted; type 5 ends the archive, its flag 0x01
// saying a next volume follows (as the RAR 4 end block's flag 0x0001 does).
#include "common/rar_headers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

namespace {

constexpr unsigned char kRar4Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned char kRar5Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// RAR 5 headers are at most 2 MB by the format; RAR 4 ones 64 kB by their
// 16-bit size.
constexpr uint64_t kRar5HeaderLimit = uint64_t{2} << 20;

// Reads exactly size bytes at offset, false at the end of the file first.
bool ReadAt(int fd, uint64_t offset, void* dest, size_t size)
{
    auto* out = static_cast<unsigned char*>(dest);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

uint32_t Crc32(std::span<const unsigned char> bytes)
{
    return static_cast<uint32_t>(::crc32(::crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

template <typename T>
T LittleEndian(const unsigned char* p)
{
    T value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>(value << 8 | p[i]);
    return value;
}

// Fields taken one after another from a header; a field past its end
// leaves the cursor failed.
class Fields {
public:
    explicit Fields(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    bool Ok() const { return ok_; }
    size_t At() const { return at_; }

    template <typename T>
    T Fixed()
    {
        if (!ok_ || bytes_.size() - at_ < sizeof(T)) {
            ok_ = false;
            return 0;
        }
        const T value = LittleEndian<T>(bytes_.data() + at_);
        at_ += sizeof(T);
        return value;
    }

    uint64_t Vint()
    {
        uint64_t value = 0;
        for (int shift = 0; ok_ && at_ < bytes_.size() && shift < 64; shift += 7) {
            const unsigned char b = bytes_[at_++];
            value |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return value;
        }
        ok_ = false;
        return 0;
    }

    std::string Text(uint64_t size)
    {
        if (!ok_ || bytes_.size() - at_ < size) {
            ok_ = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), static_cast<size_t>(size));
        at_ += static_cast<size_t>(size);
        return text;
    }

private:
    std::span<const unsigned char> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// offset + size, false when it passes end.
bool Advance(uint64_t& offset, uint64_t size, uint64_t end)
{
    if (size > end - offset)
        return false;
    offset += size;
    return true;
}

RarHeadersStatus ReadRar4(int fd, uint64_t fileSize, RarHeaders& headers)
{
    uint64_t offset = sizeof kRar4Signature;
    std::vector<unsigned char> header;
    while (offset < fileSize) {
        unsigned char fixed[7];
        if (fileSize - offset < sizeof fixed || !ReadAt(fd, offset, fixed, sizeof fixed))
            return RarHeadersStatus::Damaged;
        const uint16_t crc = LittleEndian<uint16_t>(fixed);
        const uint8_t type = fixed[2];
        const uint16_t flags = LittleEndian<uint16_t>(fixed + 3);
        const uint16_t size = LittleEndian<uint16_t>(fixed + 5);
        if (size < sizeof fixed || fileSize - offset < size)
            return RarHeadersStatus::Damaged;
        header.resize(size);
        if (!ReadAt(fd, offset, header.data(), size))
            return RarHeadersStatus::Damaged;
        Fields fields{std::span<const unsigned char>(header).subspan(sizeof fixed)};
        uint64_t dataSize = 0;
        if ((type == 0x73 || type == 0x74) && (Crc32(std::span(header).subspan(2)) & 0xFFFF) != crc)
            return RarHeadersStatus::Damaged;
        if (type == 0x73) {
            headers.volume = headers.volume || (flags & 0x0001);
        } else if (type == 0x74 || type == 0x7A) {
            RarMember member;
            const uint32_t packedLow = fields.Fixed<uint32_t>();
            const uint32_t unpackedLow = fields.Fixed<uint32_t>();
            fields.Fixed<uint8_t>();  // host system
            const uint32_t fileCrc = fields.Fixed<uint32_t>();
            fields.Fixed<uint32_t>();  // time
            fields.Fixed<uint8_t>();   // version
            fields.Fixed<uint8_t>();   // method
            const uint16_t nameSize = fields.Fixed<uint16_t>();
            fields.Fixed<uint32_t>();  // attributes
            uint64_t packed = packedLow;
            uint64_t unpacked = unpackedLow;
            if (flags & 0x0100) {
                packed |= uint64_t{fields.Fixed<uint32_t>()} << 32;
                unpacked |= uint64_t{fields.Fixed<uint32_t>()} << 32;
            }
            std::string name = fields.Text(nameSize);
            if (!fields.Ok())
                return RarHeadersStatus::Damaged;
            dataSize = packed;
            if (type == 0x74) {
                // With a Unicode name the plain one comes first, ended by a zero byte.
                if (const size_t zero = name.find('\0'); zero != std::string::npos)
                    name.resize(zero);
                member.name = std::move(name);
                member.directory = (flags & 0x00E0) == 0x00E0;
                member.unpackedSize = unpacked;
                member.crc = fileCrc;
                member.splitBefore = flags & 0x0001;
                member.splitAfter = flags & 0x0002;
                headers.members.push_back(std::move(member));
            }
        } else if (type == 0x7B) {
            headers.volume = headers.volume || (flags & 0x0001);  // a next volume follows
            return RarHeadersStatus::Read;
        } else if (flags & 0x8000) {
            dataSize = fields.Fixed<uint32_t>();
            if (!fields.Ok())
                return RarHeadersStatus::Damaged;
        }
        if (!Advance(offset, size, fileSize) || !Advance(offset, dataSize, fileSize))
            return RarHeadersStatus::Damaged;
    }
    return RarHeadersStatus::Read;
}

// The BLAKE2sp hash in a RAR 5 file header's extra area: records of a
// size (of what follows it), a type and data; type 2 is a hash, of a kind
// (0: BLAKE2sp) and 32 bytes.
std::optional<std::array<unsigned char, 32>> HashRecord(std::span<const unsigned char> extra)
{
    Fields records(extra);
    while (records.Ok() && records.At() < extra.size()) {
        const uint64_t size = records.Vint();
        const size_t start = records.At();
        if (!records.Ok() || size == 0 || size > extra.size() - start)
            return std::nullopt;
        Fields record(extra.subspan(start, static_cast<size_t>(size)));
        if (record.Vint() == 2 && record.Vint() == 0) {
            const std::string hash = record.Text(32);
            if (!record.Ok())
                return std::nullopt;
            std::array<unsigned char, 32> value;
            std::memcpy(value.data(), hash.data(), value.size());
            return value;
        }
        records.Text(size);
    }
    return std::nullopt;
}

RarHeadersStatus ReadRar5(int fd, uint64_t fileSize, RarHeaders& headers)
{
    uint64_t offset = sizeof kRar5Signature;
    std::vector<unsigned char> header;
    while (offset < fileSize) {
        // The CRC, then the header size in at most 3 bytes (2 MB).
        unsigned char start[7] = {};
        const size_t startSize = static_cast<size_t>(std::min<uint64_t>(sizeof start, fileSize - offset));
        if (startSize < 5 || !ReadAt(fd, offset, start, startSize))
            return RarHeadersStatus::Damaged;
        Fields sizeField(std::span<const unsigned char>(start + 4, startSize - 4));
        const uint64_t size = sizeField.Vint();
        if (!sizeField.Ok() || size == 0 || size > kRar5HeaderLimit)
            return RarHeadersStatus::Damaged;
        const uint64_t total = 4 + sizeField.At() + size;
        if (total > fileSize - offset)
            return RarHeadersStatus::Damaged;
        header.resize(static_cast<size_t>(total));
        if (!ReadAt(fd, offset, header.data(), header.size()))
            return RarHeadersStatus::Damaged;
        if (Crc32(std::span(header).subspan(4)) != LittleEndian<uint32_t>(header.data()))
            return RarHeadersStatus::Damaged;
        Fields fields{std::span<const unsigned char>(header).subspan(4 + sizeField.At())};
        const uint64_t type = fields.Vint();
        const uint64_t flags = fields.Vint();
        const uint64_t extraSize = flags & 0x01 ? fields.Vint() : 0;
        const uint64_t dataSize = flags & 0x02 ? fields.Vint() : 0;
        if (type == 1) {
            headers.volume = headers.volume || (fields.Vint() & 0x01);
        } else if (type == 2) {
            RarMember member;
            const uint64_t fileFlags = fields.Vint();
            const uint64_t unpacked = fields.Vint();
            fields.Vint();  // attributes
            if (fileFlags & 0x02)
                fields.Fixed<uint32_t>();  // time
            if (fileFlags & 0x04)
                member.crc = fields.Fixed<uint32_t>();
            fields.Vint();  // compression
            fields.Vint();  // host system
            member.name = fields.Text(fields.Vint());
            member.directory = fileFlags & 0x01;
            if (!(fileFlags & 0x08))
                member.unpackedSize = unpacked;
            member.splitBefore = flags & 0x08;
            member.splitAfter = flags & 0x10;
            if (fields.Ok() && extraSize > 0) {
                const size_t end = header.size();
                if (extraSize > end - (4 + sizeField.At()))
                    return RarHeadersStatus::Damaged;
                member.blake2sp = HashRecord(std::span<const unsigned char>(header).subspan(end - extraSize));
            }
            if (fields.Ok())
                headers.members.push_back(std::move(member));
        } else if (type == 4) {
            return RarHeadersStatus::Encrypted;
        } else if (type == 5) {
            headers.volume = headers.volume || (fields.Vint() & 0x01);  // a next volume follows
            return fields.Ok() ? RarHeadersStatus::Read : RarHeadersStatus::Damaged;
        }
        if (!fields.Ok() || !Advance(offset, total, fileSize) || !Advance(offset, dataSize, fileSize))
            return RarHeadersStatus::Damaged;
    }
    return RarHeadersStatus::Read;
}

}  // namespace

RarHeadersStatus ReadRarHeaders(int fd, RarHeaders& headers)
{
    headers = {};
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return RarHeadersStatus::Damaged;
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    unsigned char signature[sizeof kRar5Signature] = {};
    const size_t got = static_cast<size_t>(std::min<uint64_t>(sizeof signature, fileSize));
    if (!ReadAt(fd, 0, signature, got))
        return RarHeadersStatus::NotRar;
    if (got >= sizeof kRar5Signature && std::memcmp(signature, kRar5Signature, sizeof kRar5Signature) == 0)
        return ReadRar5(fd, fileSize, headers);
    if (got >= sizeof kRar4Signature && std::memcmp(signature, kRar4Signature, sizeof kRar4Signature) == 0)
        return ReadRar4(fd, fileSize, headers);
    return RarHeadersStatus::NotRar;
}
