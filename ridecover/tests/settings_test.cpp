#include "ridecover/run_stop.h"
#include "ridecover/settings.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

constexpr char kComplete[] =
    "minspeed=5\r\nmincorner=10\r\nvplistname=vplist.txt\r\ngpxpath=tracks/\r\nkmlpath=out/\r\n";

struct Read {
    bool ok;
    CoverSettings settings;
    std::string message;
};

Read ReadText(const testsupport::TempDir& dir, const std::string& text)
{
    const std::string path = (dir.path() / "ridecover.ini").string();
    testsupport::WriteFile(path, text);
    try {
        return {true, ReadSettings(path), {}};
    } catch (const RunStop& e) {
        return {false, {}, e.what()};
    }
}

}  // namespace

TEST(ReadSettings, KeysCommentsAndValues)
{
    testsupport::TempDir dir;
    Read r = ReadText(dir,
                      "\r\n   \r\n; only a comment\r\n"
                      "abcminspeed=12.5   ; a comment\r\n"
                      "mincorner=0\n"  // a bare LF ends a line too
                      "vplistname= spaced name.txt  \r\n"
                      "gpxpath=tracks/kmlpath=first/\r\n"
                      "kmlpath=second/\r\n"
                      "x\tkmlpath=out/\t\r\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.settings.minspeed, 12.5);
    EXPECT_EQ(r.settings.mincorner, 0);
    EXPECT_EQ(r.settings.vplistname, " spaced name.txt");
    EXPECT_EQ(r.settings.gpxpath, "tracks/kmlpath=first/");
    EXPECT_EQ(r.settings.kmlpath, "out/\t");  // tabs are no blanks; the later line wins
}

TEST(ReadSettings, ANumericKeyLeavesOnlyItsValueForLaterKeys)
{
    testsupport::TempDir dir;
    // "minspeed=" cuts the line to "3", so "mincorner=" of the same line is lost.
    Read r = ReadText(dir, std::string(kComplete) + "mincorner=7 minspeed=3\r\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.settings.minspeed, 3);
    EXPECT_EQ(r.settings.mincorner, 10);
    // The other way round the value text "7 minspeed=3" is no number.
    r = ReadText(dir, std::string(kComplete) + "minspeed=7 mincorner=3\r\n");
    EXPECT_FALSE(r.ok);
}

TEST(ReadSettings, Stops)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "ridecover.ini").string();
    const std::string incomplete = "файл " + path + " содержит не все данные!";
    struct Case {
        std::string extra;
        std::string message;
    };
    const Case cases[] = {
        {"MinSpeed=5\r\n", ""},  // replaced below by the incomplete set
        {"minspeed=5,5\r\n", "файл " + path + ": значение minspeed= не является числом: \"5,5\""},
        {"mincorner=\r\n", "файл " + path + ": значение mincorner= не является числом: \"\""},
        {"minspeed=-1\r\n", incomplete},
        {"mincorner=-1.0e0\r\n", incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Read r = c.extra.starts_with("MinSpeed")
                     ? ReadText(dir, "MinSpeed=5\r\nmincorner=1\r\nvplistname=a\r\ngpxpath=b\r\nkmlpath=c\r\n")
                     : ReadText(dir, std::string(kComplete) + c.extra);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message.empty() ? incomplete : c.message);
    }
    for (const char* key : {"minspeed=", "mincorner=", "vplistname=", "gpxpath=", "kmlpath="}) {
        SCOPED_TRACE(key);
        std::string text = kComplete;
        text.erase(text.find(key), text.find('\n', text.find(key)) - text.find(key) + 1);
        EXPECT_EQ(ReadText(dir, text).message, incomplete);
    }

    std::filesystem::remove(path);
    try {
        ReadSettings(path);
        ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_EQ(std::string(e.what()), "Отсутствует файл " + path);
    }
}

TEST(ConfigFilePath, BesideTheProgramWithIniEnding)
{
    std::string path = ConfigFilePath();
    EXPECT_TRUE(path.ends_with("/ridecover_tests.ini")) << path;
}
