#pragma once

// Streams the rows of one PostgreSQL statement in batches so an export never holds more than one
// batch. libpq cannot fetch N rows from a portal, so a cursor stands in for the row-limited
// Execute; the caller owns the transaction the cursor lives in. Rows arrive in the binary format
// and are decoded by the caller's codec, the same one its grid reads with.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/driver.h"
#include "db/driver/query_result.h"
#include "db/driver/sql_with_params.h"

struct pg_conn;
struct pg_result;

namespace velmo::db::postgres {

using driver::CellValue;
using driver::DbError;
using driver::ResultColumn;
using driver::ResultSet;
using driver::RowBatchCallback;
using driver::SqlWithParams;

inline constexpr std::uint64_t kMaxStreamBatch = 2147483647;

using PostgresOid = unsigned int;

// How values cross the wire, supplied by the driver that knows the server's types.
struct PostgresStreamCodec {
    // The text a parameter is bound as; none for NULL.
    std::function<std::optional<std::string>(const CellValue&)> param_text;
    // The columns of the result, asked once, before its first batch is decoded.
    std::function<std::vector<ResultColumn>(const pg_result*)> columns;
    // Appends every row of one fetched batch (binary values) to `batch`, or fails with the
    // error the grid reports for a value it cannot decode (`decode_failure`). Called once a
    // batch, so no call goes through it per value.
    std::function<std::expected<void, DbError>(const pg_result*, ResultSet& batch)> append;
};

// The error the grid reports for a value of column `column` the decoder refused with `message`.
DbError decode_failure(int column, std::string message);

// Runs `statement` inside the open transaction of `connection` and hands its rows to `callback`
// in batches of `batch_size` (0 counts as 1). The next batch is asked for before the current one
// is decoded and handed on, so the server reads ahead while the caller writes. The first batch is
// always delivered, even empty, so the callback learns the columns. A callback answering stop ends
// the stream with Cancelled; a value the codec cannot decode ends it with that error. Returns the
// number of rows delivered.
std::expected<std::uint64_t, DbError> stream_query_batches(pg_conn* connection,
                                                           const SqlWithParams& statement,
                                                           std::uint64_t batch_size,
                                                           const PostgresStreamCodec& codec,
                                                           const RowBatchCallback& callback);

}  // namespace velmo::db::postgres
