#include "db/sql/process_list_query.h"

#include <gtest/gtest.h>

#include "db/driver/kill_session_statement.h"

namespace velmo::db::sql {
namespace {

using namespace driver;

TEST(ProcessListQuery, EachDialectGetsItsStatementOrARefusal) {
    struct Case {
        SqlDialect dialect;
        std::string starts_with;  // of the statement, or the refusal's whole text
        bool refused;
    };
    const Case cases[] = {
        {kDialectMySql, "SHOW FULL PROCESSLIST", false},
        {kDialectPostgres, "SELECT pid::bigint, COALESCE(usename::text, ''), ", false},
        {kDialectSqlServer, "SELECT CAST(s.session_id AS bigint), s.login_name, ", false},
        {kDialectClickHouse, "ClickHouse does not support generic process list", true},
        {kDialectDuckDb, "DuckDB does not support process list", true},
        {kDialectSqlite, "SQLite does not support process list", true},
    };
    for (const Case& c : cases) {
        auto built = process_list_query(c.dialect);
        ASSERT_EQ(built.has_value(), !c.refused) << int(c.dialect);
        if (c.refused) {
            EXPECT_TRUE(built.error().is_unsupported());
            EXPECT_EQ(built.error().display(), c.starts_with);
            continue;
        }
        EXPECT_TRUE(built->sql.starts_with(c.starts_with)) << built->sql;
        EXPECT_TRUE(built->params.empty());
    }
}

// The session list of the processes tab: only client sessions, by id, with the own row marked,
// the wait appended after a middle dot between blanks.
TEST(ProcessListQuery, PostgresAndSqlServerTextsListClientSessionsInOrder) {
    const std::string pg = process_list_query(kDialectPostgres)->sql;
    EXPECT_NE(pg.find("WHERE backend_type = 'client backend' ORDER BY pid"), std::string::npos);
    EXPECT_NE(pg.find("state || ' \u00b7 ' || wait_event"), std::string::npos);
    EXPECT_NE(pg.find("pid = pg_backend_pid()"), std::string::npos);
    const std::string tds = process_list_query(kDialectSqlServer)->sql;
    EXPECT_NE(tds.find("WHERE s.is_user_process = 1 ORDER BY s.session_id"), std::string::npos);
    EXPECT_NE(tds.find("N' \u00b7 ' + r.wait_type"), std::string::npos);
}

// What a cancel finds before it runs: a CockroachDB CANCEL QUERIES of a session without a query
// succeeds having cancelled nothing, so the session's state decides first.
TEST(CancelTarget, OnlyASessionRunningAStatementIsCancelled) {
    EXPECT_TRUE(cancel_target(7, true));
    auto idle = cancel_target(7, false);
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error().display(), "Query failed: Process 7 is no longer running a query");
    auto gone = cancel_target(7, std::nullopt);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(),
              "Query failed: Process 7 does not exist or has already ended");
}

}  // namespace
}  // namespace velmo::db::sql
