#pragma once

// Streams the rows of one PostgreSQL statement in batches so an export never holds more than one
// batch. libpq cannot fetch N rows from a portal, so a cursor stands in for the row-limited
// Execute; the caller owns the transaction the cursor lives in.

#include <cstdint>
#include <expected>

#include "db/driver/db_error.h"
#include "db/driver/driver.h"
#include "db/driver/sql_with_params.h"

struct pg_conn;

namespace velmo::db::driver {

inline constexpr std::uint64_t kMaxStreamBatch = 2147483647;

// Runs `statement` inside the open transaction of `connection` and hands its rows to `callback`
// in batches of `batch_size` (0 counts as 1). The first batch is always delivered, even empty, so
// the callback learns the columns. A callback answering stop ends the stream with Cancelled.
// Returns the number of rows delivered.
std::expected<std::uint64_t, DbError> stream_query_batches(pg_conn* connection,
                                                           const SqlWithParams& statement,
                                                           std::uint64_t batch_size,
                                                           const RowBatchCallback& callback);

}  // namespace velmo::db::driver
