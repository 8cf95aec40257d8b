// The GeoPackage of the rides' lines, written and read through SQLite.
//
// The file follows OGC GeoPackage 1.2 as GDAL writes it: application_id
// "GPKG", user_version 10200, the three required rows of
// gpkg_spatial_ref_sys (EPSG:4326 and the undefined Cartesian and geographic
// systems), gpkg_contents and gpkg_geometry_columns for the one feature table
// "rides", and the R-tree extension: the virtual table rtree_rides_geom,
// registered in gpkg_extensions, with the standard triggers that keep it in
// step when a GIS program edits the layer; beside it QGIS's layer_styles
// with the rides' default style and GDAL's form of dataset metadata in
// gpkg_metadata (the metadata extension).
//
// Writing. Each ride's chains are simplified (common/line_simplifier.cpp) and
// stored as one MultiLineString blob: the GeoPackage header ("GP", version 0,
// flags for little-endian with an [minx, maxx, miny, maxy] envelope, the srs
// id) and then well-known binary. A chain of one point becomes a line of
// that point twice, so that every part is a valid line string; a ride
// without points has no geometry. The feature id is the ride code. Its
// R-tree row is inserted directly from the envelope, and the triggers, which
// call the ST_ functions that only GIS programs define, are created after the
// last row. The whole file is built in one transaction without a rollback
// journal into a temporary file beside the target, synced and renamed: a
// failure just deletes the temporary file. Simplifying and storing run on a
// thread of their own, fed through a queue of two rides, so that on a
// machine with a second core they cost the compiler next to nothing; a
// failure there is reported by the next call from the compiler. Each row's
// hash (RouteRowHash: its geometry blob and what else it holds from its
// track file) is kept for the caller, which records it in its stamps; a row
// copied from the previous file is copied only when its hash is the one
// recorded, so that nothing changed since it was written is taken on.
//
// Updating. When the caller vouches for the rows the file at the target
// holds (trackbase's stamps name the very file it wrote, and its hash), the
// file is changed in one transaction with a rollback journal, synced in full:
// rows copied are not touched, rows of rides appended again are deleted
// and inserted anew, the rows of rides not written are deleted at Finish,
// and the commit comes at Publish, so that a failure or a crash leaves the
// old rows (a journal left behind is rolled back by the next opening for
// writing). A reader that holds the file keeps the commit from its lock:
// after a second the transaction's view is copied into a new file that is
// renamed over the old one instead (PublishCopyOfUpdate), so that neither
// waits for the other. Kept rows take the catalogue's fields as they are
// now. The triggers are dropped and recreated as when writing new.
// The extent is the old one grown by the new lines unless a deleted line
// reached its edge; then it is computed from every line. The result holds
// the same rows as a file written new; only the pages' order differs.
// Checked cheaply before (application id, the table's text, the triggers,
// the journal mode, the number of rows); a file that fails is written new.
//
// Reading. One pass over the table in feature-id order; each blob's header
// is checked and its points projected to map pixels as floats into one
// array shared by all rides, the parts' starts into another. Only a real
// table of rides is read, within a budget (common/geopackage_guard.h), and
// a ride with a point off the earth is left out.
#include "common/route_geopackage.h"

#include "common/cache_file.h"
#include "common/file_hash.h"
#include "common/geopackage_guard.h"
#include "common/ioerror.h"
#include "common/program_info.h"
#include "common/ridecode.h"
#include "common/textio.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace {

constexpr int kSrsId = 4326;
// What one read may take: a ride's line of 16 million points, and a budget
// of instructions far beyond a read of 19,999 rides.
constexpr int kMaxReadBlobBytes = 1 << 28;
constexpr uint64_t kMaxReadSteps = 400'000'000;
// How much is written between the starts of writing to the disk.
constexpr uint64_t kWritebackBytes = 4 << 20;

// The feature table, also as an updated file must hold it.
#define RIDES_TABLE_SQL                                                                                    \
    "CREATE TABLE rides (fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, geom MULTILINESTRING,"        \
    " code INTEGER NOT NULL UNIQUE, code_text TEXT NOT NULL, track_file TEXT NOT NULL,"                \
    " length_km INTEGER NOT NULL, track_bytes INTEGER NOT NULL, track_mtime_ns INTEGER NOT NULL,"      \
    " name TEXT, date DATE, kind TEXT, participants INTEGER, participant_names TEXT, page_url TEXT,"    \
    " gpx_name TEXT, gpx_time TEXT)"

// A ride's row, its fields in the order of the table.
constexpr char kInsertRideSql[] =
    "INSERT INTO rides (fid, geom, code, code_text, track_file, length_km, track_bytes, track_mtime_ns, name, date,"
    " kind, participants, participant_names, page_url, gpx_name, gpx_time)"
    " VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// The rides as QGIS draws them by default: in the viewer's blue, a pixel wide.
constexpr char kRidesQml[] =
    "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
    "<qgis version=\"3.22.0\" styleCategories=\"Symbology|Labeling\" labelsEnabled=\"0\">\n"
    "  <renderer-v2 type=\"singleSymbol\" symbollevels=\"0\" forceraster=\"0\" enableorderby=\"0\">\n"
    "   <symbols>\n"
    "    <symbol type=\"line\" name=\"0\" alpha=\"1\" clip_to_extent=\"1\" force_rhr=\"0\">\n"
    "    <layer class=\"SimpleLine\" enabled=\"1\" locked=\"0\" pass=\"0\">\n"
    "     <Option type=\"Map\">\n"
    "      <Option type=\"QString\" name=\"line_color\" value=\"0,0,255,255\"/>\n"
    "      <Option type=\"QString\" name=\"line_width\" value=\"1\"/>\n"
    "      <Option type=\"QString\" name=\"line_width_unit\" value=\"Pixel\"/>\n"
    "      <Option type=\"QString\" name=\"line_style\" value=\"solid\"/>\n"
    "      <Option type=\"QString\" name=\"capstyle\" value=\"flat\"/>\n"
    "      <Option type=\"QString\" name=\"joinstyle\" value=\"round\"/>\n"
    "     </Option>\n"
    "     <prop k=\"line_color\" v=\"0,0,255,255\"/>\n"
    "     <prop k=\"line_width\" v=\"1\"/>\n"
    "     <prop k=\"line_width_unit\" v=\"Pixel\"/>\n"
    "     <prop k=\"line_style\" v=\"solid\"/>\n"
    "     <prop k=\"capstyle\" v=\"flat\"/>\n"
    "     <prop k=\"joinstyle\" v=\"round\"/>\n"
    "    </layer>\n"
    "    </symbol>\n"
    "   </symbols>\n"
    "  </renderer-v2>\n"
    "  <layerGeometryType>1</layerGeometryType>\n"
    "</qgis>\n";

