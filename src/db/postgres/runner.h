#pragma once

// Runs one user statement on a connection: prepared once, rows read in the binary format through
// a cursor so that the server stops after row limit + 1 rows. Inside the user's transaction the
// driver's own steps (the prepare, type and origin lookups) sit behind savepoints, so they can
// fail or be cancelled without aborting that transaction.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/postgres/origins.h"
#include "db/postgres/query.h"

struct pg_conn;

namespace velmo::db::postgres {

// Whether the connection has a transaction open (or failed), as the server reports it.
bool transaction_open(const pg_conn* connection);

// Whether a statement may stand in DECLARE ... CURSOR FOR: SELECT, VALUES, TABLE and WITH (a
// WITH that modifies data is refused by the server and then read whole).
bool cursor_statement(std::string_view sql);
// Whether the statement is a COPY, which may open a copy exchange with the client.
bool copy_statement(std::string_view sql);

// A row result carries one origin per column. A driver step that cannot be undone inside the
// user's transaction (a Stop landing on a savepoint statement) fails the run rather than leave
// the transaction aborted behind a reported success.
PgResult<driver::QueryResult> run_statement(pg_conn* connection, std::string_view sql,
                                            const std::vector<driver::CellValue>& params,
                                            std::uint64_t row_limit);

// A statement without parameters whose rows nobody keeps (a script played back), outside a
// transaction: sent in one exchange as a script's client sends it, not prepared and described
// first. Rows it gives are read and dropped; the result then holds their columns, truncated
// when there were any.
PgResult<driver::QueryResult> run_keeping_no_rows(pg_conn* connection, std::string_view sql);

}  // namespace velmo::db::postgres
