#include "trackbase/track_compiler.h"

#include "common/geodesy.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

using Body = std::vector<RouteRecord>;

RouteRecord Pixel(double lon, double lat)
{
    return {static_cast<uint16_t>(LonToMapX(lon)), static_cast<uint16_t>(LatToMapY(lat))};
}

}  // namespace

TEST(CompileTrack, PointLayouts)
{
    struct Case {
        const char* name;
        const char* gpx;
        Body body;
    } cases[] = {
        {"child elements",
         "<gpx>\n<trk>\n<trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\">\n<ele>5</ele>\n</trkpt>\n"
         "<trkpt lat=\"54.8\" lon=\"20.6\">\n</trkpt>\n</trkseg>\n</trk>\n</gpx>\n",
         {Pixel(20.5, 54.7), Pixel(20.6, 54.8), kBreakRecord}},
        {"self-closing points",
         "<trk><trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.8\" lon=\"20.6\" />\n"
         "</trkseg></trk>",
         {Pixel(20.5, 54.7), Pixel(20.6, 54.8), kBreakRecord}},
        {"whole track on one line, upper case",
         "<GPX><TRK><TRKSEG><TRKPT LAT=\"54.7\" LON=\"20.5\"><ELE>1</ELE></TRKPT>"
         "<TrkPt Lat=\"54.8\" Lon=\"20.6\"></trkpt></TRKSEG></TRK></GPX>",
         {Pixel(20.5, 54.7), Pixel(20.6, 54.8), kBreakRecord}},
        {"lon before lat",
         "<trk>\n<trkpt lon=\"20.5\" lat=\"54.7\"></trkpt>\n<trkpt lon=\"20.6\" lat=\"54.8\"></trkpt>\n</trk>",
         {Pixel(20.5, 54.7), Pixel(20.6, 54.8), kBreakRecord}},
        {"empty child element closes the point at its />",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\">\n<ele/>\n</trkpt>\n</trk>",
         {Pixel(20.5, 54.7), kBreakRecord}},
        {"a point without lon is ignored, not given the previous one's",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.8\"/>\n</trk>",
         {Pixel(20.5, 54.7), kBreakRecord}},
        {"unreadable numbers",
         "<trk>\n<trkpt lat=\"54,7\" lon=\"20.5\"/>\n<trkpt lat=\"54.7 \" lon=\"20.5\"/>\n"
         "<trkpt lat=\"undefined\" lon=\"20.5\"/>\n<trkpt lat=\"54.8\" lon=\"20.6\"/>\n</trk>",
         {Pixel(20.6, 54.8), kBreakRecord}},
        {"two tracks give two polylines",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n</trk>\n<trk>\n<trkpt lat=\"54.8\" lon=\"20.6\"/>\n</trk>",
         {Pixel(20.5, 54.7), kBreakRecord, Pixel(20.6, 54.8), kBreakRecord}},
        {"off-map and repeated pixels",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.70001\" lon=\"20.50001\"/>\n"
         "<trkpt lat=\"60\" lon=\"30\"/>\n<trkpt lat=\"54.70001\" lon=\"20.50001\"/>\n"
         "<trkpt lat=\"54.8\" lon=\"20.6\"/>\n</trk>",
         {Pixel(20.5, 54.7), Pixel(20.6, 54.8), kBreakRecord}},
        {"no track element", "<gpx><wpt lat=\"54.7\" lon=\"20.5\"/></gpx>", {}},
        {"waypoints and routes before the track are not points",
         "<wpt lat=\"1\" lon=\"1\"/>\n<rte><rtept lat=\"54.1\" lon=\"20.1\"/></rte>\n<trk>\n"
         "<trkpt lat=\"54.7\" lon=\"20.5\"/>\n</trk>",
         {Pixel(20.5, 54.7), kBreakRecord}},
    };
    for (const Case& c : cases) {
        TrackCompiler compiler;
        EXPECT_EQ(compiler.CompileText(c.gpx).body, c.body) << c.name;
    }
}

