#include "trackbase/track_compiler.h"

#include "common/geodesy.h"
#include "common/ioerror.h"
#include "common/numtext.h"
#include "common/ridecode.h"
#include "common/textio.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace {

constexpr std::string_view kTrk = "<trk>";
constexpr std::string_view kTrkpt = "<trkpt";
constexpr std::string_view kTrkEnd = "</trk>";
constexpr std::string_view kTrkptEnd = "</trkpt>";
constexpr std::string_view kSelfClose = "/>";
constexpr std::string_view kLat = "lat=\"";
constexpr std::string_view kLon = "lon=\"";

constexpr uint16_t kLastRideCode = 19999;

// Cuts the line after the first occurrence of tag; false when it is absent.
bool CutAfter(std::string_view& line, std::string_view tag)
{
    size_t pos = line.find(tag);
    if (pos == std::string_view::npos)
        return false;
    line.remove_prefix(pos + tag.size());
    return true;
}

// Takes an attribute value: the text up to the next quote, the line going on
// after it; without a closing quote the value is empty.
void TakeAttribute(std::string_view& line, std::string& value)
{
    size_t quote = line.find('"');
    if (quote == std::string_view::npos) {
        value.clear();
        return;
    }
    value.assign(line.substr(0, quote));
    line.remove_prefix(quote + 1);
}

}  // namespace

void TrackCompiler::Reset()
{
    track_.body.clear();
    track_.lengthKm = 0;
    newChain_ = true;
    state_ = 0;
    latText_.clear();
    lonText_.clear();
}

const CompiledTrack& TrackCompiler::CompileTrack(const std::string& path)
{
    Reset();
    LineReader reader(path);
    std::string_view line;
    while (reader.Next(line))
        ScanLine(line);
    return track_;
}

const CompiledTrack& TrackCompiler::CompileText(std::string_view gpx)
{
    Reset();
    while (!gpx.empty()) {
        size_t lf = gpx.find('\n');
        std::string_view line = gpx.substr(0, lf);
        gpx.remove_prefix(lf == std::string_view::npos ? gpx.size() : lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ScanLine(line);
    }
    return track_;
}

// One line and the passes over its pending rest, until a pass finds nothing.
void TrackCompiler::ScanLine(std::string_view raw)
{
    lower_.assign(raw);
    for (char& c : lower_)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    std::string_view line = lower_;

    bool pending = true;
    while (pending) {
        pending = false;
        if (state_ == 0 && CutAfter(line, kTrk)) {
            pending = true;
            state_ = 1;
        }
        if (state_ == 1 && CutAfter(line, kTrkpt)) {
            pending = true;
            state_ = 2;
            // A point's position comes from its own start tag only.
            latText_.clear();
            lonText_.clear();
        }
        if (state_ == 1 && CutAfter(line, kTrkEnd)) {
            track_.body.push_back(kBreakRecord);
            pending = true;
            newChain_ = true;
            state_ = 0;
        }
        if (state_ == 2) {
            // Both attribute orders: take them in the order they stand.
            size_t latPos = line.find(kLat);
            size_t lonPos = line.find(kLon);
            bool lonFirst = lonPos != std::string_view::npos
                            && (latPos == std::string_view::npos || lonPos < latPos);
            for (int i = 0; i < 2; ++i) {
                bool takeLon = (i == 0) == lonFirst;
                if (CutAfter(line, takeLon ? kLon : kLat)) {
                    TakeAttribute(line, takeLon ? lonText_ : latText_);
                    pending = true;
                }
            }
        }
        if (state_ == 2 && CutAfter(line, kTrkptEnd)) {
            if (!lonText_.empty() && !latText_.empty())
                AddTrackPoint(lonText_, latText_);
            pending = true;
            state_ = 1;
        }
        if (state_ == 2 && CutAfter(line, kSelfClose)) {
            if (!lonText_.empty() && !latText_.empty())
                AddTrackPoint(lonText_, latText_);
            pending = true;
            state_ = 1;
        }
    }
}

void TrackCompiler::AddTrackPoint(std::string_view lonText, std::string_view latText)
{
    std::optional<double> lon = ParseNumber(lonText);
    if (!lon)
        return;
    std::optional<double> lat = ParseNumber(latText);
    if (!lat)
        return;
    if (!newChain_)
        track_.lengthKm += TrackDistance(*lon, *lat, previousLon_, previousLat_);
    previousLon_ = *lon;
    previousLat_ = *lat;
    newChain_ = false;

    int x = LonToMapX(*lon);
    int y = LatToMapY(*lat);
    if (!OnMap(x, y))
        return;
    RouteRecord point{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    if (!track_.body.empty() && track_.body.back() == point)
        return;
    track_.body.push_back(point);
}

uint16_t StoredLengthKm(long double lengthKm)
{
    long double rounded = std::nearbyintl(lengthKm);
    return static_cast<uint16_t>(static_cast<unsigned long long>(rounded) & 0xFFFF);
}

long long PrintedLengthKm(long double lengthKm)
{
    return static_cast<long long>(std::floor(lengthKm + 0.5L));
}

std::string LengthField(long double lengthKm)
{
    char field[32];
    std::snprintf(field, sizeof field, "%5lld km ", PrintedLengthKm(lengthKm));
    return field;
}

std::string ReportLine(const std::string& fileName, long double lengthKm)
{
    return fileName + "    " + LengthField(lengthKm);
}

int RunTrackbase(std::ostream& out, std::ostream& err)
{
    try {
        CreateRouteDatabase(kRouteDatabaseName);
        TrackCompiler compiler;
        int compiled = 0;
        for (uint32_t code = 1; code <= kLastRideCode; ++code) {
            const std::string name = TrackFileName(static_cast<uint16_t>(code));
            if (!IsRegularFile(name))
                continue;
            out << name << "    " << std::flush;
            const CompiledTrack& track = compiler.CompileTrack(name);
            AppendRoute(kRouteDatabaseName, static_cast<uint16_t>(code),
                        StoredLengthKm(track.lengthKm), track.body);
            out << LengthField(track.lengthKm) << '\n';
            ++compiled;
        }
        out << "Compiled tracks: " << compiled << '\n' << std::flush;
        return 0;
    } catch (const IoError& e) {
        out << std::flush;
        err << "\ntrackbase: " << e.what() << '\n';
        return 1;
    }
}
