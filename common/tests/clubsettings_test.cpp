#include "common/clubsettings.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

TEST(ClubSettings, DefaultsWithoutFile)
{
    testsupport::TempDir dir;
    ClubSettings s = LoadClubSettings(dir.path().string());
    EXPECT_EQ(s.siteAddress, "http://127.0.0.1:8765");
    EXPECT_EQ(s.footerMarker, "Дизайн и поддержка сайта: велоклуб MRV");
}

TEST(ClubSettings, ReadsKeysAsTheyStand)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() / "club.ini",
                           "\xEF\xBB\xBFSiteAddress=https://velo.example.org\r\n"
                           "# comment\r\nFooterMarker=a = b \r\nOther=x\n");
    ClubSettings s = LoadClubSettings(dir.path().string());
    EXPECT_EQ(s.siteAddress, "https://velo.example.org");
    EXPECT_EQ(s.footerMarker, "a = b ");
}

TEST(ClubSettings, SiteHost)
{
    EXPECT_EQ(SiteHost("http://127.0.0.1:8765"), "127.0.0.1");
    EXPECT_EQ(SiteHost("https://velo.example.org"), "velo.example.org");
    EXPECT_EQ(SiteHost("http://www.club.ru/path"), "www.club.ru");
    EXPECT_EQ(SiteHost("www.club.ru"), "www.club.ru");
}

TEST(ClubSettings, SiteAddresses)
{
    EXPECT_EQ(RidePageAddress("http://velo.example.org", 42), "http://velo.example.org/ru/vplist.php#v0042");
    EXPECT_EQ(RidePageAddress("http://127.0.0.1:8765", 10005), "http://127.0.0.1:8765/ru/vplist.php#b0005");
    EXPECT_EQ(RidePageAddress("S", "b0021"), "S/ru/vplist.php#b0021");
    EXPECT_EQ(TrackArchiveAddress("http://127.0.0.1:8765", "v0042"), "http://127.0.0.1:8765/maps/v0042tr.rar");
    EXPECT_EQ(RideListAddress("http://127.0.0.1:8765"), "http://127.0.0.1:8765/vplist");
}
