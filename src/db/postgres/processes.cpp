#include "db/postgres/processes.h"

#include <algorithm>
#include <string>

#include "db/driver/kill_session_statement.h"
#include "db/sql/process_list_query.h"

namespace velmo::db::postgres::catalog {

namespace {

constexpr const char* kCockroachProcesses =
    "SELECT s.pg_backend_pid, s.user_name, COALESCE(s.client_address, 'local'), q.database, "
    "lower(s.status), EXTRACT(EPOCH FROM now() - COALESCE(s.active_query_start, "
    "s.session_start))::INT8, COALESCE(q.query, NULLIF(s.last_active_query, '')), "
    "s.pg_backend_pid = pg_backend_pid(), q.query IS NOT NULL FROM crdb_internal.node_sessions s "
    "LEFT JOIN "
    "crdb_internal.node_queries q ON q.session_id = s.session_id WHERE s.session_id IS NOT NULL "
    "ORDER BY 1";

// One row per session with the id, and whether it runs a query now.
constexpr const char* kCockroachSessionState =
    "SELECT EXISTS (SELECT 1 FROM crdb_internal.node_queries q WHERE q.session_id = s.session_id) "
    "FROM crdb_internal.node_sessions s WHERE s.pg_backend_pid = $1";
constexpr const char* kPostgresSessionState =
    "SELECT COALESCE(state, '') FROM pg_catalog.pg_stat_activity WHERE pid = $1";

// The check and the signal in one statement: the backend is signalled only while it still runs
// the statement the list showed (cancel) or is the session it showed (terminate), as the server
// sees it then; a pid can be taken again by a later session. The mark is the list's UTC text of
// the time, which reads back the same whatever the session's TimeZone and DateStyle.
constexpr const char* kCancelShownStatement =
    "SELECT pg_catalog.pg_cancel_backend(pid) FROM pg_catalog.pg_stat_activity WHERE pid = $1 AND "
    "(state = 'active' OR state LIKE 'fastpath%') AND query_start = ($2::timestamp AT TIME ZONE "
    "'UTC')";
constexpr const char* kTerminateShownSession =
    "SELECT pg_catalog.pg_terminate_backend(pid) FROM pg_catalog.pg_stat_activity WHERE pid = $1 "
    "AND backend_start = ($2::timestamp AT TIME ZONE 'UTC')";

// pg_*_backend take an int4 pid; an id beyond it cannot be a server process.
constexpr std::uint64_t kLargestPid = 2147483647u;

const std::string& mark_of(const driver::ProcessTarget& target, bool terminate) {
    return terminate ? target.session_mark : target.statement_mark;
}

bool is_running_state(std::string_view state) {
    return state.starts_with("active") || state.starts_with("fastpath");
}

std::uint64_t not_negative(std::int64_t value) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
}

}  // namespace

Result<std::vector<driver::ProcessRow>> process_list(pg_conn* connection, bool cockroach) {
    std::string text = kCockroachProcesses;
    if (!cockroach) {
        auto statement = sql::process_list_query(driver::kDialectPostgres);
        if (!statement) return std::unexpected(std::move(statement.error()));
        text = std::move(statement->sql);
    }
    auto rows = query(connection, text);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<driver::ProcessRow> out;
    for (int row = 0; row < rows->size(); ++row) {
        driver::ProcessRow process;
        process.id = not_negative(rows->int64(row, 0));
        process.user = rows->text(row, 1);
        process.client = rows->text(row, 2);
        process.database = rows->optional_text(row, 3);
        process.state = rows->text(row, 4);
        if (auto seconds = rows->optional_int64(row, 5)) process.seconds = not_negative(*seconds);
        process.statement = rows->optional_text(row, 6);
        if (process.statement && process.statement->empty()) process.statement.reset();
        process.is_current = rows->boolean(row, 7);
        process.running = cockroach ? rows->boolean(row, 8) : is_running_state(process.state);
        if (!cockroach) {
            process.statement_mark = rows->optional_text(row, 8).value_or("");
            process.session_mark = rows->optional_text(row, 9).value_or("");
        }
        out.push_back(std::move(process));
    }
    return out;
}

