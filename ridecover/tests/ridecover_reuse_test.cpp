// The run that takes placemarks from the previous one against a full run on
// the same data in a fresh folder: random sequences of changes to the
// catalogue, the tracks, the settings and the files the reuse rests on,
// each step compared byte for byte.
#include "ridecover/coverage_run.h"
#include "ridecover/kml_writer.h"

#include "common/codepage.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testsupport::ModifiedNs;
using testsupport::SetModified;
using testsupport::WaitForTheClock;
using testsupport::ReadFile;
using testsupport::ShellQuote;
using testsupport::WriteFile;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string kml[3];  // empty where there is no file
    int reused = 0;
};

void ReadOutputs(const fs::path& outDir, Outcome& o)
{
    for (int i = 0; i < 3; ++i)
        if (fs::is_regular_file(outDir / kOutputNames[i]))
            o.kml[i] = ReadFile(outDir / kOutputNames[i]);
}

struct Record {
    std::string kind;  // "Велопробег: ..." (UTF-8)
    int code;
    std::string date;
    std::string participants;
};

std::string CodeText(int code)
{
    char text[8];
    std::snprintf(text, sizeof text, "%c%04d", code >= 10000 ? 'b' : 'v', code % 10000);
    return text;
}

class CoverFolder {
public:
    CoverFolder(const fs::path& root, unsigned seed) : root_(root), random_(seed)
    {
        fs::create_directories(Bin());
        fs::create_directories(Work() / "tracks");
        fs::create_directories(Work() / "out");
        fs::copy_file(testsupport::BinDir() / "ridecover", Bin() / "ridecover");
        WriteSettings();
        WriteFile(Work() / "club.ini", "SiteAddress=http://velo.example.org\n");
        for (int i = 0; i < 6; ++i)
            AddRide();
        WriteCatalogue();
    }

    fs::path Bin() const { return root_ / "bin"; }
    fs::path Work() const { return root_ / "work"; }
    fs::path Track(int code) const { return Work() / "tracks" / (CodeText(code) + "tr.gpx"); }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string TrackText()
    {
        std::string text = "<?xml version=\"1.0\"?>\n<gpx>\n";
        int minute = 0;
        for (int t = Pick(0, 2); t > 0; --t) {
            text += "<trk>\n<trkseg>\n";
            // Now and then far outside the home region.
            double lat = Pick(0, 4) == 0 ? 56.0 : 54.4 + Pick(0, 800) * 1e-3, lon = 19.8 + Pick(0, 2800) * 1e-3;
            for (int i = Pick(0, 10); i > 0; --i) {
                lat += Pick(-30, 30) * 1e-4;
                lon += Pick(-30, 30) * 1e-4;
                minute += Pick(0, 2);
                char point[200];
                std::snprintf(point, sizeof point,
                              "<trkpt lat=\"%.5f\" lon=\"%.5f\"><ele>%d.0</ele><time>2010-06-12T08:%02d:%02dZ</time></trkpt>\n",
                              lat, lon, Pick(0, 50), minute % 60, Pick(0, 59));
                text += point;
            }
            text += "</trkseg>\n</trk>\n";
        }
        return text + "</gpx>\n";
    }

    void AddRide()
    {
        int code;
        do
            code = Pick(0, 1) ? Pick(1, 40) : 10000 + Pick(0, 40);
        while (HasCode(code));
        records_.push_back({Kind(), code, Date(), Participants()});
        WriteTrack(code);
    }

    void WriteTrack(int code)
    {
        if (fs::exists(Track(code)) && !fs::is_regular_file(Track(code)))
            fs::remove_all(Track(code));
        WriteFile(Track(code), TrackText());
    }

