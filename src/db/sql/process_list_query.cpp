/*
 * Picks the process list statement for a dialect, or an unsupported error naming the dialect. The
 * fixed texts take no parameters, so the parameter list is empty in each success case.
 */
#include "db/sql/process_list_query.h"

#include <string>

namespace velmo::db::sql {

namespace {

// A NULL client_addr makes the whole address concatenation NULL, which COALESCE then shows as
// 'local'. Only an active backend gets its wait event appended; an idle one shows the bare state.
// Two UTC start times follow the self flag, as text with microseconds.
constexpr const char* kPostgres =
    "SELECT pid::bigint, COALESCE(usename::text, ''), COALESCE(host(client_addr) || ':' || "
    "client_port, 'local'), datname::text, CASE WHEN state = 'active' AND wait_event IS NOT NULL "
    "THEN state || ' \u00b7 ' || wait_event ELSE COALESCE(state, '') END, EXTRACT(EPOCH FROM "
    "now() - state_change)::bigint, NULLIF(query, ''), pid = pg_backend_pid(), "
    "to_char(query_start AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US'), "
    "to_char(backend_start AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US') FROM "
    "pg_catalog.pg_stat_activity WHERE backend_type = 'client backend' ORDER BY pid";

// The outer joins and OUTER APPLY keep sessions that have no running request: these show the
// session's own status, count seconds from the end of their last request and have a NULL text. The
// parent_connection_id test sits in the join condition, since in WHERE it would act after the
// join; it stops child connections from repeating a session's row.
constexpr const char* kSqlServer =
    "SELECT CAST(s.session_id AS bigint), s.login_name, COALESCE(s.host_name, N'') + COALESCE(N':' "
    "+ "
    "CAST(c.client_tcp_port AS nvarchar(10)), N''), DB_NAME(s.database_id), CASE WHEN r.session_id "
    "IS NULL "
    "THEN s.status ELSE r.status + COALESCE(N' \u00b7 ' + r.wait_type, N'') END, "
    "DATEDIFF_BIG(SECOND, "
    "COALESCE(r.start_time, s.last_request_end_time), SYSDATETIME()), t.text, CAST(CASE WHEN "
    "s.session_id = "
    "@@SPID THEN 1 ELSE 0 END AS bit) FROM sys.dm_exec_sessions s LEFT JOIN sys.dm_exec_requests r "
    "ON "
    "r.session_id = s.session_id LEFT JOIN sys.dm_exec_connections c ON c.session_id = "
    "s.session_id AND "
    "c.parent_connection_id IS NULL OUTER APPLY sys.dm_exec_sql_text(r.sql_handle) t WHERE "
    "s.is_user_process = 1 ORDER BY s.session_id";

std::unexpected<driver::DbError> refused(driver::SqlDialect dialect, const char* what) {
    return std::unexpected(driver::DbError::unsupported(
        std::string(driver::dialect_display_name(dialect)) + " does not support " + what));
}

}  // namespace

std::expected<driver::SqlWithParams, driver::DbError> process_list_query(
    driver::SqlDialect dialect) {
    switch (dialect) {
        case driver::kDialectMySql:
            return driver::SqlWithParams{"SHOW FULL PROCESSLIST", {}};
        case driver::kDialectPostgres:
            return driver::SqlWithParams{kPostgres, {}};
        case driver::kDialectSqlServer:
            return driver::SqlWithParams{kSqlServer, {}};
        case driver::kDialectClickHouse:
            return refused(dialect, "generic process list");
        default:
            return refused(dialect, "process list");
    }
}

}  // namespace velmo::db::sql
