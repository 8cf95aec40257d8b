// The program as a user runs it: a copy of the binary with its settings file
// beside it, started in a working folder.
#include "ridecover/kml_writer.h"

#include "common/codepage.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ShellQuote;
using testsupport::WriteFile;

namespace {

// The data files are code page 1251, so literals pass through here before they are written. Each
// Russian letter then takes one byte, and searches in converted text need a converted pattern too.
std::string Cp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

// CR LF line ends for the data files.
std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // No look at the character before, so the input must have bare LF ends: "a\nb\n" becomes
        // "a\r\nb\r\n", while text that already has CR LF would get a second CR.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Four rides parted by blank lines. Three offer a GPS-трек; V0004 does not, so a run must pass
// over it without a progress line. Codes are in mixed case here, whereas track file names are
// lower case: V0001 is looked up as v0001tr.gpx.
const char kCatalogue[] =
    "Велопробег: Ночной Калининград\nКод: V0001 №12\nСостоялся: 12 июня 2010\nУчастники: Иван, Пётр\n"
    "Что посмотреть: Отчёт, GPS-трек\n\n"
    "Велопробег: Без трека\nКод: V0004\nСостоялся: 13 июня 2010\nУчастники: Иван\nЧто посмотреть: Отчёт\n\n"
    "Бревет: 200 км\nКод: b0002\nСостоялся: 6 июня 2010\nУчастники: Ольга\nЧто посмотреть: GPS-трек\n\n"
    "Велопоход: Пустой трек\nКод: V0003\nСостоялся: 1-6 мая 2010\nУчастники: Юрий\nЧто посмотреть: GPS-трек\n";

// The second step covers 0.00001 degrees of latitude, about 1 m, in a minute, while the first and
// last cover about 1.1 km each. The track thus has one almost motionless step among fast ones for
// the filter.
const char kInsideTrack[] =
    "<?xml version=\"1.0\"?>\n<gpx>\n<trk>\n<trkseg>\n"
    "<trkpt lat=\"54.70000\" lon=\"20.50000\"><ele>10.0</ele><time>2010-06-12T08:00:00Z</time></trkpt>\n"
    "<trkpt lat=\"54.71000\" lon=\"20.50000\"><ele>11.0</ele><time>2010-06-12T08:01:00Z</time></trkpt>\n"
    "<trkpt lat=\"54.71001\" lon=\"20.50000\"><ele>12.0</ele><time>2010-06-12T08:02:00Z</time></trkpt>\n"
    "<trkpt lat=\"54.72000\" lon=\"20.50000\"><ele>13.0</ele><time>2010-06-12T08:03:00Z</time></trkpt>\n"
    "</trkseg>\n</trk>\n</gpx>\n";

// Starts in box 3 (outside the home region); a second track far away.
const char kOutsideTrack[] =
    "<gpx>\n<trk>\n<trkseg>\n<trkpt lat=\"55.055\" lon=\"22.6\"/>\n<trkpt lat=\"55.0\" lon=\"22.5\"/>\n"
    "<trkpt lat=\"55.01\" lon=\"22.5\"/>\n</trkseg>\n</trk>\n<trk>\n<trkseg>\n"
    "<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.71\" lon=\"20.5\"/>\n</trkseg>\n</trk>\n</gpx>\n";

// The failure cases append a second line for a key that is already here, and the later line wins.
// Paths are relative to the working folder and are joined to file names as plain text, so the
// final slash is part of the value.
const char kSettings[] = "minspeed=5\nmincorner=0\nvplistname=vplist.txt\ngpxpath=tracks/\nkmlpath=out/\n";

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Keeps the program and its settings in one folder and the data in another, so a test can tell
// which of the two a file is looked up in. Every test starts from this same small club and then
// changes what it needs.
class RidecoverRun : public ::testing::Test {
protected:
    // Also called by hand between failure cases. The two folders must be removed first, because
    // copy_file without options throws when the target exists.
    void SetUp() override
    {
        bin_ = dir_.path() / "bin";
        work_ = dir_.path() / "work";
        fs::create_directories(bin_);
        // The output folder has to exist before a run: the program reports a missing one as an
        // error and does not create it.
        fs::create_directories(work_ / "out");
        // A copy, not a link: the settings file is found beside the real program file.
        fs::copy_file(testsupport::BinDir() / "ridecover", bin_ / "ridecover");
        WriteFile(bin_ / "ridecover.ini", Crlf(kSettings));
        WriteFile(work_ / "club.ini", "SiteAddress=http://velo.example.org\n");
        WriteFile(work_ / "vplist.txt", Crlf(Cp(kCatalogue)));
        WriteFile(work_ / "tracks/v0001tr.gpx", kInsideTrack);
        WriteFile(work_ / "tracks/b0002tr.gpx", kOutsideTrack);
        // A track without a single point is not an error: it goes through loading, filtering and
        // saving, but yields no placemark.
        WriteFile(work_ / "tracks/v0003tr.gpx", "<gpx>\n<trk>\n</trk>\n</gpx>\n");
        WriteFile(work_ / "route.kml", "<kml><coordinates>20.1,54.1,0 20.2,54.2,0</coordinates></kml>\n");
        // The ampersand in the name checks escaping: it must come back from the KML as a plain "&"
        // when GDAL reads it.
        WriteFile(work_ / "north.txt", Crlf(Cp("name=Маршрут & путь\ndescr=Описание\nstyle=sn_day_trip\nfile=route.kml\n")));
    }

