#pragma once
// Turns GPX track files into routes of the route database with a
// line-based scan that tolerates whatever layout a GPS tool writes.
#include "common/filestamp.h"
#include "common/geodesy.h"
#include "common/gpx_points.h"
#include "common/routedb.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CompiledTrack {
    std::vector<RouteRecord> body;  // points and breaks, in track order
    long double lengthKm = 0;
    // Every readable point at full precision and where each track element's
    // chain of them ends, for the lines of ridemap.gpkg.
    std::vector<GeoPoint> points;
    std::vector<uint32_t> chainEnds;
    FileStamp stamp;  // of the track file as opened (CompileTrack only)
    // The file's <name> and first time stamp (trackbase/gpx_header_fields.h).
    std::string gpxName;
    std::string gpxTime;
};

class TrackCompiler {
public:
    // Scans one track file; throws IoError when it cannot be read.
    const CompiledTrack& CompileTrack(const std::string& path);
    // Scans GPX text already in memory (tests, benchmarks).
    const CompiledTrack& CompileText(std::string_view gpx);

    void AddTrackPoint(std::string_view lonText, std::string_view latText);

    // Called by the point reader: a point closed, a track element ended.
    void Point(std::string_view lonText, std::string_view latText, std::string_view) { AddTrackPoint(lonText, latText); }
    void TrackEnd();

private:

    void Reset();
    void EndChain();
    size_t ScanText(const char* begin, const char* end, bool final);
    void HandleLine(std::string_view line, const char* textEnd);
    void KeepPendingTexts();

    struct Hit {
        uint32_t pos;
        uint32_t tag;
    };
    class LineCursor;
    class OneTagCursor;

    CompiledTrack track_;
    // The tags of the line being scanned, in the order they stand.
    std::vector<Hit> hits_;
    // Where "</trkseg>" stands in that line, the next one not yet passed by
    // a point, and whether one was passed since the last point stored: the
    // next point then begins a line of its own in ridemap.gpkg.
    std::vector<uint32_t> segmentEnds_;
    size_t nextSegmentEnd_ = 0;
    bool segmentEnded_ = false;
    std::string_view line_;
    unsigned tagsInLine_ = 0;  // one bit per tag
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    double previousLon_ = 0;
    double previousLat_ = 0;
    bool newChain_ = true;
    // Its lat and lon texts are views into the text being scanned, or into
    // the stores once the text they stood in is about to be replaced.
    GpxPointReader<std::string_view, false> points_;
    std::string latStore_;
    std::string lonStore_;
};

// Whole kilometres as stored (ties to even, low 16 bits) and as printed (halves up).
uint16_t StoredLengthKm(long double lengthKm);
long long PrintedLengthKm(long double lengthKm);

// "  123 km ": the length right-aligned in five characters.
std::string LengthField(long double lengthKm);
std::string PrintedLengthField(long long printedKm);
// "tracks/v0042tr.gpx      123 km " without the line end.
std::string ReportLine(const std::string& fileName, long double lengthKm);

struct TrackbaseOptions {
    bool full = false;  // compile every track, reusing nothing of the previous compile
};

// What a run did beside its report.
struct TrackbaseCounts {
    int reused = 0;  // tracks whose routes came from the previous compile
    bool linesUpdated = false;  // ridemap.gpkg updated in place, not written anew
};

// The whole compiler run in the working folder; returns the exit status.
int RunTrackbase(std::ostream& out, std::ostream& err, const TrackbaseOptions& options = {},
                 TrackbaseCounts* counts = nullptr);
