#pragma once

// One signed-in SQL Server connection and the blocking calls made on it. A connection is used by
// one thread at a time; the calls mark it broken when the client's stream can no longer be
// trusted (an I/O, protocol or TLS error), and a broken connection is never used again.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/sqlserver/connect_params.h"
#include "pernock/client.h"

namespace velmo::db::sqlserver {

template <typename T>
using DbResult = std::expected<T, driver::DbError>;

// Sent on every new connection and after every reset, before anything else: dates travel as
// texts, so every connection reads them year first, whatever the login's language says.
inline constexpr std::string_view kSessionSetup =
    "SET ARITHABORT ON; SET NOCOUNT OFF; SET DATEFORMAT ymd;";

struct SqlServerConnection {
    std::unique_ptr<pernock::Client> client;
    bool broken = false;
};

struct QueryRows {
    std::vector<std::string> columns;
    std::vector<std::vector<driver::CellValue>> rows;
};

// Signs in on the calling thread and runs the session set-up.
DbResult<std::unique_ptr<SqlServerConnection>> connect_entry(const ConnectParams& params);
// The same on a thread of its own (8 MiB of stack), while the caller waits.
DbResult<std::unique_ptr<SqlServerConnection>> connect_on_thread(const ConnectParams& params);

// The first result set of a parameterised statement; the rest of the response is read and dropped.
DbResult<QueryRows> query(SqlServerConnection& connection, std::string_view sql,
                          const std::vector<driver::CellValue>& params = {});
// Every result set of a parameterised text of several statements, in their order.
DbResult<std::vector<QueryRows>> query_sets(SqlServerConnection& connection, std::string_view sql,
                                            const std::vector<driver::CellValue>& params);
// The rows the statements of the text changed themselves, without what their triggers changed.
DbResult<std::uint64_t> execute_count(SqlServerConnection& connection, std::string_view sql,
                                      const std::vector<driver::CellValue>& params = {});
// A plain batch whose rows are dropped.
DbResult<void> simple_batch(SqlServerConnection& connection, std::string_view sql);

// Marks the connection broken where the error says so and maps it.
driver::DbError fail_call(SqlServerConnection& connection, const pernock::TdsError& error);

// Asks the server to reset the session of a connection that served an operation, with the
// session set-up sent in the same request.
DbResult<void> reset_session(SqlServerConnection& connection);

// The text of a cell as catalogue readers take it: text kinds only, else empty.
std::string cell_text(const std::vector<driver::CellValue>& row, std::size_t index);
// Int, or UInt capped at the signed maximum; other kinds 0.
std::int64_t cell_int(const std::vector<driver::CellValue>& row, std::size_t index);
// cell_int, with negative values as 0.
std::uint64_t cell_count(const std::vector<driver::CellValue>& row, std::size_t index);
bool cell_flag(const std::vector<driver::CellValue>& row, std::size_t index);
bool cell_has_text(const std::vector<driver::CellValue>& row, std::size_t index);

}  // namespace velmo::db::sqlserver
