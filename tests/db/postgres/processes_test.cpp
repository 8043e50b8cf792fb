#include "db/postgres/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "catalogue_fixture.h"
#include "support/at_end.h"

namespace velmo::db::postgres::catalog {
namespace {

using testing::CatalogueTest;

// What the confirmation shows and the log records is what runs: with the row's marks, the
// guarded statement and the mark it is bound to.
TEST(KillStatement, TextsByServerAndMode) {
    const driver::ProcessTarget marked{
        .id = 42, .statement_mark = "2027-01-05 03:00:00.000001", .session_mark = "2027-01-04"};
    const std::string cancel_shown =
        "SELECT pg_catalog.pg_cancel_backend(pid) FROM pg_catalog.pg_stat_activity WHERE pid = $1 "
        "AND (state = 'active' OR state LIKE 'fastpath%') AND query_start = ($2::timestamp AT "
        "TIME ZONE 'UTC')";
    const std::string terminate_shown =
        "SELECT pg_catalog.pg_terminate_backend(pid) FROM pg_catalog.pg_stat_activity WHERE pid = "
        "$1 AND backend_start = ($2::timestamp AT TIME ZONE 'UTC')";
    const std::string cockroach_cancel =
        "CANCEL QUERIES (SELECT q.query_id FROM crdb_internal.node_queries q JOIN "
        "crdb_internal.node_sessions s ON s.session_id = q.session_id WHERE s.pg_backend_pid = $1)";
    const std::string cockroach_terminate =
        "CANCEL SESSIONS (SELECT session_id FROM crdb_internal.node_sessions WHERE pg_backend_pid "
        "= $1)";
    struct Case {
        driver::ProcessTarget target;
        bool terminate, cockroach;
        std::string text;
        std::optional<std::string> mark;
    };
    const Case cases[] = {
        {{.id = 42}, false, false, "SELECT pg_catalog.pg_cancel_backend($1)", {}},
        {{.id = 42}, true, false, "SELECT pg_catalog.pg_terminate_backend($1)", {}},
        {{.id = 42}, false, true, cockroach_cancel, {}},
        {{.id = 42}, true, true, cockroach_terminate, {}},
        {marked, false, false, cancel_shown, marked.statement_mark},
        {marked, true, false, terminate_shown, marked.session_mark},
        {marked, false, true, cockroach_cancel, {}},
        {marked, true, true, cockroach_terminate, {}},
    };
    for (const Case& c : cases) {
        auto statement = kill_statement(c.target, c.terminate, c.cockroach);
        EXPECT_EQ(statement.sql, c.text);
        std::vector<driver::CellValue> params{driver::CellValue::from_uint(42)};
        if (c.mark) params.push_back(driver::CellValue::from_text(*c.mark));
        EXPECT_EQ(statement.params, params) << c.text;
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
    other_session.session_mark = "2001-02-03 04:05:06.789000";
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

void set_time_style(PGconn* connection, const std::string& zone, const std::string& style) {
    PGresult* set = PQexec(
        connection, ("SET TimeZone = '" + zone + "'; SET DateStyle = '" + style + "'").c_str());
    ASSERT_EQ(PQresultStatus(set), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    PQclear(set);
}

// The row's times are read back as the list read them, to the microsecond, whatever zone and date
// style the session that lists and the one that cancels have (a server in another zone, a zone
// whose abbreviation means another elsewhere): a statement still running is cancelled, a session
// still open ended.
TEST_F(CatalogueTest, TheRowsTimesHoldInAnyZoneAndDateStyle) {
    struct Style {
        std::string zone, style;
    };
    const Style styles[] = {
        {"Asia/Kolkata", "Postgres, DMY"},
        {"America/St_Johns", "SQL, MDY"},
        {"Pacific/Chatham", "German"},
        {"UTC", "ISO, YMD"},
    };
    PGconn* other = second_connection();
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    const velmo::test::AtEnd finished([other] { PQfinish(other); });
    const auto pid = static_cast<std::uint64_t>(PQbackendPID(other));
    std::optional<driver::ProcessRow> shown;
    for (std::size_t i = 0; i < std::size(styles); ++i) {
        const Style& listed = styles[i];
        const Style& cancelled = styles[(i + 1) % std::size(styles)];
        SCOPED_TRACE(listed.zone + " then " + cancelled.zone);
        const std::string statement = "SELECT pg_sleep(30) AS round_" + std::to_string(i);
        ASSERT_EQ(PQsendQuery(other, statement.c_str()), 1);
        set_time_style(connection, listed.zone, listed.style);
        shown = row_running(connection, pid, statement);
        ASSERT_TRUE(shown);
        set_time_style(connection, cancelled.zone, cancelled.style);
        auto done = kill_process(connection, driver::ProcessTarget::of(*shown), false, false);
        ASSERT_TRUE(done) << done.error().display();
        PGresult* result = PQgetResult(other);
        EXPECT_STREQ(PQresultErrorField(result, PG_DIAG_SQLSTATE), "57014");  // query_canceled
        PQclear(result);
        drain(other);
    }
    auto ended = kill_process(connection, driver::ProcessTarget::of(*shown), true, false);
    ASSERT_TRUE(ended) << ended.error().display();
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
