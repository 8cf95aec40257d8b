#include "ridecover/kml_writer.h"

#include "common/codepage.h"
#include "common/ioerror.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Cp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, p - start));
        start = p + 2;
    }
    EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
    return lines;
}

RideEntry Ride(const std::string& code = "Код: b0137")
{
    return RideEntry{{Cp("Бревет: Кольцо"), Cp(code), Cp("Состоялся: 6 июня 2026"), Cp("Участники: Ольга"),
                      Cp("Что посмотреть: GPS-трек")}};
}

// A table of points with the given segment starts (1-based), texts lon i, lat 54.i.
TrackTable Table(size_t count, std::vector<size_t> segmentStarts)
{
    TrackTable t;
    t.points.resize(count + 1);
    t.PointCount = count;
    for (size_t i = 1; i <= count; ++i) {
        t[i].Lon.Assign(std::to_string(i));
        t[i].Lat.Assign("54." + std::to_string(i));
        t[i].Ele.Assign("0");
        t[i].Keep = true;
    }
    for (size_t s : segmentStarts)
        t[s].NewSegment = true;
    t.SegmentCount = segmentStarts.size();
    return t;
}

const std::string kDescription =
    "<description><![CDATA[Бревет: <a href=\"S/ru/vplist.php#b0137\">Кольцо</a><br>Код: b0137<br>"
    "Состоялся: 6 июня 2026<br>Участники: Ольга]]></description>";

std::string Placemarks(const TrackTable& t, const RideEntry& ride = Ride())
{
    std::string out;
    AppendRidePlacemarks(out, ride, t, "S");
    return out;
}

}  // namespace

