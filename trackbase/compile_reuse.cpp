// The stamps file of the route database compiler (ridemap.stamps), written
// after the database it describes:
//
//   the compile's start (ns); per output file its name and stamp as
//   published (device, inode, size, modification time); whether
//   ridemap.gpkg was published too, its stamp and the hash of its content;
//   the number of tracks; per track in code order its code, the stamp of
//   its file, its printed length, per output the offset, size and hash of
//   its share, and the hash of its row in ridemap.gpkg.
//
// ridemap.gpkg with that stamp and hash holds one row per track as
// described here, so that the next compile can update it in place. A file
// changed since (a GIS program's edit, an older file put back, a damaged
// disk) has another hash, whatever its stamp: then only rows whose own
// hash holds are copied into a new file, and the others are compiled.
//
// Reading it back trusts nothing that can be checked cheaply: the outputs
// must be the very files written then, the shares must follow each other
// from the database's signature to its end, each route must start with
// its own code, and every share's hash must match. Any doubt gives no
// previous compile, and the caller compiles every track. A track whose
// stamp was taken while its file may still have been written (not before
// the compile's start) is compiled again, alone.
#include "trackbase/compile_reuse.h"

#include "common/cache_file.h"
#include "common/file_hash.h"
#include "common/textio.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>

namespace {

constexpr char kKind[] = "ridesuite trackbase stamps";
constexpr uint32_t kVersion = 3;
constexpr uint16_t kLastCode = 19999;

const char* const kOutputNames[kCompileOutputCount] = {kRouteDatabaseName};

}  // namespace

std::unique_ptr<PreviousCompile> PreviousCompile::Load(const std::string& stampsPath,
                                                       const std::string& databasePath,
                                                       const std::string& linesPath)
{
    CacheFileReader in(stampsPath, kKind, kVersion);
    int64_t startNs;
    uint8_t outputs;
    if (!in.I64(startNs) || !in.U8(outputs) || outputs != kCompileOutputCount)
        return nullptr;
    std::array<FileStamp, kCompileOutputCount> outputStamps;
    for (int i = 0; i < kCompileOutputCount; ++i) {
        std::string_view name;
        if (!in.Text(name) || name != kOutputNames[i] || !in.Stamp(outputStamps[static_cast<size_t>(i)]))
            return nullptr;
    }

    uint8_t hasLines;
    FileStamp linesStamp;
    uint64_t linesHash;
    if (!in.U8(hasLines) || hasLines > 1 || !in.Stamp(linesStamp) || !in.U64(linesHash))
        return nullptr;

    auto previous = std::unique_ptr<PreviousCompile>(new PreviousCompile);
    if (hasLines) {
        const std::optional<FileStamp> now = StampOfFile(linesPath);
        previous->linesAsWritten_ =
            now && SameContentStamp(*now, linesStamp) && FileContentHash(linesPath) == std::optional(linesHash);
    }
    {
        int fd;
        try {
            fd = OpenForReading(databasePath);
        } catch (const std::exception&) {
            return nullptr;
        }
        struct stat status;
        const bool same = ::fstat(fd, &status) == 0 && SameContentStamp(StampOf(status), outputStamps[kRouteOutput])
                          && status.st_size >= 4;
        void* map = same ? ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)
                         : MAP_FAILED;
        ::close(fd);
        if (map == MAP_FAILED)
            return nullptr;
        previous->database_ = static_cast<const unsigned char*>(map);
        previous->databaseSize_ = static_cast<size_t>(status.st_size);
    }
    const std::span<const unsigned char> bytes(previous->database_, previous->databaseSize_);
    if (std::memcmp(bytes.data(), kRouteDatabaseSignature, 4) != 0)
        return nullptr;

    uint32_t count;
    if (!in.U32(count) || count > kLastCode)
        return nullptr;
    previous->results_.resize(count);
    previous->byCode_.assign(kLastCode + 1, -1);
    uint64_t next = 4;  // each route follows the one before
    uint16_t lastCode = 0;
    for (uint32_t i = 0; i < count; ++i) {
        TrackResult& r = previous->results_[i];
        if (!in.U16(r.code) || !in.Stamp(r.source) || !in.I64(r.printedKm))
            return nullptr;
        for (TrackPiece& piece : r.pieces)
            if (!in.U64(piece.offset) || !in.U64(piece.size) || !in.U64(piece.hash))
                return nullptr;
        if (!in.U64(r.rowHash))
            return nullptr;
        if (r.code <= lastCode || r.code > kLastCode)
            return nullptr;
        lastCode = r.code;
        const TrackPiece& route = r.pieces[kRouteOutput];
        if (route.offset != next || route.size < 8 || route.size % 4 != 0 || route.size > bytes.size() - next)
            return nullptr;
        const unsigned char* p = bytes.data() + route.offset;
        if (DecodeRouteRecord(p) != RouteRecord{kRouteMarker, r.code} || DecodeRouteRecord(p + 4).first != kLengthMarker
            || ContentHash(std::span(p, route.size)) != route.hash)
            return nullptr;
        next += route.size;
        // A file that may have changed after it was read is read again.
        if (!IsRacy(r.source, startNs))
            previous->byCode_[r.code] = static_cast<int32_t>(i);
    }
    if (next != bytes.size() || !in.AtEnd())
        return nullptr;
    return previous;
}

const TrackResult* PreviousCompile::Find(uint16_t code, const FileStamp& source) const
{
    if (code >= byCode_.size() || byCode_[code] < 0)
        return nullptr;
    const TrackResult& r = results_[static_cast<size_t>(byCode_[code])];
    return r.source == source ? &r : nullptr;
}

std::span<const unsigned char> PreviousCompile::Route(const TrackResult& result) const
{
    const TrackPiece& route = result.pieces[kRouteOutput];
    return std::span(database_ + route.offset, route.size);
}

PreviousCompile::~PreviousCompile()
{
    if (database_)
        ::munmap(const_cast<unsigned char*>(database_), databaseSize_);
}

void CompileRecord::Publish(const std::string& stampsPath, const std::string& databasePath,
                            const std::string& linesPath) const noexcept
{
    try {
        CacheFileWriter out(kKind, kVersion);
        out.I64(startNs_);
        out.U8(kCompileOutputCount);
        const std::string paths[kCompileOutputCount] = {databasePath};
        for (int i = 0; i < kCompileOutputCount; ++i) {
            std::optional<FileStamp> stamp = StampOfFile(paths[i]);
            if (!stamp)
                throw std::runtime_error(paths[i]);
            out.Text(kOutputNames[i]);
            out.Stamp(*stamp);
        }
        const std::optional<FileStamp> lines = StampOfFile(linesPath);
        out.U8(lines ? 1 : 0);
        out.Stamp(lines.value_or(FileStamp{}));
        out.U64(linesFileHash_);
        out.U32(static_cast<uint32_t>(results_.size()));
        for (const TrackResult& r : results_) {
            out.U16(r.code);
            out.Stamp(r.source);
            out.I64(r.printedKm);
            for (const TrackPiece& piece : r.pieces) {
                out.U64(piece.offset);
                out.U64(piece.size);
                out.U64(piece.hash);
            }
            out.U64(r.rowHash);
        }
        out.Commit(stampsPath);
    } catch (const std::exception&) {
        ::unlink(stampsPath.c_str());
    }
}
