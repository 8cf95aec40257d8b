#include "rideupdate/track_archive.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::FilesIn;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

namespace {

const std::string kTrack = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg><trkpt lat=\"54.7\" lon=\"20.5\"/></trkseg></trk></gpx>\n";

bool HaveTools()
{
    return RunCommand("command -v python3 >/dev/null && command -v bsdtar >/dev/null") == 0;
}

// A stored RAR 4 archive of one member, as the club site serves them.
void MakeRar(const std::string& archive, const std::string& member, const std::string& data)
{
    WriteFile("src.tmp", data);
    ASSERT_EQ(RunCommand("python3 " + ShellQuote((testsupport::SourceDir() / "tools/make_rar4.py").string()) + " "
                         + ShellQuote(archive) + " src.tmp --name " + ShellQuote(member)
                         + " --mtime 2010-05-04T10:00:00"),
              0);
    fs::remove("src.tmp");
}

// The same with a header that claims claimedSize unpacked bytes: libarchive
// then reports that size and still hands over every stored byte.
void MakeRarClaiming(const std::string& archive, const std::string& member, const std::string& data,
                     uint32_t claimedSize)
{
    MakeRar(archive, member, data);
    // The unpacked size follows the packed one in the first file header,
    // whose CRC (the low 16 bits of CRC-32 from its type byte on) is redone.
    const std::string script =
        "import struct, sys, zlib\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "h = 7 + 13\n"
        "size = struct.unpack_from('<H', b, h + 5)[0]\n"
        "struct.pack_into('<I', b, h + 11, int(sys.argv[2]))\n"
        "struct.pack_into('<H', b, h, zlib.crc32(bytes(b[h + 2:h + size])) & 0xFFFF)\n"
        "open(sys.argv[1], 'wb').write(b)\n";
    ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(archive) + " "
                         + std::to_string(claimedSize)),
              0);
}

// Another format that bsdtar reads, under the archive's name.
void MakeBsdtar(const std::string& archive, const std::string& member, const std::string& data,
                const std::string& options)
{
    fs::create_directories("src");
    WriteFile("src/" + member, data);
    ASSERT_EQ(RunCommand("bsdtar -c " + options + " -f " + ShellQuote(archive) + " -C src " + ShellQuote(member)), 0);
    fs::remove_all("src");
}

class TrackArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "needs python3 and bsdtar (Debian libarchive-tools)";
        fs::create_directories(dir.path() / "tracks");
    }
    testsupport::TempDir dir;
};

}  // namespace

