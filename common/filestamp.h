#pragma once
// What tells one version of a file from another without reading it: device
// and inode change when the file is replaced, size and modification time
// when it is rewritten in place, the change time when only its mode or owner
// changes. Times are compared to the nanosecond.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& status);
// Empty when the file cannot be looked up.
std::optional<FileStamp> StampOfFile(const std::string& path);

// The file system's clock in a folder: the modification time that a file
// written there now gets (or the system clock, if earlier or when no file
// can be made there). A file whose stamp is not before it may still be
// being written, and its stamp may not change with its next write.
int64_t FolderTimeNs(const std::string& folder);

// A stamp taken at or after startNs (of FolderTimeNs) belongs to a file that
// may still have been written then: its next change may leave the stamp as
// it is, so it cannot vouch for the content read.
inline bool IsRacy(const FileStamp& stamp, int64_t startNs)
{
    return stamp.modifiedNs >= startNs || stamp.changedNs >= startNs;
}

// The same file with the same content as far as its stamp tells, the change
// time aside: linking or renaming a file moves it.
inline bool SameContentStamp(const FileStamp& a, const FileStamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// A regular file by its name (a link followed): whether it exists, whether
// its mode bits let this process read it, and its stamp, from one look-up
// where opening it would cost three more calls.
struct RegularFileStatus {
    bool exists = false;
    bool readable = false;
    FileStamp stamp;
};
RegularFileStatus LookUpRegularFile(const std::string& path);
