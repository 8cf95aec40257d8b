// The compiler's block scanner against a plain reading of the same rules:
// the text is split into lines, each lower-cased and scanned pass by pass
// with string searches on the rest of the line. Both must give the same
// body records and the same length, bit for bit.
#include "common/geodesy.h"
#include "common/numtext.h"
#include "fuzz/fuzz_support.h"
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
            for (char& c : line)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + ('a' - 'A'));
            Line(line);
            if (lf == std::string_view::npos)
                break;
            start = lf + 1;
        }
    }

    std::vector<RouteRecord> body;
    long double lengthKm = 0;

private:
    // Cuts after the first occurrence of tag in the rest.
    bool CutAfter(std::string_view& rest, std::string_view tag)
    {
        const size_t at = rest.find(tag);
        if (at == std::string_view::npos)
            return false;
        rest.remove_prefix(at + tag.size());
        return true;
    }

    void TakeValue(std::string_view& rest, std::string& value)
    {
        const size_t quote = rest.find('"');
        if (quote == std::string_view::npos) {
            value.clear();
            return;
        }
        value.assign(rest.substr(0, quote));
        rest.remove_prefix(quote + 1);
    }

    void Line(std::string_view rest)
    {
        bool pending = true;
        while (pending) {
            pending = false;
            if (state_ == 0 && CutAfter(rest, "<trk>")) {
                pending = true;
                state_ = 1;
            }
            if (state_ == 1 && CutAfter(rest, "<trkpt")) {
                pending = true;
                state_ = 2;
                lat_.clear();
                lon_.clear();
            }
            if (state_ == 1 && CutAfter(rest, "</trk>")) {
                body.push_back(kBreakRecord);
                pending = true;
                newChain_ = true;
                state_ = 0;
            }
            if (state_ == 2) {
                // Both attribute orders, each taken where it stands.
                const size_t latAt = rest.find("lat=\"");
                const size_t lonAt = rest.find("lon=\"");
                const bool lonFirst = lonAt != std::string_view::npos
                                      && (latAt == std::string_view::npos || lonAt < latAt);
                for (int i = 0; i < 2; ++i) {
                    const bool takeLon = (i == 0) == lonFirst;
                    if (CutAfter(rest, takeLon ? "lon=\"" : "lat=\"")) {
                        TakeValue(rest, takeLon ? lon_ : lat_);
                        pending = true;
                    }
                }
            }
            if (state_ == 2 && CutAfter(rest, "</trkpt>")) {
                Point();
                pending = true;
                state_ = 1;
            }
            if (state_ == 2 && CutAfter(rest, "/>")) {
                Point();
                pending = true;
                state_ = 1;
            }
        }
    }

    void Point()
    {
        if (lon_.empty() || lat_.empty())
            return;
        const std::optional<double> lon = ParseNumber(lon_);
        const std::optional<double> lat = ParseNumber(lat_);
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

    int state_ = 0;
    bool newChain_ = true;
    double previousLon_ = 0;
    double previousLat_ = 0;
    std::string lat_;
    std::string lon_;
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
    EnterScratchFolder();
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
