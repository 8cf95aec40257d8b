#include "ridesuite/work_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Copies through a temporary name, so an interrupted first start never
// leaves a half-copied map that later starts would take as complete.
void CopyIfMissing(const fs::path& from, const fs::path& to)
{
    if (fs::exists(fs::symlink_status(to)))
        return;
    if (!fs::is_regular_file(from))
        throw std::runtime_error("installed file missing: " + from.string());
    const fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".new");
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing);
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                   | fs::perms::others_read);
    fs::rename(temporary, to);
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
}

void WriteEmptyCatalogue(const fs::path& folder)
{
    const fs::path catalogue = folder / "vplist.txt";
    if (fs::exists(fs::symlink_status(catalogue)))
        return;
    std::ofstream file(catalogue, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot create " + catalogue.string());
}
