#include "rideupdate/unpack_script.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

TEST(UnpackScript, LinesInOrder)
{
    EXPECT_EQ(UnpackScriptText({"http://site.test/maps/v0042tr.rar", "http://site.test/maps/b0012tr.rar"}, "/opt/ride suite"),
              "rm -f 'tracks/v0042tr.gpx.part'\n"
              "bsdtar -x -O -f 'tracks/v0042tr.rar' 'v0042tr.gpx' > 'tracks/v0042tr.gpx.part'"
              " && [ -s 'tracks/v0042tr.gpx.part' ] && mv -f 'tracks/v0042tr.gpx.part' 'tracks/v0042tr.gpx'\n"
              "rm -f 'tracks/v0042tr.gpx.part' 'tracks/v0042tr.rar'\n"
              "rm -f 'tracks/b0012tr.gpx.part'\n"
              "bsdtar -x -O -f 'tracks/b0012tr.rar' 'b0012tr.gpx' > 'tracks/b0012tr.gpx.part'"
              " && [ -s 'tracks/b0012tr.gpx.part' ] && mv -f 'tracks/b0012tr.gpx.part' 'tracks/b0012tr.gpx'\n"
              "rm -f 'tracks/b0012tr.gpx.part' 'tracks/b0012tr.rar'\n"
              "'/opt/ride suite/trackbase'\n"
              "setsid -f '/opt/ride suite/ridemap' </dev/null\n"
              "if [ -f './mrvcov.sh' ]; then sh './mrvcov.sh'; fi\n");
    EXPECT_EQ(UnpackScriptText({}, "/opt/x"), "'/opt/x/trackbase'\nsetsid -f '/opt/x/ridemap' </dev/null\n"
                                              "if [ -f './mrvcov.sh' ]; then sh './mrvcov.sh'; fi\n");
}

TEST(UnpackScript, ArchiveBaseName)
{
    EXPECT_EQ(ArchiveBaseName("http://site.test/maps/v0042tr.rar"), "v0042tr");
    // A ".rar" in the site's own address does not count.
    EXPECT_EQ(ArchiveBaseName("http://files.rar.test/maps/b0012tr.rar"), "b0012tr");
    EXPECT_EQ(ArchiveBaseName("http://site.test/maps/x.rar"), "x");
    EXPECT_EQ(ArchiveBaseName("http://site.test/maps/long_v0042tr.rar.rar"), "v0042tr");
}

TEST(UnpackScript, QuotingKeepsEveryPathOneWord)
{
    for (const char* text : {"plain", "with space", "it's", "$(touch pwned)", "`x`;rm -rf /", "a\"b\\c", ""}) {
        std::string out;
        ASSERT_EQ(RunCommand("printf '%s' " + ShellQuote(text), &out), 0);
        EXPECT_EQ(out, text);
    }
}

