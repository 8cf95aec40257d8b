#include "rideupdate/downloads.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

using Strings = std::vector<std::string>;

namespace {
const std::string kMark = kDownloadedMark;
}

TEST(DownloadMarks, TickMarksLinesWhoseArchiveIsOnDisk)
{
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cd(dir.path());
    testsupport::WriteFile("tracks/v0001tr.rar", "x");
    testsupport::WriteFile("tracks/b0012tr.rar", "x");
    Strings lines = {
        "http://site.test/maps/v0001tr.rar",
        "http://site.test/maps/v0002tr.rar",  // not fetched yet
        "http://site.test/maps/b0012tr.rar",
        "http://site.test/maps/v0001tr.rar",  // the same archive twice: both marked
    };
    EXPECT_EQ(MarkDownloadedLines(lines), 3u);
    EXPECT_EQ(lines, (Strings{"http://site.test/maps/v0001tr.rar - загружен", "http://site.test/maps/v0002tr.rar",
                              "http://site.test/maps/b0012tr.rar - загружен",
                              "http://site.test/maps/v0001tr.rar - загружен"}));
    // Marked lines never end in "r" again, so the mark is added once.
    EXPECT_EQ(MarkDownloadedLines(lines), 3u);
    EXPECT_EQ(lines[0], "http://site.test/maps/v0001tr.rar - загружен");

    testsupport::WriteFile("tracks/v0002tr.rar", "x");
    EXPECT_EQ(MarkDownloadedLines(lines), 4u);
}

TEST(DownloadMarks, LinesThatAreNeitherWaitingNorMarked)
{
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cd(dir.path());
    testsupport::WriteFile("tracks/short.rar", "x");
    // The starting memo: one empty line, never marked, so nothing completes.
    Strings start = {""};
    EXPECT_EQ(MarkDownloadedLines(start), 0u);
    EXPECT_EQ(start, Strings{""});
    // No lines at all count as all marked.
    Strings none;
    EXPECT_EQ(MarkDownloadedLines(none), 0u);
    // A line shorter than 11 characters is looked up whole.
    Strings shortLine = {"short.rar"};
    EXPECT_EQ(MarkDownloadedLines(shortLine), 1u);
    // A folder is not a downloaded archive.
    std::filesystem::create_directories("tracks/v0003tr.rar");
    Strings folder = {"http://site.test/maps/v0003tr.rar"};
    EXPECT_EQ(MarkDownloadedLines(folder), 0u);
}

TEST(DownloadMarks, FirstUnmarkedLine)
{
    const std::string a = "http://s/maps/v0001tr.rar";
    EXPECT_EQ(FirstUnmarkedLine({}), 0u);
    EXPECT_EQ(FirstUnmarkedLine({a + kMark, a + kMark, a, a}), 2u);
    EXPECT_EQ(FirstUnmarkedLine({a + kMark, "", a}), 1u);
    EXPECT_EQ(FirstUnmarkedLine({a + kMark, a + kMark}), 2u);
    EXPECT_TRUE(IsMarkedLine("н"));
    EXPECT_FALSE(IsMarkedLine("\xBD"));
    EXPECT_TRUE(IsWaitingLine(a));
    EXPECT_FALSE(IsWaitingLine(""));
}

TEST(OfferedFileName, OnlyPlainNamesAreAccepted)
{
    for (const char* good : {"v0042tr.rar", "b0012tr.rar", "a.b", "трек.rar"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", ".hidden", "../v0042tr.rar", "x/../y", "tracks/v0042tr.rar",
                            "/etc/passwd", "a\\b.rar", "a..rar", "a\nb", "a\tb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

// Only a pending request admits a download, only under the name asked for,
// and each request admits one download.
TEST(DownloadGate, AdmitsOnlyWhatWasAskedFor)
{
    DownloadGate gate;
    EXPECT_FALSE(gate.Admit("v0001tr.rar"));  // nothing asked for
    gate.Expect("v0001tr.rar");
    EXPECT_FALSE(gate.Admit("v0002tr.rar"));
    EXPECT_FALSE(gate.Admit("V0001TR.RAR"));
    EXPECT_FALSE(gate.Admit("v0001tr.rar.exe"));
    EXPECT_TRUE(gate.Admit("v0001tr.rar"));
    EXPECT_FALSE(gate.Admit("v0001tr.rar"));  // used up

    // Two clicks before the first archive arrives ask twice.
    gate.Expect("b0012tr.rar");
    gate.Expect("b0012tr.rar");
    EXPECT_TRUE(gate.Admit("b0012tr.rar"));
    EXPECT_TRUE(gate.Admit("b0012tr.rar"));
    EXPECT_FALSE(gate.Admit("b0012tr.rar"));

    // A request that got no answer no longer admits anything.
    gate.Expect("v0003tr.rar");
    gate.Withdraw("v0003tr.rar");
    EXPECT_FALSE(gate.Admit("v0003tr.rar"));
}

TEST(DownloadGate, ArchiveFileNameOfAnEntry)
{
    EXPECT_EQ(ArchiveFileName("http://127.0.0.1:8765/maps/v0042tr.rar"), "v0042tr.rar");
    EXPECT_EQ(ArchiveFileName("b0012tr.rar"), "b0012tr.rar");
    EXPECT_EQ(ArchiveFileName("http://site/maps/"), "");
}
