#include "common/textio.h"

#include "common/temporary_files.h"

#include "common/ioerror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kBlockSize = 1 << 18;
constexpr size_t kWriteBuffer = 1 << 16;
}

int OpenForReading(const std::string& path)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer; the check
    // goes on the opened file itself, so nothing can be swapped in between.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        ThrowIoError(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        ThrowIoError(path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            ThrowIoError(path, EISDIR);
        throw IoError(path, "Not a regular file");
    }
    // Regular files never block; clearing the flag keeps reads plain.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

BlockReader::BlockReader(const std::string& path) : path_(path), fd_(OpenForReading(path))
{
    if (::fstat(fd_, &status_) != 0) {
        const int err = errno;
        ::close(fd_);
        ThrowIoError(path, err);
    }
}

BlockReader::~BlockReader() { ::close(fd_); }

size_t BlockReader::Read(char* dest, size_t size)
{
    for (;;) {
        ssize_t n = ::read(fd_, dest, size);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            ThrowIoError(path_, errno);
    }
}

void BlockReader::Seek(size_t offset)
{
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        ThrowIoError(path_, errno);
}

LineReader::LineReader(const std::string& path) : file_(path)
{
    buffer_.reset(new char[kBlockSize]);
    capacity_ = kBlockSize;
}

LineReader::~LineReader() = default;

// Moves the unread rest to the front and reads more behind it; the buffer
// doubles when a single line fills it.
bool LineReader::Fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        std::unique_ptr<char[]> bigger(new char[capacity_ * 2]);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ *= 2;
    }
    size_t n = file_.Read(buffer_.get() + end_, capacity_ - end_);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

bool LineReader::Next(std::string_view& line)
{
    size_t scanFrom = begin_;
    for (;;) {
        const char* data = buffer_.get();
        const void* lf = std::memchr(data + scanFrom, '\n', end_ - scanFrom);
        if (lf) {
            size_t pos = static_cast<const char*>(lf) - data;
            size_t len = pos - begin_;
            if (len > 0 && data[pos - 1] == '\r')
                --len;
            line = std::string_view(data + begin_, len);
            begin_ = pos + 1;
            return true;
        }
        size_t scanned = end_ - begin_;
        if (!Fill()) {
            if (begin_ == end_)
                return false;
            size_t len = end_ - begin_;
            line = std::string_view(buffer_.get() + begin_, len);
            begin_ = end_;
            return true;
        }
        scanFrom = begin_ + scanned;
    }
}

std::string ReadFileBytes(const std::string& path)
{
    BlockReader file(path);
    // Straight into the result, sized from the file; a file that grows
    // meanwhile is still read to its end.
    std::string bytes(file.SizeWhenOpened() + 1, '\0');
    size_t have = 0;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(bytes.size() * 2);
        size_t n = file.Read(bytes.data() + have, bytes.size() - have);
        if (n == 0)
            break;
        have += n;
    }
    bytes.resize(have);
    return bytes;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int CreateTemporaryBeside(const std::string& path, std::string& tempPath)
{
    std::string pattern = path + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        ThrowIoError(path, errno);
    tempPath = name.data();
    // mkstemp creates the file private; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    NoteTemporary(fd, tempPath);
    return fd;
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path)
{
    const int fd = CreateTemporaryBeside(path, tempPath_);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        int err = errno;
        ::close(fd);
        ::unlink(tempPath_.c_str());
        ThrowIoError(path, err);
    }
    // With a null buffer the C library ignores the size and writes a block
    // (4 KiB) at a time.
    buffer_ = std::make_unique<char[]>(kWriteBuffer);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kWriteBuffer);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (file_)
        std::fclose(file_);
    if (!tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

void AtomicFileWriter::Write(std::string_view bytes)
{
    if (!file_)
        ThrowIoError(path_, EBADF);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        ThrowIoError(path_, errno ? errno : EIO);
}

void AtomicFileWriter::Flush()
{
    if (!file_)
        ThrowIoError(path_, EBADF);
    if (std::fflush(file_) != 0)
        ThrowIoError(path_, errno ? errno : EIO);
}

void AtomicFileWriter::Finish()
{
    if (!file_)
        ThrowIoError(path_, EBADF);
    FILE* file = file_;
    file_ = nullptr;
    bool ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    int err = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        ThrowIoError(path_, err ? err : EIO);
    }
}

void AtomicFileWriter::Publish()
{
    if (file_ || tempPath_.empty())
        ThrowIoError(path_, EBADF);
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        int err = errno;
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        ThrowIoError(path_, err);
    }
    tempPath_.clear();
}

void AtomicFileWriter::Commit()
{
    Finish();
    Publish();
}

std::string_view TrimBlanks(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}
