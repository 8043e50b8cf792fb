#pragma once

// Table pages, counts, exports and imports: statements from the shared builders, pages and counts
// on pooled clients, streams and imports on a connection of their own.

#include <cstdint>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/driver/import_request.h"

struct pg_conn;

namespace velmo::db::postgres {

// Streams a statement's rows in batches inside the connection's open transaction.
driver::DbResult<std::uint64_t> stream_in_transaction(pg_conn* connection,
                                                      const driver::SqlWithParams& statement,
                                                      std::uint64_t batch_size,
                                                      const driver::RowBatchCallback& callback);

// Rows per INSERT: at most 500, and never more than 65535 bound values.
std::size_t import_rows_per_batch(std::size_t column_count);

// The count of a count statement's result: the first cell when it is a non-negative Int.
std::uint64_t count_of(const driver::QueryResult& result);

}  // namespace velmo::db::postgres
