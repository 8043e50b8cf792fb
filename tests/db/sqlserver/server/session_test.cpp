// Query sessions: statement runs, cancel by attention, row limits, lost connections, plan modes.

#include "db/sqlserver/session.h"

#include <chrono>
#include <thread>

#include "fixture.h"
#include "support/cancel_until_ended.h"
#include "support/own_time.h"

namespace velmo::db::sqlserver::testing {
namespace {

using namespace std::chrono_literals;

// Turns a bare row count into run options. The limit is inclusive: 1000 rows under limit(1000)
// come back whole, 1001 are cut.
driver::RunOptions limit(std::uint64_t rows) {
    return {rows};
}

// Every run here shares one session and so one connection, which makes the order matter: the
// transaction count read further down depends on the BEGIN TRAN sent before it.
TEST_F(SqlServerDriverTest, SessionRunsKeepTheirState) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    auto& s = **session;
    auto two = s.execute("select two sets", limit(100));
    ASSERT_TRUE(two) << two.error().display();
    // An ASSERT and not an EXPECT, because the next line indexes the first statement; std::get
    // would also throw if that statement held an affected-row count instead of a result set.
    ASSERT_EQ(two->statements.size(), 2u);
    const auto& first = std::get<driver::ResultSet>(two->statements[0]);
    EXPECT_EQ(first.columns()[0].type_name, "int");
    // A lone UPDATE reports what it changed itself, not what its trigger wrote.
    auto updated =
        s.execute("UPDATE [dbo].[audited] SET [value] = N'q' WHERE [id] = 1", limit(100));
    ASSERT_TRUE(updated) << updated.error().display();
    EXPECT_EQ(std::get<driver::AffectedRows>(updated->statements[0]).count, 1u);
    // Session state carries over from one run to the next.
    ASSERT_TRUE(s.execute("BEGIN TRAN", limit(100)));
    // @@TRANCOUNT belongs to the connection, so it reads 1 only if this run reaches the connection
    // that ran BEGIN TRAN and nothing reset it in between; a fresh connection would answer 0.
    auto count = s.execute("SELECT @@TRANCOUNT", limit(100));
    ASSERT_TRUE(count);
    EXPECT_EQ(driver::cell_display_text(*count->first_cell()), "1");
    // The count of 1 shows that the bound 2 reached the server: a lost value, sent as NULL, would
    // match no row and count 0.
    auto with_params =
        s.execute_with_params("SELECT COUNT(*) FROM [dbo].[customers] WHERE [id] = @P1",
                              {driver::CellValue::from_int(2)}, limit(100));
    ASSERT_TRUE(with_params) << with_params.error().display();
    EXPECT_EQ(driver::cell_display_text(*with_params->first_cell()), "1");
}

TEST_F(SqlServerDriverTest, ARowLimitCutsTheBatchAndTheSessionGoesOn) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    // One row past the limit is the smallest result that gets cut: 1000 rows are kept and the
    // 1001st sets the truncated flag.
    auto cut = (*session)->execute("select 1001 rows", limit(1000));
    ASSERT_TRUE(cut) << cut.error().display();
    EXPECT_EQ(cut->first_rows()->row_count(), 1000u);
    EXPECT_TRUE(cut->first_rows()->truncated);
    EXPECT_EQ(
        cut->messages,
        std::vector<std::string>{
            "A result set exceeded 1000 rows; it was truncated and the rest of the batch was not "
            "executed"});
    // Runs on the session that was just cut, so rows left over from that batch would show up here.
    // A result of exactly the limit is neither flagged nor given a message.
    auto whole = (*session)->execute("select 1000 rows", limit(1000));
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->first_rows()->truncated);
    EXPECT_TRUE(whole->messages.empty());
    // The driver's own execute goes through the pool and not through the session, and it words the
    // cut differently. Here 30 rows meet a limit of 20.
    auto pooled = driver->execute(std::nullopt, "select 30 rows", 20);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(pooled->messages,
              std::vector<std::string>{"Result exceeds 20 rows; execution stopped at the limit"});
    // A cut does not cost the pool its connection: it is idle again and ready for the next caller.
    EXPECT_EQ(driver->pool()->idle_count(), 1u);
}

TEST_F(SqlServerDriverTest, StopEndsTheRunningStatementAndKeepsTheSession) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    // One handle, taken before any run, serves both rounds below and is still held after the
    // session is gone.
    auto handle = (*session)->cancel_handle();
    handle->cancel();  // nothing runs: no effect on the next run
    ASSERT_TRUE((*session)->execute("select 1", limit(10)));
    // The second round shows that a cancelled run leaves both the session and the handle fit for
    // another cancel.
    for (int round = 0; round < 2; ++round) {
        const auto started = std::chrono::steady_clock::now();
        // Each ask cancels twice: a second cancel of the same run is harmless.
        velmo::test::CancelUntilEnded stopper([&] {
            handle->cancel();
            handle->cancel();
        });
        auto run = (*session)->execute("WAITFOR DELAY '01:00:00'", limit(10));
        // Must come before the next run on this session: a cancel arriving later would hit that
        // "select 1" instead of the WAITFOR.
        stopper.ended();
        ASSERT_FALSE(run);
        EXPECT_TRUE(run.error().is_cancelled()) << run.error().display();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        auto next = (*session)->execute("select 1", limit(10));
        ASSERT_TRUE(next) << next.error().display();
    }
    session->reset();
    handle->cancel();  // after the session closed: nothing happens
}

