#pragma once

// The server's client sessions for the processes tab, and cancelling a session's statement or
// ending the session. PostgreSQL and CockroachDB read and signal sessions differently.

#include <cstdint>
#include <optional>
#include <vector>

#include "db/driver/server_admin.h"
#include "db/driver/sql_with_params.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

// Sessions in ascending id; this client's own is marked current.
Result<std::vector<driver::ProcessRow>> process_list(pg_conn* connection, bool cockroach);

// The statement that cancels (terminate false) or ends the session, the id bound as $1. With the
// target's mark (PostgreSQL) bound as $2, it signals the backend only while it still runs what the
// list showed. Runs nothing.
driver::SqlWithParams kill_statement(const driver::ProcessTarget& target, bool terminate,
                                     bool cockroach);

// Cancels or ends the session; a session that does not exist (any more) is process_gone_error, and
// a cancel of a session that runs nothing is query_not_running_error rather than a success that
// cancelled nothing. With the target's marks, PostgreSQL signals the backend only if it still runs
// the statement (or is the session) the list showed, in the one statement that signals it; a
// statement ended since, another running now, is statement_ended_error.
Result<void> kill_process(pg_conn* connection, const driver::ProcessTarget& target, bool terminate,
                          bool cockroach);

}  // namespace velmo::db::postgres::catalog
