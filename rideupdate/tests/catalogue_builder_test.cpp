#include "rideupdate/catalogue_builder.h"

#include "common/clubsettings.h"
#include "common/codepage.h"
#include "common/ioerror.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

const std::string kFooter = kDefaultFooterMarker;
const std::string kFooterLine = "<p class=\"footer\"><i>" + kFooter + "</i></p>\n";

class BuildCatalogueTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cd{dir.path()};

    // Builds from one page and returns the catalogue in UTF-8.
    std::string Build(const std::string& page)
    {
        EXPECT_TRUE(BuildCatalogue({page}, kFooter));
        EXPECT_FALSE(fs::exists("vplist_new.txt"));
        return Cp1251ToUtf8(testsupport::ReadFile("vplist.txt"));
    }
};

}  // namespace

TEST(StripTags, RemovesMarkupKeepsEverythingElse)
{
    struct Case {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"<b>Велопробег:</b> Янтарный берег", "Велопробег: Янтарный берег"},
        {"a<br\n/>b", "ab"},                   // a tag across lines joins them
        {"5 > 3 and 2 >> 1", "5  3 and 2  1"},  // a lone ">" goes
        {"x < y and y > z", "x  z"},            // a lone "<" swallows up to the next ">"
        {"&amp; &nbsp; &#8470;", "&amp; &nbsp; &#8470;"},
        {"<!-- a > b -->c", " b --c"},           // comments get no special treatment
        {"<unclosed", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripTags(c.html), c.text) << c.html;
}

TEST_F(BuildCatalogueTest, ThreeRecordsFromMarkedUpPage)
{
    const std::string page =
        "<html><head><title>Список</title></head><body>\r\n"
        "<h2><b>Велопробег:</b> По косе</h2>\r\n"
        "<div>Код: V0042 №17</div>\r\n"
        "Состоялся: 4 января 2010\r\n"
        "Участники: Иванов, Петров\r\n"
        "Что посмотреть: фото, GPS-трек\r\n"
        "<hr>\r\n"
        "<b>Велопоход:</b> Вокруг залива\n"
        "Код: V0100 №3 П№2\n"
        "Состоялся: 30 апреля - 2 мая 2011\n"
        "Участники: клуб\n"
        "Что посмотреть: фото\n"
        "<b>Бревет:</b> 200 км\n"
        "Код: b0012\n"
        "Состоялся: 1 марта 2011\n"
        "Участники: 12 человек\n"
        "Что посмотреть: GPS-трек\n"
        + kFooterLine + "</body></html>";
    EXPECT_EQ(Build(page),
              "Велопробег: По косе\r\n"
              "Код: V0042 №17\r\n"
              "Состоялся: 4 января 2010\r\n"
              "Участники: Иванов, Петров\r\n"
              "Что посмотреть: фото, GPS-трек\r\n"
              "\r\n"
              "Велопоход: Вокруг залива\r\n"
              "Код: V0100 №3 П№2\r\n"
              "Состоялся: 30 апреля - 2 мая 2011\r\n"
              "Участники: клуб\r\n"
              "Что посмотреть: фото\r\n"
              "\r\n"
              "Бревет: 200 км\r\n"
              "Код: b0012\r\n"
              "Состоялся: 1 марта 2011\r\n"
              "Участники: 12 человек\r\n"
              "Что посмотреть: GPS-трек\r\n");
    // The file itself is code page 1251: "№" is the single byte 0xB9.
    std::string raw = testsupport::ReadFile("vplist.txt");
    EXPECT_NE(raw.find("V0042 \xB9" "17\r\n"), std::string::npos);
}

TEST_F(BuildCatalogueTest, OnlyLinesThatBeginWithAPrefixCount)
{
    const std::string page =
        "Код: V0001\n"                       // before any header: kept where it stands
        "Велопробег: A\n"
        " Код: V0002\n"                      // a blank before the prefix
        "\tСостоялся: 1 мая 2010\n"
        "см. Участники: все\n"
        "<span>Состоялся:</span> 2 мая 2010\n"
        "Велопробег: B\n"                    // two headers in a row
        "Велопробег: C &amp; D &#8470;1 <i>x</i> > y\n"
        "Что посмотреть: без трека\n"
        + kFooterLine;
    EXPECT_EQ(Build(page),
              "Код: V0001\r\n"
              "Велопробег: A\r\n"
              "Состоялся: 2 мая 2010\r\n"
              "\r\n"
              "Велопробег: B\r\n"
              "\r\n"
              "Велопробег: C &amp; D &#8470;1 x  y\r\n"
              "Что посмотреть: без трека\r\n");
}

