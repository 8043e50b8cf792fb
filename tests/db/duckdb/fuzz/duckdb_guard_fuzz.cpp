// The AI checks of DuckDB statement text against DuckDB's own parser: a text the read-only check
// lets through is, where DuckDB parses it at all, one statement, which DuckDB prepares (where it
// prepares) as a SELECT or an EXPLAIN; a change the change check lets through is one statement
// (or a PIVOT that DuckDB itself expands into the types it creates and its query).

#include <duckdb.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/driver/sql_dialect.h"
#include "db/sql_split/change_check.h"
#include "db/sql_split/read_only_check.h"
#include "support/fuzz_check.h"

namespace {

using namespace velmo::db;

duckdb_connection connection() {
    static duckdb_connection conn = [] {
        duckdb_database db = nullptr;
        duckdb_connection c = nullptr;
        if (duckdb_open(nullptr, &db) != DuckDBSuccess || duckdb_connect(db, &c) != DuckDBSuccess)
            std::abort();
        duckdb_result result;
        duckdb_query(c,
                     "CREATE TABLE t(a INTEGER, b VARCHAR, c DOUBLE);"
                     "CREATE TABLE \"my table\"(x INTEGER, y VARCHAR);"
                     "CREATE VIEW v AS SELECT a, b FROM t;",
                     &result);
        duckdb_destroy_result(&result);
        return c;
    }();
    return conn;
}

struct Parsed {
    idx_t statements = 0;  // 0 where DuckDB does not parse the text
    bool prepared = false;
    duckdb_statement_type type = DUCKDB_STATEMENT_TYPE_INVALID;
    // Every statement but the last creates something: DuckDB expands a PIVOT without an IN list
    // into CREATE TYPE statements before its query, out of one statement of the user's.
    bool creates_first = false;
};

Parsed parse(std::string_view text) {
    Parsed out;
    const std::string owned(text);
    duckdb_extracted_statements extracted = nullptr;
    out.statements = duckdb_extract_statements(connection(), owned.c_str(), &extracted);
    // The types of a PIVOT of a table that does not exist do not prepare either.
    std::string lower = owned;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.creates_first = out.statements > 1 && lower.find("pivot") != std::string::npos;
    for (idx_t i = 0; out.creates_first && i + 1 < out.statements; ++i) {
        duckdb_prepared_statement prepared = nullptr;
        if (duckdb_prepare_extracted_statement(connection(), extracted, i, &prepared) ==
            DuckDBSuccess)
            out.creates_first =
                duckdb_prepared_statement_type(prepared) == DUCKDB_STATEMENT_TYPE_CREATE;
        duckdb_destroy_prepare(&prepared);
    }
    if (out.statements == 1) {
        duckdb_prepared_statement prepared = nullptr;
        if (duckdb_prepare_extracted_statement(connection(), extracted, 0, &prepared) ==
            DuckDBSuccess) {
            out.prepared = true;
            out.type = duckdb_prepared_statement_type(prepared);
        }
        duckdb_destroy_prepare(&prepared);
    }
    duckdb_destroy_extracted(&extracted);
    return out;
}

}  // namespace

// The engine opens here, outside the time of the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)parse("SELECT a FROM t");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr auto kDuckDb = driver::kDialectDuckDb;
    if (sql_split::check_read_only_query(kDuckDb, text, "memory")) {
        const Parsed parsed = parse(text);
        VELMO_FUZZ_CHECK(parsed.statements <= 1);
        if (parsed.prepared)
            VELMO_FUZZ_CHECK(parsed.type == DUCKDB_STATEMENT_TYPE_SELECT ||
                             parsed.type == DUCKDB_STATEMENT_TYPE_EXPLAIN);
    }
    // A change runs as the statement the check gives back, not as the text it was given.
    if (const auto change = sql_split::statement_risks(kDuckDb, text, "memory")) {
        const Parsed parsed = parse(change->statement);
        VELMO_FUZZ_CHECK(parsed.statements <= 1 || parsed.creates_first);
    }
    return 0;
}
