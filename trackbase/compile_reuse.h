#pragma once
// What one compile leaves for the next: per track, the stamp of the file it
// read and the track's share of each output file, so that the next compile
// copies the share of a track whose file is unchanged instead of reading
// the file again.
#include "common/filestamp.h"
#include "common/routedb.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The output files a track has a share in, in the order they are written.
enum CompileOutput : uint8_t { kRouteOutput, kCompileOutputCount };

constexpr char kCompileStampsName[] = "ridemap.stamps";

// Where a track's share stands in one output file, and its hash.
struct TrackPiece {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t hash = 0;
};

// One compiled track as a later compile may reuse it.
struct TrackResult {
    uint16_t code = 0;
    FileStamp source;       // the track file as it was opened
    int64_t printedKm = 0;  // the length as the report prints it
    std::array<TrackPiece, kCompileOutputCount> pieces{};
    uint64_t rowHash = 0;  // of its row in ridemap.gpkg (RouteRowHash)
};

// The previous compile, read back and checked against the outputs it wrote.
class PreviousCompile {
public:
    // Null when anything is in doubt: no stamps, stamps of another kind or
    // version or damaged, an output that is not the one they describe, a
    // share that is not where they say or has another hash.
    static std::unique_ptr<PreviousCompile> Load(const std::string& stampsPath, const std::string& databasePath,
                                                 const std::string& linesPath);
    ~PreviousCompile();
    PreviousCompile(const PreviousCompile&) = delete;
    PreviousCompile& operator=(const PreviousCompile&) = delete;

    // The track's result if it came from this very file, else null; also
    // null for a file whose stamp was taken when it may have been written.
    const TrackResult* Find(uint16_t code, const FileStamp& source) const;
    // The track's route as stored in the old database.
    std::span<const unsigned char> Route(const TrackResult& result) const;
    // Whether the lines file is the very one that compile wrote, to its
    // last byte: then it holds one row per result, as the result describes
    // it.
    bool LinesAsWritten() const { return linesAsWritten_; }
    std::span<const TrackResult> Results() const { return results_; }

private:
    PreviousCompile() = default;

    std::vector<TrackResult> results_;
    std::vector<int32_t> byCode_;  // index into results_, -1 for none
    // The old database, mapped: only the reused routes are copied.
    const unsigned char* database_ = nullptr;
    size_t databaseSize_ = 0;
    bool linesAsWritten_ = false;
};

// The results of this compile, to be written once its outputs are in place.
class CompileRecord {
public:
    explicit CompileRecord(int64_t startNs) : startNs_(startNs) {}

    void Add(const TrackResult& result) { results_.push_back(result); }
    // The hashes of the lines file as published, its rows' (by code) and
    // its own.
    template <class RowHashOf>
    void SetLineHashes(RowHashOf rowHashOf, uint64_t fileHash)
    {
        for (TrackResult& r : results_)
            r.rowHash = rowHashOf(r.code);
        linesFileHash_ = fileHash;
    }
    // Writes the stamps beside the outputs, which must be in place already.
    // A failure only means that the next compile does everything: stamps
    // that may describe older outputs are removed.
    void Publish(const std::string& stampsPath, const std::string& databasePath,
                 const std::string& linesPath) const noexcept;

private:
    int64_t startNs_;
    std::vector<TrackResult> results_;
    uint64_t linesFileHash_ = 0;
};
