#include "common/filestamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

int64_t Nanoseconds(const struct timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileStamp StampOf(const struct stat& status)
{
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
            static_cast<int64_t>(status.st_size), Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

std::optional<FileStamp> StampOfFile(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return StampOf(status);
}

int64_t FolderTimeNs(const std::string& folder)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    int64_t time = Nanoseconds(now);
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.clock.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return time;
    struct stat status;
    if (::fstat(fd, &status) == 0)
        time = std::min({time, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)});
    ::close(fd);
    ::unlink(name.data());
    return time;
}

namespace {

bool ModeLetsRead(const struct stat& status)
{
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    if (user == 0)
        return true;
    if (status.st_uid == user)
        return status.st_mode & S_IRUSR;
    if (status.st_gid == group)
        return status.st_mode & S_IRGRP;
    return status.st_mode & S_IROTH;
}

}  // namespace

RegularFileStatus LookUpRegularFile(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {true, ModeLetsRead(status), StampOf(status)};
}
