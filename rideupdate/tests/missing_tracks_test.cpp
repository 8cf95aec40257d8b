#include "rideupdate/missing_tracks.h"

#include "common/codepage.h"
#include "common/ioerror.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

class MissingTracksTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cd{dir.path()};

    Strings Search(const std::string& catalogueUtf8)
    {
        testsupport::WriteFile("vplist.txt", Utf8ToCp1251(catalogueUtf8));
        return MissingTrackAddresses("vplist.txt", "http://site.test");
    }
};

std::string Record(const std::string& code, const std::string& content)
{
    return "Велопробег: R\r\nКод: " + code + "\r\nСостоялся: 1 мая 2010\r\nУчастники: все\r\nЧто посмотреть: " + content
           + "\r\n\r\n";
}

}  // namespace

TEST(CodeTextOfLine, OnlyCapitalVOrSmallBWithFourDigits)
{
    struct Case {
        const char* line;
        const char* code;
    };
    const Case cases[] = {
        {"Код: V0042 №17", "v0042"},
        {"Код: b0012", "b0012"},
        {"Код: V9999 П№1", "v9999"},
        {"Код: v0042", ""},     // small v
        {"Код: B0012", ""},     // capital B
        {"Код: V004", ""},      // too short
        {"Код: V00a2", ""},
        {"Код: V0';x", ""},     // nothing but digits may reach an address
        {"Код: V-042", ""},
        {"Код:V00420", ""},
        {" Код: V0042", ""},
        {"Состоялся: V0042", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeTextOfLine(Utf8ToCp1251(c.line)), c.code) << c.line;
}

TEST_F(MissingTracksTest, ListsPublishedTracksMissingOnDisk)
{
    testsupport::WriteFile("tracks/v0002tr.gpx", "<gpx/>");
    fs::create_directories("tracks/v0004tr.gpx");  // a folder is no track
    Strings found = Search(Record("V0001 №1", "фото, GPS-трек")   // missing
                           + Record("V0002", "GPS-трек")          // on disk
                           + Record("V0003", "фото")              // not published
                           + Record("V0004", "GPS-трек")
                           + Record("b0012", "GPS-трек, фото")    // brevet
                           + Record("V0001", "GPS-трек"));        // the same ride again
    EXPECT_EQ(found, (Strings{"http://site.test/maps/v0001tr.rar", "http://site.test/maps/v0004tr.rar",
                              "http://site.test/maps/b0012tr.rar", "http://site.test/maps/v0001tr.rar"}));
}

TEST_F(MissingTracksTest, CodeTextCarriesOverRecordsWithoutValidCodeLine)
{
    Strings found = Search("Велопробег: before any code\r\nЧто посмотреть: GPS-трек\r\n\r\n"
                           + Record("V0005", "GPS-трек")
                           + Record("v0006", "GPS-трек")     // keeps v0005
                           + Record("V00;6", "GPS-трек")     // keeps v0005
                           + "Велопробег: no code line\r\nЧто посмотреть: GPS-трек\r\n");
    EXPECT_EQ(found, Strings(4, "http://site.test/maps/v0005tr.rar"));
}

TEST_F(MissingTracksTest, MarkMustBeOnTheContentLine)
{
    Strings found = Search("Велопробег: GPS-трек\r\nКод: V0007\r\nУчастники: GPS-трек\r\nЧто посмотреть: gps-трек\r\n"
                           " Что посмотреть: GPS-трек\r\n");
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(Search("").empty());
}

TEST_F(MissingTracksTest, UnreadableCatalogueThrows)
{
    EXPECT_THROW(MissingTrackAddresses("vplist.txt", "http://site.test"), IoError);
    // A FIFO is refused rather than waited on.
    ASSERT_EQ(::mkfifo("vplist.txt", 0600), 0);
    EXPECT_THROW(MissingTrackAddresses("vplist.txt", "http://site.test"), IoError);
}