// The schema as GDAL 3.6 writes it for one layer of multi-line strings.
constexpr char kSchema[] =
    "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY KEY,"
    " organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL,"
    " description TEXT);"
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined Cartesian SRS', -1, 'NONE', -1, 'undefined',"
    " 'undefined Cartesian coordinate reference system');"
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined',"
    " 'undefined geographic coordinate reference system');"
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326,"
    " 'GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS[\"Latitude\",NORTH],"
    "AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]',"
    " 'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');"
    "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,"
    " identifier TEXT UNIQUE, description TEXT DEFAULT '',"
    " last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
    " min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,"
    " CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));"
    "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL,"
    " geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,"
    " CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),"
    " CONSTRAINT uk_gc_table_name UNIQUE (table_name),"
    " CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),"
    " CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));"
    "CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, extension_name TEXT NOT NULL,"
    " definition TEXT NOT NULL, scope TEXT NOT NULL,"
    " CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));"
    RIDES_TABLE_SQL ";"
    "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id)"
    " VALUES ('rides', 'features', 'rides', 'The club''s rides, one feature per track file', 4326);"
    "INSERT INTO gpkg_geometry_columns VALUES ('rides', 'geom', 'MULTILINESTRING', 4326, 0, 0);"
    "CREATE VIRTUAL TABLE rtree_rides_geom USING rtree(id, minx, maxx, miny, maxy);"
    "INSERT INTO gpkg_extensions VALUES ('rides', 'geom', 'gpkg_rtree_index',"
    " 'http://www.geopackage.org/spec120/#extension_rtree', 'write-only');"
    // QGIS's table of layer styles, as QGIS itself creates it.
    "CREATE TABLE \"layer_styles\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " \"f_table_catalog\" TEXT(256), \"f_table_schema\" TEXT(256), \"f_table_name\" TEXT(256),"
    " \"f_geometry_column\" TEXT(256), \"styleName\" TEXT(30), \"styleQML\" TEXT, \"styleSLD\" TEXT,"
    " \"useAsDefault\" BOOLEAN, \"description\" TEXT, \"owner\" TEXT(30), \"ui\" TEXT(30),"
    " \"update_time\" DATETIME DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')));"
    "INSERT INTO gpkg_contents (table_name, data_type, identifier, description)"
    " VALUES ('layer_styles', 'attributes', 'layer_styles', 'QGIS styles in the suite''s colours');"
    // Metadata as GDAL writes it for a dataset, so that ogrinfo shows it.
    "CREATE TABLE gpkg_metadata (id INTEGER CONSTRAINT m_pk PRIMARY KEY ASC NOT NULL,"
    " md_scope TEXT NOT NULL DEFAULT 'dataset', md_standard_uri TEXT NOT NULL,"
    " mime_type TEXT NOT NULL DEFAULT 'text/xml', metadata TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE gpkg_metadata_reference (reference_scope TEXT NOT NULL, table_name TEXT, column_name TEXT,"
    " row_id_value INTEGER, timestamp DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
    " md_file_id INTEGER NOT NULL, md_parent_id INTEGER,"
    " CONSTRAINT crmr_mfi_fk FOREIGN KEY (md_file_id) REFERENCES gpkg_metadata(id),"
    " CONSTRAINT crmr_mpi_fk FOREIGN KEY (md_parent_id) REFERENCES gpkg_metadata(id));"
    "INSERT INTO gpkg_extensions VALUES ('gpkg_metadata', NULL, 'gpkg_metadata',"
    " 'http://www.geopackage.org/spec120/#extension_metadata', 'read-write');"
    "INSERT INTO gpkg_extensions VALUES ('gpkg_metadata_reference', NULL, 'gpkg_metadata',"
    " 'http://www.geopackage.org/spec120/#extension_metadata', 'read-write');";

