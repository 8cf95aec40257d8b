#pragma once
// Route databases for tests and benchmarks (see the .cpp).
#include "common/routedb.h"
#include "common/textio.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Creates the file, or empties it, holding only the signature.
void CreateRouteDatabase(const std::string& path);

// Appends one route at the end of an existing database; every append opens
// and closes the file, so the file is complete after each route.
void AppendRoute(const std::string& path, uint16_t code, uint16_t lengthKm,
                 std::span<const RouteRecord> body);

class RouteDatabaseReader {
public:
    // Throws IoError when the file cannot be opened or holds no record 0.
    explicit RouteDatabaseReader(const std::string& path);
    ~RouteDatabaseReader();
    RouteDatabaseReader(const RouteDatabaseReader&) = delete;
    RouteDatabaseReader& operator=(const RouteDatabaseReader&) = delete;

    bool HasSignature() const { return signatureOk_; }
    // The next whole record; false at the end (a partial last record is never read).
    bool Next(RouteRecord& record);
    // The bytes of the next whole records, as many as the read buffer holds
    // (decode each with DecodeRouteRecord): passes over the whole file take
    // the records a block at a time. Empty at the end; valid until the next
    // call on the reader.
    std::span<const unsigned char> NextRecords();
    // Number of the record that Next reads next.
    uint32_t Position() const { return position_; }
    void Seek(uint32_t recordNumber);

private:
    bool Fill();

    std::string path_;
    BlockReader file_;
    bool signatureOk_ = false;
    uint32_t position_ = 0;
    std::vector<unsigned char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};
