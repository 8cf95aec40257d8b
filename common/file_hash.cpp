// Read in blocks rather than mapped, so that a file cut short meanwhile
// gives another hash instead of a fault. XXH3's streaming form gives the
// same hash as ContentHash over the whole.
#include "common/file_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

std::optional<uint64_t> FileContentHash(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct StateFree {
        void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
    };
    std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
    std::vector<char> block(size_t{1} << 20);
    bool ok = state && XXH3_64bits_reset(state.get()) == XXH_OK;
    while (ok) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = XXH3_64bits_update(state.get(), block.data(), static_cast<size_t>(n)) == XXH_OK;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return XXH3_64bits_digest(state.get());
}
