#pragma once
// ridemap.gpkg: the rides' lines at full precision as an OGC GeoPackage
// (SQLite), for the viewer's closer views and for GIS programs. One layer
// "rides" of multi-line strings in EPSG:4326 with its R-tree index: per ride
// its lines (one per track segment of the track file, simplified to within a
// metre on the WGS84 ellipsoid), its code, code text, track file name,
// length in kilometres as trackbase prints it, the track file's size and
// modification time, its <name> and first time stamp, and what the
// catalogue says of the ride. Beside it QGIS's layer_styles (the rides in
// the viewer's blue) and metadata naming source, tolerance and program.
#include "common/filestamp.h"
#include "common/geodesy.h"
#include "common/line_simplifier.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

constexpr char kRouteGeoPackageName[] = "ridemap.gpkg";
constexpr char kRouteLayerName[] = "rides";
// How far a stored line may lie from its track.
constexpr double kRouteLineToleranceM = 1.0;

// What the ride catalogue (and the club's site) says of a ride, in UTF-8;
// empty where it says nothing.
struct RideCatalogueFields {
    std::string name;
    std::string date;  // the first day, YYYY-MM-DD
    std::string kind;  // "ride" or "brevet"
    int participants = -1;  // how many, -1 when unknown
    std::string participantNames;
    std::string pageUrl;
};

// One compiled track, as the compiler read it.
struct RideTrackLines {
    uint16_t code = 0;
    std::string trackFile;  // "tracks/v0042tr.gpx"
    long long lengthKm = 0;  // as the report prints it
    int64_t trackBytes = 0;
    int64_t trackModifiedNs = 0;
    // Every readable point of the track in its order; chainEnds holds where
    // each track element's chain of them ends (one past its last point).
    std::span<const GeoPoint> points;
    std::span<const uint32_t> chainEnds;
    // For a row kept from the file at the target: the hash of its content
    // (RouteRowHash) when it was written.
    uint64_t rowHash = 0;
    // The track file's <name> and first time stamp (UTF-8), empty when it
    // has none; not looked at for a row kept.
    std::string_view gpxName = {};
    std::string_view gpxTime = {};
    const RideCatalogueFields* catalogue = nullptr;  // none: all empty
};

// What vouches for a row: the hash of what it holds from its track file,
// the stored geometry blob (empty for none), <name> and time stamp.
uint64_t RouteRowHash(std::span<const unsigned char> geometry, std::string_view gpxName, std::string_view gpxTime);

// Writes a new file beside the old one and puts it in place only when
// published: a failure leaves the previous file as it was. Everything goes
// in one transaction, so the disk sees the file at Finish (or when the
// cache is full). Rides are simplified and stored on a thread of their own,
// while the caller reads the next track; a failure there is reported by the
// next call.
//
// Told which rows the file at the target holds, it updates that file
// instead, when it is one this writer made: one transaction with a rollback
// journal, committed at Publish, removes the rows of rides not written
// again and replaces those appended; the rows copied stay where they are.
// The file then holds the same rows as one written new. A failure, or a
// crash, leaves the old file's rows.
class RouteGeoPackageWriter {
public:
    // Fails, like creating the file in place would, when the target exists
    // and cannot be written. Throws IoError naming the target. heldRows,
    // when given, are the target's rows (their points are not looked at),
    // known to be exactly those; rows that a caller cannot vouch for must
    // not be given.
    explicit RouteGeoPackageWriter(const std::string& path, const std::vector<RideTrackLines>* heldRows = nullptr);
    // True when the file at the target is being updated.
    bool UpdatesInPlace() const { return inPlace_; }
    ~RouteGeoPackageWriter();
    RouteGeoPackageWriter(const RouteGeoPackageWriter&) = delete;
    RouteGeoPackageWriter& operator=(const RouteGeoPackageWriter&) = delete;