    void WriteCatalogue()
    {
        std::string text;
        for (const Record& r : records_) {
            std::string code = CodeText(r.code);
            code[0] = static_cast<char>(code[0] - 'a' + 'A');
            text += r.kind + "\nКод: " + code + "\nСостоялся: " + r.date + "\nУчастники: " + r.participants
                    + "\nЧто посмотреть: Отчёт, GPS-трек\n\n";
        }
        // One ride without a track, which the generator skips.
        text += "Велопробег: Без трека\nКод: V0999\nСостоялся: 1 мая 2010\nУчастники: Иван\nЧто посмотреть: Отчёт\n";
        std::string crlf;
        for (char c : Utf8ToCp1251(text)) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        WriteFile(Work() / "vplist.txt", crlf);
    }

    void WriteSettings()
    {
        WriteFile(Bin() / "ridecover.ini", "minspeed=" + std::to_string(minspeed_) + "\nmincorner=" + std::to_string(mincorner_)
                                               + "\nvplistname=vplist.txt\ngpxpath=tracks/\nkmlpath=out/\n");
    }

    // The tracks of the catalogue, in its order.
    std::vector<fs::path> Tracks() const
    {
        std::vector<fs::path> tracks;
        for (const Record& r : records_)
            tracks.push_back(Track(r.code));
        return tracks;
    }

    // One change; returns what it was, for the messages.
    std::string Change()
    {
        if (records_.empty()) {
            AddRide();
            WriteCatalogue();
            return "add a ride";
        }
        Record& r = records_[static_cast<size_t>(Pick(0, static_cast<int>(records_.size()) - 1))];
        const std::string which = CodeText(r.code);
        switch (Pick(0, 15)) {
        case 0:
            AddRide();
            WriteCatalogue();
            return "add a ride";
        case 1:
            WriteTrack(r.code);
            return "write track " + which;
        case 2:
            if (fs::is_regular_file(Track(r.code)))
                SetModified(Track(r.code), ModifiedNs(Track(r.code)) + 1000);
            return "touch " + which;
        case 3: {
            // Other content in place, the size and modification time kept.
            const fs::path track = Track(r.code);
            if (!fs::is_regular_file(track))
                return "no overwrite";
            std::string text = ReadFile(track);
            const size_t at = text.find("<ele>");
            if (at == std::string::npos)
                return "no overwrite";
            const int64_t modified = ModifiedNs(track);
            text[at + 5] = text[at + 5] == '9' ? '0' : static_cast<char>(text[at + 5] + 1);
            const int fd = ::open(track.c_str(), O_WRONLY);
            EXPECT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
            ::close(fd);
            SetModified(track, modified);
            WaitForTheClock();  // the stamp is trusted: only its change time tells
            return "overwrite " + which + " in place";
        }
        case 4:
            fs::remove(Track(r.code));  // the run stops at this ride
            return "remove track " + which;
        case 5:
            records_.erase(records_.begin() + (&r - records_.data()));
            WriteCatalogue();
            return "remove ride " + which;
        case 6: {
            const int old = r.code;
            int code;
            do
                code = Pick(1, 40);
            while (HasCode(code));
            r.code = code;
            if (fs::exists(Track(old)))
                fs::rename(Track(old), Track(code));
            WriteCatalogue();
            return "rename " + which + " to " + CodeText(code);
        }
        case 7:
            r.kind = Kind();
            r.date = Date();
            WriteCatalogue();
            return "new kind and date for " + which;
        case 8:
            r.participants = Participants();
            WriteCatalogue();
            return "new participants for " + which;
        case 9:
            std::swap(r, records_[static_cast<size_t>(Pick(0, static_cast<int>(records_.size()) - 1))]);
            WriteCatalogue();
            return "swap rides";
        case 10:
            if (Pick(0, 1))
                minspeed_ = minspeed_ == 4 ? 5 : 4;
            else
                mincorner_ = mincorner_ == 10 ? 0 : 10;
            WriteSettings();
            return "settings";
        case 11:
            WriteFile(Work() / "club.ini", Pick(0, 1) ? "SiteAddress=http://velo.example.org\n" : "SiteAddress=https://other.example\n");
            return "site address";
        case 12: {
            const fs::path cache = Work() / "out/mrv-covering.cache";
            if (fs::exists(cache)) {
                std::string bytes = ReadFile(cache);
                bytes[static_cast<size_t>(Pick(0, static_cast<int>(bytes.size()) - 1))] ^= 0x04;
                WriteFile(cache, bytes);
            }
            return "damage cache";
        }
        case 13: {
            // The old file changed in place, its size and time kept.
            const fs::path kml = Work() / "out/mrv-covering.kml";
            if (!fs::exists(kml))
                return "no kml";
            const int64_t modified = ModifiedNs(kml);
            std::string bytes = ReadFile(kml);
            const size_t at = bytes.rfind("<coordinates>");
            if (at == std::string::npos)
                return "no kml";
            bytes[at + 15] = bytes[at + 15] == '1' ? '2' : '1';
            const int fd = ::open(kml.c_str(), O_WRONLY);
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
            SetModified(kml, modified);
            return "old kml changed";
        }
        case 14:
            if (Pick(0, 1)) {
                WriteFile(Track(r.code), "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"5-4\" lon=\"20.5\"/>\n</trk>\n");
                return "coordinate that is no number in " + which;
            }
            r.kind = "Велопоход: Февраль";
            r.date = "30-31 февраля 2010";
            WriteCatalogue();
            return "dates that are no dates for " + which;
        default:
            return "nothing";
        }
    }

