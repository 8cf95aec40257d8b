// Reads the region map's GeoPackage through SQLite.
//
// The table ridemap_styles names the layers bottom to top with their colours;
// each layer is a feature table whose geometry column gpkg_geometry_columns
// names. A geometry is a GeoPackage blob: "GP", version, flags (byte order of
// the header, envelope kind, empty), the SRS id and the envelope, then
// well-known binary. 2D points, lines, polygons and their multi forms are
// taken; every length is checked against the blob before it is read. Points
// are projected at once into map pixels and kept as floats: a tenth of a
// millimetre at the map's scale, eight bytes a point. A feature with a point
// off the earth (not finite, or beyond 180 degrees of longitude or 90 of
// latitude) is left out. Only real tables are read, and the read as a whole
// is bounded (common/geopackage_guard.h).
#include "ridemap/core/region_vectors.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/geodesy.h"
#include "common/geopackage_guard.h"

namespace {

// What one read of the file may take: a layer of 64 million points (the
// region's have a few hundred thousand together), geometries of 256 MB, and
// instructions for far more than that.
constexpr size_t kMaxPoints = size_t{1} << 26;
constexpr int kMaxBlobBytes = 1 << 28;
constexpr uint64_t kMaxSteps = 400'000'000;

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Stmt Prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        throw ReadError(sqlite3_errmsg(db));
    }
    return Stmt(s);
}

bool Step(sqlite3* db, sqlite3_stmt* s)
{
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        throw ReadError(sqlite3_errmsg(db));
    return false;
}

std::string Text(sqlite3_stmt* s, int column)
{
    const unsigned char* t = sqlite3_column_text(s, column);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, column)))
             : std::string();
}

std::string Quoted(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// "#rrggbb" as 0x00BBGGRR; an empty text is no colour.
uint32_t ParseColour(const std::string& text)
{
    if (text.empty())
        return kNoRegionColour;
    if (text.size() != 7 || text[0] != '#')
        throw ReadError("bad colour '" + text + "'");
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        char c = text[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            throw ReadError("bad colour '" + text + "'");
        rgb = rgb << 4 | uint32_t(v);
    }
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

std::vector<int> ParseDash(const std::string& text)
{
    std::vector<int> out;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        int v = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
            v = v * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || v == 0 || (at < text.size() && text[at] != ' '))
            throw ReadError("bad dash pattern '" + text + "'");
        out.push_back(v);
    }
    if (out.size() % 2)
        throw ReadError("bad dash pattern '" + text + "'");
    return out;
}

// Well-known binary within one blob, appended to a layer as parts.
class WkbReader {
public:
    WkbReader(const unsigned char* data, size_t size, RegionLayer& layer) : p_(data), end_(data + size), layer_(layer) {}

    void Geometry(int depth = 0)
    {
        if (depth > 1)
            throw ReadError("nested geometry collection");
        little_ = Byte() == 1;
        uint32_t type = U32();
        switch (type) {
        case 1: Expect(RegionGeometry::Points); Points(1); break;
        case 2: Expect(RegionGeometry::Lines); Points(U32()); break;
        case 3: {
            Expect(RegionGeometry::Polygons);
            uint32_t rings = Count(4);
            for (uint32_t i = 0; i < rings; ++i)
                Points(U32());
            break;
        }
        case 4: case 5: case 6: {
            uint32_t n = Count(5);
            for (uint32_t i = 0; i < n; ++i)
                Geometry(depth + 1);
            break;
        }
        default:
            throw ReadError("unsupported geometry type " + std::to_string(type));
        }
    }
    bool AtEnd() const { return p_ == end_; }
    // Whether a point lay off the earth (or was no number).
    bool Insane() const { return insane_; }

private:
    void Expect(RegionGeometry g)
    {
        if (g != layer_.geometry)
            throw ReadError("geometry of another kind than the layer's");
    }
    void Need(size_t n)
    {
        if (size_t(end_ - p_) < n)
            throw ReadError("truncated geometry");
    }
    uint8_t Byte()
    {
        Need(1);
        return *p_++;
    }
    uint32_t U32()
    {
        Need(4);
        uint32_t v = little_ ? uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24
                             : uint32_t(p_[3]) | uint32_t(p_[2]) << 8 | uint32_t(p_[1]) << 16 | uint32_t(p_[0]) << 24;
        p_ += 4;
        return v;
    }
    // A count of items each at least minBytes long, checked against what is left.
    uint32_t Count(size_t minBytes)
    {
        uint32_t n = U32();
        if (n > size_t(end_ - p_) / minBytes)
            throw ReadError("truncated geometry");
        return n;
    }
    double F64()
    {
        Need(8);
        unsigned char b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = little_ ? p_[i] : p_[7 - i];
        p_ += 8;
        double v;
        std::memcpy(&v, b, 8);
        return v;
    }
    void Points(uint32_t n)
    {
        if (n > size_t(end_ - p_) / 16)
            throw ReadError("truncated geometry");
        for (uint32_t i = 0; i < n; ++i) {
            double lon = F64(), lat = F64();
            insane_ = insane_ || !SaneLonLat(lon, lat);
            layer_.points.push_back({float(MapXOfLon(lon)), float(MapYOfLat(lat))});
        }
        layer_.partStarts.push_back(uint32_t(layer_.points.size()));
    }

    const unsigned char* p_;
    const unsigned char* end_;
    RegionLayer& layer_;
    bool little_ = true;
    bool insane_ = false;
};

