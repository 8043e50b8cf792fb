#pragma once

// The one path of every statement into DuckDB: prepare, bind, execute (streaming for queries,
// materialized for the rest) and read the rows as Arrow record batches.

#include <duckdb.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/sql_with_params.h"
#include "db/duckdb/arrow_reader.h"
#include "db/duckdb/chunk_reader.h"
#include "db/duckdb/connection.h"

namespace velmo::db::duckdb {

using driver::CellValue;
using driver::QueryResult;
using driver::ResultSet;
using driver::SqlWithParams;

class PreparedStatement {
  public:
    PreparedStatement() = default;
    explicit PreparedStatement(duckdb_prepared_statement statement) : statement_(statement) {}
    PreparedStatement(PreparedStatement&& other) noexcept;
    PreparedStatement& operator=(PreparedStatement&& other) noexcept;
    ~PreparedStatement();

    duckdb_prepared_statement get() const { return statement_; }

  private:
    duckdb_prepared_statement statement_ = nullptr;
};

class ResultHandle {
  public:
    ResultHandle() = default;
    ResultHandle(const ResultHandle&) = delete;
    ResultHandle& operator=(const ResultHandle&) = delete;
    ~ResultHandle() { release(); }

    duckdb_result* get() { return &result_; }
    void mark_filled() { filled_ = true; }
    // The result, handed over to the caller, who destroys it.
    duckdb_result take() {
        filled_ = false;
        return std::exchange(result_, duckdb_result{});
    }
    void release();
    DbError error() { return result_error(&result_); }

  private:
    duckdb_result result_{};
    bool filled_ = false;
};

DbResult<PreparedStatement> prepare(duckdb_connection connection, const std::string& sql);

// Binds the values to parameters 1..n; a count that differs from the placeholders fails with the
// engine layer's text, and any failure clears the bindings.
DbResult<void> bind_values(duckdb_prepared_statement statement, std::span<const CellValue> values);
// Binds, then starts the statement in streaming mode, the result landing in `result`.
DbResult<void> bind_and_stream(duckdb_prepared_statement statement,
                               std::span<const CellValue> values, ResultHandle& result);
DbResult<void> bind_and_execute(duckdb_prepared_statement statement,
                                std::span<const CellValue> values, ResultHandle& result);

// Rows of an executed result, chunk by chunk, each chunk turned into an Arrow record batch.
class RowCursor {
  public:
    static DbResult<RowCursor> open(duckdb_result* result);
    RowCursor(RowCursor&& other) noexcept;
    RowCursor& operator=(RowCursor&&) = delete;
    ~RowCursor();

    const std::vector<std::string>& names() const { return names_; }
    const std::vector<ArrowField>& fields() const { return fields_; }
    // The fields, the cursor keeping none: for a reader that reads no further rows through it.
    std::vector<ArrowField> take_fields() { return std::move(fields_); }
    std::vector<driver::ResultColumn> columns() const;
    duckdb_arrow_options arrow_options() const { return options_; }

    // Moves to the next row; false at the end. A fetch or conversion failure is an error.
    DbResult<bool> next();
    CellValue cell(std::size_t column) const;
    EngineValue value(std::size_t column) const;
    // The rows of the current batch not yet stepped over, the current one included.
    std::int64_t batch_rows_left() const { return batch_length_ - row_; }

  private:
    RowCursor() = default;
    void release_batch();

    duckdb_result* result_ = nullptr;
    duckdb_arrow_options options_ = nullptr;
    std::vector<std::string> names_;
    std::vector<ArrowField> fields_;
    // Where set, the column's type as the table names it, over the Arrow form's name.
    std::vector<std::optional<std::string>> type_texts_;
    ArrowArray batch_{};
    std::int64_t batch_length_ = 0;
    std::int64_t row_ = -1;
};

// Reads at most `row_limit` rows; a further row sets truncated without being converted.
DbResult<ResultSet> collect_rows(duckdb_result* result, std::uint64_t row_limit,
                                 CellBuilding building = CellBuilding::Now);

// As `collect_rows` for a materialized result, which the rows take over and keep as their store.
DbResult<ResultSet> keep_rows(ResultHandle& result, std::uint64_t row_limit);

// Runs a query-tab text: every statement but the last at once, the last one's result returned.
// With `single_read` the text must be one statement that DuckDB's own parser takes for a query
// (SELECT, EXPLAIN), else nothing runs; with `single_statement` it must be one statement of any
// kind.
DbResult<QueryResult> run_statement(duckdb_connection connection, const std::string& sql,
                                    std::span<const CellValue> params, std::uint64_t row_limit,
                                    bool single_read = false, bool single_statement = false);

// The number of statements DuckDB's parser reads in `sql`; none when it cannot parse it.
std::optional<std::size_t> count_statements(duckdb_connection connection, const std::string& sql);

// A plain batch without parameters or result ("BEGIN TRANSACTION", "COMMIT", ...).
DbResult<void> run_batch(duckdb_connection connection, const std::string& sql);
DbResult<std::uint64_t> execute_stmt(duckdb_connection connection, const SqlWithParams& statement);
// The first row's column 0 as a count; no row and negative values give 0.
DbResult<std::uint64_t> query_scalar(duckdb_connection connection, const SqlWithParams& statement);
// Every row, materialized, as engine values (the catalogue readers' form).
DbResult<std::vector<std::vector<EngineValue>>> query_values(duckdb_connection connection,
                                                             const SqlWithParams& statement);

// The word RETURNING anywhere in the text (literals and comments too).
bool mentions_returning(std::string_view sql);

}  // namespace velmo::db::duckdb
