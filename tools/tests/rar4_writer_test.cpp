// tools/make_rar4.py writes the club's track archive format; libarchive, the
// reader the updater's tests and the demo rely on, must list and extract it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunCommand;
using testsupport::ShellQuote;

bool Have(const char* program)
{
    return RunCommand(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t Le32(const std::string& d, size_t at)
{
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 |
           uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 3])) << 24;
}

class Rar4Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Have("python3") || !Have("bsdtar"))
            GTEST_SKIP() << "needs python3 and bsdtar (Debian libarchive-tools)";
    }
    std::string Writer() const { return (testsupport::SourceDir() / "tools" / "make_rar4.py").string(); }

    // Archives `data` under `name`, extracts it with bsdtar and returns the archive.
    std::string RoundTrip(const std::string& name, const std::string& data, std::string& extracted)
    {
        fs::path in = dir_.path() / "input.bin";
        fs::path rar = dir_.path() / (name + ".rar");
        fs::path out = dir_.path() / "out";
        fs::create_directories(out);
        testsupport::WriteFile(in, data);
        EXPECT_EQ(RunCommand("python3 " + ShellQuote(Writer()) + " " + ShellQuote(rar.string()) + " " +
                             ShellQuote(in.string()) + " --name " + ShellQuote(name) +
                             " --mtime 2010-05-01T08:30:00"),
                  0);
        std::string listing;
        EXPECT_EQ(RunCommand("bsdtar -tvf " + ShellQuote(rar.string()) + " 2>&1", &listing), 0) << listing;
        EXPECT_NE(listing.find(name), std::string::npos) << listing;
        EXPECT_NE(listing.find("May  1  2010"), std::string::npos) << listing;
        EXPECT_EQ(RunCommand("bsdtar -xf " + ShellQuote(rar.string()) + " -C " + ShellQuote(out.string())), 0);
        extracted = fs::exists(out / name) ? testsupport::ReadFile(out / name) : std::string("<missing>");
        return testsupport::ReadFile(rar);
    }

    testsupport::TempDir dir_;
};

TEST_F(Rar4Writer, MemberComesBackByteForByte)
{
    std::string data;
    for (int i = 0; i < 70000; ++i)
        data += char((i * 7 + i / 256) & 0xFF);  // every byte value, CR and LF among them
    std::string extracted;
    std::string rar = RoundTrip("v0042tr.gpx", data, extracted);
    EXPECT_EQ(extracted, data);
    ASSERT_GT(rar.size(), 40u);
    EXPECT_EQ(rar.substr(0, 7), std::string("Rar!\x1a\x07\x00", 7));
    // Marker (7) and archive header (13) precede the file header; its CRC-32
    // of the member sits 16 bytes in, which libarchive does not verify itself.
    EXPECT_EQ(Le32(rar, 20 + 16), Crc32(data));
    EXPECT_EQ(rar.size(), 7 + 13 + 32 + 11 + data.size() + 7);
}

TEST_F(Rar4Writer, EmptyMemberAndRepeatableOutput)
{
    std::string extracted;
    std::string first = RoundTrip("b0005tr.gpx", "", extracted);
    EXPECT_EQ(extracted, "");
    std::string second = RoundTrip("b0005tr.gpx", "", extracted);
    EXPECT_EQ(first, second);
}

TEST_F(Rar4Writer, DemoSiteArchivesHoldTheirTrack)
{
    fs::path maps = testsupport::SourceDir() / "demo" / "site" / "maps";
    int count = 0;
    for (const auto& e : fs::directory_iterator(maps)) {
        std::string stem = e.path().stem().string();  // v0183tr
        fs::path out = dir_.path() / stem;
        fs::create_directories(out);
        ASSERT_EQ(RunCommand("bsdtar -xf " + ShellQuote(e.path().string()) + " -C " + ShellQuote(out.string())), 0)
            << e.path();
        fs::path gpx = out / (stem + ".gpx");
        ASSERT_TRUE(fs::is_regular_file(gpx)) << e.path();
        std::string text = testsupport::ReadFile(gpx);
        EXPECT_TRUE(text.starts_with("<?xml")) << gpx;
        EXPECT_NE(text.find("</gpx>"), std::string::npos) << gpx;
        ++count;
    }
    EXPECT_GT(count, 0);
}

}  // namespace