// False when a point lies off the earth: the caller leaves the feature out.
bool ReadGeometryBlob(const unsigned char* blob, size_t size, RegionLayer& layer)
{
    if (size < 8 || blob[0] != 'G' || blob[1] != 'P')
        throw ReadError("not a GeoPackage geometry");
    uint8_t flags = blob[3];
    static const size_t kEnvelope[] = {0, 32, 48, 48, 64};
    unsigned envelope = flags >> 1 & 7;
    if (envelope > 4 || (flags & 0x20))
        throw ReadError("unsupported GeoPackage geometry header");
    size_t header = 8 + kEnvelope[envelope];
    if (size < header)
        throw ReadError("truncated geometry");
    if (flags & 0x10)
        return true;  // empty: a feature with no parts
    WkbReader wkb(blob + header, size - header, layer);
    wkb.Geometry();
    if (!wkb.AtEnd())
        throw ReadError("bytes after the geometry");
    return !wkb.Insane();
}

RegionGeometry GeometryOf(const std::string& type)
{
    if (type == "POLYGON" || type == "MULTIPOLYGON")
        return RegionGeometry::Polygons;
    if (type == "LINESTRING" || type == "MULTILINESTRING")
        return RegionGeometry::Lines;
    if (type == "POINT" || type == "MULTIPOINT")
        return RegionGeometry::Points;
    throw ReadError("unsupported geometry type " + type);
}

// A table read must be a table: a view or a virtual table of its name would
// run its own SQL on every read.
void NeedPlainTable(sqlite3* db, const std::string& name)
{
    if (!IsPlainTable(db, name))
        throw ReadError("no such table: " + name);
}

void ReadFeatures(sqlite3* db, RegionLayer& layer)
{
    auto column = Prepare(db, "SELECT column_name, geometry_type_name FROM gpkg_geometry_columns WHERE table_name = ?");
    sqlite3_bind_text(column.get(), 1, layer.name.c_str(), -1, SQLITE_TRANSIENT);
    if (!Step(db, column.get()))
        throw ReadError("no layer " + layer.name);
    const std::string geom = Text(column.get(), 0);
    layer.geometry = GeometryOf(Text(column.get(), 1));
    NeedPlainTable(db, layer.name);

    // Optional attributes: whichever of level and name the table has.
    bool hasLevel = false, hasName = false;
    auto info = Prepare(db, "PRAGMA table_info(" + Quoted(layer.name) + ")");
    while (Step(db, info.get())) {
        std::string c = Text(info.get(), 1);
        hasLevel |= c == "level";
        hasName |= c == "name";
    }
    auto rows = Prepare(db, "SELECT " + Quoted(geom) + (hasLevel ? ", level" : ", NULL") + (hasName ? ", name" : ", NULL") +
                                " FROM " + Quoted(layer.name) + " ORDER BY fid");
    while (Step(db, rows.get())) {
        int type = sqlite3_column_type(rows.get(), 0);
        if (type != SQLITE_NULL && type != SQLITE_BLOB)
            throw ReadError("not a GeoPackage geometry");
        if (type == SQLITE_BLOB) {
            const size_t points = layer.points.size(), parts = layer.partStarts.size();
            if (!ReadGeometryBlob(static_cast<const unsigned char*>(sqlite3_column_blob(rows.get(), 0)),
                                  size_t(sqlite3_column_bytes(rows.get(), 0)), layer)) {
                layer.points.resize(points);
                layer.partStarts.resize(parts);
                continue;
            }
            if (layer.points.size() > kMaxPoints)
                throw ReadError("more points than a region map holds");
        }
        layer.featureStarts.push_back(uint32_t(layer.partStarts.size() - 1));
        if (hasLevel)
            layer.levels.push_back(sqlite3_column_int(rows.get(), 1));
        if (hasName)
            layer.names.push_back(Text(rows.get(), 2));
    }
    if (!layer.points.empty()) {
        layer.min = layer.max = layer.points.front();
        for (const RegionPoint& p : layer.points) {
            layer.min = {std::min(layer.min.x, p.x), std::min(layer.min.y, p.y)};
            layer.max = {std::max(layer.max.x, p.x), std::max(layer.max.y, p.y)};
        }
    }
}

}  // namespace

const RegionLayer* RegionVectors::Find(std::string_view name) const
{
    for (const RegionLayer& l : layers)
        if (l.name == name)
            return &l;
    return nullptr;
}

RegionVectors ReadRegionVectors(const std::filesystem::path& file)
{
    try {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        Db db(raw);
        if (rc != SQLITE_OK)
            throw ReadError(raw ? sqlite3_errmsg(raw) : "cannot open");
        RegionVectors out;
        NeedPlainTable(db.get(), "ridemap_styles");
        NeedPlainTable(db.get(), "gpkg_geometry_columns");
        LimitReads(db.get(), kMaxBlobBytes, kMaxSteps);
        auto styles = Prepare(db.get(), "SELECT layer, fill, stroke, dash, only_over FROM ridemap_styles ORDER BY draw_order, layer");
        while (Step(db.get(), styles.get())) {
            RegionLayer layer;
            layer.name = Text(styles.get(), 0);
            layer.fill = ParseColour(Text(styles.get(), 1));
            layer.stroke = ParseColour(Text(styles.get(), 2));
            layer.dash = ParseDash(Text(styles.get(), 3));
            layer.onlyOver = Text(styles.get(), 4);
            out.layers.push_back(std::move(layer));
        }
        if (out.layers.empty())
            throw ReadError("no layers");
        for (RegionLayer& layer : out.layers) {
            ReadFeatures(db.get(), layer);
            layer.points.shrink_to_fit();
        }
        return out;
    } catch (const ReadError& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}
