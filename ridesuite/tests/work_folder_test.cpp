#include "ridesuite/work_folder.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::FilesIn;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(share / "klgreg.bmp", "BM map");
        WriteFile(share / "klgreg.gpkg", "SQLite format 3");
        WriteFile(share / "club.ini", "SiteAddress=http://club.test\n");
        WriteFile(outside, "private");
        fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(folder);
    }

    // The outside file exactly as it was: content and mode.
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(ReadFile(outside), "private");
        EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }

    testsupport::TempDir root;
    const fs::path share = root.path() / "share";
    const fs::path folder = root.path() / "work";
    const fs::path outside = root.path() / "outside.txt";
};

}  // namespace

TEST_F(WorkFolderTest, FirstStartCopiesWhatIsMissingOnly)
{
    WriteFile(folder / "club.ini", "mine\n");
    LayOutWorkFolder(folder, share);
    WriteEmptyCatalogue(folder);
    EXPECT_EQ(ReadFile(folder / "klgreg.bmp"), "BM map");
    EXPECT_EQ(ReadFile(folder / "club.ini"), "mine\n");
    EXPECT_EQ(ReadFile(folder / "vplist.txt"), "");
    EXPECT_TRUE(fs::is_directory(folder / "tracks"));
    EXPECT_EQ(ReadFile(folder / "klgreg.gpkg"), "SQLite format 3");
    EXPECT_EQ(FilesIn(folder),
              (std::vector<std::string>{"club.ini", "klgreg.bmp", "klgreg.gpkg", "maps", "tracks", "vplist.txt"}));
    // The copy has the usual mode, not the source's nor a private one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(folder / "klgreg.bmp").permissions()), 0666 & ~mask);

    WriteFile(folder / "vplist.txt", "catalogue");
    WriteEmptyCatalogue(folder);
    EXPECT_EQ(ReadFile(folder / "vplist.txt"), "catalogue");
}

// Links planted in the folder, at the temporary names the copies once used
// and at names of the temporary files' pattern, point outside: the outside
// file keeps its content and mode, and the copies are regular files.
TEST_F(WorkFolderTest, PlantedLinksAreNotWrittenThrough)
{
    for (const char* name : {".klgreg.bmp.new", ".klgreg.gpkg.new", ".club.ini.new", "klgreg.bmp.tmpAAAAAA",
                             "club.ini.tmp000000"})
        fs::create_symlink(outside, folder / name);
    LayOutWorkFolder(folder, share);
    ExpectOutsideUntouched();
    for (const char* name : {"klgreg.bmp", "klgreg.gpkg", "club.ini"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << name;
    }
    EXPECT_EQ(ReadFile(folder / "klgreg.bmp"), "BM map");
    for (const char* name : {".klgreg.bmp.new", ".klgreg.gpkg.new", ".club.ini.new", "klgreg.bmp.tmpAAAAAA",
                             "club.ini.tmp000000"})
        EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
    // A dangling link where the catalogue goes is the user's: left, and
    // nothing is created at its target.
    fs::create_symlink(root.path() / "created-outside", folder / "vplist.txt");
    WriteEmptyCatalogue(folder);
    EXPECT_FALSE(fs::exists(root.path() / "created-outside"));
    EXPECT_TRUE(fs::is_symlink(folder / "vplist.txt"));
}

TEST_F(WorkFolderTest, MapsFolderComesOnceWithItsExample)
{
    WriteFile(share / "maps" / kMapsExample, "# Name=Club streets\n");
    LayOutWorkFolder(folder, share);
    EXPECT_EQ(FilesIn(folder / "maps"), std::vector<std::string>{kMapsExample});
    EXPECT_EQ(ReadFile(folder / "maps" / kMapsExample), "# Name=Club streets\n");
    // Emptied by the user: it stays empty.
    fs::remove(folder / "maps" / kMapsExample);
    LayOutWorkFolder(folder, share);
    EXPECT_TRUE(FilesIn(folder / "maps").empty());
}
