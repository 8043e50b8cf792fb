#include "db/postgres/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "catalogue_fixture.h"
#include "support/at_end.h"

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

    auto cancelled =
        kill_process(connection, {.id = static_cast<std::uint64_t>(other_pid)}, false, false);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    PGresult* result = PQgetResult(other);
    EXPECT_EQ(PQresultStatus(result), PGRES_FATAL_ERROR);  // the sleep was cancelled
    PQclear(result);
    while ((result = PQgetResult(other)) != nullptr) PQclear(result);

    auto ended =
        kill_process(connection, {.id = static_cast<std::uint64_t>(other_pid)}, true, false);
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

    auto cancelled = kill_process(connection, {.id = other_pid}, false, false);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().display(), "Query failed: Process " + std::to_string(other_pid) +
                                               " is no longer running a query");
    // Nothing was sent to the session: its next statement runs.
    PGresult* next = PQexec(other, "SELECT 2");
    EXPECT_EQ(PQresultStatus(next), PGRES_TUPLES_OK);
    PQclear(next);

    // Ending the idle session works, and then it is gone for both kinds of kill.
    ASSERT_TRUE(kill_process(connection, {.id = other_pid}, true, false));
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto after = process_list(connection, false);
        ASSERT_TRUE(after);
        if (std::ranges::find(*after, other_pid, &driver::ProcessRow::id) == after->end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const bool terminate : {false, true}) {
        auto again = kill_process(connection, {.id = other_pid}, terminate, false);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(), "Query failed: Process " + std::to_string(other_pid) +
                                               " does not exist or has already ended");
    }
    PQfinish(other);
}

// The list's row of `pid` once it shows the session running `statement`.
std::optional<driver::ProcessRow> row_running(pg_conn* connection, std::uint64_t pid,
                                              const std::string& statement) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        auto list = process_list(connection, false);
        if (!list) return std::nullopt;
        auto found = std::ranges::find(*list, pid, &driver::ProcessRow::id);
        if (found != list->end() && found->running && found->statement == statement) return *found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void drain(PGconn* connection) {
    while (PGresult* result = PQgetResult(connection)) PQclear(result);
}

// A cancel or kill goes to the statement and the session the list showed. When the statement has
// ended and the session runs its next by the time the cancel goes (the list was old, or the
// confirmation stayed open), the next runs on and the user hears the shown one had ended; a kill
// of a session that is not the one shown (a pid taken again) ends nothing.
TEST_F(CatalogueTest, ACancelOrKillActsOnlyOnWhatTheListShowed) {
    PGconn* other = second_connection();
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    const velmo::test::AtEnd finished([other] { PQfinish(other); });
    const auto pid = static_cast<std::uint64_t>(PQbackendPID(other));
    ASSERT_EQ(PQsendQuery(other, "SELECT pg_sleep(30)"), 1);
    const auto shown = row_running(connection, pid, "SELECT pg_sleep(30)");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->statement_mark.empty());
    EXPECT_FALSE(shown->session_mark.empty());

    // The shown statement ends (its own client stops it) and the session starts its next.
    PGcancel* stop = PQgetCancel(other);
    char reason[256];
    ASSERT_EQ(PQcancel(stop, reason, sizeof reason), 1) << reason;
    PQfreeCancel(stop);
    drain(other);
    ASSERT_EQ(PQsendQuery(other, "SELECT pg_sleep(30) AS next"), 1);
    const auto next = row_running(connection, pid, "SELECT pg_sleep(30) AS next");
    ASSERT_TRUE(next);

    auto late = kill_process(connection, driver::ProcessTarget::of(*shown), false, false);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().display(), "Query failed: Process " + std::to_string(pid) +
                                          " has already finished the statement shown; nothing "
                                          "was cancelled");
    EXPECT_TRUE(row_running(connection, pid, "SELECT pg_sleep(30) AS next"))
        << "the session's next statement was cancelled";

    // A session other than the one shown under the same pid is not ended.
    driver::ProcessTarget other_session = driver::ProcessTarget::of(*next);
    other_session.session_mark = "2001-02-03 04:05:06.789+00";
    auto refused = kill_process(connection, other_session, true, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Query failed: Process " + std::to_string(pid) +
                                             " does not exist or has already ended");
    EXPECT_TRUE(row_running(connection, pid, "SELECT pg_sleep(30) AS next"));

    // The row of what runs now cancels it, then ends its session.
    ASSERT_TRUE(kill_process(connection, driver::ProcessTarget::of(*next), false, false));
    PGresult* result = PQgetResult(other);
    EXPECT_EQ(PQresultStatus(result), PGRES_FATAL_ERROR);
    PQclear(result);
    drain(other);
    ASSERT_TRUE(kill_process(connection, driver::ProcessTarget::of(*next), true, false));
}

TEST_F(CatalogueTest, KillingAMissingProcessIsAnError) {
    for (std::uint64_t id : {std::uint64_t{1}, std::uint64_t{4000000000u}}) {
        auto killed = kill_process(connection, {.id = id}, false, false);
        ASSERT_FALSE(killed);
        EXPECT_EQ(killed.error().display(), "Query failed: Process " + std::to_string(id) +
                                                " does not exist or has already ended");
    }
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
