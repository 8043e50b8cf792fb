#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "db/driver/db_error.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::driver {

// The statement that cancels (or, with terminate, ends) another session of the dialect, built
// and not run; engines that cannot do it answer the unsupported-operation error naming the gap.
std::expected<SqlWithParams, DbError> kill_session_statement(SqlDialect dialect,
                                                             std::uint64_t session_id,
                                                             bool terminate);

// "Process {id} does not exist or has already ended": a kill of a session that is not there.
DbError process_gone_error(std::uint64_t session_id);
// "Process {id} is no longer running a query": a cancel of a session that runs nothing, which the
// servers answer as a success that cancelled nothing.
DbError query_not_running_error(std::uint64_t session_id);

// "Process {id} has already finished the statement shown; nothing was cancelled": a cancel of a
// statement that ended after the list showed it, the session running another by now.
DbError statement_ended_error(std::uint64_t session_id);

// Whether a cancel has something to cancel, from the session's state read just before: none (no
// such session) is process_gone_error, false (idle: its statement finished)
// query_not_running_error.
std::expected<void, DbError> cancel_target(std::uint64_t session_id,
                                           std::optional<bool> runs_statement);

}  // namespace velmo::db::driver
