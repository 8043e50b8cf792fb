#pragma once

// Counting, paging, streaming, importing and editing a table's rows. Count, page and edits run
// on the driver connection (the caller holds its lock); a stream and an import open a connection
// of their own for the call.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

DbResult<std::uint64_t> count_rows(sqlite3* db, const std::string& schema, const std::string& table,
                                   const std::vector<driver::FilterCondition>& filter);

// One page; the result is marked truncated when more rows follow.
DbResult<driver::QueryResult> fetch_page(sqlite3* db, const std::string& schema,
                                         const std::string& table, const driver::PageRequest& page);

DbResult<std::uint64_t> stream_table(const std::string& path, const std::string& schema,
                                     const std::string& table, const driver::GridQuery& query,
                                     std::uint64_t batch_size,
                                     const driver::RowBatchCallback& callback);

// Rows per multi-row INSERT so that one statement never binds more than 32766 values.
std::size_t import_rows_per_statement(std::size_t column_count);

// Without skipping, all rows (and the emptying) in one transaction: any failure or a cancel
// leaves the table as it was. Skipping failed rows, every statement stands on its own.
DbResult<driver::ImportSummary> import_table_rows(
    const std::string& path, const std::string& schema, const std::string& table,
    const std::vector<std::string>& columns, driver::RowSource rows,
    const driver::ImportOptions& options, const driver::ImportProgress& progress,
    const std::atomic<bool>& cancel);

// The edits in one transaction; each update or delete must pin exactly one row.
DbResult<std::uint64_t> apply_edits(sqlite3* db, const std::string& schema,
                                    const std::string& table,
                                    const std::vector<driver::RowEdit>& edits);

}  // namespace velmo::db::sqlite