    // Rides in ascending code order, each code once. Throws IoError.
    void Append(const RideTrackLines& ride);
    // Instead of Append for a track that has not changed since the file at
    // the target was written: takes the ride's lines from that file when it
    // has a row for the same code, file name, length, size and modification
    // time whose content has ride.rowHash (ride.points are not looked at).
    // False, with nothing written, when it has none (or cannot be read);
    // the caller then appends the compiled track. Throws IoError when
    // writing fails.
    bool CopyFromPrevious(const RideTrackLines& ride);
    // The layer's extent and index triggers, the transaction committed and
    // the file synced to disk; when updating, everything but the commit.
    // Throws IoError.
    void Finish();
    // Renamed over the target, or the update committed; when readers keep
    // the update from committing, the updated database is copied into a
    // new file that is renamed over the target instead. Throws IoError.
    void Publish();
    // True until finished; false once anything failed (the temporary file
    // is then gone).
    bool Usable() const;
    // Once published: the hash of the ride's row as written (0 for a code
    // not written), and of the whole file as it was put in place.
    uint64_t RowHash(uint16_t code) const { return rowHash_.empty() ? 0 : rowHash_[code]; }
    uint64_t FileHash() const { return fileHash_; }

private:
    struct Store;
    struct Job;
    struct Worker;
    std::unique_ptr<Job> TakeJob();
    void Enqueue(std::unique_ptr<Job> job);
    void Process(const Job& job);
    void Insert(const Job& job);
    void StopWorker();
    [[noreturn]] void Fail(const std::string& reason);
    [[noreturn]] void FailFromDatabase();
    [[noreturn]] void ThrowFromDatabase();
    void CreateTemporary();
    bool OpenInPlace(const std::vector<RideTrackLines>& heldRows);
    void Work();
    void DeleteRow(int64_t fid);
    void RecomputeExtent();
    void PublishCopyOfUpdate();
    void UpdateKeptFields();

    // A row of the file being updated.
    struct PreviousRow {
        int64_t fid = 0;
        std::string trackFile;
        int64_t lengthKm = 0;
        int64_t trackBytes = 0;
        int64_t trackModifiedNs = 0;
        uint64_t rowHash = 0;
        bool stays = false;  // copied or replaced: not deleted at Finish
        bool kept = false;   // copied: its catalogue fields brought up to date at Finish
        RideCatalogueFields catalogue;
    };

    std::string path_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Worker> worker_;
    // The worker's own.
    LineSimplifier simplifier_;
    std::vector<uint32_t> kept_;
    std::vector<unsigned char> blob_;
    std::vector<GeoPoint> line_;
    std::vector<uint32_t> lineEnds_;
    bool hasExtent_ = false;
    double minLon_ = 0, maxLon_ = 0, minLat_ = 0, maxLat_ = 0;
    // When updating: the rows found, by code (-1 for none), the extent they
    // had, and whether a removed line may have set it.
    bool inPlace_ = false;
    bool finished_ = false;
    std::vector<PreviousRow> rows_;
    std::vector<int32_t> rowOfCode_;
    bool hadExtent_ = false;
    double oldExtent_[4] = {0, 0, 0, 0};
    bool extentInDoubt_ = false;
    // By code; written by the worker for rows it stores, by the caller's
    // thread for rows kept in place.
    std::vector<uint64_t> rowHash_;
    uint64_t fileHash_ = 0;
};

// The lines in the viewer's terms: map pixels (the map projection unrounded)
// as floats, 8 bytes a point. Near the map a float is exact to a few
// centimetres, far below a pixel at any zoom the viewer offers.
struct RouteLinePoint {
    float x;
    float y;
};

struct RouteLine {
    uint16_t code = 0;
    long long lengthKm = 0;
    int64_t trackBytes = 0;
    int64_t trackModifiedNs = 0;
    // Its parts are partStarts[firstPart] .. partStarts[firstPart + partCount]
    // of StoredRouteLines; none for a ride without points.
    uint32_t firstPart = 0;
    uint32_t partCount = 0;
    // The bounding box of its points in map pixels (all 0 without points).
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct StoredRouteLines {
    std::vector<RouteLine> rides;  // ascending code
    // Where each part's points begin in points, and one more entry: the end
    // of the last part. Part k runs from partStarts[k] to partStarts[k + 1].
    std::vector<uint32_t> partStarts{0};
    std::vector<RouteLinePoint> points;
    FileStamp stamp;  // of the file read
    // Memory held, in bytes.
    size_t Bytes() const;
};

// A reading given up because its caller no longer wants it.
class ReadStopped : public std::runtime_error {
public:
    ReadStopped() : std::runtime_error("reading stopped") {}
};

// Reads every ride's lines. Throws IoError naming the file when it cannot
// be opened or is no such GeoPackage, or a geometry cannot be decoded.
// Once *stop is true (it may be set from another thread) the reading ends
// before the next ride with ReadStopped, so that a reader that is no longer
// wanted does not hold its thread for the whole file.
StoredRouteLines ReadRouteLines(const std::string& path, const std::atomic<bool>* stop = nullptr);

// The GeoPackage geometry of a multi-line string (little-endian, with its
// envelope), appended to blob; lines as the points and their end indices.
// Exposed for tests and the file's readers.
void EncodeMultiLine(std::span<const GeoPoint> points, std::span<const uint32_t> ends, std::vector<unsigned char>& blob);
// Decodes a GeoPackage geometry blob holding a line string or a multi-line
// string (either byte order) into points and part ends appended to the
// vectors. False when the blob is no such geometry.
bool DecodeMultiLine(std::span<const unsigned char> blob, std::vector<GeoPoint>& points, std::vector<uint32_t>& ends);
