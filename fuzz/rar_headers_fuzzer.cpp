// The RAR header walk of the track archives (common/rar_headers) over any
// bytes: it must end, read nothing outside the file, and say a file is RAR
// exactly when it begins with a RAR 4 or 5 signature.
#include "common/rar_headers.h"
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::perror("fuzz: archive file");
        std::abort();
    }
    RarHeaders headers;
    const RarHeadersStatus status = ReadRarHeaders(fd, headers);
    const bool rar4 = size >= 7 && std::memcmp(data, "Rar!\x1A\x07\x00", 7) == 0;
    const bool rar5 = size >= 8 && std::memcmp(data, "Rar!\x1A\x07\x01\x00", 8) == 0;
    FUZZ_CHECK((status == RarHeadersStatus::NotRar) == !(rar4 || rar5), "signature and status disagree");
    FUZZ_CHECK(status != RarHeadersStatus::Encrypted || rar5, "RAR 4 reported encrypted");
    // A member's header and name lie inside the file.
    for (const RarMember& m : headers.members)
        FUZZ_CHECK(m.name.size() < size, "a name longer than the file");
    return 0;
}
