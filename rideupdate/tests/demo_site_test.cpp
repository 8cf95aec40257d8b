// The bundled demo site's ride list must turn into the bundled catalogue:
// the site may list newer rides, but every ride the catalogue has comes out
// of the page line for line, in the same order.
#include "rideupdate/catalogue_builder.h"

#include "common/clubsettings.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// The catalogue's records, each as its text between the empty lines.
std::vector<std::string> Records(const std::string& catalogue)
{
    std::vector<std::string> records;
    for (size_t at = 0; at < catalogue.size();) {
        size_t end = catalogue.find("\r\n\r\n", at);
        if (end == std::string::npos)
            end = catalogue.size();
        else
            end += 2;
        records.push_back(catalogue.substr(at, end - at));
        at = end + 2;
    }
    return records;
}

}  // namespace

TEST(DemoSite, RideListPageGivesTheDemoCatalogue)
{
    const fs::path demo = testsupport::SourceDir() / "demo";
    if (!fs::exists(demo / "site/vplist") || !fs::exists(demo / "vplist.txt"))
        GTEST_SKIP() << "no demo site or demo catalogue in " << demo;
    const std::string page = testsupport::ReadFile(demo / "site/vplist");
    const std::string expected = testsupport::ReadFile(demo / "vplist.txt");
    const ClubSettings settings = LoadClubSettings((demo).string());

    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cd(dir.path());
    ASSERT_TRUE(BuildCatalogue({page}, settings.footerMarker));
    const std::vector<std::string> built = Records(testsupport::ReadFile("vplist.txt"));
    const std::vector<std::string> wanted = Records(expected);
    ASSERT_FALSE(wanted.empty());

    // Each record of the demo catalogue, found by its code line, in order.
    std::map<std::string, size_t> indexOfCode;
    for (size_t i = 0; i < built.size(); ++i) {
        size_t code = built[i].find("\r\n");
        indexOfCode[built[i].substr(code + 2, built[i].find("\r\n", code + 2) - code - 2)] = i;
    }
    size_t previous = 0;
    for (size_t k = 0; k < wanted.size(); ++k) {
        size_t code = wanted[k].find("\r\n");
        std::string codeLine = wanted[k].substr(code + 2, wanted[k].find("\r\n", code + 2) - code - 2);
        auto found = indexOfCode.find(codeLine);
        ASSERT_NE(found, indexOfCode.end()) << "record " << k << " is not on the page";
        EXPECT_EQ(built[found->second], wanted[k]) << "record " << k;
        if (k > 0) {
            EXPECT_GT(found->second, previous) << "record " << k << " out of order";
        }
        previous = found->second;
    }
}