// Each archive under tracks/v0042tr.rar, with an older track beside it: what
// unpacking leaves as the track and what its note says. The limit is 1000
// bytes here, to stand for the real one.
TEST_F(TrackArchiveTest, OnlyACheckedTrackReplacesTheOldOne)
{
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string track;  // expected afterwards
        std::string note;   // expected in the note of a refusal
    };
    const std::string old = "old track";
    const std::string archive = "tracks/v0042tr.rar";
    const std::string bom = "\xEF\xBB\xBF";
    const std::string limitTrack = "<gpx>" + std::string(1000 - 5, ' ');
    const std::vector<Case> cases = {
        {"a RAR track", [&] { MakeRar(archive, "v0042tr.gpx", kTrack); }, kTrack, ""},
        {"a mark, blanks and no declaration", [&] { MakeRar(archive, "v0042tr.gpx", bom + "\r\n <gpx>\n</gpx>\n"); },
         bom + "\r\n <gpx>\n</gpx>\n", ""},
        {"a member of exactly the limit", [&] { MakeRar(archive, "v0042tr.gpx", limitTrack); }, limitTrack, ""},
        {"one byte over the limit", [&] { MakeRar(archive, "v0042tr.gpx", limitTrack + " "); }, old,
         "v0042tr.gpx больше 1000 байт"},
        {"a header that understates the size",
         [&] { MakeRarClaiming(archive, "v0042tr.gpx", limitTrack + " ", 10); }, old, "v0042tr.gpx больше 1000 байт"},
        // The reported bomb: a bzip2 tar under a RAR name.
        {"a bzip2 tar", [&] { MakeBsdtar(archive, "v0042tr.gpx", kTrack, "-j --format ustar"); }, old,
         "это не архив RAR"},
        {"a zip file", [&] { MakeBsdtar(archive, "v0042tr.gpx", kTrack, "--format zip"); }, old, "это не архив RAR"},
        {"binary data", [&] { MakeRar(archive, "v0042tr.gpx", std::string(500, '\0')); }, old,
         "v0042tr.gpx не документ GPX"},
        {"html", [&] { MakeRar(archive, "v0042tr.gpx", "<html><body>404</body></html>"); }, old,
         "v0042tr.gpx не документ GPX"},
        {"an empty member", [&] { MakeRar(archive, "v0042tr.gpx", ""); }, old, "v0042tr.gpx не документ GPX"},
        {"only blanks", [&] { MakeRar(archive, "v0042tr.gpx", std::string(300, ' ') + "<gpx>"); }, old,
         "v0042tr.gpx не документ GPX"},
        {"another member", [&] { MakeRar(archive, "v0043tr.gpx", kTrack); }, old, "в нём нет файла v0042tr.gpx"},
        {"a link member",
         [&] {
             ASSERT_EQ(RunCommand("python3 " + ShellQuote((testsupport::SourceDir() / "tools/make_rar4.py").string())
                                  + " " + archive + " --name v0042tr.gpx --symlink ../ridemap.dat"),
                       0);
         },
         old, "в нём нет файла v0042tr.gpx"},
        {"a cut archive",
         [&] {
             MakeRar(archive, "v0042tr.gpx", kTrack);
             fs::resize_file(archive, 40);
         },
         old, "архив повреждён"},
        {"a signature cut short", [&] { WriteFile(archive, "Rar!\x1A\x07"); }, old, "это не архив RAR"},
        {"a signature alone", [&] { WriteFile(archive, std::string("Rar!\x1A\x07\x00", 7)); }, old, ""},
    };
    testsupport::ScopedCurrentDir cd(dir.path());
    WriteFile("ridemap.dat", "MRV!");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("tracks/v0042tr.gpx", old);
        c.make();
        const std::string note = UnpackTrackArchive("v0042tr", 1000);
        if (c.track != old) {
            EXPECT_EQ(note, "");
        } else {
            EXPECT_EQ(note.find("Архив tracks/v0042tr.rar не распакован: "), 0u) << note;
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        }
        EXPECT_FALSE(fs::is_symlink("tracks/v0042tr.gpx"));
        EXPECT_EQ(ReadFile("tracks/v0042tr.gpx"), c.track);
        // The archive goes, and no temporary file stays.
        EXPECT_EQ(FilesIn("tracks"), std::vector<std::string>{"v0042tr.gpx"});
    }
    EXPECT_EQ(ReadFile("ridemap.dat"), "MRV!");
}

TEST_F(TrackArchiveTest, RealLimitAndEveryEntryInOrder)
{
    EXPECT_EQ(kTrackMemberLimit, 512u * 1024 * 1024);
    testsupport::ScopedCurrentDir cd(dir.path());
    MakeRar("tracks/v0001tr.rar", "v0001tr.gpx", kTrack);
    MakeBsdtar("tracks/b0012tr.rar", "b0012tr.gpx", kTrack, "-j --format ustar");
    MakeRar("tracks/v0002tr.rar", "v0002tr.gpx", kTrack + "<!-- 2 -->\n");
    // The same archive twice: the second finds it gone, and says so.
    const std::vector<std::string> notes = UnpackTrackArchives(
        {"http://s/maps/v0001tr.rar", "http://s/maps/b0012tr.rar", "http://s/maps/v0002tr.rar", "http://s/maps/v0002tr.rar"});
    EXPECT_EQ(notes, (std::vector<std::string>{"", "Архив tracks/b0012tr.rar не распакован: это не архив RAR", "",
                                               "Архива tracks/v0002tr.rar нет"}));
    EXPECT_EQ(ReadFile("tracks/v0001tr.gpx"), kTrack);
    EXPECT_EQ(ReadFile("tracks/v0002tr.gpx"), kTrack + "<!-- 2 -->\n");
    EXPECT_EQ(FilesIn("tracks"), (std::vector<std::string>{"v0001tr.gpx", "v0002tr.gpx"}));
}