    // The arguments go into the shell command unquoted, so "missing.txt north.txt" arrives as two
    // arguments. A name with a space would have to be quoted by the caller.
    RunResult Start(const std::string& args = "")
    {
        RunResult r;
        // Standard error goes to a file of its own, so messages and progress can be compared
        // separately. The file lies outside the output folder, whose entries the tests count.
        const fs::path err = dir_.path() / "stderr.txt";
        // The cd comes first because the settings hold relative paths. The UTF-8 locale fixes the
        // console character set, as the expected texts are UTF-8 literals, and keeps the system's
        // error texts in English.
        r.status = testsupport::RunCommand("cd " + ShellQuote(work_.string()) + " && LC_ALL=C.UTF-8 "
                                               + ShellQuote((bin_ / "ridecover").string()) + " " + args + " 2>"
                                               + ShellQuote(err.string()),
                                           &r.out);
        r.err = ReadFile(err);
        return r;
    }

    std::string Output(int i) { return ReadFile(work_ / "out" / kOutputNames[i]); }

    testsupport::TempDir dir_;
    fs::path bin_;
    fs::path work_;
};

// The committed reference outputs of a run, checked once by hand, with
// kml_validate.sh and with GDAL, and then compared byte for byte. With
// RIDESUITE_UPDATE_REFERENCE=1 the test writes the run's outputs into the
// reference folder instead; check them the same way before committing them.
fs::path ReferenceDir(const std::string& run)
{
    return testsupport::SourceDir() / "ridecover/tests/reference" / run;
}

void ExpectReferenceOutputs(const fs::path& outDir, const std::string& run)
{
    const fs::path reference = ReferenceDir(run);
    // Only the presence of the variable counts: setting it to 0 or to nothing also turns on
    // updating, and then no output is compared.
    const bool update = std::getenv("RIDESUITE_UPDATE_REFERENCE") != nullptr;
    for (const char* name : kOutputNames) {
        SCOPED_TRACE(name);
        if (update) {
            fs::create_directories(reference);
            fs::copy_file(outDir / name, reference / name, fs::copy_options::overwrite_existing);
            continue;
        }
        // A failed ASSERT leaves this helper only: the remaining names are skipped, but the
        // calling test goes on after the call.
        ASSERT_TRUE(fs::exists(reference / name)) << reference / name;
        const std::string expected = ReadFile(reference / name), actual = ReadFile(outDir / name);
        // The first differing line tells more than two whole files.
        size_t at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first
                    - expected.begin();
        const size_t line = static_cast<size_t>(std::count(expected.begin(), expected.begin() + at, '\n')) + 1;
        EXPECT_EQ(actual, expected) << "first difference in line " << line;
    }
}

// The route given as an argument is loaded first, then the tracks in catalogue order.
const char kProgress[] =
    "Загрузка route.kml.ok\n"
    "Загрузка v0001tr.gpx ok.  Фильтрация... ok.  Сохранение... ok.\n"
    "Загрузка b0002tr.gpx ok.  Фильтрация... ok.  Сохранение... ok.\n"
    "Загрузка v0003tr.gpx ok.  Фильтрация... ok.  Сохранение... ok.\n";

}  // namespace

