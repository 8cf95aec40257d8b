// The compiler's block scanner against a plain reading by the same grammar:
// the text is split into lines and GpxPointReader runs over each with
// string searches on the rest of the lower-cased line, where the compiler
// feeds it the tags its block scan recorded. Both must give the same body
// records and the same length, bit for bit.
#include "common/geodesy.h"
#include "common/numtext.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/plain_gpx_cursor.h"
#include "trackbase/track_compiler.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PlainScan {
public:
    explicit PlainScan(std::string_view text)
    {
        size_t start = 0;
        for (;;) {
            const size_t lf = text.find('\n', start);
            std::string line(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
            if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
                line.pop_back();
            testsupport::PlainGpxCursor cursor(std::move(line));
            reader_.ScanLine(cursor, *this);
            if (lf == std::string_view::npos)
                break;
            start = lf + 1;
        }
    }

    std::vector<RouteRecord> body;
    long double lengthKm = 0;

    // The reader's calls.
    void TrackEnd()
    {
        body.push_back(kBreakRecord);
        newChain_ = true;
    }
    void Point(const std::string& lonText, const std::string& latText, const std::string&)
    {
        const std::optional<double> lon = ParseNumber(lonText);
        const std::optional<double> lat = ParseNumber(latText);
        if (!lon || !lat)
            return;
        if (!newChain_)
            lengthKm += TrackDistance(*lon, *lat, previousLon_, previousLat_);
        previousLon_ = *lon;
        previousLat_ = *lat;
        newChain_ = false;
        const int x = LonToMapX(*lon);
        const int y = LatToMapY(*lat);
        if (!OnMap(x, y))
            return;
        const RouteRecord point{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
        if (!body.empty() && body.back() == point)
            return;
        body.push_back(point);
    }

private:
    GpxPointReader<std::string, false> reader_;
    bool newChain_ = true;
    double previousLon_ = 0;
    double previousLat_ = 0;
};

bool SameLength(long double a, long double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 10) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = AsText(data, size);
    static TrackCompiler compiler;  // reused, as for the tracks of one run
    const CompiledTrack& track = compiler.CompileText(text);
    const PlainScan plain(text);
    FUZZ_CHECK(track.body.size() == plain.body.size(),
               std::to_string(track.body.size()) + " records, plain scan " + std::to_string(plain.body.size()));
    for (size_t i = 0; i < plain.body.size(); ++i)
        FUZZ_CHECK(track.body[i] == plain.body[i], "record " + std::to_string(i) + " differs");
    FUZZ_CHECK(SameLength(track.lengthKm, plain.lengthKm), "track lengths differ");

    // The whole run over the text as the only track: it ends complete or
    // with a reason on the error stream, never in between.
    const ScratchFolder scratch;
    WriteInputFile("tracks/v0001tr.gpx", text);
    std::ostringstream out, err;
    const int status = RunTrackbase(out, err);
    FUZZ_CHECK(status == 0 || status == 1, "exit status " + std::to_string(status));
    if (status == 0) {
        const std::string report = out.str();
        FUZZ_CHECK(report.starts_with("tracks/v0001tr.gpx    ") && report.ends_with(" km \nCompiled tracks: 1\n"),
                   report);
        FUZZ_CHECK(err.str().empty(), err.str());
    } else {
        FUZZ_CHECK(!err.str().empty(), "exit status 1 without a message");
    }
    return 0;
}