TEST(KmlHeader, FortyThreeLinesAndFooter)
{
    std::vector<std::string> h = Lines(KmlHeader());
    ASSERT_EQ(h.size(), 43u);
    EXPECT_EQ(h[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(h[1],
              "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
              "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">");
    EXPECT_EQ(h[2], "<Document>");
    EXPECT_EQ(h[3], "<name>mrv-covering.kml</name>");
    // Lines 4 to 39, the six line styles, are pinned by the reference
    // outputs that ridecover_run_test compares byte for byte.
    EXPECT_EQ(h[40], "<Folder>");
    EXPECT_EQ(h[41], "<name>mrv-covering</name>");
    EXPECT_EQ(h[42], "<open>1</open>");
    EXPECT_EQ(KmlFooter(), "</Folder>\r\n</Document>\r\n</kml>\r\n");
}

TEST(RidePlacemarks, OneSegment)
{
    TrackTable t = Table(3, {1});
    t[2].Lat.Assign("54.71");
    t[2].Lon.Assign("20.5");
    t[2].Ele.Assign("12.5");
    EXPECT_EQ(Placemarks(t), "<Placemark>\r\n<name>b0137</name>\r\n" + kDescription
                                 + "\r\n<styleUrl>#sn_brevet</styleUrl>\r\n<LineString>\r\n"
                                   "<tessellate>1</tessellate>\r\n<coordinates>\r\n"
                                   "1,54.1,0 20.5,54.71,12.5 3,54.3,0 </coordinates>\r\n"
                                   "</LineString>\r\n</Placemark>\r\n");
    EXPECT_EQ(Placemarks(Table(0, {})), "");
}

TEST(RidePlacemarks, SegmentsNamedAndTheirLastPointLeftOut)
{
    struct Case {
        size_t count;
        std::vector<size_t> starts;
        std::vector<std::string> names;
        std::vector<std::string> coordinates;
    };
    const Case cases[] = {
        {9, {1, 6}, {"b0137(1/2)", "b0137(2/2)"}, {"1,54.1,0 2,54.2,0 3,54.3,0 4,54.4,0 ", "6,54.6,0 7,54.7,0 8,54.8,0 9,54.9,0 "}},
        {5, {1, 2, 4}, {"b0137(1/3)", "b0137(2/3)", "b0137(3/3)"}, {"", "2,54.2,0 ", "4,54.4,0 5,54.5,0 "}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = Lines(Placemarks(Table(c.count, c.starts)));
        ASSERT_EQ(lines.size(), 10 * c.names.size());
        for (size_t s = 0; s < c.names.size(); ++s) {
            EXPECT_EQ(lines[10 * s + 1], "<name>" + c.names[s] + "</name>");
            EXPECT_EQ(lines[10 * s + 7], c.coordinates[s] + "</coordinates>");
        }
    }
}

TEST(RidePlacemarks, WellFormedWhateverTheCatalogueHolds)
{
    RideEntry ride = Ride("Код: <&>x");
    ride.lines[3] = "]]>\x01";
    std::vector<std::string> lines = Lines(Placemarks(Table(1, {1}), ride));
    EXPECT_EQ(lines[1], "<name>&lt;&amp;&gt;x</name>");
    EXPECT_TRUE(lines[2].ends_with("<br>]]]]><![CDATA[>]]></description>")) << lines[2];

    // A dropped control character must not join "]]" and ">" into the end of the section.
    ride.lines[3] = "]]\x01>";
    lines = Lines(Placemarks(Table(1, {1}), ride));
    EXPECT_TRUE(lines[2].ends_with("<br>]]]]><![CDATA[>]]></description>")) << lines[2];
}

TEST(ExtraPlacemark, DefinitionFiles)
{
    testsupport::TempDir dir;
    const std::string coords = (dir.path() / "route.kml").string();
    testsupport::WriteFile(coords,
                           "<kml><Placemark><LineString><coordinates>20.1,54.1,0 20.2,54.2,0</coordinates>\r\n"
                           "<coordinates>\r\n 20.3,54.3,0 \r\n20.4,54.4,0\r\n</coordinates></LineString>\r\n"
                           "<coordinates>20.5,54.5,0");  // never closed
    const std::string def = (dir.path() / "def.txt").string();
    testsupport::WriteFile(def, Cp("name=old\r\nname=Маршрут «Север» & юг\r\ndescr=Описание ]]> — тест\r\n"
                                   "style=sn_long_voyage\r\nfile=") + coords + "\r\nname=\r\nstyle\r\n");
    std::ostringstream console;
    EXPECT_EQ(ExtraPlacemark(def, console),
              "<Placemark>\r\n<name>Маршрут «Север» &amp; юг</name>\r\n"
              "<description><![CDATA[Описание ]]]]><![CDATA[> — тест]]></description>\r\n"
              "<styleUrl>#sn_long_voyage</styleUrl>\r\n<LineString>\r\n<tessellate>1</tessellate>\r\n"
              "<coordinates>20.1,54.1,0 20.2,54.2,0   20.3,54.3,0 20.4,54.4,0  20.5,54.5,0 </coordinates>\r\n"
              "</LineString>\r\n</Placemark>\r\n");
    EXPECT_EQ(console.str(), "Загрузка " + coords + "...ok\n");

    // A complete definition whose coordinate file is missing: empty coordinates, no output.
    testsupport::WriteFile(def, "name=a\ndescr=b\nstyle=sn_brevet\nfile=nowhere.kml\n");
    console.str("");
    EXPECT_NE(ExtraPlacemark(def, console).find("<coordinates></coordinates>"), std::string::npos);
    EXPECT_EQ(console.str(), "");

    // Incomplete or missing definitions give nothing.
    for (const std::string text : {"name=a\ndescr=b\nfile=x.kml\n", "name=\ndescr=b\nstyle=s\nfile=x.kml\n",
                                   " name=a\ndescr=b\nstyle=s\nfile=x.kml\n"}) {
        testsupport::WriteFile(def, text);
        EXPECT_EQ(ExtraPlacemark(def, console), "") << text;
    }
    EXPECT_EQ(ExtraPlacemark((dir.path() / "none.txt").string(), console), "");
}

TEST(KmlOutputs, ModesCommitAndDiscard)
{
    testsupport::TempDir dir;
    const std::string prefix = dir.path().string() + "/";
    for (const char* name : kOutputNames)
        testsupport::WriteFile(dir.path() / name, "old");
    {
        KmlOutputs kml(prefix);
        kml.Write(kAllFiles, "h");
        // Dropped without Commit: the old files stay, no temporary file is left.
    }
    for (const char* name : kOutputNames)
        EXPECT_EQ(testsupport::ReadFile(dir.path() / name), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

    {
        KmlOutputs kml(prefix);
        kml.Write(kAllFiles, "h");
        kml.Write(kInsideRides, "i");
        kml.Write(kOutsideRides, "o");
        kml.Write(kAllFiles, std::string(3 << 20, 'f'));
        kml.Commit();
    }
    const std::string tail(3 << 20, 'f');
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "mrv-covering.kml"), "hio" + tail);
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "mrv-covering_klg.kml"), "hi" + tail);
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "mrv-covering_far.kml"), "ho" + tail);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

    // An output that cannot be created: nothing is left behind.
    fs::remove(dir.path() / "mrv-covering_far.kml");
    fs::create_directory(dir.path() / "mrv-covering_far.kml");
    EXPECT_THROW(KmlOutputs{prefix}, IoError);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
    EXPECT_THROW(KmlOutputs{prefix + "missing/"}, IoError);
}