TEST_F(RidecoverRun, WritesTheThreeFiles)
{
    // No file missing.txt exists in the working folder. A missing argument file must be passed
    // over silently: status 0, nothing on standard error and no progress line.
    RunResult r = Start("missing.txt north.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kProgress);
    ExpectReferenceOutputs(work_ / "out", "fixture");
    // Beside them only the cache for the next run.
    EXPECT_TRUE(fs::is_regular_file(work_ / "out/mrv-covering.cache"));
    // Four entries are the three KML files and the cache, so a leftover temporary file would fail
    // here.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "out"), fs::directory_iterator()), 4);
}

// The reference outputs are what the runs must write, so they are what is
// checked against the schema and read with GDAL.
TEST_F(RidecoverRun, OutputValidatesAgainstTheKmlSchema)
{
    auto shared = testsupport::SharedDir();
    if (!shared)
        GTEST_SKIP() << "../shared is absent: no KML schema to validate with";
    if (testsupport::RunCommand("command -v xmllint >/dev/null") != 0)
        GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
    // Only committed files are read here and the program is not started, so a fault in new output
    // shows up in the comparing tests first.
    for (const char* run : {"fixture", "demo"}) {
        for (const char* name : kOutputNames) {
            std::string report;
            EXPECT_EQ(testsupport::RunCommand(ShellQuote((*shared / "tools/kml_validate.sh").string()) + " "
                                                  + ShellQuote((ReferenceDir(run) / name).string()) + " 2>&1",
                                              &report),
                      0)
                << report;
        }
    }
}

// A description holding "]]", a control character and ">": dropping the
// character must not join the rest into the end of the CDATA section.
TEST_F(RidecoverRun, ControlCharacterInsideCdataEndStaysValid)
{
    auto shared = testsupport::SharedDir();
    if (!shared)
        GTEST_SKIP() << "../shared is absent: no KML schema to validate with";
    if (testsupport::RunCommand("command -v xmllint >/dev/null") != 0)
        GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
    std::string catalogue = Cp(kCatalogue);
    // Four bytes are exactly the name "Иван" in code page 1251, so the line becomes "]]", the
    // control character, ">" and then ", Пётр".
    catalogue.replace(catalogue.find(Cp("Иван, Пётр")), 4, "]]\x01>");
    WriteFile(work_ / "vplist.txt", Crlf(catalogue));
    ASSERT_EQ(Start("north.txt").status, 0);
    // Once the character is dropped, "]]" and ">" would meet and close the section early. The
    // writer therefore ends the section after "]]" and opens a new one for ">"; a reader joins
    // both parts back into "]]>".
    ASSERT_NE(Output(0).find("<br>Участники: ]]]]><![CDATA[>, Пётр]]>"), std::string::npos) << Output(0);
    for (const char* name : kOutputNames) {
        std::string report;
        EXPECT_EQ(testsupport::RunCommand(ShellQuote((*shared / "tools/kml_validate.sh").string()) + " "
                                              + ShellQuote((work_ / "out" / name).string()) + " 2>&1",
                                          &report),
                  0)
            << report;
    }
}

TEST_F(RidecoverRun, GdalReadsEveryPlacemark)
{
    if (testsupport::RunCommand("command -v ogrinfo >/dev/null") != 0)
        GTEST_SKIP() << "ogrinfo is not installed (Debian package gdal-bin)";
    // Placemarks expected in each output, in order. A file with two tracks gives two names,
    // numbered (1/2) and (2/2). Both parts of b0002 stay in the third list, although the second
    // part begins at the same point as v0001: the ride is not split between the regional files.
    // The empty v0003 appears nowhere.
    const std::vector<std::string> names[3] = {
        {"Маршрут & путь", "v0001", "b0002(1/2)", "b0002(2/2)"},
        {"v0001"},
        {"Маршрут & путь", "b0002(1/2)", "b0002(2/2)"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kOutputNames[i]);
        std::string listing;
        ASSERT_EQ(testsupport::RunCommand("ogrinfo -ro -al -q "
                                              + ShellQuote((ReferenceDir("fixture") / kOutputNames[i]).string())
                                              + " 2>&1",
                                          &listing),
                  0)
            << listing;
        std::vector<std::string> found;
        const std::string key = "  Name (String) = ";
        // Collects the rest of each line that follows the key. Searching on from p + 1 moves past
        // the match just handled; otherwise the loop would find it forever.
        for (size_t p = listing.find(key); p != std::string::npos; p = listing.find(key, p + 1)) {
            size_t start = p + key.size();
            found.push_back(listing.substr(start, listing.find('\n', start) - start));
        }
        EXPECT_EQ(found, names[i]) << listing;
        // The listing includes standard error, so an error message fails the test even when
        // ogrinfo exits with 0.
        EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
    }
}

TEST_F(RidecoverRun, FailuresKeepThePreviousFiles)
{
    const std::string ini = (bin_ / "ridecover.ini").string();
    // Cases that break the second ride come after the first was fully processed. The old outputs
    // must survive even then, so finished work may not reach the final files before the whole run
    // has succeeded.
    const std::string progress = "Загрузка v0001tr.gpx ok.  Фильтрация... ok.  Сохранение... ok.\n";
    struct Case {
        const char* what;
        // Runs after the folders are rebuilt and before the program starts, so each case differs
        // from a good setup by this change alone.
        std::function<void()> change;
        std::string out;  // what the progress shows before the stop
        std::string err;
    };
    // In the incomplete case every key has a value, yet mincorner=-1 counts as not given. Settings
    // rewritten here have bare LF ends, unlike those of SetUp, so both kinds must be readable.
    const Case cases[] = {
        {"no settings file", [&] { fs::remove(ini); }, "", "Отсутствует файл " + ini + "\n"},
        {"incomplete settings", [&] { WriteFile(ini, "minspeed=5\nmincorner=-1\nvplistname=a\ngpxpath=b\nkmlpath=c\n"); },
         "", "файл " + ini + " содержит не все данные!\n"},
        {"threshold that is no number", [&] { WriteFile(ini, std::string(kSettings) + "mincorner=1,5\n"); }, "",
         "файл " + ini + ": значение mincorner= не является числом: \"1,5\"\n"},
        {"no catalogue", [&] { fs::remove(work_ / "vplist.txt"); }, "", "vplist.txt: No such file or directory\n"},
        {"catalogue that is a FIFO",
         [&] {
             fs::remove(work_ / "vplist.txt");
             // Opening a FIFO for reading normally blocks until a writer appears, and none ever
             // does here. The program has to notice the file type, or the test would hang instead
             // of failing.
             ASSERT_EQ(::mkfifo((work_ / "vplist.txt").c_str(), 0600), 0);
         },
         "", "vplist.txt: Not a regular file\n"},
        {"output folder missing", [&] { WriteFile(ini, std::string(kSettings) + "kmlpath=nowhere/\n"); }, "",
         "nowhere/mrv-covering.kml: No such file or directory\n"},
        {"missing track", [&] { fs::remove(work_ / "tracks/b0002tr.gpx"); }, progress + "Загрузка b0002tr.gpx",
         "Файл tracks/b0002tr.gpx не найден!\n"},
        {"track that is a FIFO",
         [&] {
             fs::remove(work_ / "tracks/b0002tr.gpx");
             ASSERT_EQ(::mkfifo((work_ / "tracks/b0002tr.gpx").c_str(), 0600), 0);
         },
         progress + "Загрузка b0002tr.gpx", "Файл tracks/b0002tr.gpx не найден!\n"},
        {"code that leads out of the track folder",
         [&] {
             std::string text = Cp(kCatalogue);
             // The path becomes "tracks/" + "/../v" + "tr.gpx", which leads to vtr.gpx in the
             // working folder. A good track is put there, so the expected message cannot come from
             // an absent file.
             text.replace(text.find("b0002"), 5, "/../v");
             WriteFile(work_ / "vplist.txt", text);
             WriteFile(work_ / "vtr.gpx", kInsideTrack);
         },
         progress + "Загрузка /../vtr.gpx", "Файл tracks//../vtr.gpx не найден!\n"},
        // Names from the settings are code page 1251; the console shows them in its own character set.
        {"missing catalogue with a Russian name",
         [&] { WriteFile(ini, std::string(kSettings) + Cp("vplistname=список.txt\n")); }, "",
         "список.txt: No such file or directory\n"},
        {"missing track folder with a Russian name",
         [&] { WriteFile(ini, std::string(kSettings) + Cp("gpxpath=треки/\n")); }, "Загрузка v0001tr.gpx",
         "Файл треки/v0001tr.gpx не найден!\n"},
        {"gpxpath without its separator", [&] { WriteFile(ini, std::string(kSettings) + "gpxpath=tracks\n"); },
         "Загрузка v0001tr.gpx", "Файл tracksv0001tr.gpx не найден!\n"},
        {"coordinate that is no number",
         [&] { WriteFile(work_ / "tracks/b0002tr.gpx", "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"5-4\" lon=\"20.5\"/>\n<trkpt lat=\"54.7\" lon=\"20.6\"/>\n</trk>\n"); },
         progress + "Загрузка b0002tr.gpx ok.  Фильтрация...",
         "Файл tracks/b0002tr.gpx: координата \"5-4\" не является числом\n"},
        {"time that is no date",
         [&] { WriteFile(work_ / "tracks/b0002tr.gpx", "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"><time>2010-06-12T08:00:00Z</time></trkpt>\n<trkpt lat=\"54.71\" lon=\"20.5\"><time>2010-06-31T08:00:00Z</time></trkpt>\n<trkpt lat=\"54.7\" lon=\"20.6\"/>\n</trk>\n"); },
         progress + "Загрузка b0002tr.gpx ok.  Фильтрация...",
         "Файл tracks/b0002tr.gpx: \"2010-06-31T08:00:00Z\" не является допустимой датой и временем\n"},
        {"trip dates that are no date",
         [&] {
             std::string text = Cp(kCatalogue);
             text.replace(text.find(Cp("Бревет: 200 км")), Cp("Бревет: 200 км").size(), Cp("Велопоход: 200 км"));
             // Both lengths are taken after conversion, since replace counts bytes. The message
             // names the first day of the range, 30.02.2010, and it comes only at the saving
             // stage, when loading and filtering have already been reported.
             text.replace(text.find(Cp("6 июня 2010")), Cp("6 июня 2010").size(), Cp("30-31 февраля 2010"));
             WriteFile(work_ / "vplist.txt", text);
         },
         progress + "Загрузка b0002tr.gpx ok.  Фильтрация... ok.  Сохранение...",
         "\"30.02.2010\" не является допустимой датой\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(bin_);
        fs::remove_all(work_);
        SetUp();
        // Known contents in the old files make any overwriting or truncation visible afterwards.
        for (int i = 0; i < 3; ++i)
            WriteFile(work_ / "out" / kOutputNames[i], std::string("previous ") + kOutputNames[i]);
        c.change();
        RunResult r = Start();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Output(i), std::string("previous ") + kOutputNames[i]);
        // Three entries mean that a failed run leaves neither a temporary file nor a cache behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "out"), fs::directory_iterator()), 3)
            << "a temporary file is left";
    }
}

// Under a file-size limit the writes fail (EFBIG) instead of the process
// being killed: the run reports it, keeps the old files and removes its
// temporaries.
TEST_F(RidecoverRun, FileSizeLimitIsAnOrdinaryWriteFailure)
{
    for (int i = 0; i < 3; ++i)
        WriteFile(work_ / "out" / kOutputNames[i], std::string("previous ") + kOutputNames[i]);
    std::string output;
    // The limit is set inside the started shell, so it binds the program but not the test itself.
    // Standard error is merged in because the check below looks for a message ending only,
    // whichever KML file hits the limit first.
    const int status = testsupport::RunCommand("cd " + ShellQuote(work_.string()) + " && ulimit -f 1 && LC_ALL=C.UTF-8 "
                                                   + ShellQuote((bin_ / "ridecover").string()) + " 2>&1",
                                               &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(".kml: File too large\n"), std::string::npos) << output;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Output(i), std::string("previous ") + kOutputNames[i]);
    EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "out"), fs::directory_iterator()), 3)
        << "a temporary file is left";
}

