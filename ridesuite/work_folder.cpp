#include "ridesuite/work_folder.h"

#include "common/ioerror.h"
#include "common/textio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Copies through an exclusively created temporary file beside the target,
// renamed into place once complete: an interrupted first start never leaves
// a half-copied map that later starts would take as complete, and a link
// planted in the folder is replaced, never written through.
void CopyIfMissing(const fs::path& from, const fs::path& to)
{
    if (fs::exists(fs::symlink_status(to)))
        return;
    if (!fs::is_regular_file(from))
        throw std::runtime_error("installed file missing: " + from.string());
    AtomicFileWriter copy(to.string());
    copy.Write(ReadFileBytes(from.string()));
    copy.Commit();
}

}  // namespace

fs::path DefaultWorkFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome && fs::path(dataHome).is_absolute())
        return fs::path(dataHome) / "ridesuite";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set; name a folder with --folder");
    return fs::path(home) / ".local" / "share" / "ridesuite";
}

void LayOutWorkFolder(const fs::path& folder, const fs::path& share)
{
    fs::create_directories(folder);
    CopyIfMissing(share / "klgreg.bmp", folder / "klgreg.bmp");
    CopyIfMissing(share / "klgreg.gpkg", folder / "klgreg.gpkg");
    CopyIfMissing(share / "club.ini", folder / "club.ini");
    fs::create_directories(folder / "tracks");
    // maps/ with its commented example, once: a folder the user has since
    // emptied stays as it is.
    const fs::path maps = folder / "maps";
    if (!fs::exists(fs::symlink_status(maps))) {
        fs::create_directories(maps);
        if (fs::is_regular_file(share / "maps" / kMapsExample))
            CopyIfMissing(share / "maps" / kMapsExample, maps / kMapsExample);
    }
}

void WriteEmptyCatalogue(const fs::path& folder)
{
    // Created only where nothing is, not even a link.
    const fs::path catalogue = folder / "vplist.txt";
    const int fd = ::open(catalogue.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return;
        ThrowIoError(catalogue.string(), errno);
    }
    ::close(fd);
}