TEST(CompileTrack, TagsAtEveryAlignment)
{
    // The scan looks at blocks of bytes; tags must be found wherever they
    // fall relative to a block and to the end of the text.
    const Body expected = {Pixel(20.5, 54.7), Pixel(20.6, 54.8), kBreakRecord};
    for (int pad = 0; pad < 40; ++pad) {
        const std::string blanks(pad, ' ');
        const std::string layouts[] = {
            blanks + "<trk><trkpt lat=\"54.7\" lon=\"20.5\"/>" + blanks + "<TRKPT LON=\"20.6\" LAT=\"54.8\"/></trk>",
            blanks + "<trk>\n" + blanks + "<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.8\" lon=\"20.6\">"
                + blanks + "</trkpt>\n" + blanks + "</trk>",
            "<trk>\r\n<trkpt lat=\"54.7\" lon=\"20.5\">\r\n" + blanks + "</trkpt>\r\n" + blanks
                + "<trkpt lat=\"54.8\" lon=\"20.6\"/></trk>\r\n",
        };
        for (const std::string& gpx : layouts) {
            TrackCompiler compiler;
            EXPECT_EQ(compiler.CompileText(gpx).body, expected) << gpx;
        }
    }
}

TEST(CompileTrack, LengthCountsEveryReadablePointButNoGap)
{
    TrackCompiler compiler;
    // Off-map and repeated points count for the length; the gap between the
    // two tracks does not.
    const auto& t = compiler.CompileText(
        "<trk>\n<trkpt lat=\"54\" lon=\"20\"/>\n<trkpt lat=\"55\" lon=\"20\"/>\n"
        "<trkpt lat=\"56\" lon=\"20\"/>\n</trk>\n<trk>\n<trkpt lat=\"50\" lon=\"20\"/>\n"
        "<trkpt lat=\"50\" lon=\"20\"/>\n</trk>");
    EXPECT_NEAR(static_cast<double>(t.lengthKm), 2 * 111.134866666666666656, 1e-9);
    // The newer point's latitude takes the cosine.
    const auto& u = compiler.CompileText(
        "<trk><trkpt lat=\"54\" lon=\"20\"/><trkpt lat=\"55\" lon=\"21\"/></trk>");
    EXPECT_NEAR(static_cast<double>(u.lengthKm), static_cast<double>(TrackDistance(21, 55, 20, 54)), 1e-12);
}

TEST(CompileTrack, GrowsPastTenThousandRecords)
{
    std::string gpx = "<trk>\n";
    for (int i = 0; i < 30000; ++i)
        gpx += "<trkpt lat=\"" + std::to_string(55.5 - (i % 700) * 0.0016751446027) + "\" lon=\""
               + std::to_string(19.54 + (i / 700) * 0.0028679003401 * 3) + "\"/>\n";
    gpx += "</trk>\n";
    TrackCompiler compiler;
    EXPECT_EQ(compiler.CompileText(gpx).body.size(), 30001u);
}

TEST(CompileTrack, FileReadInBlocksGivesTheSameAsTheWholeText)
{
    // Points spread over several lines, so that read blocks end between a
    // point's coordinates and its end tag; the padding moves the block ends.
    std::string points;
    for (int i = 0; i < 40000; ++i) {
        points += "<trkpt\nlat=\"" + std::to_string(55.5 - (i % 700) * 0.0016751446027) + "\"\nlon=\""
                  + std::to_string(19.54 + (i / 700) * 0.0028679003401 * 3) + "\"\n>\n<ele>1</ele>\n</trkpt>\n";
    }
    testsupport::TempDir dir;
    for (int pad : {0, 5, 17, 31}) {
        const std::string gpx = std::string(pad, ' ') + "<gpx><trk>\n" + points + "</trk></gpx>\n";
        const auto file = dir.path() / "track.gpx";
        testsupport::WriteFile(file, gpx);
        TrackCompiler whole, blocks;
        const CompiledTrack& expected = whole.CompileText(gpx);
        ASSERT_EQ(expected.body.size(), 40001u);
        const CompiledTrack& read = blocks.CompileTrack(file.string());
        EXPECT_EQ(read.body, expected.body) << pad;
        EXPECT_EQ(read.lengthKm, expected.lengthKm) << pad;
    }
}

TEST(Report, RoundingAndField)
{
    struct Case {
        long double km;
        uint16_t stored;
        const char* field;
    } cases[] = {
        {2.5L, 2, "    3 km "},     {3.5L, 4, "    4 km "},   {123.4L, 123, "  123 km "},
        {0, 0, "    0 km "},        {2.4999L, 2, "    2 km "}, {123456.6L, static_cast<uint16_t>(123457 & 0xFFFF), "123457 km "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredLengthKm(c.km), c.stored) << static_cast<double>(c.km);
        EXPECT_EQ(LengthField(c.km), c.field) << static_cast<double>(c.km);
    }
    EXPECT_EQ(ReportLine("tracks/v0042tr.gpx", 123.4L), "tracks/v0042tr.gpx      123 km ");
}
