#include "common/mbtiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <set>

struct MBTilesReader::Db {
    sqlite3* handle = nullptr;
    sqlite3_stmt* tile = nullptr;
    ~Db()
    {
        sqlite3_finalize(tile);
        sqlite3_close(handle);
    }
};

namespace {

std::set<std::string> RealTables(sqlite3* db)
{
    std::set<std::string> tables;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (const unsigned char* text = sqlite3_column_text(stmt, 0))
                tables.insert(reinterpret_cast<const char*>(text));
        }
    }
    sqlite3_finalize(stmt);
    return tables;
}

bool ReadZoom(const std::string& text, int& zoom)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 30)
        return false;
    zoom = static_cast<int>(value);
    return true;
}

}  // namespace

MBTilesReader::MBTilesReader(const std::string& path) : db_(std::make_unique<Db>())
{
    // Read-only: SQLite refuses every write, so nothing in the file can
    // change it, and views and triggers are switched off for this handle.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_->handle, flags, nullptr) != SQLITE_OK) {
        error_ = db_->handle ? sqlite3_errmsg(db_->handle) : "cannot open";
        return;
    }
    sqlite3* db = db_->handle;
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_exec(db, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
    const std::set<std::string> tables = RealTables(db);
    if (tables.empty()) {
        error_ = "not an MBTiles file";
        return;
    }
    const char* query = nullptr;
    if (tables.contains("tiles")) {
        query = "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3";
    } else if (tables.contains("map") && tables.contains("images")) {
        query = "SELECT images.tile_data FROM map JOIN images ON images.tile_id = map.tile_id "
                "WHERE map.zoom_level = ?1 AND map.tile_column = ?2 AND map.tile_row = ?3";
    } else {
        error_ = "no tiles table";
        return;
    }
    if (sqlite3_prepare_v2(db, query, -1, &db_->tile, nullptr) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db);
        return;
    }
    if (tables.contains("metadata")) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name, value FROM metadata", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const unsigned char* key = sqlite3_column_text(stmt, 0);
                const unsigned char* value = sqlite3_column_text(stmt, 1);
                if (key == nullptr || value == nullptr)
                    continue;
                const std::string k = reinterpret_cast<const char*>(key), v = reinterpret_cast<const char*>(value);
                if (k == "name")
                    info_.name = v;
                else if (k == "attribution")
                    info_.attribution = v;
                else if (k == "format")
                    info_.format = v;
                else if (k == "minzoom")
                    ReadZoom(v, info_.minZoom);
                else if (k == "maxzoom")
                    ReadZoom(v, info_.maxZoom);
            }
        }
        sqlite3_finalize(stmt);
    }
    if (info_.minZoom > info_.maxZoom)
        std::swap(info_.minZoom, info_.maxZoom);
}

MBTilesReader::~MBTilesReader() = default;

std::optional<std::vector<uint8_t>> MBTilesReader::Tile(int z, int x, int y)
{
    if (!Ok() || z < 0 || z > 30 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z))
        return std::nullopt;
    sqlite3_stmt* stmt = db_->tile;
    sqlite3_reset(stmt);
    sqlite3_bind_int(stmt, 1, z);
    sqlite3_bind_int(stmt, 2, x);
    sqlite3_bind_int(stmt, 3, (1 << z) - 1 - y);
    std::optional<std::vector<uint8_t>> bytes;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 0));
        const int size = sqlite3_column_bytes(stmt, 0);
        bytes.emplace(data, data + std::max(size, 0));
    }
    sqlite3_reset(stmt);
    return bytes;
}
