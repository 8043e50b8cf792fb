/*
 * Turns a dialect, a session id and a cancel-or-end choice into that engine's statement, or into
 * an unsupported-operation error. The other functions build the errors for a target that is gone,
 * idle or past the statement shown; cancel_target picks between the first two from a state its
 * caller has already read. Nothing here contacts a server.
 */
#include "db/driver/kill_session_statement.h"

#include <string>

namespace velmo::db::driver {

namespace {

std::unexpected<DbError> refused(SqlDialect dialect, const char* what) {
    return std::unexpected(DbError::unsupported(std::string(dialect_display_name(dialect)) +
                                                " does not support " + what));
}

}  // namespace

std::expected<SqlWithParams, DbError> kill_session_statement(SqlDialect dialect,
                                                             std::uint64_t session_id,
                                                             bool terminate) {
    // The decimal digits of an unsigned number, so the id can be joined to KILL text without
    // quoting.
    const std::string id = std::to_string(session_id);
    switch (dialect) {
        case kDialectMySql:
            // For id 42 a cancel gives KILL QUERY 42, with no parameters.
            return SqlWithParams{(terminate ? "KILL CONNECTION " : "KILL QUERY ") + id, {}};
        case kDialectPostgres:
            return SqlWithParams{terminate ? "SELECT pg_catalog.pg_terminate_backend($1)"
                                           : "SELECT pg_catalog.pg_cancel_backend($1)",
                                 {CellValue::from_uint(session_id)}};
        case kDialectSqlServer:
            // KILL ends the whole session here, so a cancel is refused instead of doing more than
            // was asked.
            if (terminate) return SqlWithParams{"KILL " + id, {}};
            return refused(dialect, "cancelling another session's statement");
        case kDialectClickHouse:
            return refused(dialect, "killing processes by ID");
        default:
            return refused(dialect, "killing processes");
    }
}

DbError process_gone_error(std::uint64_t session_id) {
    return DbError::query("Process " + std::to_string(session_id) +
                          " does not exist or has already ended");
}

DbError query_not_running_error(std::uint64_t session_id) {
    return DbError::query("Process " + std::to_string(session_id) +
                          " is no longer running a query");
}

DbError statement_ended_error(std::uint64_t session_id) {
    return DbError::query("Process " + std::to_string(session_id) +
                          " has already finished the statement shown; nothing was cancelled");
}

std::expected<void, DbError> cancel_target(std::uint64_t session_id,
                                           std::optional<bool> runs_statement) {
    // Tested first, because dereferencing an empty optional is undefined; a present false is the
    // idle case.
    if (!runs_statement) return std::unexpected(process_gone_error(session_id));
    if (!*runs_statement) return std::unexpected(query_not_running_error(session_id));
    return {};
}

}  // namespace velmo::db::driver