    Outcome RunHere()
    {
        Outcome o;
        std::ostringstream out, err;
        RidecoverCounts counts;
        {
            testsupport::ScopedCurrentDir cd(Work());
            o.status = RunRidecover((Bin() / "ridecover.ini").string(), {}, out, err, &counts);
        }
        o.out = out.str();
        o.err = err.str();
        o.reused = counts.reused;
        ReadOutputs(Work() / "out", o);
        return o;
    }

    // The program itself on a copy of the data in a fresh folder.
    Outcome RunFresh()
    {
        testsupport::TempDir fresh;
        fs::copy(Work() / "tracks", fresh.path() / "tracks", fs::copy_options::recursive);
        fs::create_directories(fresh.path() / "out");
        for (const char* name : {"vplist.txt", "club.ini"})
            fs::copy_file(Work() / name, fresh.path() / name);
        Outcome o;
        const fs::path err = fresh.path() / "stderr.txt";
        o.status = testsupport::RunCommand("cd " + ShellQuote(fresh.path().string()) + " && LC_ALL=C.UTF-8 "
                                               + ShellQuote((Bin() / "ridecover").string()) + " 2>" + ShellQuote(err.string()),
                                           &o.out);
        o.err = ReadFile(err);
        ReadOutputs(fresh.path() / "out", o);
        return o;
    }

private:
    bool HasCode(int code) const
    {
        for (const Record& r : records_)
            if (r.code == code)
                return true;
        return false;
    }
    std::string Kind()
    {
        static const char* const kKinds[] = {"Велопробег: Тренировка", "Велопробег: Ночной город", "Бревет: 200 км",
                                             "Велопоход: По области"};
        return kKinds[Pick(0, 3)];
    }
    std::string Date()
    {
        static const char* const kDates[] = {"12 июня 2010", "1-3 мая 2010", "28 июня - 3 июля 2010", "1-25 мая 2010"};
        return kDates[Pick(0, 3)];
    }
    std::string Participants() { return Pick(0, 1) ? "Иван, Пётр" : "Ольга, Юрий, Анна"; }

    fs::path root_;
    std::mt19937 random_;
    std::vector<Record> records_;
    int minspeed_ = 4;
    int mincorner_ = 10;
};

}  // namespace

