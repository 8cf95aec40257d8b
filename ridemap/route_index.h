#pragma once
// The viewer's route index over ridemap.dat and the drawing of routes with
// the pen-up rules. No points are kept in memory: each drawing goes back to
// the file.
#include "ridemap/canvas.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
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

// Rebuilds the table from the file and draws every route. Throws
// DamagedDatabase for a wrong signature, IoError when the file cannot be read.
void LoadAndDrawRoutes(const std::string& path, RouteTable& table, Canvas& canvas, Colour colour,
                       int penWidth);

// Draws one route with pen width 3; nothing when the code is not indexed.
void DrawRoute(const std::string& path, const RouteTable& table, uint16_t code, Colour colour,
               Canvas& canvas);

// Index of the first entry with the code.
std::optional<size_t> FindRoute(const RouteTable& table, uint16_t code);
// The route's length, 0 when the code is not indexed.
uint16_t RouteLength(const RouteTable& table, uint16_t code);

// Codes of the routes with a stored point within 2 pixels of (x, y), in
// table order.
std::vector<uint16_t> HitTest(const std::string& path, const RouteTable& table, int x, int y);

// Joins are given up over gaps larger than this in the drawing of one route.
int JumpLimit(uint16_t code);
