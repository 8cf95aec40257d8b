#include "common/ioerror.h"
#include "common/routedb.h"
#include "testsupport/route_database_testdata.h"
#include "common/textio.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace {
std::vector<std::string> Lines(const std::string& path)
{
    LineReader reader(path);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line))
        lines.emplace_back(line);
    return lines;
}
}  // namespace

TEST(LineReader, SplitsAtLineFeeds)
{
    testsupport::TempDir dir;
    auto path = (dir.path() / "a.txt").string();
    testsupport::WriteFile(path, "one\r\ntwo\n\nthree\rx\r\nlast");
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"one", "two", "", "three\rx", "last"}));
    testsupport::WriteFile(path, "");
    EXPECT_TRUE(Lines(path).empty());
    testsupport::WriteFile(path, "a\n");
    EXPECT_EQ(Lines(path), std::vector<std::string>{"a"});
}

TEST(LineReader, LinesLongerThanTheBuffer)
{
    testsupport::TempDir dir;
    auto path = (dir.path() / "long.txt").string();
    std::string big(1 << 20, 'x');
    testsupport::WriteFile(path, "short\n" + big + "\r\n" + big);
    auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], big);
    EXPECT_EQ(lines[2], big);
}

TEST(LineReader, MissingFileNamesIt)
{
    try {
        LineReader reader("/nonexistent/x.gpx");
        FAIL();
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/x.gpx"), std::string::npos);
    }
}

TEST(AtomicFileWriter, ReplacesOnlyOnCommit)
{
    testsupport::TempDir dir;
    auto path = (dir.path() / "out.txt").string();
    testsupport::WriteFile(path, "old");
    {
        AtomicFileWriter w(path);
        w.Write("new content");
        // Abandoned without commit.
    }
    EXPECT_EQ(testsupport::ReadFile(path), "old");
    {
        AtomicFileWriter w(path);
        w.Write("new ");
        w.Write("content");
        w.Commit();
    }
    EXPECT_EQ(testsupport::ReadFile(path), "new content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_THROW(AtomicFileWriter("/nonexistent/dir/x"), IoError);
}

// The writer of every output file: a link planted at the target or at a name
// of the temporary files' pattern is never written through; the target's
// link is replaced by the file.
TEST(AtomicFileWriter, PlantedLinksAreNotFollowed)
{
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    testsupport::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "outside.txt";
    testsupport::WriteFile(outside, "private");
    fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path target = dir.path() / "out.txt";
    for (const char* name : {"out.txt", "out.txt.tmpAAAAAA", "out.txt.tmp000000"})
        fs::create_symlink(outside, dir.path() / name);
    {
        AtomicFileWriter w(target.string());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(w.TempPath())));
        w.Write("new content");
        w.Commit();
    }
    EXPECT_EQ(testsupport::ReadFile(outside), "private");
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(testsupport::ReadFile(target), "new content");
}

TEST(ReadFileBytes, WholeFileAsItIs)
{
    testsupport::TempDir dir;
    auto path = (dir.path() / "data.bin").string();
    for (size_t size : {size_t{0}, size_t{1}, size_t{65537}, size_t{3} << 20}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        testsupport::WriteFile(path, bytes);
        EXPECT_EQ(ReadFileBytes(path), bytes) << size;
    }
    EXPECT_THROW(ReadFileBytes((dir.path() / "none").string()), IoError);
}

// Every shared reader takes only regular files: a FIFO would block the
// program until a writer came, a folder or device holds no file content.
TEST(BlockReader, ReadsInTheRoomGivenAndSeeks)
{
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "data").string();
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>(i * 7);
    testsupport::WriteFile(path, bytes);
    for (size_t room : {size_t{1}, size_t{4}, size_t{4096}, size_t{1} << 20}) {
        BlockReader file(path);
        EXPECT_EQ(file.SizeWhenOpened(), bytes.size());
        std::string read, block(room, '\0');
        while (size_t n = file.Read(block.data(), room)) {
            ASSERT_LE(n, room);
            read.append(block, 0, n);
        }
        EXPECT_EQ(read, bytes) << room;
        EXPECT_EQ(file.Read(block.data(), room), 0u);
        file.Seek(99990);
        EXPECT_EQ(file.Read(block.data(), room), std::min<size_t>(room, 10));
        EXPECT_EQ(block[0], bytes[99990]);
    }
    EXPECT_THROW(BlockReader((dir.path() / "missing").string()), IoError);
}

TEST(OpenForReading, OnlyRegularFilesOrLinksToThem)
{
    testsupport::TempDir dir;
    const std::filesystem::path regular = dir.path() / "regular.txt";
    testsupport::WriteFile(regular, "MRV!line\n");
    std::filesystem::create_symlink(regular, dir.path() / "link.txt");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.path() / "fifo", dir.path() / "link-to-fifo");
    std::filesystem::create_directory(dir.path() / "folder");

    for (const char* name : {"regular.txt", "link.txt"}) {
        const std::string path = (dir.path() / name).string();
        EXPECT_EQ(ReadFileBytes(path), "MRV!line\n") << name;
        LineReader reader(path);
        std::string_view line;
        EXPECT_TRUE(reader.Next(line)) << name;
        EXPECT_TRUE(RouteDatabaseReader(path).HasSignature()) << name;
    }
    struct Case {
        const char* name;
        const char* reason;
    };
    for (const Case& c : {Case{"fifo", "Not a regular file"}, Case{"link-to-fifo", "Not a regular file"},
                          Case{"folder", "Is a directory"}, Case{"/dev/null", "Not a regular file"}}) {
        const std::string path = c.name[0] == '/' ? c.name : (dir.path() / c.name).string();
        const std::string message = path + ": " + c.reason;
        auto expectRefused = [&](const std::function<void()>& read) {
            try {
                read();
                ADD_FAILURE() << path << " was read";
            } catch (const IoError& e) {
                EXPECT_EQ(e.what(), message);
            }
        };
        expectRefused([&] { ReadFileBytes(path); });
        expectRefused([&] { LineReader reader(path); });
        expectRefused([&] { RouteDatabaseReader reader(path); });
    }
}
