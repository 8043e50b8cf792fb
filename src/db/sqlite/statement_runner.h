#pragma once

// The one path every SQLite statement takes into the engine: a query tab's run with its row
// limit, and the small count and execute routines of the catalogue and data operations.

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/driver/sql_with_params.h"
#include "db/driver/statement_gate.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

// Runs exactly one statement and keeps at most `max_rows` rows (the result is then marked
// truncated). With `running` set, a cancel that reached it stops the reading between steps.
DbResult<driver::QueryResult> run_statement(
    sqlite3* db, std::string_view sql, const std::vector<driver::CellValue>& params,
    std::uint64_t max_rows, const driver::StatementGate::Running* running = nullptr);

// Column 0 of the first row as a count: no row or a negative value gives 0. Step and read
// failures come back unmapped.
DbResult<std::uint64_t> query_scalar(sqlite3* db, const driver::SqlWithParams& statement);

// Runs a statement that returns no rows and gives the changed-row count.
DbResult<std::uint64_t> execute_stmt(sqlite3* db, const driver::SqlWithParams& statement);

// Prepares (mapped failure) and binds (failure unchanged).
DbResult<PreparedStatement> prepare_bound(sqlite3* db, const driver::SqlWithParams& statement);

}  // namespace velmo::db::sqlite
