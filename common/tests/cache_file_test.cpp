#include "common/cache_file.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

void WriteSample(const fs::path& path)
{
    CacheFileWriter out("test cache", 3);
    out.U8(7);
    out.U16(0xBEEF);
    out.U32(123456789);
    out.I64(-5);
    out.Double(-0.0);
    out.Text("v0042\nЗагрузка");
    out.Stamp({1, 2, 3, 4, 5});
    out.Commit(path.string());
}

}  // namespace

TEST(CacheFile, FieldsComeBackInOrder)
{
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "sample.cache";
    WriteSample(path);
    CacheFileReader in(path.string(), "test cache", 3);
    ASSERT_TRUE(in.Valid());
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int64_t i64;
    double d;
    std::string_view text;
    FileStamp stamp;
    ASSERT_TRUE(in.U8(u8) && in.U16(u16) && in.U32(u32) && in.I64(i64) && in.Double(d) && in.Text(text) && in.Stamp(stamp));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 123456789u);
    EXPECT_EQ(i64, -5);
    EXPECT_TRUE(std::signbit(d) && d == 0);
    EXPECT_EQ(text, "v0042\nЗагрузка");
    EXPECT_EQ(stamp, (FileStamp{1, 2, 3, 4, 5}));
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(in.U8(u8)) << "past the last field";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a temporary is left";
}

// Any doubt about the file gives a reader with nothing in it.
TEST(CacheFile, DamagedOrForeignFilesAreNotRead)
{
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "sample.cache";
    WriteSample(path);
    const std::string good = testsupport::ReadFile(path);
    struct Case {
        const char* what;
        std::string bytes;
        const char* kind;
        uint32_t version;
    };
    std::string flipped = good;
    flipped[good.size() / 2] ^= 1;
    const Case cases[] = {
        {"another kind", good, "other cache", 3},
        {"another version", good, "test cache", 4},
        {"a byte changed", flipped, "test cache", 3},
        {"cut short", good.substr(0, good.size() - 1), "test cache", 3},
        {"empty", "", "test cache", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(path, c.bytes);
        CacheFileReader in(path.string(), c.kind, c.version);
        EXPECT_FALSE(in.Valid());
        uint8_t u8;
        EXPECT_FALSE(in.U8(u8));
    }
    EXPECT_FALSE(CacheFileReader((dir.path() / "missing").string(), "test cache", 3).Valid());
    EXPECT_FALSE(CacheFileReader(dir.path().string(), "test cache", 3).Valid()) << "a folder";
}

// A text whose length runs past the end stops the reading.
TEST(CacheFile, LengthPastTheEndIsNoText)
{
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "sample.cache";
    CacheFileWriter out("test cache", 1);
    out.U32(1000);
    out.Commit(path.string());
    CacheFileReader in(path.string(), "test cache", 1);
    ASSERT_TRUE(in.Valid());
    std::string_view text;
    EXPECT_FALSE(in.Text(text));
    EXPECT_FALSE(in.AtEnd());
}

// A file over the limit is in doubt whatever it holds: a valid one a byte
// too large, and a sparse file of 3 GB that must never be read whole.
TEST(CacheFile, FilesOverTheLimitAreNotRead)
{
    EXPECT_EQ(kCacheFileLimit, 64u << 20);
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "sample.cache";
    WriteSample(path);
    const uint64_t size = fs::file_size(path);
    EXPECT_TRUE(CacheFileReader(path.string(), "test cache", 3, size).Valid()) << "exactly the limit";
    EXPECT_FALSE(CacheFileReader(path.string(), "test cache", 3, size - 1).Valid()) << "a byte over";

    const fs::path huge = dir.path() / "huge.cache";
    testsupport::WriteFile(huge, testsupport::ReadFile(path));
    fs::resize_file(huge, uint64_t{3} << 30);
    CacheFileReader in(huge.string(), "test cache", 3);
    EXPECT_FALSE(in.Valid());
    uint8_t u8;
    EXPECT_FALSE(in.U8(u8));
}