// The rides' style and the file's metadata, into a new file.
bool InsertStyleAndMetadata(sqlite3* db)
{
    sqlite3_stmt* style = nullptr;
    sqlite3_stmt* metadata = nullptr;
    const std::string text =
        "<GDALMultiDomainMetadata>\n  <Metadata>\n"
        "    <MDI key=\"PROGRAM\">trackbase</MDI>\n"
        "    <MDI key=\"SOURCE\">the GPX track files of tracks/ and the ride catalogue vplist.txt</MDI>\n"
        "    <MDI key=\"TOLERANCE\">1 m on the WGS84 ellipsoid (Douglas-Peucker; the points kept are the"
        " track's own)</MDI>\n"
        "    <MDI key=\"VERSION\">"
        + std::string(SuiteVersion()) + "</MDI>\n  </Metadata>\n</GDALMultiDomainMetadata>\n";
    const bool ok =
        sqlite3_prepare_v2(db,
                           "INSERT INTO layer_styles (f_table_catalog, f_table_schema, f_table_name, f_geometry_column,"
                           " styleName, styleQML, styleSLD, useAsDefault, description, owner)"
                           " VALUES ('', '', 'rides', 'geom', 'rides', ?, '', 1, 'The suite''s colours', '')",
                           -1, &style, nullptr)
            == SQLITE_OK
        && sqlite3_bind_text(style, 1, kRidesQml, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(style) == SQLITE_DONE
        && sqlite3_prepare_v2(db, "INSERT INTO gpkg_metadata VALUES (1, 'dataset', 'http://gdal.org', 'text/xml', ?)", -1,
                              &metadata, nullptr)
               == SQLITE_OK
        && sqlite3_bind_text(metadata, 1, text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(metadata) == SQLITE_DONE
        && sqlite3_exec(db,
                        "INSERT INTO gpkg_metadata_reference (reference_scope, md_file_id) VALUES ('geopackage', 1)",
                        nullptr, nullptr, nullptr)
               == SQLITE_OK;
    sqlite3_finalize(style);
    sqlite3_finalize(metadata);
    return ok;
}

// The R-tree extension's triggers for table rides, column geom.
constexpr char kIndexTriggers[] =
    "CREATE TRIGGER rtree_rides_geom_insert AFTER INSERT ON rides"
    " WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN"
    " INSERT OR REPLACE INTO rtree_rides_geom VALUES (NEW.fid,"
    " ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); END;"
    "CREATE TRIGGER rtree_rides_geom_update1 AFTER UPDATE OF geom ON rides"
    " WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN"
    " INSERT OR REPLACE INTO rtree_rides_geom VALUES (NEW.fid,"
    " ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); END;"
    "CREATE TRIGGER rtree_rides_geom_update2 AFTER UPDATE OF geom ON rides"
    " WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN"
    " DELETE FROM rtree_rides_geom WHERE id = OLD.fid; END;"
    "CREATE TRIGGER rtree_rides_geom_update3 AFTER UPDATE ON rides"
    " WHEN OLD.fid != NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN"
    " DELETE FROM rtree_rides_geom WHERE id = OLD.fid;"
    " INSERT OR REPLACE INTO rtree_rides_geom VALUES (NEW.fid,"
    " ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); END;"
    "CREATE TRIGGER rtree_rides_geom_update4 AFTER UPDATE ON rides"
    " WHEN OLD.fid != NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN"
    " DELETE FROM rtree_rides_geom WHERE id IN (OLD.fid, NEW.fid); END;"
    "CREATE TRIGGER rtree_rides_geom_delete AFTER DELETE ON rides WHEN old.geom NOT NULL BEGIN"
    " DELETE FROM rtree_rides_geom WHERE id = OLD.fid; END;";

// What SQLite reports for the last failure: the system's reason where a
// system call failed (a full disk, a file-size limit), else its own. SQLite
// does not always keep the system's error number; errno as the failing
// call left it (errnoAfter) then tells.
std::string DatabaseReason(sqlite3* db, int errnoAfter)
{
    if (!db)
        return "out of memory";
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN) {
        int err = sqlite3_system_errno(db);
        if (err == 0)
            err = errnoAfter;
        if (err == 0 && code == SQLITE_FULL)
            err = ENOSPC;
        if (err != 0)
            return std::strerror(err);
    }
    return sqlite3_errmsg(db);
}

void PutUint32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutDouble(std::vector<unsigned char>& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

// Reads the numbers of a blob in its byte order, never past its end.
class BlobCursor {
public:
    explicit BlobCursor(std::span<const unsigned char> blob) : p_(blob.data()), end_(blob.data() + blob.size()) {}

    bool Skip(size_t n)
    {
        if (static_cast<size_t>(end_ - p_) < n)
            return false;
        p_ += n;
        return true;
    }
    bool Byte(unsigned char& v)
    {
        if (p_ == end_)
            return false;
        v = *p_++;
        return true;
    }
    bool Uint32(uint32_t& v)
    {
        if (end_ - p_ < 4)
            return false;
        v = littleEndian_ ? (uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24)
                          : (uint32_t{p_[3]} | uint32_t{p_[2]} << 8 | uint32_t{p_[1]} << 16 | uint32_t{p_[0]} << 24);
        p_ += 4;
        return true;
    }
    // n points of two doubles each, handed over whole to take(bytes, n,
    // littleEndian).
    template <typename Take>
    bool Points(uint32_t n, Take&& take)
    {
        if (static_cast<size_t>(end_ - p_) / 16 < n)
            return false;
        take(p_, n, littleEndian_);
        p_ += size_t{n} * 16;
        return true;
    }
    // A WKB byte-order byte; the numbers after it follow that order.
    bool ByteOrder()
    {
        unsigned char order;
        if (!Byte(order) || order > 1)
            return false;
        littleEndian_ = order == 1;
        return true;
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
    bool littleEndian_ = true;
};

constexpr uint32_t kWkbLineString = 2;
constexpr uint32_t kWkbMultiLineString = 5;

// The point at p of well-known binary in the given byte order.
GeoPoint WkbPoint(const unsigned char* p, bool littleEndian)
{
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, p + 8, 8);
    if (littleEndian != (std::endian::native == std::endian::little)) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
    }
    GeoPoint point;
    std::memcpy(&point.lon, &x, 8);
    std::memcpy(&point.lat, &y, 8);
    return point;
}

// A GeoPackage geometry of a (multi-)line string: take(bytes, n,
// littleEndian) for the points of each part, then endPart().
template <typename Take, typename EndPart>
bool DecodeGeometry(std::span<const unsigned char> blob, Take&& take, EndPart&& endPart)
{
    BlobCursor cursor(blob);
    unsigned char magic1, magic2, version, flags;
    if (!cursor.Byte(magic1) || !cursor.Byte(magic2) || !cursor.Byte(version) || !cursor.Byte(flags)
        || magic1 != 'G' || magic2 != 'P' || version != 0 || (flags & 0x20))
        return false;
    static constexpr size_t kEnvelopeBytes[8] = {0, 32, 48, 48, 64, 0, 0, 0};
    const unsigned envelope = (flags >> 1) & 7;
    if (envelope > 4 || !cursor.Skip(4 + kEnvelopeBytes[envelope]))
        return false;
    if (flags & 0x10)  // empty
        return true;
    auto lineString = [&]() {
        uint32_t n;
        if (!cursor.Uint32(n) || !cursor.Points(n, take))
            return false;
        endPart();
        return true;
    };
    uint32_t type;
    if (!cursor.ByteOrder() || !cursor.Uint32(type))
        return false;
    if (type == kWkbLineString)
        return lineString();
    uint32_t parts;
    if (type != kWkbMultiLineString || !cursor.Uint32(parts))
        return false;
    for (uint32_t i = 0; i < parts; ++i) {
        uint32_t partType;
        if (!cursor.ByteOrder() || !cursor.Uint32(partType) || partType != kWkbLineString || !lineString())
            return false;
    }
    return true;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Text, or NULL for none; the text must outlive the statement's step.
void BindText(sqlite3_stmt* statement, int at, std::string_view text)
{
    if (text.empty())
        sqlite3_bind_null(statement, at);
    else
        sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The catalogue's fields from parameter `at` on, in the table's order.
void BindFields(sqlite3_stmt* statement, int at, const RideCatalogueFields& fields)
{
    BindText(statement, at, fields.name);
    BindText(statement, at + 1, fields.date);
    BindText(statement, at + 2, fields.kind);
    if (fields.participants < 0)
        sqlite3_bind_null(statement, at + 3);
    else
        sqlite3_bind_int(statement, at + 3, fields.participants);
    BindText(statement, at + 4, fields.participantNames);
    BindText(statement, at + 5, fields.pageUrl);
}

// Tens of megabytes of points are written once, front to back: in pages of
// 2 MiB the kernel needs a fault per 2 MiB rather than per 4 KiB, which
// would cost more than reading them.
void AskForHugePages(void* data, size_t bytes)
{
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

uint64_t RouteRowHash(std::span<const unsigned char> geometry, std::string_view gpxName, std::string_view gpxTime)
{
    // Each part's length first, so that no bytes can move from one to another.
    std::string all;
    for (size_t size : {geometry.size(), gpxName.size(), gpxTime.size()})
        all.append(reinterpret_cast<const char*>(&size), sizeof size);
    all.append(reinterpret_cast<const char*>(geometry.data()), geometry.size());
    all.append(gpxName);
    all.append(gpxTime);
    return ContentHash(all);
}

void EncodeMultiLine(std::span<const GeoPoint> points, std::span<const uint32_t> ends, std::vector<unsigned char>& blob)
{
    double minLon = std::numeric_limits<double>::infinity(), maxLon = -minLon, minLat = minLon, maxLat = -minLon;
    for (const GeoPoint& p : points) {
        minLon = std::min(minLon, p.lon);
        maxLon = std::max(maxLon, p.lon);
        minLat = std::min(minLat, p.lat);
        maxLat = std::max(maxLat, p.lat);
    }
    blob.reserve(blob.size() + 8 + 32 + 9 + ends.size() * 9 + points.size() * 16);
    blob.insert(blob.end(), {'G', 'P', 0, 0x03});  // little-endian, envelope [minx, maxx, miny, maxy]
    PutUint32(blob, kSrsId);
    for (double v : {minLon, maxLon, minLat, maxLat})
        PutDouble(blob, v);
    blob.push_back(1);
    PutUint32(blob, kWkbMultiLineString);
    PutUint32(blob, static_cast<uint32_t>(ends.size()));
    uint32_t begin = 0;
    for (uint32_t end : ends) {
        blob.push_back(1);
        PutUint32(blob, kWkbLineString);
        PutUint32(blob, end - begin);
        // GeoPoint is the two doubles of well-known binary, in its order.
        static_assert(sizeof(GeoPoint) == 16 && std::endian::native == std::endian::little);
        if (end > begin) {
            const size_t at = blob.size();
            blob.resize(at + size_t{end - begin} * 16);
            std::memcpy(blob.data() + at, points.data() + begin, size_t{end - begin} * 16);
        }
        begin = end;
    }
}

bool DecodeMultiLine(std::span<const unsigned char> blob, std::vector<GeoPoint>& points, std::vector<uint32_t>& ends)
{
    return DecodeGeometry(
        blob,
        [&](const unsigned char* p, uint32_t n, bool littleEndian) {
            for (uint32_t i = 0; i < n; ++i)
                points.push_back(WkbPoint(p + size_t{i} * 16, littleEndian));
        },
        [&]() { ends.push_back(static_cast<uint32_t>(points.size())); });
}

struct RouteGeoPackageWriter::Store {
    std::string tempPath;
    int fd = -1;  // of the temporary file, to start and wait for its writing
    uint64_t written = 0;  // blob bytes since its writing was last started
    sqlite3* db = nullptr;
    sqlite3_stmt* insertRide = nullptr;
    sqlite3_stmt* insertIndex = nullptr;
    // The file at the target, opened when a ride is first copied from it.
    std::string updatedPath;  // of the file updated in place
    bool previousOpened = false;
    sqlite3* previous = nullptr;
    sqlite3_stmt* findPrevious = nullptr;

    ~Store() { Close(); }
    void Close()
    {
        sqlite3_finalize(insertRide);
        sqlite3_finalize(insertIndex);
        insertRide = insertIndex = nullptr;
        sqlite3_close_v2(db);
        db = nullptr;
        ClosePrevious();
    }
    void CloseFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void ClosePrevious()
    {
        sqlite3_finalize(findPrevious);
        findPrevious = nullptr;
        sqlite3_close_v2(previous);
        previous = nullptr;
    }
    void Remove()
    {
        if (db && !updatedPath.empty())
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        Close();
        // A commit that failed part-way may leave the journal until the
        // file is next opened for writing, and readers only for reading
        // cannot open it then: it is rolled back now.
        if (!updatedPath.empty() && ::access((updatedPath + "-journal").c_str(), F_OK) == 0) {
            sqlite3* again = nullptr;
            if (sqlite3_open_v2(updatedPath.c_str(), &again, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                == SQLITE_OK)
                sqlite3_exec(again, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            sqlite3_close_v2(again);
        }
        updatedPath.clear();
        CloseFile();
        if (!tempPath.empty())
            ::unlink(tempPath.c_str());
        tempPath.clear();
    }
};

// One ride on its way to the worker.
struct RouteGeoPackageWriter::Job {
    uint16_t code = 0;
    std::string trackFile;
    long long lengthKm = 0;
    int64_t trackBytes = 0;
    int64_t trackModifiedNs = 0;
    std::vector<GeoPoint> points;
    std::vector<uint32_t> chainEnds;
    bool simplified = false;  // the points are the stored line already
    std::string gpxName;
    std::string gpxTime;
    RideCatalogueFields catalogue;
};

// The thread that simplifies and stores, and the rides waiting for it.
struct RouteGeoPackageWriter::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Job>> queue;
    std::vector<std::unique_ptr<Job>> spare;  // done with, their room reused
    bool closing = false;
    bool failed = false;
    std::string error;  // the reason of the failure
    std::thread thread;
};

RouteGeoPackageWriter::RouteGeoPackageWriter(const std::string& path, const std::vector<RideTrackLines>* heldRows)
    : path_(path)
{
    // Opening the old file for writing, without changing it, fails exactly
    // where creating it in place would.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    else if (errno != ENOENT && errno != ENXIO)
        ThrowIoError(path, errno);

    rowHash_.assign(size_t{UINT16_MAX} + 1, 0);
    store_ = std::make_unique<Store>();
    if (!(heldRows && fd >= 0 && OpenInPlace(*heldRows)))
        CreateTemporary();
    worker_ = std::make_unique<Worker>();
    worker_->thread = std::thread([this] { Work(); });
}

void RouteGeoPackageWriter::CreateTemporary()
{
    const std::string& path = path_;
    // An update that crashed left its journal: the old file is rolled back
    // by opening it, before a new file takes the name the journal belongs to.
    if (::access((path + "-journal").c_str(), F_OK) == 0) {
        sqlite3* old = nullptr;
        if (sqlite3_open_v2(path.c_str(), &old, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            sqlite3_exec(old, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_close_v2(old);
    }
    store_->fd = CreateTemporaryBeside(path, store_->tempPath);

    if (sqlite3_open_v2(store_->tempPath.c_str(), &store_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        FailFromDatabase();
    // No journal: a failed file is deleted, never rolled back. Nothing is
    // written before the cache of 8 MB fills or the transaction ends.
    const char* setup =
        "PRAGMA page_size = 8192; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
        " PRAGMA locking_mode = EXCLUSIVE; PRAGMA temp_store = MEMORY; PRAGMA cache_size = -8192;"
        " BEGIN; PRAGMA application_id = 1196444487; PRAGMA user_version = 10200;";
    if (sqlite3_exec(store_->db, setup, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(store_->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK
        || !InsertStyleAndMetadata(store_->db)
        || sqlite3_prepare_v2(store_->db, kInsertRideSql, -1, &store_->insertRide, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(store_->db, "INSERT INTO rtree_rides_geom VALUES (?, ?, ?, ?, ?)", -1,
                              &store_->insertIndex, nullptr)
               != SQLITE_OK)
        FailFromDatabase();
}

// The file at the target, opened for an update when it is one this writer
// made (a GIS program that edited it may have added tables, triggers or
// another journal mode): the transaction begun, its rows read, the index
// triggers dropped until Finish, as when writing new. False, with nothing
// changed, otherwise.
bool RouteGeoPackageWriter::OpenInPlace(const std::vector<RideTrackLines>& heldRows)
{
    Store& store = *store_;
    auto give_up = [&]() {
        sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
        store.Close();
        rows_.clear();
        rowOfCode_.clear();
        return false;
    };
    if (sqlite3_open_v2(path_.c_str(), &store.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return give_up();
    sqlite3_busy_timeout(store.db, 1000);
    {
        Statement journal(store.db, "PRAGMA journal_mode = DELETE");
        if (!journal.get() || sqlite3_step(journal.get()) != SQLITE_ROW
            || std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(journal.get(), 0)), "delete") != 0)
            return give_up();
    }
    // The journal synced before the file is changed, the file before the
    // journal is deleted: the commit is all or nothing across a crash.
    const char* setup =
        "PRAGMA synchronous = FULL; PRAGMA temp_store = MEMORY; PRAGMA cache_size = -65536; BEGIN IMMEDIATE;";
    if (sqlite3_exec(store.db, setup, nullptr, nullptr, nullptr) != SQLITE_OK)
        return give_up();
    {
        Statement schema(store.db,
                         "SELECT (SELECT application_id FROM pragma_application_id),"
                         " (SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'rides'),"
                         " (SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master"
                         "  WHERE type = 'trigger' ORDER BY name)),"
                         " min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name = 'rides'");
        sqlite3_stmt* q = schema.get();
        if (!q || sqlite3_step(q) != SQLITE_ROW || sqlite3_column_int64(q, 0) != 1196444487
            || !sqlite3_column_text(q, 1) || !sqlite3_column_text(q, 2)
            || std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)), RIDES_TABLE_SQL) != 0
            || std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(q, 2)),
                           "rtree_rides_geom_delete rtree_rides_geom_insert rtree_rides_geom_update1"
                           " rtree_rides_geom_update2 rtree_rides_geom_update3 rtree_rides_geom_update4")
                   != 0)
            return give_up();
        hadExtent_ = sqlite3_column_type(q, 3) != SQLITE_NULL;
        for (int i = 0; i < 4 && hadExtent_; ++i) {
            if (sqlite3_column_type(q, 3 + i) == SQLITE_NULL)
                return give_up();
        }
        if (hadExtent_) {
            // Stored as min_x, min_y, max_x, max_y; kept as the envelope's order.
            oldExtent_[0] = sqlite3_column_double(q, 3);
            oldExtent_[2] = sqlite3_column_double(q, 4);
            oldExtent_[1] = sqlite3_column_double(q, 5);
            oldExtent_[3] = sqlite3_column_double(q, 6);
            hasExtent_ = true;
            minLon_ = oldExtent_[0];
            maxLon_ = oldExtent_[1];
            minLat_ = oldExtent_[2];
            maxLat_ = oldExtent_[3];
        }
    }
    {
        // The rows are known; that they are all is checked cheaply, on the
        // index of codes.
        Statement count(store.db, "SELECT count(*) FROM rides");
        if (!count.get() || sqlite3_step(count.get()) != SQLITE_ROW
            || sqlite3_column_int64(count.get(), 0) != static_cast<sqlite3_int64>(heldRows.size()))
            return give_up();
        rowOfCode_.assign(size_t{UINT16_MAX} + 1, -1);
        for (const RideTrackLines& held : heldRows) {
            if (rowOfCode_[held.code] >= 0)
                return give_up();
            rowOfCode_[held.code] = static_cast<int32_t>(rows_.size());
            PreviousRow row;
            row.fid = held.code;
            row.trackFile = held.trackFile;
            row.lengthKm = held.lengthKm;
            row.trackBytes = held.trackBytes;
            row.trackModifiedNs = held.trackModifiedNs;
            row.rowHash = held.rowHash;
            rows_.push_back(std::move(row));
        }
    }
    if (sqlite3_exec(store.db,
                     "DROP TRIGGER rtree_rides_geom_insert; DROP TRIGGER rtree_rides_geom_update1;"
                     " DROP TRIGGER rtree_rides_geom_update2; DROP TRIGGER rtree_rides_geom_update3;"
                     " DROP TRIGGER rtree_rides_geom_update4; DROP TRIGGER rtree_rides_geom_delete;",
                     nullptr, nullptr, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v2(store.db, kInsertRideSql, -1, &store.insertRide, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(store.db, "INSERT INTO rtree_rides_geom VALUES (?, ?, ?, ?, ?)", -1, &store.insertIndex,
                              nullptr)
               != SQLITE_OK)
        return give_up();
    inPlace_ = true;
    store.updatedPath = path_;
    return true;
}

// A row of the file being updated, with its index entry. A line whose
// envelope reaches the old extent's edge may have set it: the extent is
// then computed anew.
void RouteGeoPackageWriter::DeleteRow(int64_t fid)
{
    sqlite3* db = store_->db;
    {
        Statement line(db, "SELECT geom FROM rides WHERE fid = ?");
        if (!line.get())
            ThrowFromDatabase();
        sqlite3_bind_int64(line.get(), 1, fid);
        const int step = sqlite3_step(line.get());
        if (step == SQLITE_ROW && sqlite3_column_type(line.get(), 0) != SQLITE_NULL) {
            const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(line.get(), 0));
            const int size = sqlite3_column_bytes(line.get(), 0);
            double envelope[4];
            if (!hadExtent_ || !data || size < 40 || data[0] != 'G' || data[1] != 'P' || data[3] != 0x03) {
                extentInDoubt_ = true;
            } else {
                std::memcpy(envelope, data + 8, sizeof envelope);
                if (envelope[0] <= oldExtent_[0] || envelope[1] >= oldExtent_[1] || envelope[2] <= oldExtent_[2]
                    || envelope[3] >= oldExtent_[3])
                    extentInDoubt_ = true;
            }
        } else if (step != SQLITE_ROW && step != SQLITE_DONE) {
            ThrowFromDatabase();
        }
    }
    Statement removeRow(db, "DELETE FROM rides WHERE fid = ?");
    Statement removeIndex(db, "DELETE FROM rtree_rides_geom WHERE id = ?");
    if (!removeRow.get() || !removeIndex.get())
        ThrowFromDatabase();
    sqlite3_bind_int64(removeRow.get(), 1, fid);
    sqlite3_bind_int64(removeIndex.get(), 1, fid);
    if (sqlite3_step(removeRow.get()) != SQLITE_DONE || sqlite3_step(removeIndex.get()) != SQLITE_DONE)
        ThrowFromDatabase();
}

// The catalogue may have changed since a kept row was written: its fields
// are written where they differ, so that an unchanged row costs a look-up.
void RouteGeoPackageWriter::UpdateKeptFields()
{
    Statement update(store_->db,
                     "UPDATE rides SET name = ?2, date = ?3, kind = ?4, participants = ?5, participant_names = ?6,"
                     " page_url = ?7 WHERE fid = ?1 AND NOT (name IS ?2 AND date IS ?3 AND kind IS ?4"
                     " AND participants IS ?5 AND participant_names IS ?6 AND page_url IS ?7)");
    if (!update.get())
        ThrowFromDatabase();
    for (const PreviousRow& row : rows_) {
        if (!row.kept)
            continue;
        sqlite3_reset(update.get());
        sqlite3_bind_int64(update.get(), 1, row.fid);
        BindFields(update.get(), 2, row.catalogue);
        if (sqlite3_step(update.get()) != SQLITE_DONE)
            ThrowFromDatabase();
    }
}

// The extent of every line, from its points as a new file's would be.
void RouteGeoPackageWriter::RecomputeExtent()
{
    Statement lines(store_->db, "SELECT geom FROM rides WHERE geom IS NOT NULL");
    if (!lines.get())
        FailFromDatabase();
    hasExtent_ = false;
    std::vector<GeoPoint> points;
    std::vector<uint32_t> ends;
    int step;
    while ((step = sqlite3_step(lines.get())) == SQLITE_ROW) {
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(lines.get(), 0));
        points.clear();
        ends.clear();
        if (!data
            || !DecodeMultiLine(std::span(data, static_cast<size_t>(sqlite3_column_bytes(lines.get(), 0))), points, ends))
            continue;
        for (const GeoPoint& p : points) {
            if (!hasExtent_) {
                minLon_ = maxLon_ = p.lon;
                minLat_ = maxLat_ = p.lat;
                hasExtent_ = true;
            }
            minLon_ = std::min(minLon_, p.lon);
            maxLon_ = std::max(maxLon_, p.lon);
            minLat_ = std::min(minLat_, p.lat);
            maxLat_ = std::max(maxLat_, p.lat);
        }
    }
    if (step != SQLITE_DONE)
        FailFromDatabase();
}

void RouteGeoPackageWriter::Work()
{
        Worker& w = *worker_;
        bool failed = false;
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(w.mutex);
                w.changed.wait(lock, [&] { return !w.queue.empty() || w.closing; });
                if (w.queue.empty())
                    return;
                job = std::move(w.queue.front());
                w.queue.pop_front();
            }
            std::string error;
            if (!failed) {
                try {
                    Process(*job);
                } catch (const IoError& e) {
                    failed = true;
                    error = e.Reason().empty() ? e.what() : e.Reason();
                }
            }
            std::lock_guard<std::mutex> lock(w.mutex);
            if (!error.empty()) {
                w.failed = true;
                w.error = error;
            }
            w.spare.push_back(std::move(job));
            w.changed.notify_all();
        }
}

RouteGeoPackageWriter::~RouteGeoPackageWriter()
{
    StopWorker();
    if (store_)
        store_->Remove();
}

// Lets the worker store what is queued and end; after a failure it only
// empties the queue.
void RouteGeoPackageWriter::StopWorker()
{
    if (!worker_ || !worker_->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->closing = true;
    }
    worker_->changed.notify_all();
    worker_->thread.join();
}

std::unique_ptr<RouteGeoPackageWriter::Job> RouteGeoPackageWriter::TakeJob()
{
    std::lock_guard<std::mutex> lock(worker_->mutex);
    if (worker_->spare.empty())
        return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(worker_->spare.back());
    worker_->spare.pop_back();
    return job;
}

// At most two rides wait, so that memory stays bounded when storing is the
// slower side.
void RouteGeoPackageWriter::Enqueue(std::unique_ptr<Job> job)
{
    Worker& w = *worker_;
    std::unique_lock<std::mutex> lock(w.mutex);
    w.changed.wait(lock, [&] { return w.queue.size() < 2 || w.failed; });
    if (w.failed) {
        const std::string error = w.error;
        lock.unlock();
        Fail(error);
    }
    w.queue.push_back(std::move(job));
    lock.unlock();
    w.changed.notify_all();
}

bool RouteGeoPackageWriter::Usable() const
{
    return store_ && store_->db && !finished_;
}

void RouteGeoPackageWriter::Fail(const std::string& reason)
{
    StopWorker();
    if (store_)
        store_->Remove();
    store_.reset();
    throw IoError(path_, reason);
}

void RouteGeoPackageWriter::FailFromDatabase()
{
    const int err = errno;
    Fail(DatabaseReason(store_ ? store_->db : nullptr, err));
}

// On the worker: the file is removed by the caller's thread.
void RouteGeoPackageWriter::ThrowFromDatabase()
{
    const int err = errno;
    throw IoError(path_, DatabaseReason(store_->db, err));
}

void RouteGeoPackageWriter::Append(const RideTrackLines& ride)
{
    if (!Usable())
        throw IoError(path_, "written after a failure");
    std::unique_ptr<Job> job = TakeJob();
    job->code = ride.code;
    job->trackFile = ride.trackFile;
    job->lengthKm = ride.lengthKm;
    job->trackBytes = ride.trackBytes;
    job->trackModifiedNs = ride.trackModifiedNs;
    job->points.assign(ride.points.begin(), ride.points.end());
    job->chainEnds.assign(ride.chainEnds.begin(), ride.chainEnds.end());
    job->simplified = false;
    job->gpxName = ride.gpxName;
    job->gpxTime = ride.gpxTime;
    job->catalogue = ride.catalogue ? *ride.catalogue : RideCatalogueFields{};
    Enqueue(std::move(job));
}

// On the worker: the ride's line, simplified unless it is already, stored.
void RouteGeoPackageWriter::Process(const Job& job)
{
    if (job.simplified) {
        line_ = job.points;
        lineEnds_ = job.chainEnds;
        Insert(job);
        return;
    }
    line_.clear();
    lineEnds_.clear();
    const std::span<const GeoPoint> points = job.points;
    uint32_t begin = 0;
    for (uint32_t end : job.chainEnds) {
        if (end <= begin)
            continue;
        const std::span<const GeoPoint> chain = points.subspan(begin, end - begin);
        simplifier_.Simplify(chain, kRouteLineToleranceM, kept_);
        for (uint32_t i : kept_)
            line_.push_back(chain[i]);
        if (kept_.size() == 1)
            line_.push_back(chain[kept_[0]]);
        lineEnds_.push_back(static_cast<uint32_t>(line_.size()));
        begin = end;
    }
    Insert(job);
}

bool RouteGeoPackageWriter::CopyFromPrevious(const RideTrackLines& ride)
{
    if (!Usable())
        throw IoError(path_, "written after a failure");
    if (inPlace_) {
        // The row stays as it is.
        const int32_t at = rowOfCode_[ride.code];
        if (at < 0)
            return false;
        PreviousRow& row = rows_[static_cast<size_t>(at)];
        if (row.trackFile != ride.trackFile || row.lengthKm != ride.lengthKm || row.trackBytes != ride.trackBytes
            || row.trackModifiedNs != ride.trackModifiedNs || row.rowHash != ride.rowHash)
            return false;
        row.stays = true;
        row.kept = true;
        row.catalogue = ride.catalogue ? *ride.catalogue : RideCatalogueFields{};
        rowHash_[ride.code] = row.rowHash;
        return true;
    }
    Store& store = *store_;
    if (!store.previousOpened) {
        store.previousOpened = true;
        const bool opened =
            sqlite3_open_v2(path_.c_str(), &store.previous, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK;
        if (opened)
            LimitReads(store.previous, kMaxReadBlobBytes, kMaxReadSteps);
        if (!opened || !IsPlainTable(store.previous, kRouteLayerName)
            || sqlite3_prepare_v2(store.previous,
                                  "SELECT geom, gpx_name, gpx_time FROM rides WHERE code = ? AND track_file = ?"
                                  " AND length_km = ? AND track_bytes = ? AND track_mtime_ns = ?",
                                  -1, &store.findPrevious, nullptr)
                   != SQLITE_OK)
            store.ClosePrevious();
    }
    if (!store.findPrevious)
        return false;
    sqlite3_stmt* find = store.findPrevious;
    sqlite3_reset(find);
    sqlite3_bind_int(find, 1, ride.code);
    sqlite3_bind_text(find, 2, ride.trackFile.c_str(), static_cast<int>(ride.trackFile.size()), SQLITE_STATIC);
    sqlite3_bind_int64(find, 3, ride.lengthKm);
    sqlite3_bind_int64(find, 4, ride.trackBytes);
    sqlite3_bind_int64(find, 5, ride.trackModifiedNs);
    if (sqlite3_step(find) != SQLITE_ROW)
        return false;
    // Decoded and written anew, so that a line copied is stored as a line
    // compiled would be.
    std::unique_ptr<Job> job = TakeJob();
    job->points.clear();
    job->chainEnds.clear();
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(find, 0));
    const std::span<const unsigned char> geometry(data, data ? static_cast<size_t>(sqlite3_column_bytes(find, 0)) : 0);
    auto text = [&](int column) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(find, column));
        return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(find, column))) : std::string();
    };
    job->gpxName = text(1);
    job->gpxTime = text(2);
    // A row changed since it was written (by a GIS program, a file put
    // back, a damaged disk) is written anew from its track.
    const bool vouched = RouteRowHash(geometry, job->gpxName, job->gpxTime) == ride.rowHash;
    const bool decoded =
        vouched && (!data
        || DecodeMultiLine(std::span<const unsigned char>(data, static_cast<size_t>(sqlite3_column_bytes(find, 0))),
                           job->points, job->chainEnds));
    sqlite3_reset(find);
    if (!decoded) {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->spare.push_back(std::move(job));
        return false;
    }
    job->code = ride.code;
    job->trackFile = ride.trackFile;
    job->lengthKm = ride.lengthKm;
    job->trackBytes = ride.trackBytes;
    job->trackModifiedNs = ride.trackModifiedNs;
    job->simplified = true;
    job->catalogue = ride.catalogue ? *ride.catalogue : RideCatalogueFields{};
    Enqueue(std::move(job));
    return true;
}

// On the worker: the ride with the line in line_ and lineEnds_.
void RouteGeoPackageWriter::Insert(const Job& ride)
{
    if (inPlace_ && rowOfCode_[ride.code] >= 0) {
        PreviousRow& row = rows_[static_cast<size_t>(rowOfCode_[ride.code])];
        DeleteRow(row.fid);
        row.stays = true;  // gone already
    }
    sqlite3_stmt* insert = store_->insertRide;
    sqlite3_reset(insert);
    sqlite3_bind_int(insert, 1, ride.code);
    blob_.clear();
    if (line_.empty()) {
        sqlite3_bind_null(insert, 2);
    } else {
        EncodeMultiLine(line_, lineEnds_, blob_);
        sqlite3_bind_blob(insert, 2, blob_.data(), static_cast<int>(blob_.size()), SQLITE_STATIC);
    }
    rowHash_[ride.code] = RouteRowHash(blob_, ride.gpxName, ride.gpxTime);
    const std::string codeText = RideCodeText(ride.code);
    sqlite3_bind_text(insert, 3, codeText.c_str(), static_cast<int>(codeText.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, ride.trackFile.c_str(), static_cast<int>(ride.trackFile.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 5, ride.lengthKm);
    sqlite3_bind_int64(insert, 6, ride.trackBytes);
    sqlite3_bind_int64(insert, 7, ride.trackModifiedNs);
    BindFields(insert, 8, ride.catalogue);
    BindText(insert, 14, ride.gpxName);
    BindText(insert, 15, ride.gpxTime);
    if (sqlite3_step(insert) != SQLITE_DONE)
        ThrowFromDatabase();
    if (line_.empty())
        return;
    // What the cache has spilled starts on its way to the disk now, so that
    // the sync at the end waits for little more than the last pages.
    store_->written += blob_.size();
    if (store_->written >= kWritebackBytes && store_->fd >= 0) {
        store_->written = 0;
        ::sync_file_range(store_->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    // The envelope as EncodeMultiLine wrote it.
    double envelope[4];
    std::memcpy(envelope, blob_.data() + 8, sizeof envelope);
    sqlite3_stmt* index = store_->insertIndex;
    sqlite3_reset(index);
    sqlite3_bind_int(index, 1, ride.code);
    for (int i = 0; i < 4; ++i)
        sqlite3_bind_double(index, i + 2, envelope[i]);
    if (sqlite3_step(index) != SQLITE_DONE)
        ThrowFromDatabase();
    if (!hasExtent_) {
        minLon_ = envelope[0];
        maxLon_ = envelope[1];
        minLat_ = envelope[2];
        maxLat_ = envelope[3];
        hasExtent_ = true;
    } else {
        minLon_ = std::min(minLon_, envelope[0]);
        maxLon_ = std::max(maxLon_, envelope[1]);
        minLat_ = std::min(minLat_, envelope[2]);
        maxLat_ = std::max(maxLat_, envelope[3]);
    }
}

void RouteGeoPackageWriter::Finish()
{
    if (!Usable())
        throw IoError(path_, "written after a failure");
    StopWorker();
    if (worker_->failed)
        Fail(worker_->error);
    sqlite3* db = store_->db;
    if (inPlace_) {
        try {
            for (const PreviousRow& row : rows_)
                if (!row.stays)
                    DeleteRow(row.fid);
            UpdateKeptFields();
        } catch (const IoError& e) {
            Fail(e.Reason().empty() ? e.what() : e.Reason());
        }
        if (extentInDoubt_)
            RecomputeExtent();
        // As a new file's: the last feature id given, the time of the change.
        if (sqlite3_exec(db,
                         "UPDATE sqlite_sequence SET seq = (SELECT max(fid) FROM rides) WHERE name = 'rides';"
                         " DELETE FROM sqlite_sequence WHERE name = 'rides' AND seq IS NULL;"
                         " UPDATE gpkg_contents SET last_change = strftime('%Y-%m-%dT%H:%M:%fZ','now'),"
                         " min_x = NULL, min_y = NULL, max_x = NULL, max_y = NULL WHERE table_name = 'rides';",
                         nullptr, nullptr, nullptr)
            != SQLITE_OK)
            FailFromDatabase();
    }
    if (hasExtent_) {
        Statement extent(db, "UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, max_y = ? WHERE table_name = 'rides'");
        if (!extent.get())
            FailFromDatabase();
        int i = 1;
        for (double v : {minLon_, minLat_, maxLon_, maxLat_})
            sqlite3_bind_double(extent.get(), i++, v);
        if (sqlite3_step(extent.get()) != SQLITE_DONE)
            FailFromDatabase();
    }
    if (sqlite3_exec(db, kIndexTriggers, nullptr, nullptr, nullptr) != SQLITE_OK)
        FailFromDatabase();
    if (inPlace_) {
        // Committed by Publish, once the database is in place.
        finished_ = true;
        return;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        FailFromDatabase();
    store_->Close();
    // SQLite was told not to sync; the whole file reaches the disk once.
    if (::fsync(store_->fd) != 0)
        Fail(std::strerror(errno));
    store_->CloseFile();
}

void RouteGeoPackageWriter::Publish()
{
    if (inPlace_) {
        if (!store_ || !store_->db || !finished_)
            throw IoError(path_, "published before it was finished");
        // A failed commit is rolled back, now or by the next opening.
        const int committed = sqlite3_exec(store_->db, "COMMIT", nullptr, nullptr, nullptr);
        if ((committed & 0xFF) == SQLITE_BUSY) {
            PublishCopyOfUpdate();
        } else {
            if (committed != SQLITE_OK)
                FailFromDatabase();
            store_->updatedPath.clear();
            store_.reset();
        }
        fileHash_ = FileContentHash(path_).value_or(0);
        return;
    }
    if (!store_ || store_->db || store_->tempPath.empty())
        throw IoError(path_, "published before it was finished");
    // A journal that could not be rolled back would be played into the new
    // file by the next program that opens it.
    ::unlink((path_ + "-journal").c_str());
    if (::rename(store_->tempPath.c_str(), path_.c_str()) != 0)
        Fail(std::strerror(errno));
    store_->tempPath.clear();
    store_.reset();
    fileHash_ = FileContentHash(path_).value_or(0);
}

// A reader holds the file being updated, so the commit cannot take it: the
// database as the transaction sees it, with its own changes, is copied table
// by table into a new file beside it (SQLite's backup and VACUUM INTO refuse
// a connection in a write transaction), the transaction rolled back, and the
// new file renamed over the old one, which the reader keeps reading as it
// was.
void RouteGeoPackageWriter::PublishCopyOfUpdate()
{
    Store& store = *store_;
    store.fd = CreateTemporaryBeside(path_, store.tempPath);
    sqlite3* copy = nullptr;
    struct Closer {
        sqlite3*& db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{copy};
    auto fail = [&](sqlite3* db) {
        const int err = errno;
        const std::string reason = DatabaseReason(db, err);
        sqlite3_close_v2(copy);
        copy = nullptr;
        Fail(reason);
    };
    if (sqlite3_open_v2(store.tempPath.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        || sqlite3_exec(copy,
                        "PRAGMA page_size = 8192; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                        " PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -8192; BEGIN;"
                        " PRAGMA application_id = 1196444487; PRAGMA user_version = 10200;",
                        nullptr, nullptr, nullptr)
               != SQLITE_OK
        || sqlite3_exec(copy, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(copy);
    std::vector<std::string> tables;
    {
        Statement names(copy,
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                        " AND name NOT LIKE 'rtree^_rides^_geom^_%' ESCAPE '^' ORDER BY rowid");
        if (!names.get())
            fail(copy);
        while (sqlite3_step(names.get()) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 0)));
    }
    for (const std::string& table : tables) {
        const std::string quoted = "\"" + table + "\"";
        if (sqlite3_exec(copy, ("DELETE FROM " + quoted).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(copy);
        Statement rows(store.db, ("SELECT * FROM " + quoted).c_str());
        if (!rows.get())
            fail(store.db);
        const int columns = sqlite3_column_count(rows.get());
        std::string sql = "INSERT INTO " + quoted + " VALUES (";
        for (int i = 0; i < columns; ++i)
            sql += i ? ",?" : "?";
        Statement insert(copy, (sql + ")").c_str());
        if (!insert.get())
            fail(copy);
        int step;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
            sqlite3_reset(insert.get());
            for (int i = 0; i < columns; ++i)
                sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(rows.get(), i));
            if (sqlite3_step(insert.get()) != SQLITE_DONE)
                fail(copy);
        }
        if (step != SQLITE_DONE)
            fail(store.db);
    }
    {
        // The feature ids' counters as they stand, in their order.
        if (sqlite3_exec(copy, "DELETE FROM sqlite_sequence", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(copy);
        Statement rows(store.db, "SELECT name, seq FROM sqlite_sequence ORDER BY rowid");
        Statement insert(copy, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
        if (!rows.get() || !insert.get())
            fail(rows.get() ? copy : store.db);
        while (sqlite3_step(rows.get()) == SQLITE_ROW) {
            sqlite3_reset(insert.get());
            sqlite3_bind_value(insert.get(), 1, sqlite3_column_value(rows.get(), 0));
            sqlite3_bind_value(insert.get(), 2, sqlite3_column_value(rows.get(), 1));
            if (sqlite3_step(insert.get()) != SQLITE_DONE)
                fail(copy);
        }
    }
    if (sqlite3_exec(copy, kIndexTriggers, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(copy, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(copy);
    sqlite3_close_v2(copy);
    copy = nullptr;
    if (::fsync(store.fd) != 0)
        Fail(std::strerror(errno));
    store.CloseFile();
    // The old file's transaction ends before the new file takes its name,
    // so that no journal of it can be played into the new one.
    sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
    store.Close();
    if (::access((path_ + "-journal").c_str(), F_OK) == 0)
        Fail("its update cannot be rolled back");
    if (::rename(store.tempPath.c_str(), path_.c_str()) != 0)
        Fail(std::strerror(errno));
    store.tempPath.clear();
    store.updatedPath.clear();
    store_.reset();
}

size_t StoredRouteLines::Bytes() const
{
    return rides.capacity() * sizeof(RouteLine) + partStarts.capacity() * sizeof(uint32_t)
           + points.capacity() * sizeof(RouteLinePoint);
}

namespace {

// How long a reader waits for a writer's lock, in naps of this length.
constexpr auto kLockNap = std::chrono::milliseconds(10);
constexpr int kLockNaps = 500;

}  // namespace

StoredRouteLines ReadRouteLines(const std::string& path, const std::atomic<bool>* stop)
{
    StoredRouteLines lines;
    {
        // The same checks and messages as for every file read; the stamp of
        // the file as found.
        const int fd = OpenForReading(path);
        struct stat status;
        const bool known = ::fstat(fd, &status) == 0;
        ::close(fd);
        if (known)
            lines.stamp = StampOf(status);
    }
    sqlite3* db = nullptr;
    struct Closer {
        sqlite3*& db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{db};
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw IoError(path, DatabaseReason(db, errno));
    auto fail = [&]() {
        if (stop != nullptr && stop->load())
            throw ReadStopped();
        throw IoError(path, DatabaseReason(db, errno));
    };
    // An update in place locks the file while it commits: up to 5 s are
    // waited for it, in short naps that look at the stop flag.
    sqlite3_busy_handler(
        db,
        [](void* flag, int naps) {
            const auto* stop = static_cast<const std::atomic<bool>*>(flag);
            if (naps >= kLockNaps || (stop != nullptr && stop->load()))
                return 0;
            std::this_thread::sleep_for(kLockNap);
            return 1;
        },
        const_cast<std::atomic<bool>*>(stop));
    // Pages straight from the file's mapping rather than copied by reads.
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    // A view or a virtual table of that name would run its own SQL, and a
    // generated column compute its own lines, on every read.
    if (!IsPlainTable(db, kRouteLayerName)) {
        if (stop != nullptr && stop->load())
            throw ReadStopped();
        throw IoError(path, "no table of rides");
    }
    LimitReads(db, kMaxReadBlobBytes, kMaxReadSteps);

    // The blobs' total size, known without reading them, sizes the arrays once.
    {
        Statement total(db, "SELECT count(*), sum(length(geom)) FROM rides");
        if (!total.get())
            fail();
        if (sqlite3_step(total.get()) != SQLITE_ROW)
            fail();
        lines.rides.reserve(static_cast<size_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(total.get(), 0))));
        lines.points.reserve(static_cast<size_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(total.get(), 1)) / 16));
        AskForHugePages(lines.points.data(), lines.points.capacity() * sizeof(RouteLinePoint));
    }

    Statement query(db, "SELECT code, length_km, track_bytes, track_mtime_ns, geom FROM rides ORDER BY fid");
    if (!query.get())
        fail();
    // The projection is linear: in double precision, x = lon * sx + ox, far
    // faster per point than the extended precision of MapXOfLon and within
    // 1e-9 pixel of it.
    const double ox = MapXOfLon(0), oy = MapYOfLat(0);
    const double sx = MapXOfLon(1) - ox, sy = MapYOfLat(1) - oy;
    bool ordered = true;
    int step;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            throw ReadStopped();
        sqlite3_stmt* row = query.get();
        const sqlite3_int64 code = sqlite3_column_int64(row, 0);
        if (code < 1 || code > 19999)
            continue;
        RouteLine ride;
        ride.code = static_cast<uint16_t>(code);
        ride.lengthKm = sqlite3_column_int64(row, 1);
        ride.trackBytes = sqlite3_column_int64(row, 2);
        ride.trackModifiedNs = sqlite3_column_int64(row, 3);
        ride.firstPart = static_cast<uint32_t>(lines.partStarts.size() - 1);
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(row, 4));
        const size_t size = static_cast<size_t>(sqlite3_column_bytes(row, 4));
        float minX = std::numeric_limits<float>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
        const size_t firstPoint = lines.points.size();
        bool sane = true;
        const bool decoded = !data || DecodeGeometry(
            std::span<const unsigned char>(data, size),
            [&](const unsigned char* p, uint32_t n, bool littleEndian) {
                for (uint32_t i = 0; i < n; ++i) {
                    const GeoPoint point = WkbPoint(p + size_t{i} * 16, littleEndian);
                    sane = sane && SaneLonLat(point.lon, point.lat);
                    const float x = static_cast<float>(point.lon * sx + ox);
                    const float y = static_cast<float>(point.lat * sy + oy);
                    lines.points.push_back({x, y});
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
            },
            [&]() { lines.partStarts.push_back(static_cast<uint32_t>(lines.points.size())); });
        if (!decoded)
            throw IoError(path, "the line of ride " + RideCodeText(ride.code) + " cannot be read");
        if (!sane) {
            // A point off the earth is no place to draw: the ride is left out.
            lines.points.resize(firstPoint);
            lines.partStarts.resize(ride.firstPart + 1);
            continue;
        }
        ride.partCount = static_cast<uint32_t>(lines.partStarts.size() - 1) - ride.firstPart;
        if (lines.points.size() > firstPoint) {
            ride.minX = minX;
            ride.maxX = maxX;
            ride.minY = minY;
            ride.maxY = maxY;
        }
        if (!lines.rides.empty() && lines.rides.back().code >= ride.code)
            ordered = false;
        lines.rides.push_back(ride);
    }
    if (step != SQLITE_DONE)
        fail();
    if (!ordered) {
        std::stable_sort(lines.rides.begin(), lines.rides.end(),
                         [](const RouteLine& a, const RouteLine& b) { return a.code < b.code; });
        // One line per code: the first one read.
        lines.rides.erase(std::unique(lines.rides.begin(), lines.rides.end(),
                                      [](const RouteLine& a, const RouteLine& b) { return a.code == b.code; }),
                          lines.rides.end());
    }
    return lines;
}