TEST_F(RidecoverRun, NoTrackedRideTouchesNothing)
{
    WriteFile(work_ / "vplist.txt", Crlf(Cp("Велопробег: Без трека\nКод: V0004\nСостоялся: 13 июня 2010\n"
                                            "Участники: Иван\nЧто посмотреть: Отчёт\n")));
    WriteFile(work_ / "out/mrv-covering.kml", "previous");
    // A route is passed on purpose: without any tracked ride it must not cause output by itself.
    RunResult r = Start("north.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(work_ / "out/mrv-covering.kml"), "previous");
    EXPECT_FALSE(fs::exists(work_ / "out/mrv-covering_klg.kml"));
}

// The bundled demo data, laid out as the demo script does.
TEST_F(RidecoverRun, DemoWorkingFolder)
{
    const fs::path demo = testsupport::SourceDir() / "demo";
    if (!fs::exists(demo / "ridecover.ini") || !fs::exists(demo / "vplist.txt"))
        GTEST_SKIP() << "no demo data in this tree";
    // The fixture's own data has to go, or its tracks and catalogue would mix with the demo's. No
    // out folder is made again, since the demo outputs are expected in the working folder itself.
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::copy(demo / "tracks", work_ / "tracks");
    for (const char* name : {"vplist.txt", "club.ini"})
        fs::copy_file(demo / name, work_ / name);
    // SetUp has already put a settings file here, so copying without overwrite_existing would
    // throw.
    fs::copy_file(demo / "ridecover.ini", bin_ / "ridecover.ini", fs::copy_options::overwrite_existing);
    RunResult r = Start();
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectReferenceOutputs(work_, "demo");
}
