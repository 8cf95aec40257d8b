#include "common/routedb.h"

#include "common/ioerror.h"
#include "common/textio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kReadBlock = 1 << 16;

void PutRecord(std::vector<unsigned char>& out, RouteRecord r)
{
    out.push_back(static_cast<unsigned char>(r.first & 0xFF));
    out.push_back(static_cast<unsigned char>(r.first >> 8));
    out.push_back(static_cast<unsigned char>(r.second & 0xFF));
    out.push_back(static_cast<unsigned char>(r.second >> 8));
}

void WriteAll(int fd, const std::string& path, const unsigned char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            ThrowIoError(path, err);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void CloseChecked(int fd, const std::string& path)
{
    if (::close(fd) != 0)
        ThrowIoError(path, errno);
}

}  // namespace

void EncodeRoute(std::vector<unsigned char>& bytes, uint16_t code, uint16_t lengthKm,
                 std::span<const RouteRecord> body)
{
    bytes.clear();
    bytes.reserve((body.size() + 2) * 4);
    PutRecord(bytes, {kRouteMarker, code});
    PutRecord(bytes, {kLengthMarker, lengthKm});
    for (const RouteRecord& r : body)
        PutRecord(bytes, r);
}

void CreateRouteDatabase(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowIoError(path, errno);
    WriteAll(fd, path, reinterpret_cast<const unsigned char*>(kRouteDatabaseSignature), 4);
    CloseChecked(fd, path);
}

void AppendRoute(const std::string& path, uint16_t code, uint16_t lengthKm,
                 std::span<const RouteRecord> body)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        ThrowIoError(path, errno);
    // The end in whole records: a partial record left by an earlier failure
    // is overwritten rather than shifting every later record.
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, size - size % 4, SEEK_SET) < 0) {
        int err = errno;
        ::close(fd);
        ThrowIoError(path, err);
    }
    std::vector<unsigned char> bytes;
    EncodeRoute(bytes, code, lengthKm, body);
    WriteAll(fd, path, bytes.data(), bytes.size());
    CloseChecked(fd, path);
}

RouteDatabaseWriter::RouteDatabaseWriter(const std::string& path)
{
    // Opening the old file for writing, without changing it, fails exactly
    // where creating it in place would.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    else if (errno != ENOENT && errno != ENXIO)
        ThrowIoError(path, errno);
    file_ = std::make_unique<AtomicFileWriter>(path);
    file_->Write(std::string_view(kRouteDatabaseSignature, 4));
    file_->Flush();
}

RouteDatabaseWriter::~RouteDatabaseWriter() = default;

void RouteDatabaseWriter::Append(uint16_t code, uint16_t lengthKm, std::span<const RouteRecord> body)
{
    if (!file_)
        throw IoError("route database writer used after a failure");
    EncodeRoute(bytes_, code, lengthKm, body);
    AppendEncoded(bytes_);
}

void RouteDatabaseWriter::AppendEncoded(std::span<const unsigned char> route)
{
    if (!file_)
        throw IoError("route database writer used after a failure");
    try {
        file_->Write(std::string_view(reinterpret_cast<const char*>(route.data()), route.size()));
        file_->Flush();
        bytesWritten_ += route.size();
    } catch (...) {
        struct stat status;
        if (::stat(file_->TempPath().c_str(), &status) == 0)
            bytesAtFailure_ = static_cast<uint64_t>(status.st_size);
        file_.reset();  // removes the temporary file
        throw;
    }
}

void RouteDatabaseWriter::Commit()
{
    if (!file_)
        throw IoError("route database writer used after a failure");
    std::unique_ptr<AtomicFileWriter> file = std::move(file_);
    file->Commit();
}

bool RouteDatabaseImage::HasSignature() const
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), kRouteDatabaseSignature, 4) == 0;
}

RouteDatabaseImage ReadRouteDatabase(const std::string& path)
{
    RouteDatabaseImage image;
    BlockReader file(path);
    // The stamp of the file as opened, taken before reading: a change while
    // it is read shows as a different stamp next time.
    image.stamp = StampOf(file.StatusWhenOpened());
    std::vector<unsigned char>& bytes = image.bytes;
    bytes.resize(file.SizeWhenOpened() > 0 ? file.SizeWhenOpened() + 1 : kReadBlock);
    size_t have = 0;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(bytes.size() * 2);
        const size_t n = file.Read(reinterpret_cast<char*>(bytes.data()) + have, bytes.size() - have);
        if (n == 0)
            break;
        have += n;
    }
    if (have < 4)
        throw IoError(path, "Read beyond end of file");
    bytes.resize(have - have % 4);
    // Only a file that grew while it was read leaves much room unused.
    if (bytes.capacity() > bytes.size() + bytes.size() / 4 + kReadBlock)
        bytes.shrink_to_fit();
    return image;
}

RouteDatabaseReader::RouteDatabaseReader(const std::string& path) : path_(path), file_(path)
{
    buffer_.resize(kReadBlock);
    RouteRecord signature;
    if (!Next(signature))
        throw IoError(path, "Read beyond end of file");
    signatureOk_ = std::memcmp(buffer_.data() + begin_ - 4, kRouteDatabaseSignature, 4) == 0;
}

RouteDatabaseReader::~RouteDatabaseReader() = default;

bool RouteDatabaseReader::Fill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    size_t n = file_.Read(reinterpret_cast<char*>(buffer_.data()) + end_, buffer_.size() - end_);
    end_ += n;
    return n > 0;
}

bool RouteDatabaseReader::Next(RouteRecord& record)
{
    while (end_ - begin_ < 4) {
        if (!Fill())
            return false;
    }
    const unsigned char* p = buffer_.data() + begin_;
    record.first = static_cast<uint16_t>(p[0] | (p[1] << 8));
    record.second = static_cast<uint16_t>(p[2] | (p[3] << 8));
    begin_ += 4;
    ++position_;
    return true;
}

std::span<const unsigned char> RouteDatabaseReader::NextRecords()
{
    while (end_ - begin_ < 4) {
        if (!Fill())
            return {};
    }
    const size_t size = (end_ - begin_) & ~size_t{3};
    const unsigned char* data = buffer_.data() + begin_;
    begin_ += size;
    position_ += static_cast<uint32_t>(size / 4);
    return {data, size};
}

void RouteDatabaseReader::Seek(uint32_t recordNumber)
{
    file_.Seek(size_t{recordNumber} * 4);
    begin_ = end_ = 0;
    position_ = recordNumber;
}
