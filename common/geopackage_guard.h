#pragma once
// What a reader of a GeoPackage made elsewhere may trust: a name in the file
// may be a view or a virtual table that runs arbitrary SQL on every read, a
// column may be generated, and a coordinate may be anything a double holds.
#include <cstdint>
#include <string>

struct sqlite3;

// True when name is an ordinary table of the main database (not a view, not
// a virtual table) with no generated column.
bool IsPlainTable(sqlite3* db, const std::string& name);
// True when name is an R-tree virtual table.
bool IsRtreeTable(sqlite3* db, const std::string& name);

// Bounds what one read through db may take: no string or blob longer than
// maxValueBytes, and statements interrupted (SQLITE_INTERRUPT) once they have
// run about `steps` virtual machine instructions together. The budget lives
// until the connection is closed.
void LimitReads(sqlite3* db, int maxValueBytes, uint64_t steps);

// A longitude and latitude a map can hold.
inline bool SaneLonLat(double lon, double lat)
{
    return lon >= -180.0 && lon <= 180.0 && lat >= -90.0 && lat <= 90.0;  // false for NaN
}
