#pragma once

// The libpq calls every driver operation shares: owned results, simple statements, statements
// with cells bound as text parameters, and result rows read through the binary decoder.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/query_result.h"
#include "db/driver/sql_with_params.h"
#include "db/postgres/value.h"

struct pg_conn;
struct pg_result;

namespace velmo::db::postgres {

template <typename T>
using PgResult = std::expected<T, driver::DbError>;

struct ResultCloser {
    void operator()(pg_result* result) const;
};
using OwnedResult = std::unique_ptr<pg_result, ResultCloser>;

// Cells as libpq's parameter arrays, every one in the text format.
class BoundParams {
  public:
    explicit BoundParams(const std::vector<driver::CellValue>& cells);
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }
    // A text holds a NUL byte: see nul_parameter_refused.
    bool holds_nul() const { return holds_nul_; }

  private:
    std::vector<std::optional<std::string>> texts_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
    bool holds_nul_ = false;
};

// The row count the command tag of a finished statement names ("INSERT 0 3", "COPY 5"); 0 when
// it names none.
std::uint64_t affected_count(const pg_result* result);
// A statement through the simple protocol; a failure is converted.
PgResult<void> run_simple(pg_conn* connection, std::string_view sql);
// A statement with text parameters and binary results; a failure is converted, and so is a
// client encoding user code moved (the next texts would be misread).
PgResult<OwnedResult> run_params(pg_conn* connection, const driver::SqlWithParams& statement,
                                 bool binary_results = true);
// Where user code moved the client encoding, sets it back to UTF8: the encoding it had been moved
// to, none where it had not, or the refusal where it would not go back.
PgResult<std::optional<std::string>> put_back_encoding(pg_conn* connection);

// Fills in `types` with the user types among `oids` (enums, domains, arrays, ranges, composites)
// from pg_type; a failed lookup leaves them unknown and is not reported.
void resolve_types(pg_conn* connection, value::TypeMap& types, const std::vector<value::Oid>& oids);

// The types of the result's columns.
std::vector<value::Oid> result_oids(const pg_result* result);
// The result's columns with their type names.
std::vector<driver::ResultColumn> result_columns(const pg_result* result,
                                                 const value::TypeMap& types);
// Appends the rows of a binary result (at most `limit`) to `rows`, which holds no other rows.
PgResult<void> append_rows(const pg_result* result, const value::TypeMap& types,
                           driver::ResultSet& rows,
                           std::uint64_t limit = static_cast<std::uint64_t>(-1));
// What a read keeps from one batch of rows to the next: each column's last day written (the dates
// of a column often share theirs), and whether every column's cells stay plain (no heap block of
// their own); while they do the set is marked so, and letting go of it visits none of its cells.
struct ReadMemo {
    std::vector<value::DayMemo> days;
    bool plain = true;
};

// The same with the column types known, for a read that appends batch after batch to an empty
// `rows`, keeping `memo` between them.
PgResult<void> append_rows(const pg_result* result, const value::TypeMap& types,
                           const std::vector<value::Oid>& oids, driver::ResultSet& rows,
                           std::uint64_t limit, ReadMemo& memo);

// A statement with its parameters, read whole into a result set (or an affected-row count).
PgResult<driver::QueryResult> query_rows(pg_conn* connection,
                                         const driver::SqlWithParams& statement);
// The affected-row count of a statement with its parameters.
PgResult<std::uint64_t> execute_statement(pg_conn* connection,
                                          const driver::SqlWithParams& statement);
// The same outside a transaction, where a statement that ran has committed whatever encoding its
// triggers left: the encoding is set back before the statement is sent rather than refused after.
PgResult<std::uint64_t> execute_committed(pg_conn* connection,
                                          const driver::SqlWithParams& statement);

}  // namespace velmo::db::postgres
