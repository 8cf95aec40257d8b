#pragma once
// A reader of raster MBTiles files (SQLite): tiles by XYZ address, and the
// metadata a map list shows (name, attribution, zoom range, format).
//
// The file is opened read-only with SQLite's trusted_schema off and
// defensive mode on, and only tables that sqlite_master lists as real
// tables are queried: a view or a trigger in a file is never run, since
// nothing is ever read through a view and a reader writes nothing that
// could fire a trigger. Besides the plain `tiles` table the reader knows
// the common deduplicated layout (`map` rows naming `images` by tile_id),
// which it joins itself instead of through the file's `tiles` view.
//
// MBTiles rows are in TMS order (row 0 at the south); XYZ rows count from
// the north, so row = 2^z - 1 - y.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct MBTilesInfo {
    std::string name;         // metadata "name", or empty
    std::string attribution;  // metadata "attribution", or empty
    std::string format;       // "png", "jpg", ... or empty
    int minZoom = 0;
    int maxZoom = 19;
    int tileSize = 256;
};

class MBTilesReader {
public:
    // Opens the file; on failure Error() says why and every tile is absent.
    explicit MBTilesReader(const std::string& path);
    ~MBTilesReader();
    MBTilesReader(const MBTilesReader&) = delete;
    MBTilesReader& operator=(const MBTilesReader&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    const MBTilesInfo& Info() const { return info_; }

    // The tile's bytes at XYZ address (z, x, y), or none. Not thread-safe:
    // one reader per thread.
    std::optional<std::vector<uint8_t>> Tile(int z, int x, int y);

private:
    struct Db;
    std::unique_ptr<Db> db_;
    std::string error_;
    MBTilesInfo info_;
};
