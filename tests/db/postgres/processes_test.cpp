#include "db/postgres/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "catalogue_fixture.h"

namespace velmo::db::postgres::catalog {
namespace {

using testing::CatalogueTest;

TEST(KillStatement, TextsByServerAndMode) {
    struct Case {
        bool terminate, cockroach;
        std::string text;
    };
    const Case cases[] = {
        {false, false, "SELECT pg_catalog.pg_cancel_backend($1)"},
        {true, false, "SELECT pg_catalog.pg_terminate_backend($1)"},
        {false, true,
         "CANCEL QUERIES (SELECT q.query_id FROM crdb_internal.node_queries q JOIN "
         "crdb_internal.node_sessions s ON s.session_id = q.session_id WHERE s.pg_backend_pid = "
         "$1)"},
        {true, true,
         "CANCEL SESSIONS (SELECT session_id FROM crdb_internal.node_sessions WHERE "
         "pg_backend_pid = $1)"},
    };
    for (const Case& c : cases) {
        auto statement = kill_statement(42, c.terminate, c.cockroach);
        EXPECT_EQ(statement.sql, c.text);
        EXPECT_EQ(statement.params,
                  (std::vector<driver::CellValue>{driver::CellValue::from_uint(42)}));
    }
}

TEST_F(CatalogueTest, ProcessListShowsSessionsAndKillEndsOne) {
    PGconn* other = second_connection();
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    int other_pid = PQbackendPID(other);
    PQsendQuery(other, "SELECT pg_sleep(30)");

    // The sleeping session shows up as active once the server has started it.
    std::optional<driver::ProcessRow> sleeper;
    for (int attempt = 0; attempt < 50 && !(sleeper && sleeper->state == "active"); ++attempt) {
        auto list = process_list(connection, false);
        ASSERT_TRUE(list) << list.error().display();
        EXPECT_TRUE(std::ranges::is_sorted(*list, {}, &driver::ProcessRow::id));
        auto own = std::ranges::find(*list, static_cast<std::uint64_t>(PQbackendPID(connection)),
                                     &driver::ProcessRow::id);
        ASSERT_NE(own, list->end());
        EXPECT_TRUE(own->is_current);
        EXPECT_TRUE(own->client.starts_with("127.0.0.1:")) << own->client;
        auto found = std::ranges::find(*list, static_cast<std::uint64_t>(other_pid),
                                       &driver::ProcessRow::id);
        if (found != list->end()) sleeper = *found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sleeper);
    EXPECT_FALSE(sleeper->is_current);
    EXPECT_EQ(sleeper->statement, std::optional<std::string>("SELECT pg_sleep(30)"));
    EXPECT_TRUE(sleeper->state.starts_with("active")) << sleeper->state;
    EXPECT_TRUE(sleeper->running);

    auto cancelled = kill_process(connection, static_cast<std::uint64_t>(other_pid), false, false);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    PGresult* result = PQgetResult(other);
    EXPECT_EQ(PQresultStatus(result), PGRES_FATAL_ERROR);  // the sleep was cancelled
    PQclear(result);
    while ((result = PQgetResult(other)) != nullptr) PQclear(result);

    auto ended = kill_process(connection, static_cast<std::uint64_t>(other_pid), true, false);
    ASSERT_TRUE(ended) << ended.error().display();
    PQfinish(other);
}

// pg_cancel_backend answers true for an idle session, having cancelled nothing: the row says the
// session runs nothing, and a cancel of it is the "no longer running" error, not a success.
TEST_F(CatalogueTest, AnIdleSessionShowsItsLastStatementAndIsNotCancelled) {
    PGconn* other = second_connection();
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    const auto other_pid = static_cast<std::uint64_t>(PQbackendPID(other));
    PQclear(PQexec(other, "SELECT 'last one'"));

    auto list = process_list(connection, false);
    ASSERT_TRUE(list) << list.error().display();
    auto idle = std::ranges::find(*list, other_pid, &driver::ProcessRow::id);
    ASSERT_NE(idle, list->end());
    EXPECT_EQ(idle->state, "idle");
    EXPECT_EQ(idle->statement, std::optional<std::string>("SELECT 'last one'"));
    EXPECT_FALSE(idle->running);
    auto own = std::ranges::find(*list, true, &driver::ProcessRow::is_current);
    ASSERT_NE(own, list->end());
    EXPECT_TRUE(own->running);

    auto cancelled = kill_process(connection, other_pid, false, false);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().display(), "Query failed: Process " + std::to_string(other_pid) +
                                               " is no longer running a query");
    // Nothing was sent to the session: its next statement runs.
    PGresult* next = PQexec(other, "SELECT 2");
    EXPECT_EQ(PQresultStatus(next), PGRES_TUPLES_OK);
    PQclear(next);

    // Ending the idle session works, and then it is gone for both kinds of kill.
    ASSERT_TRUE(kill_process(connection, other_pid, true, false));
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto after = process_list(connection, false);
        ASSERT_TRUE(after);
        if (std::ranges::find(*after, other_pid, &driver::ProcessRow::id) == after->end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const bool terminate : {false, true}) {
        auto again = kill_process(connection, other_pid, terminate, false);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(), "Query failed: Process " + std::to_string(other_pid) +
                                               " does not exist or has already ended");
    }
    PQfinish(other);
}

TEST_F(CatalogueTest, KillingAMissingProcessIsAnError) {
    for (std::uint64_t id : {std::uint64_t{1}, std::uint64_t{4000000000u}}) {
        auto killed = kill_process(connection, id, false, false);
        ASSERT_FALSE(killed);
        EXPECT_EQ(killed.error().display(), "Query failed: Process " + std::to_string(id) +
                                                " does not exist or has already ended");
    }
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
