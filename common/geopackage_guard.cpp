// Checks against sqlite_master, since only it tells a table from a view of
// the same name, and table_xinfo, since only it marks generated columns.
// The read budget is a progress handler counting instructions in blocks.
#include "common/geopackage_guard.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Stmt Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return Stmt(s);
}

// The table's CREATE statement when it is a table of the main database.
bool TableSql(sqlite3* db, const std::string& name, std::string& sql)
{
    Stmt q = Prepare(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    if (!q)
        return false;
    sqlite3_bind_text(q.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(q.get()) != SQLITE_ROW)
        return false;
    const unsigned char* text = sqlite3_column_text(q.get(), 0);
    sql = text ? reinterpret_cast<const char*>(text) : "";
    // One table of that name only: SQLite would refuse a second.
    return sqlite3_step(q.get()) == SQLITE_DONE;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return text.size() >= std::strlen(prefix) && sqlite3_strnicmp(text.c_str(), prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

struct Budget {
    uint64_t left;
};

constexpr int kStepsPerCall = 1000;

int SpendBudget(void* data)
{
    auto* budget = static_cast<Budget*>(data);
    if (budget->left < kStepsPerCall)
        return 1;
    budget->left -= kStepsPerCall;
    return 0;
}

void FreeBudget(void* data)
{
    delete static_cast<Budget*>(data);
}

// The function that holds the budget; a function without any callback
// would be a deletion, which frees its data at once.
void HoldsBudget(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

}  // namespace

bool IsPlainTable(sqlite3* db, const std::string& name)
{
    std::string sql;
    if (!TableSql(db, name, sql) || StartsWithNoCase(sql, "CREATE VIRTUAL"))
        return false;
    Stmt columns = Prepare(db, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden != 0");
    if (!columns)
        return false;
    sqlite3_bind_text(columns.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    return sqlite3_step(columns.get()) == SQLITE_ROW && sqlite3_column_int64(columns.get(), 0) == 0;
}

bool IsRtreeTable(sqlite3* db, const std::string& name)
{
    std::string sql;
    if (!TableSql(db, name, sql))
        return false;
    // "CREATE VIRTUAL TABLE x USING rtree(" with any spacing and case.
    std::string flat;
    for (char c : sql)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            flat += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return flat.rfind("createvirtualtable", 0) == 0 && flat.find("usingrtree(") != std::string::npos;
}

void LimitReads(sqlite3* db, int maxValueBytes, uint64_t steps)
{
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, maxValueBytes);
    // The budget is freed with the connection through a function that
    // holds it: sqlite3 has no destructor for a progress handler's data.
    auto* budget = new Budget{steps};
    if (sqlite3_create_function_v2(db, "ridesuite_read_budget", 0, SQLITE_UTF8, budget, HoldsBudget, nullptr, nullptr,
                                   FreeBudget)
        != SQLITE_OK) {
        // Called on failure too.
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        return;
    }
    sqlite3_progress_handler(db, kStepsPerCall, SpendBudget, budget);
}
