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
