// The AI checks of SQLite statement text against SQLite's own parser: a text the read-only check
// lets through compiles, where it compiles at all, to one statement that SQLite itself calls
// read-only, with nothing but white space and comments after it; a change the change check lets
// through is one statement, nothing compiling after it.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/change_check.h"
#include "db/sql_split/read_only_check.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo::db;

sqlite3* database() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK) std::abort();
        // Names the statements may read, so more of them compile.
        sqlite3_exec(d,
                     "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c);"
                     "CREATE TABLE \"my table\"(x, y);"
                     "CREATE VIEW v AS SELECT a, b FROM t;"
                     "CREATE INDEX ti ON t(b);",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

struct Compiled {
    bool compiled = false;  // the first statement compiled
    bool read_only = false;
    bool more = false;  // a further statement follows it
};

Compiled compile(std::string_view text) {
    Compiled out;
    const std::string owned(text);
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(database(), owned.c_str(), static_cast<int>(owned.size()), &statement,
                           &tail) != SQLITE_OK ||
        !statement)
        return out;
    out.compiled = true;
    // SQLite answers for an EXPLAIN as for the statement it explains, which EXPLAIN never runs.
    out.read_only = sqlite3_stmt_readonly(statement) != 0 || sqlite3_stmt_isexplain(statement) > 0;
    sqlite3_finalize(statement);
    // What follows: a second statement, whether it compiles or not, is anything but white
    // space and comments, which SQLite itself reads as no statement.
    const char* end = owned.c_str() + owned.size();
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* after = nullptr;
        const int rc =
            sqlite3_prepare_v2(database(), tail, static_cast<int>(end - tail), &next, &after);
        if (next) {
            out.more = true;
            sqlite3_finalize(next);
            break;
        }
        if (rc != SQLITE_OK) {
            out.more = true;  // text there that SQLite tried to read as a statement
            break;
        }
        if (after == tail) break;
        tail = after;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr auto kSqlite = driver::kDialectSqlite;
    if (sql_split::check_read_only_query(kSqlite, text, "main")) {
        const Compiled compiled = compile(text);
        if (compiled.compiled) {
            VELMO_FUZZ_CHECK(compiled.read_only);
            VELMO_FUZZ_CHECK(!compiled.more);
        }
    }
    // A change runs as the statement the check gives back, not as the text it was given.
    if (const auto change = sql_split::statement_risks(kSqlite, text, "main")) {
        const Compiled compiled = compile(change->statement);
        if (compiled.compiled) VELMO_FUZZ_CHECK(!compiled.more);
    }
    return 0;
}
