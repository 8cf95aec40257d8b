// Route databases for tests and benchmarks: the old way of writing one, a
// route at a time opened and closed, and a reader of its records one by one
// or a block at a time. The programs themselves write through
// RouteDatabaseWriter and read the whole image (ReadRouteDatabase).
#include "testsupport/route_database_testdata.h"

#include "common/ioerror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kReadBlock = 1 << 16;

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
