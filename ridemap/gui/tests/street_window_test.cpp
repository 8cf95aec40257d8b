// The window with a street map beneath the rides, in the demo folder,
// against the local tile server of tile_test_server.py: the start-up
// picture untouched by maps/, the tiles drawn and credited, a failing server
// leaving the region and a note, and the choice remembered.
#include "ridemap/gui/tests/demo_window.h"

#include "ridemap/gui/picture_file.h"

#include "testsupport/testsupport.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The test server's tiles are of this one colour.
constexpr QRgb kTileColour = qRgb(200, 60, 60);

class StreetWindowTest : public demowindow::DemoWindowTest {
protected:
    static void SetUpTestSuite()
    {
        MakeFolder();
        server_ = new QProcess;
        const auto script = testsupport::SourceDir() / "ridemap/gui/tests/tile_test_server.py";
        server_->start("python3", {QString::fromStdString(script.string()), "--port", "0", "--delay-ms", "5",
                                   "--exit-after", "120"});
        if (server_->waitForReadyRead(10000))
            port_ = server_->readLine().trimmed().toInt();
    }
    static void TearDownTestSuite()
    {
        server_->kill();
        server_->waitForFinished(5000);
        delete server_;
        DemoWindowTest::TearDownTestSuite();
    }
    void TearDown() override
    {
        std::filesystem::remove_all("maps");
        DemoWindowTest::TearDown();
    }
    static void WriteMap(const char* file, const char* name, const char* kind)
    {
        std::filesystem::create_directories("maps");
        testsupport::WriteFile(std::filesystem::path("maps") / file,
                               std::string("Name=") + name + "\nUrl=http://127.0.0.1:" + std::to_string(port_) + "/" +
                                   kind + "/{z}/{x}/{y}.png\nAttribution=Test tiles\n");
    }
    static int TilePixels(const QImage& picture)
    {
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                count += (picture.pixel(x, y) & 0xFFFFFF) == (kTileColour & 0xFFFFFF);
        return count;
    }

    static QProcess* server_;
    static int port_;
};

QProcess* StreetWindowTest::server_ = nullptr;
int StreetWindowTest::port_ = 0;

}  // namespace

TEST_F(StreetWindowTest, TheStartUpPictureIsTheSameWithMapsAtHand)
{
    QImage before;
    {
        auto form = demowindow::Open();
        before = WindowPicture(*form);
    }
    WriteMap("streets.ini", "Streets", "ok");
    testsupport::WriteFile("maps/bad.ini", "Url=ftp://nowhere/{z}/{x}/{y}\n");
    auto form = demowindow::Open();
    EXPECT_EQ(WindowPicture(*form), before);
    EXPECT_FALSE(form->MapButton->isVisible());
    EXPECT_EQ(form->StreetMaps().Names(),
              (QStringList{QString::fromUtf8("Карта области"), "OpenStreetMap", "Streets"}));
    EXPECT_EQ(form->StreetMaps().Refusals(),
              QStringList{QString::fromUtf8("maps/bad.ini: не принят (the address is not http or https)")});
}

TEST_F(StreetWindowTest, StreetTilesShowBeneathTheRidesAndAFailingServerLeavesTheRegionAndANote)
{
    ASSERT_GT(port_, 0);
    WriteMap("streets.ini", "Streets", "ok");
    WriteMap("gone.ini", "Gone", "404");
    auto form = demowindow::Open();
    form->ShowMapAt(6, {341, 487});
    ASSERT_TRUE(form->WaitForMap(30000));
    const QImage region = WindowPicture(*form);
    EXPECT_EQ(TilePixels(region), 0);

    ASSERT_TRUE(form->ChooseBaseMap("Streets"));
    ASSERT_TRUE(form->WaitForMap(30000));
    QImage streets = WindowPicture(*form);
    // Most of the map is the tiles' colour; the rides and the towns over it.
    EXPECT_GT(TilePixels(streets), streets.width() * streets.height() / 2);
    EXPECT_TRUE(form->MapButton->isVisible());
    const QRect credit = form->Scene().AttributionRect(form->Image1->size());
    ASSERT_FALSE(credit.isEmpty());
    EXPECT_GT(credit.left(), form->width() / 2);
    // Drawn bit by bit as the tiles came in, the map is what it is when
    // drawn at once from all of them.
    form->Scene().DropTiles();
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_EQ(WindowPicture(*form), streets);
    {
        // Another window: the tiles from the disk cache, the same picture.
        auto again = demowindow::Open();
        again->ShowMapAt(6, {341, 487});
        ASSERT_TRUE(again->ChooseBaseMap("Streets"));
        ASSERT_TRUE(again->WaitForMap(30000));
        EXPECT_EQ(WindowPicture(*again), streets);
    }

    // A server that has no tiles: the region as before, and a note.
    ASSERT_TRUE(form->ChooseBaseMap("Gone"));
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_EQ(TilePixels(WindowPicture(*form)), 0);
    EXPECT_TRUE(form->HintText().contains(QString::fromUtf8("тайла нет на сервере (404)")))
        << form->HintText().toStdString();
    EXPECT_TRUE(messages.empty());

    // Back to the region map: the picture of before.
    ASSERT_TRUE(form->ChooseBaseMap(QString::fromUtf8("Карта области")));
    ASSERT_TRUE(form->WaitForMap(30000));
    EXPECT_EQ(WindowPicture(*form), region);
    EXPECT_FALSE(form->ChooseBaseMap("No such map"));
}

TEST_F(StreetWindowTest, TheChoiceIsRememberedForTheNextStart)
{
    WriteMap("streets.ini", "Streets", "ok");
    {
        auto form = demowindow::Open();
        ASSERT_TRUE(form->ChooseBaseMap("Streets"));
    }
    {
        auto form = demowindow::Open();
        EXPECT_EQ(form->StreetMaps().Current(), "Streets");
        EXPECT_NE(form->Scene().Streets(), nullptr);
    }
    // A map taken out of maps/ leaves the region map.
    std::filesystem::remove("maps/streets.ini");
    auto form = demowindow::Open();
    EXPECT_EQ(form->StreetMaps().Current(), QString::fromUtf8("Карта области"));
    EXPECT_EQ(form->Scene().Streets(), nullptr);
}

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::TempDir config, cache;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
