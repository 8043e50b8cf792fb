/*
 * Turns row operations into SQL through the shared builders for the SQLite dialect, then runs the
 * text through the statement runner or, when streaming, steps it by hand. Failures travel back as
 * DbError values, so early returns rely on destructors to finalize statements, close connections
 * and undo work. A stop-mode import and a set of edits hold a WriteTransaction from before their
 * first write until commit(), the one path that keeps their changes.
 */
#include "db/sqlite/data_operations.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "db/driver/row_edit.h"
#include "db/import/import_loop.h"
#include "db/sql/grid_filter.h"
#include "db/sql/import_statement.h"
#include "db/sql/quoting.h"
#include "db/sql/render.h"
#include "db/sql/row_edit_statements.h"
#include "db/sqlite/import_inserts.h"
#include "db/sqlite/statement_runner.h"
#include "db/sqlite/table_description.h"
#include "db/sqlite/value_conversion.h"

namespace velmo::db::sqlite {

using driver::CellValue;
using driver::DbError;
using driver::kDialectSqlite;
using driver::ResultSet;

namespace {

constexpr std::size_t kMaxRowsPerInsert = 500;
constexpr std::size_t kMaxBoundValues = 32766;

// Leaving a transaction without COMMIT rolls it back; the rollback's own failure is ignored.
class WriteTransaction {
  public:
    static DbResult<WriteTransaction> begin(sqlite3* db) {
        // IMMEDIATE takes the write lock up front, so a competing writer makes this statement fail
        // rather than a later write, when part of the work is done.
        if (auto begun = run_batch(db, "BEGIN IMMEDIATE"); !begun) return mapped(begun.error());
        return WriteTransaction(db);
    }
    // The source lets go of the connection; otherwise its destructor would roll back the
    // transaction the new object now holds.
    WriteTransaction(WriteTransaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    ~WriteTransaction() { rollback(); }

    DbResult<void> commit() {
        auto committed = run_batch(db_, "COMMIT");
        if (committed) {
            db_ = nullptr;
            return {};
        }
        // A failed COMMIT, for instance on a busy database, can leave the transaction open.
        // `committed` already holds its error, so the rollback cannot replace what the caller is
        // told.
        rollback();
        return mapped(committed.error());
    }

  private:
    explicit WriteTransaction(sqlite3* db) : db_(db) {}
    static std::unexpected<DbError> mapped(const DbError& error) {
        const auto* e = error.as<DbError::Sqlite>();
        return std::unexpected(e != nullptr ? map_error(e->error) : error);
    }
    void rollback() {
        // SQLite ends the transaction itself after some errors, such as a full disk; autocommit is
        // then on again and a ROLLBACK would only fail. Clearing db_ makes the destructor's call
        // after commit() do nothing.
        if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) (void)run_batch(db_, "ROLLBACK");
        db_ = nullptr;
    }
    sqlite3* db_;
};

}  // namespace

DbResult<std::uint64_t> count_rows(sqlite3* db, const std::string& schema, const std::string& table,
                                   const std::vector<driver::FilterCondition>& filter) {
    auto statement =
        sql::build_count_sql(kDialectSqlite, schema, table, driver::GridQuery{filter, {}});
    if (!statement) return std::unexpected(std::move(statement.error()));
    return query_scalar(db, *statement);
}

DbResult<driver::QueryResult> fetch_page(sqlite3* db, const std::string& schema,
                                         const std::string& table,
                                         const driver::PageRequest& page) {
    // A page size of 100 asks for 101 rows. For the largest 64-bit value the sum would wrap to 0
    // and fetch nothing, so that size goes in as it is.
    const std::uint64_t limit = page.page_size == std::numeric_limits<std::uint64_t>::max()
                                    ? page.page_size
                                    : page.page_size + 1;
    auto statement =
        sql::build_page_sql(kDialectSqlite, schema, table, page.query, limit, page.offset());
    if (!statement) return std::unexpected(std::move(statement.error()));
    // The one extra row only tells whether more follow: it marks the page truncated.
    return run_statement(db, statement->sql, statement->params, page.page_size);
}

DbResult<std::uint64_t> stream_table(const std::string& path, const std::string& schema,
                                     const std::string& table, const driver::GridQuery& query,
                                     std::uint64_t batch_size,
                                     const driver::RowBatchCallback& callback) {
    auto select = sql::filtered_select(kDialectSqlite, schema, table, query);
    if (!select) return std::unexpected(std::move(select.error()));
    const driver::SqlWithParams statement = sql::render_statement(kDialectSqlite, *select);
    // Opened only once the query is built, so a filter the builder refuses costs no connection.
    // `prepared` is declared later and destroyed first: its statement is finalized before the
    // connection closes.
    auto connection = open_file(path);
    if (!connection) return std::unexpected(std::move(connection.error()));
    sqlite3* db = connection->get();
    auto prepared = prepare_bound(db, statement);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    sqlite3_stmt* stmt = prepared->get();

    const ResultShape shape = result_columns(stmt);
    // The size check below runs after a row was read, so a size of 0 would never match and the
    // whole table would gather in memory; it counts as 1.
    const auto size = static_cast<std::size_t>(batch_size == 0 ? 1 : batch_size);
    std::uint64_t delivered = 0;
    bool delivered_any = false;
    ResultSet batch(shape.columns);
    batch.reserve_rows(std::min<std::size_t>(size, 4096));
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(map_error(db));
        read_row(stmt, shape.temporal, batch);
        if (batch.row_count() == size) {
            delivered += batch.row_count();
            delivered_any = true;
            if (callback(batch)) return std::unexpected(DbError::cancelled());
            batch = ResultSet(shape.columns);
        }
    }
    // With a batch size of 2, five rows arrive as 2, 2 and 1, and four rows as 2 and 2 with no
    // empty batch after them. An empty table still gets one callback, with the columns and no
    // rows.
    if (delivered_any && batch.empty()) return delivered;
    if (callback(batch)) return std::unexpected(DbError::cancelled());
    return delivered + batch.row_count();
}

