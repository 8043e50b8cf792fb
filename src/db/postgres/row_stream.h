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
    // One binary value (absent for NULL) of a column of type `oid`, or the decoder's message.
    std::function<std::expected<CellValue, std::string>(PostgresOid,
                                                        std::optional<std::string_view>)>
        decode;
};

// Runs `statement` inside the open transaction of `connection` and hands its rows to `callback`
// in batches of `batch_size` (0 counts as 1). The first batch is always delivered, even empty, so
// the callback learns the columns. A callback answering stop ends the stream with Cancelled; a
// value the codec cannot decode ends it with that error. Returns the number of rows delivered.
std::expected<std::uint64_t, DbError> stream_query_batches(pg_conn* connection,
                                                           const SqlWithParams& statement,
                                                           std::uint64_t batch_size,
                                                           const PostgresStreamCodec& codec,
                                                           const RowBatchCallback& callback);

}  // namespace velmo::db::postgres