// Links planted where a temporary track could be written: the part file of
// the former script, and a name of the temporary files' pattern. The file
// they point to is never written, and the track is a regular file.
TEST_F(TrackArchiveTest, PlantedLinksAreNotFollowed)
{
    testsupport::ScopedCurrentDir cd(dir.path());
    WriteFile("outside.txt", "keep");
    fs::permissions("outside.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("../outside.txt", "tracks/v0042tr.gpx.part");
    fs::create_symlink("../outside.txt", "tracks/v0042tr.gpx.tmpAAAAAA");
    fs::create_symlink("../outside.txt", "tracks/v0042tr.gpx");
    MakeRar("tracks/v0042tr.rar", "v0042tr.gpx", kTrack);
    EXPECT_EQ(UnpackTrackArchive("v0042tr"), "");
    EXPECT_EQ(ReadFile("outside.txt"), "keep");
    EXPECT_EQ(fs::status("outside.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::is_symlink("tracks/v0042tr.gpx"));
    EXPECT_EQ(ReadFile("tracks/v0042tr.gpx"), kTrack);
}

namespace {

// The committed archives of tests/archives (made by make_archives.py there).
std::string Archive(const std::string& name)
{
    return ReadFile(testsupport::SourceDir() / "rideupdate/tests/archives" / name);
}

const std::string kArchivedTrack =
    "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg><trkpt lat=\"54.7\" lon=\"20.5\"/>"
    "<trkpt lat=\"54.8\" lon=\"20.6\"/></trkseg></trk></gpx>\n";

// Unpacks bytes as tracks/v0042tr.rar over an old track: the note.
std::string UnpackOverOldTrack(const std::string& bytes)
{
    WriteFile("tracks/v0042tr.gpx", "old track");
    WriteFile("tracks/v0042tr.rar", bytes);
    return UnpackTrackArchive("v0042tr");
}

}  // namespace

// Archives whose headers are all in order but whose member is not what they
// say, or only a part of it: the old track stays, and the note says why.
TEST(TrackArchiveDamage, ADamagedMemberNeverReplacesTheTrack)
{
    struct Case {
        const char* archive;
        std::string note;  // "" for the track unpacked
    };
    const std::string damaged = "Архив tracks/v0042tr.rar не распакован: архив повреждён: ";
    const std::string member = "Архив tracks/v0042tr.rar не распакован: v0042tr.gpx повреждён: ";
    const std::string volume = "Архив tracks/v0042tr.rar не распакован: это том многотомного архива";
    const Case cases[] = {
        {"good4.rar", ""},
        {"good5.rar", ""},
        {"comment4.rar", ""},
        {"comment5.rar", ""},
        {"blake5.rar", ""},
        {"blake-wrong5.rar", member + "контрольная сумма не сходится"},
        {"crc4.rar", member + "контрольная сумма не сходится"},
        {"crc5.rar", member + "контрольная сумма не сходится"},
        // libarchive hands over the end block's 7 bytes as the member's.
        {"packed-over-end4.rar", member + "129 байт вместо 122"},
        {"packed-past-file4.rar", damaged},
        {"sizes-over4.rar", damaged},
        {"unpacked-over4.rar", member + "122 байт вместо 132"},
        {"unpacked-over5.rar", member + "122 байт вместо 132"},
        {"volume4.rar", volume},
        {"volume5.rar", volume},
        {"split5.rar", volume},
        {"next-volume5.rar", volume},
        {"encrypted5.rar", "Архив tracks/v0042tr.rar не распакован: архив зашифрован"},
    };
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cd(dir.path());
    fs::create_directories("tracks");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string note = UnpackOverOldTrack(Archive(c.archive));
        if (c.note.empty()) {
            EXPECT_EQ(note, "");
            EXPECT_EQ(ReadFile("tracks/v0042tr.gpx"), kArchivedTrack);
        } else {
            EXPECT_EQ(note.substr(0, c.note.size()), c.note) << note;
            EXPECT_EQ(ReadFile("tracks/v0042tr.gpx"), "old track");
        }
        EXPECT_EQ(FilesIn("tracks"), std::vector<std::string>{"v0042tr.gpx"});
    }
}

// Every single-bit flip anywhere in a good archive, headers and data: the
// archive is refused, or what it gives is exactly the track.
TEST(TrackArchiveDamage, EveryBitFlipIsRefusedOrHarmless)
{
    testsupport::TempDir dir;
    testsupport::ScopedCurrentDir cd(dir.path());
    fs::create_directories("tracks");
    for (const char* name : {"good4.rar", "good5.rar", "blake5.rar"}) {
        SCOPED_TRACE(name);
        const std::string good = Archive(name);
        const size_t data = good.find(kArchivedTrack);
        ASSERT_NE(data, std::string::npos);
        int refusedInData = 0;
        for (size_t bit = 0; bit < good.size() * 8; ++bit) {
            std::string flipped = good;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            const std::string note = UnpackOverOldTrack(flipped);
            const std::string track = ReadFile("tracks/v0042tr.gpx");
            if (!note.empty())
                EXPECT_EQ(track, "old track") << "bit " << bit;
            else
                EXPECT_EQ(track, kArchivedTrack) << "bit " << bit;
            if (bit / 8 >= data && bit / 8 < data + kArchivedTrack.size())
                refusedInData += !note.empty();
            if (HasFailure())
                return;
        }
        EXPECT_EQ(refusedInData, static_cast<int>(kArchivedTrack.size() * 8)) << "a flip in the data went unseen";
    }
}
