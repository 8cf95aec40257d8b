#include "common/gpx_points.h"

#include "testsupport/plain_gpx_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using PlainCursor = testsupport::PlainGpxCursor;

// What the reader handed over, as text: "lon lat ele" per point, "|" per track end.
struct Events {
    std::vector<std::string> seen;
    void Point(const std::string& lon, const std::string& lat, const std::string& ele)
    {
        seen.push_back(lon + " " + lat + " " + ele);
    }
    void TrackEnd() { seen.push_back("|"); }
};

template <bool kReadsElevation>
std::vector<std::string> Read(const std::string& gpx)
{
    GpxPointReader<std::string, kReadsElevation> reader;
    Events events;
    size_t start = 0;
    for (;;) {
        const size_t lf = gpx.find('\n', start);
        PlainCursor cursor(gpx.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        reader.ScanLine(cursor, events);
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return events.seen;
}

using Seen = std::vector<std::string>;

}  // namespace

TEST(GpxPointReader, PointLayouts)
{
    struct Case {
        const char* name;
        const char* gpx;
        Seen withoutElevation;
        Seen withElevation;
    } cases[] = {
        {"child elements",
         "<gpx>\n<trk>\n<trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\">\n<ele>5</ele>\n</trkpt>\n"
         "<trkpt lat=\"54.8\" lon=\"20.6\">\n</trkpt>\n</trkseg>\n</trk>\n</gpx>\n",
         {"20.5 54.7 ", "20.6 54.8 ", "|"},
         {"20.5 54.7 5", "20.6 54.8 5", "|"}},
        {"self-closing points",
         "<trk><trkseg>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.8\" lon=\"20.6\" />\n</trkseg></trk>",
         {"20.5 54.7 ", "20.6 54.8 ", "|"},
         {"20.5 54.7 0", "20.6 54.8 0", "|"}},
        {"whole track on one line, upper case",
         "<GPX><TRK><TRKSEG><TRKPT LAT=\"54.7\" LON=\"20.5\"><ELE>1</ELE></TRKPT>"
         "<TrkPt Lat=\"54.8\" Lon=\"20.6\"></trkpt></TRKSEG></TRK></GPX>",
         {"20.5 54.7 ", "20.6 54.8 ", "|"},
         {"20.5 54.7 1", "20.6 54.8 1", "|"}},
        {"lon before lat",
         "<trk>\n<trkpt lon=\"20.5\" lat=\"54.7\"></trkpt>\n<trkpt lon=\"20.6\" lat=\"54.8\"></trkpt>\n</trk>",
         {"20.5 54.7 ", "20.6 54.8 ", "|"},
         {"20.5 54.7 0", "20.6 54.8 0", "|"}},
        {"attributes on lines of their own",
         "<trk>\n<trkpt\nlat=\"54.7\"\nlon=\"20.5\"\n>\n</trkpt>\n</trk>",
         {"20.5 54.7 ", "|"},
         {"20.5 54.7 0", "|"}},
        {"empty child element closes the point at its />",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\">\n<ele/>\n</trkpt>\n</trk>",
         {"20.5 54.7 ", "|"},
         {"20.5 54.7 0", "|"}},
        {"a point without lon is dropped, not given the previous one's",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"/>\n<trkpt lat=\"54.8\"/>\n</trk>",
         {"20.5 54.7 ", "|"},
         {"20.5 54.7 0", "|"}},
        {"a value without its closing quote is empty",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5/>\n<trkpt lat=\"54.8\" lon=\"20.6\"/>\n</trk>",
         {"20.6 54.8 ", "|"},
         {"20.6 54.8 0", "|"}},
        {"numbers are handed over as written",
         "<trk>\n<trkpt lat=\"54,7\" lon=\" x\"/>\n</trk>",
         {" x 54,7 ", "|"},
         {" x 54,7 0", "|"}},
        {"two tracks; the height starts at 0 in each",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"><ele>7</ele></trkpt>\n</trk>\n<trk>\n"
         "<trkpt lat=\"54.8\" lon=\"20.6\"/>\n</trk>",
         {"20.5 54.7 ", "|", "20.6 54.8 ", "|"},
         {"20.5 54.7 7", "|", "20.6 54.8 0", "|"}},
        {"a height closed on another line is empty",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"><ele>7\n</ele></trkpt>\n</trk>",
         {"20.5 54.7 ", "|"},
         {"20.5 54.7 ", "|"}},
        {"with heights, a /> inside the height does not close the point",
         "<trk>\n<trkpt lat=\"54.7\" lon=\"20.5\"><ele>/></ele>\n<ele>3</ele></trkpt>\n</trk>",
         {"20.5 54.7 ", "|"},
         {"20.5 54.7 3", "|"}},
        {"no track element", "<gpx><wpt lat=\"54.7\" lon=\"20.5\"/></gpx>", {}, {}},
        {"waypoints and routes before the track are not points",
         "<wpt lat=\"1\" lon=\"1\"/>\n<rte><rtept lat=\"54.1\" lon=\"20.1\"/></rte>\n<trk>\n"
         "<trkpt lat=\"54.7\" lon=\"20.5\"/>\n</trk>",
         {"20.5 54.7 ", "|"},
         {"20.5 54.7 0", "|"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read<false>(c.gpx), c.withoutElevation) << c.name;
        EXPECT_EQ(Read<true>(c.gpx), c.withElevation) << c.name;
    }
}
