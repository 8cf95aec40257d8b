// What ridemap.gpkg takes from a track file beside its points: the <name>
// and first time stamp, and a line of its own per track segment.
#include "trackbase/gpx_header_fields.h"
#include "trackbase/track_compiler.h"

#include <gtest/gtest.h>

TEST(GpxHeaderFields, NameAndFirstTime)
{
    struct Case {
        const char* what;
        const char* gpx;
        const char* name;
        const char* time;
    } cases[] = {
        {"the track's name and first point's time",
         "<gpx><metadata><name>File</name></metadata><trk>\n<name> Ride &amp; picnic </name><trkseg>\n"
         "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-12T08:03:11Z</time></trkpt>\n"
         "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-12T08:04:11Z</time></trkpt></trkseg></trk></gpx>",
         "Ride & picnic", "2024-05-12T08:03:11Z"},
        {"the file's name when the track has none, not its author's",
         "<gpx><metadata><author><name>Me</name></author><name>Morning</name><time>2020-01-01T00:00:00Z</time>"
         "</metadata><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>",
         "Morning", ""},
        {"a waypoint's name is none of them",
         "<gpx><wpt lat=\"1\" lon=\"2\"><name>Spring</name></wpt><trk><trkseg><trkpt lat=\"1\" lon=\"2\">"
         "<time>t1</time></trkpt></trkseg></trk></gpx>",
         "", "t1"},
        {"numeric entities and code page 1251",
         "<trk><name>&#1042;&#x435;\xEB\xEE</name><trkpt lat=\"1\" lon=\"2\"/></trk>", "\xD0\x92\xD0\xB5\xD0\xBB\xD0\xBE", ""},
        {"upper case tags are no GPX names", "<TRK><NAME>X</NAME></TRK>", "", ""},
        {"an unclosed name", "<trk><name>half", "", ""},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GpxHeaderFields fields = ReadGpxHeaderFields(c.gpx);
        EXPECT_EQ(fields.name, c.name);
        EXPECT_EQ(fields.time, c.time);
    }
}

// Each <trkseg> ends a line of ridemap.gpkg, wherever it stands; only
// </trk> breaks the route and its length.
TEST(CompileTrack, EachSegmentIsALineOfItsOwn)
{
    struct Case {
        const char* what;
        const char* gpx;
        std::vector<uint32_t> chainEnds;
    } cases[] = {
        {"segments on lines of their own",
         "<trk><trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.8\" lon=\"20.5\"/>\n</trkseg>\n"
         "<trkseg>\n<trkpt lat=\"55.0\" lon=\"20.9\"/>\n<trkpt lat=\"55.1\" lon=\"20.9\"/>\n</trkseg></trk>\n",
         {2, 4}},
        {"all on one line", "<trk><trkseg><trkpt lat=\"54.7\" lon=\"20.5\"/></trkseg><trkseg><trkpt lat=\"54.8\" lon=\"20.5\"/>"
         "<trkpt lat=\"54.9\" lon=\"20.5\"/></trkseg><trkseg></trkseg></trk>", {1, 3}},
        {"a segment end on a point's line",
         "<trk><trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\"></trkpt></trkseg><trkseg>\n<trkpt lat=\"54.8\" lon=\"20.5\">\n"
         "</trkpt></TRKSEG>\n</trk>", {1, 2}},
        {"two tracks of one segment each", "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>\n"
         "<trk><trkseg><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk>", {1, 2}},
        {"no segments", "<trk>\n<trkpt lat=\"1\" lon=\"2\"/>\n<trkpt lat=\"3\" lon=\"4\"/>\n</trk>", {2}},
    };
    TrackCompiler compiler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompiledTrack& track = compiler.CompileText(c.gpx);
        EXPECT_EQ(track.chainEnds, c.chainEnds);
    }
    // The route and its length do not see the segments.
    const std::string joined = "<trk><trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n</trkseg><trkseg>\n"
                               "<trkpt lat=\"55.0\" lon=\"20.5\"/>\n</trkseg></trk>\n";
    const std::string single = "<trk><trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n"
                               "<trkpt lat=\"55.0\" lon=\"20.5\"/>\n</trkseg></trk>\n";
    const CompiledTrack first = compiler.CompileText(joined);
    const CompiledTrack& second = compiler.CompileText(single);
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(first.lengthKm, second.lengthKm);
    EXPECT_GT(first.lengthKm, 30);
}
