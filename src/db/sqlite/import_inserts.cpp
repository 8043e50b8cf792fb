/*
 * Sends each batch to SQLite as one multi-row INSERT. write() gets a statement for the batch's row
 * count from statement_for, binds the values, steps it once, and then resets it and clears its
 * bindings so that a later batch of the same size can use it.
 */
#include "db/sqlite/import_inserts.h"

#include <sqlite3.h>

#include <optional>

#include "db/sql/import_statement.h"
#include "db/sqlite/statement_runner.h"
#include "db/sqlite/value_conversion.h"

namespace velmo::db::sqlite {

using driver::CellValue;
using driver::DbError;

namespace {

// 1200 rows in batches of 500 need two statements, one for 500 rows and one for the last 200.
constexpr std::size_t kKeptStatements = 2;

}  // namespace

ImportInserts::ImportInserts(sqlite3* db, const std::string& schema, const std::string& table,
                             const std::vector<std::string>& columns,
                             const driver::ConflictPolicy& policy)
    : db_(db), schema_(schema), table_(table), columns_(columns), policy_(policy) {}

DbResult<sqlite3_stmt*> ImportInserts::statement_for(std::span<const import::Row> batch) {
    for (const Kept& kept : kept_)
        if (kept.rows == batch.size()) return kept.statement.get();
    // Every value is a placeholder, so the text depends on the number of rows alone.
    auto statement = sql::import_insert_statement(driver::kDialectSqlite, schema_, table_, columns_,
                                                  policy_, batch);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto prepared = prepare_bound(db_, {std::move(statement->sql), {}});
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // Drops the statement prepared first, even if it was used last, and finalizes it. A pointer
    // from an earlier call may therefore be dead after this one.
    if (kept_.size() >= kKeptStatements) kept_.erase(kept_.begin());
    kept_.push_back({batch.size(), std::move(*prepared)});
    return kept_.back().statement.get();
}

DbResult<void> ImportInserts::write(std::span<const import::Row> batch) {
    auto statement = statement_for(batch);
    if (!statement) return std::unexpected(std::move(statement.error()));
    sqlite3_stmt* stmt = *statement;
    const CellValue none;
    std::optional<DbError> failed;
    // Placeholders are numbered from 1 across the whole batch: with three columns, the second row
    // starts at ?4.
    int position = 1;
    for (const import::Row& row : batch) {
        // A short row's missing values are NULL, as the statement builder writes them.
        for (std::size_t c = 0; c < columns_.size() && !failed; ++c, ++position)
            if (bind_value(stmt, position, c < row.size() ? row[c] : none, false) != SQLITE_OK)
                failed = sqlite_error(db_);
        if (failed) break;
    }
    if (!failed) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            failed = DbError::sqlite(driver::SqliteError{0, "Execute returned results"});
        else if (rc != SQLITE_DONE)
            failed = map_error(db_);
        // The error was taken before this, since a reset can change what the connection reports.
        // Without the reset the statement could not be bound again.
        sqlite3_reset(stmt);
    }
    // The bound payloads are the batch's, which is freed after this.
    sqlite3_clear_bindings(stmt);
    if (failed) return std::unexpected(std::move(*failed));
    return {};
}

}  // namespace velmo::db::sqlite
