#include "db/sqlite/statement_runner.h"

#include <sqlite3.h>

#include "db/driver/nul_in_statement.h"
#include "db/sqlite/value_conversion.h"

namespace velmo::db::sqlite {

using driver::CellValue;
using driver::DbError;
using driver::QueryResult;
using driver::ResultSet;

namespace {

DbResult<PreparedStatement> prepare_mapped(sqlite3* db, std::string_view sql) {
    auto prepared = prepare_single(db, sql);
    if (!prepared) {
        if (const auto* e = prepared.error().as<DbError::Sqlite>())
            return std::unexpected(map_error(e->error));
        return std::unexpected(std::move(prepared.error()));
    }
    return prepared;
}

// SQLite names a view's or a CTE's base table as the origin of its columns, so a result reading
// that table through one as well as directly (or through a CTE read twice) would edit the wrong
// row. The authorizer tells, while the statement compiles, which tables it reads that way.
int note_indirect_read(void* tables, int action, const char* table, const char*,
                       const char* database, const char* through) {
    if (action == SQLITE_READ && through != nullptr && table != nullptr && database != nullptr)
        static_cast<TableNames*>(tables)->emplace(database, table);
    return SQLITE_OK;
}

// The rows a statement changed, given the connection's running total from before it. SQLite
// keeps the count of the last INSERT, UPDATE or DELETE until the next one, so a statement that
// left the total alone (DDL, PRAGMA, BEGIN) changed nothing rather than that earlier count.
std::uint64_t changes_since(sqlite3* db, sqlite3_int64 total_before) {
    if (sqlite3_total_changes64(db) == total_before) return 0;
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

}  // namespace

DbResult<PreparedStatement> prepare_bound(sqlite3* db, const driver::SqlWithParams& statement) {
    auto prepared = prepare_mapped(db, statement.sql);
    if (!prepared) return prepared;
    if (auto bound = bind_params(db, prepared->get(), statement.params); !bound)
        return std::unexpected(std::move(bound.error()));
    return prepared;
}

DbResult<QueryResult> run_statement(sqlite3* db, std::string_view sql,
                                    const std::vector<CellValue>& params, std::uint64_t max_rows,
                                    const driver::StatementGate::Running* running) {
    if (auto refused = driver::nul_in_statement(sql)) return std::unexpected(std::move(*refused));
    TableNames read_indirectly;
    sqlite3_set_authorizer(db, note_indirect_read, &read_indirectly);
    auto prepared = prepare_mapped(db, sql);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    sqlite3_stmt* stmt = prepared->get();
    if (auto bound = bind_params(db, stmt, params); !bound)
        return std::unexpected(std::move(bound.error()));

    const auto cancelled = [running] { return running != nullptr && running->cancel_requested(); };

    if (cancelled()) return std::unexpected(DbError::cancelled());
    const sqlite3_int64 total_before = sqlite3_total_changes64(db);
    int rc = sqlite3_step(stmt);
    // The columns are read after the first step: a schema another connection changed makes the
    // step prepare the statement again, and names read before it would be the old table's.
    if (sqlite3_column_count(stmt) == 0) {
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(map_error(db));
        return QueryResult::of_affected(changes_since(db, total_before));
    }

    ResultShape shape = result_columns(stmt);
    ResultSet rows(std::move(shape.columns));
    rows.origins = result_origins(stmt, read_indirectly);
    std::uint64_t held = 0;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        if (held >= max_rows) {
            rows.truncated = true;
            break;
        }
        read_row(stmt, shape.temporal, rows);
        ++held;
        if (cancelled()) return std::unexpected(DbError::cancelled());
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(map_error(db));
    return QueryResult::of_rows(std::move(rows));
}

DbResult<std::uint64_t> query_scalar(sqlite3* db, const driver::SqlWithParams& statement) {
    auto prepared = prepare_bound(db, statement);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const int rc = sqlite3_step(prepared->get());
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return std::unexpected(sqlite_error(db));
    const sqlite3_int64 value = sqlite3_column_int64(prepared->get(), 0);
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

DbResult<std::uint64_t> execute_stmt(sqlite3* db, const driver::SqlWithParams& statement) {
    auto prepared = prepare_bound(db, statement);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    const sqlite3_int64 total_before = sqlite3_total_changes64(db);
    const int rc = sqlite3_step(prepared->get());
    if (rc == SQLITE_ROW)
        return std::unexpected(DbError::sqlite(driver::SqliteError{0, "Execute returned results"}));
    if (rc != SQLITE_DONE) return std::unexpected(map_error(db));
    sqlite3_reset(prepared->get());
    return changes_since(db, total_before);
}

}  // namespace velmo::db::sqlite