driver::SqlWithParams kill_statement(const driver::ProcessTarget& target, bool terminate,
                                     bool cockroach) {
    const std::uint64_t process_id = target.id;
    if (const std::string& mark = mark_of(target, terminate);
        !cockroach && !mark.empty() && process_id <= kLargestPid) {
        return {terminate ? kTerminateShownSession : kCancelShownStatement,
                {driver::CellValue::from_uint(process_id), driver::CellValue::from_text(mark)}};
    }
    if (!cockroach) {
        // The shared builder refuses no statement of the PostgreSQL family.
        return driver::kill_session_statement(driver::kDialectPostgres, process_id, terminate)
            .value_or(driver::SqlWithParams{});
    }
    std::string text = terminate
                           ? "CANCEL SESSIONS (SELECT session_id FROM crdb_internal.node_sessions "
                             "WHERE pg_backend_pid = $1)"
                           : "CANCEL QUERIES (SELECT q.query_id FROM crdb_internal.node_queries q "
                             "JOIN crdb_internal.node_sessions s ON s.session_id = q.session_id "
                             "WHERE s.pg_backend_pid = $1)";
    return {std::move(text), {driver::CellValue::from_uint(process_id)}};
}

Result<void> kill_process(pg_conn* connection, const driver::ProcessTarget& target, bool terminate,
                          bool cockroach) {
    const std::uint64_t process_id = target.id;
    driver::SqlWithParams statement = kill_statement(target, terminate, cockroach);
    Params id{std::to_string(process_id)};
    if (cockroach) {
        // CANCEL QUERIES of a session without a query succeeds and cancels nothing, and so does
        // CANCEL SESSIONS of an unknown id: the session is looked at first.
        auto found = query(connection, kCockroachSessionState, id);
        if (!found) return std::unexpected(std::move(found.error()));
        const std::optional<bool> runs =
            found->size() == 0 ? std::nullopt : std::optional<bool>(found->boolean(0, 0));
        if (!runs) return std::unexpected(driver::process_gone_error(process_id));
        if (!terminate) {
            if (auto target = driver::cancel_target(process_id, runs); !target) return target;
        }
        auto done = query(connection, statement.sql, id);
        if (!done) return std::unexpected(std::move(done.error()));
        return {};
    }
    if (process_id > kLargestPid) return std::unexpected(driver::process_gone_error(process_id));
    if (const std::string& mark = mark_of(target, terminate); !mark.empty()) {
        auto answer = query(connection, statement.sql, Params{std::to_string(process_id), mark});
        if (!answer) return std::unexpected(std::move(answer.error()));
        if (answer->size() > 0) {
            if (!answer->boolean(0, 0))
                return std::unexpected(driver::process_gone_error(process_id));
            return {};
        }
        if (terminate) return std::unexpected(driver::process_gone_error(process_id));
        // Nothing was signalled; the session's state only says why.
        auto found = query(connection, kPostgresSessionState, id);
        if (!found) return std::unexpected(std::move(found.error()));
        if (found->size() == 0) return std::unexpected(driver::process_gone_error(process_id));
        if (!is_running_state(found->text(0, 0)))
            return std::unexpected(driver::query_not_running_error(process_id));
        return std::unexpected(driver::statement_ended_error(process_id));
    }
    if (!terminate) {
        // pg_cancel_backend answers true for an idle session too, having cancelled nothing.
        auto found = query(connection, kPostgresSessionState, id);
        if (!found) return std::unexpected(std::move(found.error()));
        const std::optional<bool> runs =
            found->size() == 0 ? std::nullopt
                               : std::optional<bool>(is_running_state(found->text(0, 0)));
        if (auto target = driver::cancel_target(process_id, runs); !target) return target;
    }
    auto answer = query(connection, statement.sql, id);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->size() == 0 || !answer->boolean(0, 0)) {
        return std::unexpected(driver::process_gone_error(process_id));
    }
    return {};
}

}  // namespace velmo::db::postgres::catalog