TEST(RidecoverReuse, RandomChangesGiveWhatAFullRunGives)
{
    int reusedTotal = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        testsupport::TempDir dir;
        CoverFolder folder(dir.path(), seed);
        for (int step = 0; step < 25; ++step) {
            std::string what;
            for (int i = folder.Pick(1, 2); i > 0; --i)
                what += folder.Change() + "; ";
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what);
            if (step % 2 == 0)
                WaitForTheClock();  // else the files just written are loaded again
            Outcome before;
            ReadOutputs(folder.Work() / "out", before);
            const Outcome here = folder.RunHere();
            const Outcome full = folder.RunFresh();
            EXPECT_EQ(here.status, full.status);
            EXPECT_EQ(here.out, full.out);
            EXPECT_EQ(here.err, full.err);
            for (int i = 0; i < 3; ++i) {
                // A failed run leaves the files of the run before.
                if (here.status == 0)
                    EXPECT_TRUE(here.kml[i] == full.kml[i]) << kOutputNames[i] << " differs";
                else
                    EXPECT_TRUE(here.kml[i] == before.kml[i]) << kOutputNames[i] << " changed";
            }
            if (what.find("settings") != std::string::npos || what.find("damage cache") != std::string::npos) {
                EXPECT_EQ(here.reused, 0);
            }
            reusedTotal += here.reused;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(reusedTotal, 40) << "the runs hardly reused anything";
}

// Unchanged data is reused whole; a cache that does not fit the files it
// describes is not used at all.
TEST(RidecoverReuse, CacheThatDoesNotFitIsNotUsed)
{
    testsupport::TempDir dir;
    CoverFolder folder(dir.path(), 7);
    WaitForTheClock();
    ASSERT_EQ(folder.RunHere().reused, 0);
    const Outcome again = folder.RunHere();
    EXPECT_EQ(again.reused, 6);
    const fs::path out = folder.Work() / "out";
    const std::string cache = ReadFile(out / "mrv-covering.cache");
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"no cache", [&] { fs::remove(out / "mrv-covering.cache"); }},
        {"truncated cache", [&] { WriteFile(out / "mrv-covering.cache", cache.substr(0, cache.size() - 1)); }},
        // Sparse: never read whole, it would take seconds and gigabytes.
        {"cache of 3 GB", [&] { fs::resize_file(out / "mrv-covering.cache", uint64_t{3} << 30); }},
        {"another version",
         [&] {
             std::string s = cache;
             s.replace(s.find('\n') + 1, 1, "0");
             WriteFile(out / "mrv-covering.cache", s);
         }},
        {"mrv-covering.kml rewritten",
         [&] { WriteFile(out / "mrv-covering.kml", ReadFile(out / "mrv-covering.kml")); }},
        {"mrv-covering.kml gone", [&] { fs::remove(out / "mrv-covering.kml"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(out / "mrv-covering.cache", cache);
        folder.RunHere();
        WaitForTheClock();
        ASSERT_EQ(folder.RunHere().reused, 6);
        c.change();
        const Outcome here = folder.RunHere();
        EXPECT_EQ(here.reused, 0);
        const Outcome full = folder.RunFresh();
        EXPECT_EQ(here.out, full.out);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(here.kml[i] == full.kml[i]) << kOutputNames[i];
    }
}

// Content changed in place under the same size and modification time still
// shows in the change time.
TEST(RidecoverReuse, TrackRewrittenUnderItsOldTimeIsLoadedAgain)
{
    testsupport::TempDir dir;
    CoverFolder folder(dir.path(), 8);
    const fs::path track = folder.Tracks().front();
    WriteFile(track, "<trk>\n<trkpt lat=\"54.70000\" lon=\"20.50000\"><ele>10.0</ele></trkpt>\n"
                     "<trkpt lat=\"54.80000\" lon=\"20.50000\"><ele>11.0</ele></trkpt>\n</trk>\n");
    WaitForTheClock();
    folder.RunHere();
    WaitForTheClock();
    ASSERT_EQ(folder.RunHere().reused, 6);
    const int64_t modified = ModifiedNs(track);
    std::string text = ReadFile(track);
    text.replace(text.find("<ele>10"), 7, "<ele>12");
    const int fd = ::open(track.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(fd);
    SetModified(track, modified);
    WaitForTheClock();
    const Outcome here = folder.RunHere();
    EXPECT_EQ(here.reused, 5);
    const Outcome full = folder.RunFresh();
    ASSERT_NE(here.kml[0].find("20.5,54.7,12 "), std::string::npos);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(here.kml[i] == full.kml[i]) << kOutputNames[i];
}