TEST_F(SqlServerDriverTest, AKilledSessionReportsItsConnectionLost) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    auto processes = driver->process_list();
    ASSERT_TRUE(processes) << processes.error().display();
    ASSERT_GE(processes->size(), 2u);
    // 0 stands for "none found". The listing connection is skipped, and the database name, unique
    // to this test, keeps the sessions of tests running alongside from being killed.
    std::uint64_t victim = 0;
    for (const auto& p : *processes)
        if (!p.is_current && p.database == database) victim = std::max(victim, p.id);
    ASSERT_NE(victim, 0u);
    // This only yields the SQL text; the session stays alive until kill_process is called with
    // true below.
    auto statement = driver->kill_statement({.id = victim}, true);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->sql, "KILL " + std::to_string(victim));
    EXPECT_TRUE(driver->kill_statement({.id = victim}, false).error().is_unsupported());
    // Cancelling another session's statement is refused before anything is sent.
    const auto sent_before = texts(server_log()).size();
    auto cancel = driver->kill_process({.id = victim}, false);
    ASSERT_FALSE(cancel);
    EXPECT_EQ(cancel.error().display(),
              "SQL Server does not support cancelling another session's statement");
    // Reading the log signs in and sends a query of its own, but texts() drops those entries, so
    // equal counts mean the refused cancel sent nothing.
    EXPECT_EQ(texts(server_log()).size(), sent_before);
    ASSERT_TRUE(driver->kill_process({.id = victim}, true));
    auto run = (*session)->execute("select 1", limit(10));
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().is_session_lost()) << run.error().display();
    // The loss is permanent for the session: it does not reconnect quietly, since its variables,
    // temporary tables and open transaction could not be brought back.
    auto again = (*session)->execute("select 1", limit(10));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(),
              "Session connection lost (session variables, temporary tables and uncommitted "
              "transactions were "
              "discarded): The connection to SQL Server was lost");
}

TEST_F(SqlServerDriverTest, AFailedRunTurnsAPlanModeOff) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    ASSERT_TRUE((*session)->execute("SET SHOWPLAN_ALL ON", limit(10)));
    ASSERT_FALSE((*session)->execute("select missing", limit(10)));
    // The failure before this one already turned the mode off, so this one sends no second OFF.
    ASSERT_FALSE((*session)->execute("select missing", limit(10)));
    // More than the bare statement is not taken for a plan mode; with both modes on, a failure
    // turns them off in a fixed order.
    ASSERT_TRUE((*session)->execute("SET SHOWPLAN_ALL ON;", limit(10)));
    ASSERT_FALSE((*session)->execute("select missing", limit(10)));
    // Lower case and a doubled space are still recognised as the bare statement, unlike the
    // trailing semicolon above.
    ASSERT_TRUE((*session)->execute("set statistics  profile on", limit(10)));
    ASSERT_TRUE((*session)->execute("SET SHOWPLAN_ALL ON", limit(10)));
    ASSERT_FALSE((*session)->execute("select missing", limit(10)));
    ASSERT_TRUE((*session)->execute("select 1", limit(10)));
    const auto sent = texts(server_log());
    // Four failures give two OFFs: the first failure sends one, the second finds the mode off, the
    // third follows the unrecognised "ON;", and the last sends one for each mode.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "SET SHOWPLAN_ALL OFF"), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "SET STATISTICS PROFILE OFF"), 1);
    // STATISTICS PROFILE was turned on first but goes off second, so the order does not follow the
    // order of switching on.
    const std::vector<std::string> tail = {"select missing", "SET SHOWPLAN_ALL OFF",
                                           "SET STATISTICS PROFILE OFF", "select 1"};
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()), tail);
}

TEST_F(SqlServerDriverTest, KeepAlivePingsOnlyWhenAsked) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto quiet = driver->open_session({});
    ASSERT_TRUE(quiet);
    // The log cannot tell which session sent a ping, so the quiet session is checked through its
    // own state. The cast to a reference throws if the session is of another type.
    EXPECT_FALSE(dynamic_cast<SqlServerSession&>(**quiet).keep_alive_running());
    driver::SessionOptions options;
    options.keep_alive = 50ms;
    auto pinging = driver->open_session(options);
    ASSERT_TRUE(pinging);
    EXPECT_TRUE(dynamic_cast<SqlServerSession&>(**pinging).keep_alive_running());
    // Two pings, however long a loaded machine takes to schedule them.
    const auto pings = [this] {
        // Each call opens a new connection to read the log. The match is case-sensitive, so only
        // the upper-case "SELECT 1" counts.
        const auto sent = texts(server_log());
        return std::count(sent.begin(), sent.end(), "SELECT 1");
    };
    // At 50 ms apart two pings are due after about 100 ms; the 10 s only bound the wait when they
    // fail to come.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pings() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(pings(), 2);
}

// Each answer carries the batch's own time: rows, counts, bound values.
TEST_F(SqlServerDriverTest, AnswersCarryTheBatchsOwnTime) {
    auto driver = open();
    ASSERT_TRUE(driver);
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    auto& s = **session;
    test::expect_own_time([&] { return s.execute("select two sets", limit(100)); }, "two sets");
    // The UPDATE writes a constant to one fixed row, so running it again gives the same outcome.
    test::expect_own_time(
        [&] {
            return s.execute("UPDATE [dbo].[audited] SET [value] = N'q' WHERE [id] = 1",
                             limit(100));
        },
        "update");
    test::expect_own_time(
        [&] {
            return s.execute_with_params("SELECT COUNT(*) FROM [dbo].[customers] WHERE [id] = @P1",
                                         {driver::CellValue::from_int(2)}, limit(100));
        },
        "bound select");
}

}  // namespace
}  // namespace velmo::db::sqlserver::testing