TEST_F(BuildCatalogueTest, CharacterOutsideCodePageBecomesQuestionMark)
{
    std::string out = Build("Велопробег: Ride 😀 ☃ ü\n" + kFooterLine);
    EXPECT_EQ(out, "Велопробег: Ride ? ? ?\r\n");
}

TEST_F(BuildCatalogueTest, PageWithoutFooterTouchesNothing)
{
    testsupport::WriteFile("vplist.txt", "old\r\n");
    const std::string almost = kFooter.substr(0, kFooter.size() - 1);
    EXPECT_FALSE(BuildCatalogue({"Велопробег: A\n" + almost + "\n"}, kFooter));
    // A marker split by a tag is still found; one that the tag hides is not.
    EXPECT_FALSE(BuildCatalogue({"<" + kFooter + ">"}, kFooter));
    EXPECT_FALSE(BuildCatalogue({}, kFooter));
    EXPECT_EQ(testsupport::ReadFile("vplist.txt"), "old\r\n");
    EXPECT_FALSE(fs::exists("vplist_new.txt"));
}

TEST_F(BuildCatalogueTest, FooterSplitByTagIsAccepted)
{
    const std::string split = kFooter.substr(0, 10) + "<b>" + kFooter.substr(10) + "</b>";
    EXPECT_TRUE(BuildCatalogue({"Велопробег: A\n" + split}, kFooter));
    EXPECT_EQ(testsupport::ReadFile("vplist.txt"), Utf8ToCp1251("Велопробег: A\r\n"));
}

TEST_F(BuildCatalogueTest, FooterWithoutRecordsGivesEmptyCatalogue)
{
    testsupport::WriteFile("vplist.txt", "old\r\n");
    EXPECT_EQ(Build("<html>Nothing here\n" + kFooterLine), "");
    EXPECT_EQ(fs::file_size("vplist.txt"), 0u);
}

TEST_F(BuildCatalogueTest, EveryPageOfTheListIsConverted)
{
    // The marker on one page accepts the list; the records of all pages are
    // kept, in list order.
    EXPECT_TRUE(BuildCatalogue({"Велопробег: A\nКод: V0001", "Велопробег: B\n" + kFooterLine}, kFooter));
    EXPECT_EQ(Cp1251ToUtf8(testsupport::ReadFile("vplist.txt")),
              "Велопробег: A\r\nКод: V0001\r\n\r\nВелопробег: B\r\n");
}

TEST_F(BuildCatalogueTest, FailedWriteLeavesOldCatalogue)
{
    testsupport::WriteFile("vplist.txt", "old\r\n");
    // The page file's name taken by a folder: the conversion stops there.
    fs::create_directory("vplist_new.txt");
    EXPECT_THROW(BuildCatalogue({"Велопробег: A\n" + kFooterLine}, kFooter), IoError);
    EXPECT_EQ(testsupport::ReadFile("vplist.txt"), "old\r\n");
}

TEST_F(BuildCatalogueTest, CatalogueCutShortByFullDiskLeavesOldOne)
{
    testsupport::WriteFile("vplist.txt", "old\r\n");
    // Header lines with LF ends come out longer (CR LF and a separating empty
    // line), so a file size limit between the two sizes lets the page file
    // through and stops the catalogue half-way, as a full disk would.
    std::string page;
    for (int i = 0; i < 1000; ++i)
        page += "Велопробег: X\n";
    page += kFooterLine;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 15000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(BuildCatalogue({page}, kFooter), IoError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(testsupport::ReadFile("vplist.txt"), "old\r\n");
    EXPECT_FALSE(fs::exists("vplist_new.txt")) << "the page file is left behind";
}

// A link planted under the page file's name, and under names of the
// temporary files' pattern, points outside: nothing is written there.
TEST_F(BuildCatalogueTest, PlantedLinkAtPageFileIsNotWrittenThrough)
{
    testsupport::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "outside.txt";
    testsupport::WriteFile(outside, "private");
    fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
    for (const char* name : {"vplist_new.txt", "vplist_new.txt.tmpAAAAAA", "vplist.txt.tmpAAAAAA"})
        fs::create_symlink(outside, name);
    EXPECT_TRUE(BuildCatalogue({"Велопробег: A\n" + kFooterLine}, kFooter));
    EXPECT_EQ(testsupport::ReadFile(outside), "private");
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Cp1251ToUtf8(testsupport::ReadFile("vplist.txt")), "Велопробег: A\r\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status("vplist_new.txt")));
}
