#include "rideupdate/unpack_script.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

TEST(UnpackScript, LinesInOrder)
{
    // Notes pair with addresses by index, and an empty note prints nothing. The apostrophe in
    // "it's" becomes '\'' (close the quote, escaped apostrophe, reopen), while the backslash and n
    // stay two characters because printf's %s does not interpret them.
    EXPECT_EQ(UnpackScriptText({"http://site.test/maps/v0042tr.rar", "http://site.test/maps/b0012tr.rar"},
                               "/opt/ride suite", {"", "Архив tracks/b0012tr.rar не распакован: it's \\n not RAR"}),
              "rm -f 'tracks/v0042tr.rar'\n"
              "printf '%s\\n' 'Архив tracks/b0012tr.rar не распакован: it'\\''s \\n not RAR' >&2\n"
              "rm -f 'tracks/b0012tr.rar'\n"
              "'/opt/ride suite/trackbase'\n"
              "setsid -f '/opt/ride suite/ridemap' </dev/null\n"
              "if [ -f './mrvcov.sh' ]; then sh './mrvcov.sh'; fi\n");
    EXPECT_EQ(UnpackScriptText({"http://site.test/maps/v0042tr.rar"}, "/opt/x"),
              "rm -f 'tracks/v0042tr.rar'\n'/opt/x/trackbase'\nsetsid -f '/opt/x/ridemap' </dev/null\n"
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
    // Only the seven characters before the first ".rar" of the file name are kept: "long_v0042tr"
    // gives "v0042tr", while the shorter "x" above is kept whole.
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
// for the programs it calls, after the updater has unpacked the archives.
TEST(UnpackScript, RunsEveryStepInOrder)
{
    testsupport::TempDir work;
    testsupport::TempDir programs;
    // A folder name with an apostrophe, spaces and a command substitution: quoted wrongly, it
    // would break the command or create a file named pwned.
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
    WriteFile("tracks/v0042tr.gpx", "track 42");
    // An archive the updater could not remove.
    WriteFile("tracks/b0012tr.rar", "left over");

    // The repeated b0012tr address has its own note at index 2, so notes are matched by position,
    // not by archive name.
    const std::vector<std::string> notes = {"", "Архив tracks/b0012tr.rar не распакован: $(touch pwned) \\c",
                                            "Архива tracks/b0012tr.rar нет"};
    WriteUnpackScript({"http://s/maps/v0042tr.rar", "http://s/maps/b0012tr.rar", "http://s/maps/b0012tr.rar"},
                      programDir.string(), notes);
    std::string output;
    RunCommand("/bin/sh unpack.sh 2>&1", &output);
    // setsid -f returns at once; give the viewer's stand-in a moment.
    for (int i = 0; i < 50 && ReadFile(log).find("ridemap") == std::string::npos; ++i)
        RunCommand("sleep 0.1");

    EXPECT_EQ(ReadFile("tracks/v0042tr.gpx"), "track 42");
    EXPECT_FALSE(fs::exists("tracks/b0012tr.rar"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(programDir.parent_path() / "pwned"));
    const std::string here = fs::current_path().string();
    std::string steps = ReadFile(log);
    // Only trackbase has a fixed place, at offset 0. ridemap is detached by setsid, so its line
    // may land before or after mrvcov's.
    EXPECT_EQ(steps.find("trackbase " + here + "\n"), 0u) << steps;
    EXPECT_NE(steps.find("ridemap " + here + "\n"), std::string::npos) << steps;
    EXPECT_NE(steps.find("mrvcov " + here + "\n"), std::string::npos) << steps;
    // The notes, word for word, are the script's only output.
    EXPECT_EQ(output, notes[1] + "\n" + notes[2] + "\n");
}

TEST(UnpackScript, MissingSiteScriptIsSkipped)
{
    testsupport::TempDir work;
    testsupport::ScopedCurrentDir cd(work.path());
    WriteUnpackScript({}, "/nonexistent");
    std::string output;
    // A failed trackbase does not stop the script, and an if whose test is false exits with 0,
    // which becomes the script's status.
    EXPECT_EQ(RunCommand("/bin/sh unpack.sh 2>&1", &output), 0) << output;
    EXPECT_EQ(output.find("mrvcov.sh"), std::string::npos) << output;
    EXPECT_NE(output.find("trackbase"), std::string::npos) << output;
}
