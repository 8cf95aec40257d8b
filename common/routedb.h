#pragma once
// The route database: a flat run of 4-byte records (two little-endian 16-bit
// words). Record 0 is the signature "MRV!"; each route is a marker with its
// ride code, a length record and its body of points and breaks.
#include "common/filestamp.h"
#include "common/textio.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class AtomicFileWriter;

struct RouteRecord {
    uint16_t first;
    uint16_t second;
    bool operator==(const RouteRecord&) const = default;
};

constexpr uint16_t kRouteMarker = 0xFFFF;
constexpr uint16_t kLengthMarker = 0xFFFD;
constexpr uint16_t kBreakMarker = 0xFFFE;
constexpr RouteRecord kBreakRecord{kBreakMarker, kBreakMarker};
constexpr char kRouteDatabaseName[] = "ridemap.dat";
constexpr char kRouteDatabaseSignature[4] = {'M', 'R', 'V', '!'};

// The record stored in the 4 bytes at p.
inline RouteRecord DecodeRouteRecord(const unsigned char* p)
{
    return {static_cast<uint16_t>(p[0] | (p[1] << 8)), static_cast<uint16_t>(p[2] | (p[3] << 8))};
}

// One route's records as stored: marker, length and body.
void EncodeRoute(std::vector<unsigned char>& bytes, uint16_t code, uint16_t lengthKm,
                 std::span<const RouteRecord> body);

// Writes a new database beside the old one and puts it in place only when
// committed: a failed run leaves the previous database as it was.
class RouteDatabaseWriter {
public:
    // Fails, like creating the file in place would, when the target exists
    // and cannot be written (a folder, a read-only file).
    explicit RouteDatabaseWriter(const std::string& path);
    ~RouteDatabaseWriter();
    RouteDatabaseWriter(const RouteDatabaseWriter&) = delete;
    RouteDatabaseWriter& operator=(const RouteDatabaseWriter&) = delete;

    // Each route reaches the system before the call returns.
    void Append(uint16_t code, uint16_t lengthKm, std::span<const RouteRecord> body);
    // A route already encoded (EncodeRoute), such as one kept from the old file.
    void AppendEncoded(std::span<const unsigned char> route);
    // Synced to disk, then renamed over the target.
    void Commit();
    // False once a write failed: what was written is then thrown away.
    bool Usable() const { return file_ != nullptr; }
    // After a failed append: how many bytes the file held then (a full disk
    // takes the part of a write that fits), to tell which route failed.
    uint64_t BytesAtFailure() const { return bytesAtFailure_; }
    // Bytes appended so far, the signature included.
    uint64_t BytesWritten() const { return bytesWritten_; }

private:
    std::unique_ptr<AtomicFileWriter> file_;
    std::vector<unsigned char> bytes_;
    uint64_t bytesAtFailure_ = 0;
    uint64_t bytesWritten_ = 4;
};

// The whole file as read into memory, for readers that keep it: its whole
// records (a partial last record is left out) and the stamp of the file that
// was read.
struct RouteDatabaseImage {
    std::vector<unsigned char> bytes;
    FileStamp stamp;
    bool HasSignature() const;
};

// Throws IoError when the file cannot be opened or read, or holds no record 0.
RouteDatabaseImage ReadRouteDatabase(const std::string& path);
