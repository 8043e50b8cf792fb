#pragma once

// A checked read of a read-only session in one exchange with the server: BEGIN READ ONLY, the
// statement (through a cursor that stops after row limit + 1 rows where it can stand in one),
// and ROLLBACK, sent as one pipeline of the extended protocol. The statement is parsed on its own,
// so it cannot carry a second one; it is sent once, whatever fails after it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/query_session.h"
#include "db/driver/row_writer.h"
#include "db/postgres/query.h"

struct pg_conn;

namespace velmo::db::postgres {

// A leading check on one connection: whether the server holds it prepared, and its last pass.
struct CheckMemo {
    bool prepared = false;
    // The connection's server session could not be trusted with a named check: it is sent
    // unnamed, parsed each time.
    bool unnamed = false;
    // The name it is prepared under: the check's own with a random part, so that a statement
    // another client of a pooler left under a name we could choose is never run as the check.
    std::string statement{};
    // The same for the ask whether the last pass still stands, its name the check's with a suffix.
    bool standing_prepared = false;
    std::string standing_statement{};
    // The names of the last pass and the mark the check returned for them.
    std::vector<std::string> passed_params{};
    std::string passed_mark{};
};

struct PipelinedRead {
    PgResult<driver::QueryResult> outcome;
    // The transaction could not be ended: the connection must not be used again.
    bool left_open = false;
    // The check's last pass no longer stands, or its name could not be trusted: nothing after
    // it ran, and the read is to go again with the check in full.
    bool check_stale = false;
};

// Rows only: no column origins are looked up. With a writer the rows go to it, not into cells.
// `catalogue_lookup`: the statement is one of our own over the server's catalogue, planned
// without compiling.
// `check` runs first in the same transaction (RunOptions::check), prepared first where `memo` says
// the server does not hold it, and `memo` is kept up to date.
PipelinedRead run_pipelined_read(pg_conn* connection, std::string_view sql, std::uint64_t row_limit,
                                 driver::RowWriter* writer = nullptr, bool catalogue_lookup = false,
                                 driver::RunOptions::LeadingCheck* check = nullptr,
                                 CheckMemo* memo = nullptr);

}  // namespace velmo::db::postgres
