#pragma once
// The viewer's routes: ridemap.dat read once into memory, the route table
// over it, a spatial index for the hit test, and the drawing of routes with
// the pen-up rules.
#include "ridemap/core/canvas.h"

#include "common/filestamp.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct RouteEntry {
    uint16_t code = 0;
    int32_t position = 0;  // record number right after the route marker
    uint16_t length = 0;   // whole kilometres
};

using RouteTable = std::vector<RouteEntry>;

// ridemap.dat does not begin with the signature.
class DamagedDatabase : public std::runtime_error {
public:
    DamagedDatabase();
};

// Which entries of the route table to take: entry i when shown[i] is not 0;
// an empty span takes every entry.
using RouteMask = std::span<const uint8_t>;

class RouteIndex {
public:
    // Reads the file and builds the table and the index. Throws
    // DamagedDatabase for a wrong signature, IoError when the file cannot be
    // read; the index keeps what it held then.
    void Load(const std::string& path);
    // Whether the file is no longer the one read (also when it is gone, or
    // nothing was read yet).
    bool Changed(const std::string& path) const;

    const RouteTable& Table() const { return table_; }
    // Index of the first entry with the code.
    std::optional<size_t> Find(uint16_t code) const;

    // Draws the routes with the pen; without a mask also any points stored
    // before the first route, as a pass over the whole file would.
    void DrawAll(Canvas& canvas, Colour colour, int penWidth, RouteMask shown = {}) const;
    // Draws entry i alone as DrawAll draws it (the same lines and pen-up
    // rules), with the canvas's pen as it is.
    void DrawEntry(size_t entry, Canvas& canvas) const;
    // The same with the caller's run buffer: several threads may draw
    // entries at once this way while the file is not read again.
    void DrawEntry(size_t entry, Canvas& canvas, std::vector<CanvasPoint>& run) const;
    // Draws the first route with the code, with pen width 3; nothing when
    // the code is not in the table.
    void DrawRoute(uint16_t code, Colour colour, Canvas& canvas) const;
    // Entries (ascending) with a stored record within 2 pixels of (x, y).
    std::vector<size_t> HitTest(int x, int y, RouteMask shown = {}) const;

    // The records of entry i from its position (its length record first) up
    // to the next route's marker, as stored.
    std::span<const unsigned char> EntryRecords(size_t entry) const;
    // Every record within 2 pixels of (x, y), the square a hit test looks
    // at, as (entry, record number from the entry's position), by ascending
    // record number.
    std::vector<std::pair<uint32_t, uint32_t>> RecordsNear(int x, int y, RouteMask shown = {}) const;

    // Builds the spatial index now rather than at the first hit test, which
    // otherwise does.
    void BuildSpatialIndex() const;

    // Bytes held for the file's contents and the index.
    size_t MemoryBytes() const;

private:
    void BuildTable();
    void BuildCells() const;
    std::span<const unsigned char> Records(size_t first, size_t end) const;
    // Records of entry i after its marker, up to the next route's marker.
    size_t EndOf(size_t entry) const;
    size_t EntryOf(size_t record) const;
    std::vector<size_t> HitTestEveryRecord(int x, int y, RouteMask shown) const;

    std::vector<unsigned char> bytes_;
    std::optional<FileStamp> stamp_;
    RouteTable table_;
    std::vector<std::pair<uint16_t, uint32_t>> byCode_;  // (code, first entry), by code
    // The records of each 8 x 8 pixel cell, by record number: cell c holds
    // cellRecords_[cellStart_[c]] up to cellRecords_[cellStart_[c + 1]].
    mutable std::vector<uint32_t> cellStart_;
    mutable std::vector<uint32_t> cellRecords_;
    // The polyline being drawn, kept between drawings.
    mutable std::vector<CanvasPoint> run_;
};

// Index of the first entry with the code, searched from the start.
std::optional<size_t> FindRoute(const RouteTable& table, uint16_t code);
// The route's length, 0 when the code is not indexed.
uint16_t RouteLength(const RouteTable& table, uint16_t code);

// Joins are given up over gaps larger than this in the drawing of one route.
int JumpLimit(uint16_t code);