// Runs the written script with /bin/sh as the updater would, with stand-ins
// for the programs it calls. The archives are zip files, which bsdtar tells
// apart from RAR by their content.
TEST(UnpackScript, RunsEveryStepInOrder)
{
    testsupport::TempDir work;
    testsupport::TempDir programs;
    const fs::path programDir = programs.path() / "it's $(touch pwned) bin";
    const fs::path log = work.path() / "steps.log";
    auto stub = [&](const fs::path& path, const std::string& step) {
        WriteFile(path, "#!/bin/sh\necho " + step + " \"$(pwd)\" >> " + ShellQuote(log.string()) + "\n");
        fs::permissions(path, fs::perms::owner_all);
    };
    stub(programDir / "trackbase", "trackbase");
    stub(programDir / "ridemap", "ridemap");
    WriteFile(work.path() / "mrvcov.sh", "echo mrvcov \"$(pwd)\" >> " + ShellQuote(log.string()) + "\n");

    testsupport::ScopedCurrentDir cd(work.path());
    WriteFile("src/v0042tr.gpx", "new track 42");
    WriteFile("src/b0012tr.gpx", "new track 12");
    WriteFile("tracks/v0042tr.gpx", "old track 42");
    for (const char* name : {"v0042tr", "b0012tr"})
        ASSERT_EQ(RunCommand("bsdtar -c --format zip -f tracks/" + std::string(name) + ".rar -C src " + name + ".gpx"), 0);

    WriteUnpackScript({"http://s/maps/v0042tr.rar", "http://s/maps/b0012tr.rar", "http://s/maps/b0012tr.rar"},
                      programDir.string());
    std::string output;
    RunCommand("/bin/sh unpack.sh 2>&1", &output);
    // setsid -f returns at once; give the viewer's stand-in a moment.
    for (int i = 0; i < 50 && ReadFile(log).find("ridemap") == std::string::npos; ++i)
        RunCommand("sleep 0.1");

    EXPECT_EQ(ReadFile("tracks/v0042tr.gpx"), "new track 42");
    EXPECT_EQ(ReadFile("tracks/b0012tr.gpx"), "new track 12");
    EXPECT_FALSE(fs::exists("tracks/v0042tr.rar"));
    EXPECT_FALSE(fs::exists("tracks/b0012tr.rar"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(programDir.parent_path() / "pwned"));
    const std::string here = fs::current_path().string();
    std::string steps = ReadFile(log);
    EXPECT_EQ(steps.find("trackbase " + here + "\n"), 0u) << steps;
    EXPECT_NE(steps.find("ridemap " + here + "\n"), std::string::npos) << steps;
    EXPECT_NE(steps.find("mrvcov " + here + "\n"), std::string::npos) << steps;
    // The third pair finds its archive gone, and says so.
    EXPECT_NE(output.find("b0012tr.rar"), std::string::npos) << output;
}

TEST(UnpackScript, MissingSiteScriptIsSkipped)
{
    testsupport::TempDir work;
    testsupport::ScopedCurrentDir cd(work.path());
    WriteUnpackScript({}, "/nonexistent");
    std::string output;
    EXPECT_EQ(RunCommand("/bin/sh unpack.sh 2>&1", &output), 0) << output;
    EXPECT_EQ(output.find("mrvcov.sh"), std::string::npos) << output;
    EXPECT_NE(output.find("trackbase"), std::string::npos) << output;
}

// An archive member of the track's name that is a symlink (to the database
// or a system file) must not land in tracks/: only a regular file of that
// name may, and the older track stays.
TEST(UnpackScript, SymlinkMemberLeavesNoLink)
{
    testsupport::TempDir work;
    testsupport::ScopedCurrentDir cd(work.path());
    WriteFile("ridemap.dat", "MRV!");
    WriteFile("tracks/v0042tr.gpx", "old track 42");
    WriteFile("tracks/b0012tr.gpx", "old track 12");
    WriteFile("tracks/v0043tr.gpx", "old track 43");
    // A RAR archive as the site serves them, and a tar and a zip file under
    // the same name, which bsdtar tells apart by their content.
    ASSERT_EQ(RunCommand("python3 " + ShellQuote((testsupport::SourceDir() / "tools/make_rar4.py").string())
                         + " tracks/v0042tr.rar --name v0042tr.gpx --symlink ../ridemap.dat"),
              0);
    fs::create_directories("src");
    fs::create_symlink("/etc/passwd", "src/b0012tr.gpx");
    fs::create_symlink("../ridemap.dat", "src/v0043tr.gpx");
    ASSERT_EQ(RunCommand("bsdtar -c --format ustar -f tracks/b0012tr.rar -C src b0012tr.gpx"), 0);
    ASSERT_EQ(RunCommand("bsdtar -c --format zip -f tracks/v0043tr.rar -C src v0043tr.gpx"), 0);
    for (const char* archive : {"tracks/v0042tr.rar", "tracks/b0012tr.rar", "tracks/v0043tr.rar"}) {
        std::string listing;
        ASSERT_EQ(RunCommand("bsdtar -t -v -f " + std::string(archive), &listing), 0);
        ASSERT_EQ(listing.substr(0, 1), "l") << archive << " holds no symlink: " << listing;
    }

    WriteUnpackScript({"http://s/maps/v0042tr.rar", "http://s/maps/b0012tr.rar", "http://s/maps/v0043tr.rar"},
                      "/nonexistent");
    RunCommand("/bin/sh unpack.sh >/dev/null 2>&1");
    for (const char* name : {"tracks/v0042tr.gpx", "tracks/b0012tr.gpx", "tracks/v0043tr.gpx"}) {
        EXPECT_FALSE(fs::is_symlink(name)) << name;
        EXPECT_TRUE(fs::is_regular_file(name)) << name;
    }
    EXPECT_EQ(ReadFile("tracks/v0042tr.gpx"), "old track 42");
    EXPECT_EQ(ReadFile("tracks/b0012tr.gpx"), "old track 12");
    EXPECT_EQ(ReadFile("tracks/v0043tr.gpx"), "old track 43");
    EXPECT_EQ(ReadFile("ridemap.dat"), "MRV!");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("tracks"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"b0012tr.gpx", "v0042tr.gpx", "v0043tr.gpx"}));
}
