#include "db/postgres/processes.h"

#include <algorithm>
#include <string>

namespace velmo::db::postgres::catalog {

namespace {

constexpr const char* kPostgresProcesses =
    "SELECT pid::bigint, COALESCE(usename::text, ''), COALESCE(host(client_addr) || ':' || "
    "client_port, 'local'), datname::text, CASE WHEN state = 'active' AND wait_event IS NOT NULL "
    "THEN state || ' \u00b7 ' || wait_event ELSE COALESCE(state, '') END, EXTRACT(EPOCH FROM "
    "now() - state_change)::bigint, NULLIF(query, ''), pid = pg_backend_pid() FROM "
    "pg_catalog.pg_stat_activity WHERE backend_type = 'client backend' ORDER BY pid";

constexpr const char* kCockroachProcesses =
    "SELECT s.pg_backend_pid, s.user_name, COALESCE(s.client_address, 'local'), q.database, "
    "lower(s.status), EXTRACT(EPOCH FROM now() - COALESCE(s.active_query_start, "
    "s.session_start))::INT8, COALESCE(q.query, NULLIF(s.last_active_query, '')), "
    "s.pg_backend_pid = pg_backend_pid() FROM crdb_internal.node_sessions s LEFT JOIN "
    "crdb_internal.node_queries q ON q.session_id = s.session_id WHERE s.session_id IS NOT NULL "
    "ORDER BY 1";

constexpr const char* kCockroachSessionExists =
    "SELECT 1 FROM crdb_internal.node_sessions WHERE pg_backend_pid = $1";

std::uint64_t not_negative(std::int64_t value) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
}

driver::DbError process_gone(std::uint64_t id) {
    return driver::DbError::query("Process " + std::to_string(id) +
                                  " does not exist or has already ended");
}

}  // namespace

Result<std::vector<driver::ProcessRow>> process_list(pg_conn* connection, bool cockroach) {
    auto rows = query(connection, cockroach ? kCockroachProcesses : kPostgresProcesses);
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
        out.push_back(std::move(process));
    }
    return out;
}

driver::SqlWithParams kill_statement(std::uint64_t process_id, bool terminate, bool cockroach) {
    std::string text;
    if (cockroach) {
        text = terminate ? "CANCEL SESSIONS (SELECT session_id FROM crdb_internal.node_sessions "
                           "WHERE pg_backend_pid = $1)"
                         : "CANCEL QUERIES (SELECT q.query_id FROM crdb_internal.node_queries q "
                           "JOIN crdb_internal.node_sessions s ON s.session_id = q.session_id "
                           "WHERE s.pg_backend_pid = $1)";
    } else {
        text = terminate ? "SELECT pg_catalog.pg_terminate_backend($1)"
                         : "SELECT pg_catalog.pg_cancel_backend($1)";
    }
    return {std::move(text), {driver::CellValue::from_uint(process_id)}};
}

Result<void> kill_process(pg_conn* connection, std::uint64_t process_id, bool terminate,
                          bool cockroach) {
    driver::SqlWithParams statement = kill_statement(process_id, terminate, cockroach);
    Params id{std::to_string(process_id)};
    if (cockroach) {
        auto exists = query(connection, kCockroachSessionExists, id);
        if (!exists) return std::unexpected(std::move(exists.error()));
        if (exists->size() == 0) return std::unexpected(process_gone(process_id));
        auto done = query(connection, statement.sql, id);
        if (!done) return std::unexpected(std::move(done.error()));
        return {};
    }
    // pg_*_backend take an int4 pid; an id beyond it cannot be a server process.
    if (process_id > 2147483647u) return std::unexpected(process_gone(process_id));
    auto answer = query(connection, statement.sql, id);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->size() == 0 || !answer->boolean(0, 0)) {
        return std::unexpected(process_gone(process_id));
    }
    return {};
}

}  // namespace velmo::db::postgres::catalog
