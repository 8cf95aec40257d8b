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