std::size_t import_rows_per_statement(std::size_t column_count) {
    // Zero columns would divide by zero, and more than 32766 would give zero rows, so both yield
    // 1. Up to 65 columns the 500-row cap decides (32766 / 65 = 504); 100 columns give 327 rows,
    // which bind 32700 values.
    if (column_count == 0 || column_count > kMaxBoundValues) return 1;
    return std::min(kMaxRowsPerInsert, kMaxBoundValues / column_count);
}

DbResult<driver::ImportSummary> import_table_rows(
    const std::string& path, const std::string& schema, const std::string& table,
    const std::vector<std::string>& columns, driver::RowSource rows,
    const driver::ImportOptions& options, const driver::ImportProgress& progress,
    const std::atomic<bool>& cancel) {
    if (columns.empty())
        return std::unexpected(DbError::invalid_data("No columns selected for import"));
    if (auto checked = sql::check_import_policy(kDialectSqlite, columns, options.conflict);
        !checked)
        return std::unexpected(std::move(checked.error()));
    auto connection = open_file(path);
    if (!connection) return std::unexpected(std::move(connection.error()));
    sqlite3* db = connection->get();
    // Stop mode is all or nothing, the emptying included; skipping mode keeps each statement.
    std::optional<WriteTransaction> transaction;
    // `transaction` is declared after `connection` and before `inserts`: on an early return the
    // kept statements are finalized, then the transaction rolls back, then the connection closes.
    if (!options.skip_failed_rows) {
        auto begun = WriteTransaction::begin(db);
        if (!begun) return std::unexpected(std::move(begun.error()));
        transaction.emplace(std::move(*begun));
    }
    const std::string target = sql::qualified_name(kDialectSqlite, schema, table);
    // When failed rows are skipped there is no transaction, so this DELETE takes effect at once
    // and stays even if no row is imported after it.
    if (options.empty_first) {
        if (auto emptied = execute_stmt(db, {"DELETE FROM " + target, {}}); !emptied)
            return std::unexpected(std::move(emptied.error()));
    }
    import::ImportBatchLimits<import::Row> limits;
    limits.max_items = import_rows_per_statement(columns.size());
    ImportInserts inserts(db, schema, table, columns, options.conflict);
    auto summary =
        import::import_source(options.skip_failed_rows, limits, rows, progress, cancel,
                              [&](std::span<const import::Row> batch)
                                  -> std::expected<std::vector<import::ItemFailure>, DbError> {
                                  // The batch goes in as one INSERT, so a failure cannot be pinned
                                  // to a row here: it is returned for the whole batch, and success
                                  // is an empty failure list.
                                  if (auto inserted = inserts.write(batch); !inserted)
                                      return std::unexpected(std::move(inserted.error()));
                                  return std::vector<import::ItemFailure>{};
                              });
    if (!summary) return std::unexpected(std::move(summary.error()));
    if (transaction) {
        if (auto committed = transaction->commit(); !committed)
            return std::unexpected(std::move(committed.error()));
    }
    return summary;
}

// Edits run in list order, each seeing the changes of those before it. If the third of five fails,
// the first two are rolled back and the error carries index 2; an empty list returns 0.
DbResult<std::uint64_t> apply_edits(sqlite3* db, const std::string& schema,
                                    const std::string& table,
                                    const std::vector<driver::RowEdit>& edits) {
    // The table must exist in the database the edits are written to.
    auto columns = read_columns(db, schema.empty() ? "main" : schema, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    auto transaction = WriteTransaction::begin(db);
    if (!transaction) return std::unexpected(std::move(transaction.error()));

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const driver::RowEdit& edit = edits[i];
        const auto failed = [i](DbError error) {
            return std::unexpected(DbError::change(i, std::move(error)));
        };
        // An edit without a key has no row to pin and skips this check. The count is taken inside
        // the transaction, so no other connection can write between it and the edit.
        if (const auto* key = edit.key()) {
            auto matches = query_scalar(
                db, sql::count_key_matches_statement(kDialectSqlite, schema, table, *key));
            if (!matches) return failed(std::move(matches.error()));
            // A primary key that is not the rowid may hold NULLs, so several rows can share one.
            if (*matches > 1 && !columns->primary_key.empty() &&
                std::ranges::any_of(*key, [](const auto& pair) { return pair.value.is_null(); }))
                return failed(DbError::other(
                    fmt::format("Table '{}' has {} rows whose primary key holds the same NULL, so "
                                "the row cannot be told apart from the others; refusing to "
                                "change it",
                                table, *matches)));
            if (auto error = driver::row_count_error(table, *matches)) return failed(*error);
        }
        auto statement =
            sql::row_edit_statement(kDialectSqlite, schema, table, edit, false, std::nullopt);
        if (!statement) return failed(std::move(statement.error()));
        auto changed = execute_stmt(db, *statement);
        if (!changed) return failed(std::move(changed.error()));
        total += *changed;
    }
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(std::move(committed.error()));
    return total;
}

}  // namespace velmo::db::sqlite
