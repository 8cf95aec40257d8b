// Removing temporaries on a stop: the handler may only make async-signal-safe
// calls, so each temporary is kept ready in a fixed slot (its name, device
// and inode), and the handler unlinks a name only while it still names the
// file written (lstat), not a file renamed into place or another run's.
// Then the signal's default action ends the program as it would have.
//
// Telling a left-behind temporary from one being written: each kept
// temporary is locked (flock) through a descriptor of its own that stays
// open until the program ends (or its slot is reused), so a run that finds
// an unlocked one knows no program is writing it. A kill releases the lock
// with the process.
#include "common/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathMax = 4096;

struct Slot {
    char path[kPathMax];
    dev_t device;
    ino_t inode;
    int lock = -1;
    volatile sig_atomic_t valid = 0;
};

Slot gSlots[kSlots];
volatile sig_atomic_t gKeeping = 0;
std::mutex gSlotsMutex;
int gNextSlot = 0;

extern "C" void RemoveTemporariesAndStop(int signal)
{
    const int saved = errno;
    for (Slot& slot : gSlots) {
        struct stat status;
        if (slot.valid && ::lstat(slot.path, &status) == 0 && status.st_dev == slot.device
            && status.st_ino == slot.inode)
            ::unlink(slot.path);
    }
    errno = saved;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// mkstemp's six characters.
bool IsTemporarySuffix(std::string_view suffix)
{
    if (suffix.size() != 6)
        return false;
    for (char c : suffix)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

}  // namespace

void RemoveTemporariesOnStop()
{
    gKeeping = 1;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndStop;
        sigemptyset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
    }
}

void NoteTemporary(int fd, const std::string& path)
{
    if (!gKeeping || path.size() >= kPathMax)
        return;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return;
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock >= 0)
        ::flock(lock, LOCK_EX | LOCK_NB);
    const std::lock_guard guard(gSlotsMutex);
    Slot& slot = gSlots[gNextSlot];
    gNextSlot = (gNextSlot + 1) % kSlots;
    slot.valid = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (slot.lock >= 0)
        ::close(slot.lock);
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.device = status.st_dev;
    slot.inode = status.st_ino;
    slot.lock = lock;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.valid = 1;
}

int RemoveStaleTemporaries(const std::vector<std::string>& targets)
{
    int removed = 0;
    for (const std::string& target : targets) {
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (!name.starts_with(prefix) || !IsTemporarySuffix(name.substr(prefix.size())))
                continue;
            const std::string path = slash == std::string::npos ? std::string(name) : folder + std::string(name);
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat opened;
            struct stat named;
            if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev
                && named.st_ino == opened.st_ino && ::unlink(path.c_str()) == 0)
                ++removed;
            ::close(fd);
        }
        ::closedir(dir);
    }
    return removed;
}
