// The run path against the PostgreSQL and MariaDB test servers: Stop, the statement timeout,
// errors, notices, transactions kept between runs, and scripts split as the server splits them.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>

#include "db/explain/explain_format.h"
#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "servers/test_servers.h"
#include "support/at_end.h"
#include "support/muting_relay.h"
#include "support/qt_application.h"
#include "support/quit_while_held.h"
#include "support/server_drivers.h"
#include "ui/content/plan_view/plan_graph.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_section.h"
#include "ui/content/query_tab/result_texts.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/content/query_tab/toolbar.h"
#include "ui/content/runner_fixture.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/toast.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::query_tab {
namespace {

using testing::outcomes;
using testing::run_and_wait;

using test::mariadb_driver;
using test::postgres_driver;

std::string unique(std::string_view stem) {
    static int counter = 0;
    return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// A SQLite file of its own in a scratch folder, removed with the folder at the end.
struct ScratchSqlite {
    std::filesystem::path dir;
    std::shared_ptr<db::driver::Driver> driver;

    explicit ScratchSqlite(std::string_view stem)
        : dir(std::filesystem::temp_directory_path() / unique(stem)) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "db.sqlite").close();
        if (auto made = db::sqlite::SqliteDriver::create((dir / "db.sqlite").string()))
            driver = std::move(*made);
    }
    ~ScratchSqlite() {
        driver.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// A long statement the test can see on the server while it runs. PostgreSQL shows a cursor's
// FETCH rather than the statement, so there the statement takes a shared advisory lock of its
// own number, held until its transaction ends; MariaDB shows the statement's text.
struct LongStatement {
    std::string sql;
    std::string count_query;  // how many such statements run now
};

LongStatement postgres_sleep(int seconds) {
    static int counter = 0;
    const std::string key = std::to_string(::getpid() % 100000 * 1000 + counter++);
    return {"SELECT pg_advisory_xact_lock_shared(" + key + "), pg_sleep(" +
                std::to_string(seconds) + ")",
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
            "objid::bigint = " +
                key};
}

LongStatement mariadb_sleep(int seconds) {
    const std::string sql = "SELECT SLEEP(" + std::to_string(seconds) + ") AS " + unique("sleep");
    return {sql,
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND "
            "INFO = '" +
                sql + "'"};
}

std::int64_t as_number(const db::driver::CellValue& cell) {
    return cell.kind() == db::driver::CellKind::Text ? std::stoll(std::string(cell.payload()))
                                                     : cell.as_int();
}

// The number a query answers with, from another connection than any tab's; -1 when none came.
std::int64_t number_on_server(db::driver::Driver& driver,
                              const std::optional<std::string>& database,
                              const std::string& query) {
    auto answer = driver.execute(database, query, 1);
    if (!answer || !answer->first_cell()) return -1;
    return as_number(*answer->first_cell());
}

// The number a query answers with in the runner's own session; -1 when none came.
std::int64_t number_in_session(QueryRunner& runner, const std::string& query) {
    if (!run_and_wait(runner, {query}) || runner.results().size() != 1) return -1;
    const auto* rows = std::get_if<RowsOutcome>(&runner.results()[0].outcome);
    if (!rows || rows->rows.row_count() != 1) return -1;
    return as_number(rows->rows.cell(0, 0));
}

std::int64_t running_on_server(db::driver::Driver& driver, const LongStatement& statement) {
    return number_on_server(driver, std::nullopt, statement.count_query);
}

// Starts the long statement and what follows it, and waits until it runs on the server.
void start_and_wait_on_server(QueryRunner& runner, const LongStatement& statement,
                              std::string next) {
    RunRequest request;
    request.statements = {statement.sql, std::move(next)};
    request.keep_alive = false;
    ASSERT_TRUE(runner.start(std::move(request)));
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return running_on_server(*runner.driver(), statement) == 1; }, 10000))
        << statement.sql << " never reached the server";
    ASSERT_TRUE(runner.running());
}

TEST(PostgresRun, StopCancelsTheRunningStatementAndNothingAfterIt) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    runner.set_statement_timeout(std::nullopt);
    start_and_wait_on_server(runner, postgres_sleep(30), "SELECT 1");
    const auto stopped = std::chrono::steady_clock::now();
    runner.stop();
    runner.stop();  // a second press does nothing
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"cancelled"});
    // The session survives a cancel and runs the next request.
    ASSERT_TRUE(run_and_wait(runner, {"SELECT 42"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
}

// A session that dies while a Stop is pending ends in its failure alone: the statement never
// returned, so its entry names no Stop request.
TEST(PostgresRun, ASessionLostAfterStopCarriesNoStopReason) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    runner.set_statement_timeout(std::nullopt);
    // The cancel lands in the block's handler, which ends the statement's own backend.
    const std::string key = std::to_string(::getpid() % 100000 * 1000 + 999);
    const LongStatement statement{
        "DO $$ BEGIN PERFORM pg_advisory_xact_lock_shared(" + key +
            "); PERFORM pg_sleep(30); EXCEPTION WHEN query_canceled THEN PERFORM "
            "pg_terminate_backend(pg_backend_pid()); END $$",
        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
        "objid::bigint = " +
            key};
    start_and_wait_on_server(runner, statement, "SELECT 1");
    runner.stop();
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 15000));
    ASSERT_EQ(runner.results().size(), 1u);
    const auto& entry = runner.results().front();
    ASSERT_TRUE(std::holds_alternative<FailedOutcome>(entry.outcome)) << outcomes(runner).front();
    EXPECT_TRUE(
        std::get<FailedOutcome>(entry.outcome).message.starts_with("Session connection lost"))
        << std::get<FailedOutcome>(entry.outcome).message;
    EXPECT_EQ(entry.outlived_interrupt, Interrupt::None);
    // The next run opens a new session.
    ASSERT_TRUE(run_and_wait(runner, {"SELECT 42"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
}

// Statements block on the server, not on the processor: with more of them than cores, every one
// still gets in, and Stop reaches each at once rather than after the others end.
TEST(PostgresRun, StopReachesEachOfMoreLongStatementsThanCores) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto driver = postgres_driver(pg);
    ASSERT_TRUE(driver);
    // Every runner runs the same statement; each holds the shared lock while it sleeps.
    const LongStatement sleep = postgres_sleep(60);
    const int count = QThread::idealThreadCount() + 3;
    std::vector<std::unique_ptr<QueryRunner>> runners;
    for (int i = 0; i < count; ++i) {
        auto runner = std::make_unique<QueryRunner>();
        runner->set_target(driver, pg.database);
        runner->set_statement_timeout(std::nullopt);
        RunRequest request;
        request.statements = {sleep.sql};
        request.keep_alive = false;
        ASSERT_TRUE(runner->start(std::move(request)));
        runners.push_back(std::move(runner));
    }
    const auto on_server = [&] { return running_on_server(*driver, sleep); };
    ASSERT_TRUE(velmo::test::process_events_until([&] { return on_server() == count; }, 30000))
        << on_server() << " of " << count << " statements reached the server";

    const auto stopped = std::chrono::steady_clock::now();
    for (auto& runner : runners) runner->stop();
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return std::ranges::none_of(runners, [](const auto& r) { return r->running(); }); },
        20000));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
    for (const auto& runner : runners)
        EXPECT_EQ(outcomes(*runner), std::vector<std::string>{"cancelled"});
    EXPECT_TRUE(velmo::test::process_events_until([&] { return on_server() == 0; }, 10000));
}

TEST(PostgresRun, TheStatementTimeoutAppliesToEachStatement) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    runner.set_statement_timeout(1);
    // Two statements of 0.7 s each pass a 1 s timeout: it restarts per statement.
    ASSERT_TRUE(run_and_wait(runner, {"SELECT pg_sleep(0.7)", "SELECT pg_sleep(0.7)"}));
    EXPECT_EQ(outcomes(runner), (std::vector<std::string>{"rows 1", "rows 1"}));
    ASSERT_TRUE(run_and_wait(runner, {"SELECT pg_sleep(20)", "SELECT 1"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"timed out"});
}

// The servers a long script runs on: a table of the session's own, a statement that fails and
// one that runs until it is stopped, which the server shows while it runs.
struct ScriptServer {
    const char* name;
    std::shared_ptr<db::driver::Driver> driver;
    std::optional<std::string> database;
    testing::ScriptTexts texts;
    LongStatement sleep;
};

std::vector<ScriptServer> script_servers(const test_servers::PostgresServer& pg,
                                         const test_servers::MariaDbServer& server) {
    const LongStatement pg_sleep = postgres_sleep(60);
    const LongStatement my_sleep = mariadb_sleep(60);
    return {
        {"PostgreSQL",
         postgres_driver(pg),
         pg.database,
         {"CREATE TEMP TABLE t (id integer)", "SELECT * FROM missing_table", pg_sleep.sql},
         pg_sleep},
        {"MariaDB",
         mariadb_driver(server),
         server.database,
         {"CREATE TEMPORARY TABLE t (id integer)", "SELECT * FROM missing_table", my_sleep.sql},
         my_sleep},
    };
}

// Run All of a long script on each server: the order of its results, a failure in the middle, a
// Stop in the middle of a long statement the server shows running.
TEST(ServerRun, ALongScriptKeepsItsOrderEndsAtAFailureAndStopsInTheMiddle) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto engines = script_servers(pg, server);
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.name);
        ASSERT_TRUE(engine.driver);
        {
            QueryRunner runner;
            runner.set_target(engine.driver, engine.database);
            testing::expect_long_script_in_order(runner);
        }
        {
            QueryRunner runner;
            runner.set_target(engine.driver, engine.database);
            testing::expect_failure_ends_long_script(runner, engine.texts);
        }
        {
            QueryRunner runner;
            runner.set_target(engine.driver, engine.database);
            runner.set_statement_timeout(std::nullopt);
            testing::expect_stop_in_long_script(runner, engine.texts, [&] {
                return running_on_server(*engine.driver, engine.sleep) == 1;
            });
            EXPECT_TRUE(velmo::test::process_events_until(
                [&] { return running_on_server(*engine.driver, engine.sleep) == 0; }, 10000));
        }
    }
}

// A Stop while a long statement runs, before the window took the answers of the statements that
// ran before it: those keep their results unmarked, the long one is cancelled, nothing after it
// runs.
TEST(ServerRun, AStopBeforeTheWindowTookEarlierAnswersMarksOnlyTheStatementUnderWay) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const auto engines = script_servers(pg, server);
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.name);
        ASSERT_TRUE(engine.driver);
        QueryRunner runner;
        runner.set_target(engine.driver, engine.database);
        runner.set_statement_timeout(std::nullopt);
        // The session is open, so the next run's job starts at once.
        ASSERT_TRUE(run_and_wait(runner, {"SELECT 0"}));
        RunRequest request;
        request.statements = {"SELECT 1", "SELECT 2", engine.sleep.sql, "SELECT 4"};
        request.keep_alive = false;
        ASSERT_TRUE(runner.start(std::move(request)));
        // Without taking events, so the first two answers still wait for the window.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (running_on_server(*engine.driver, engine.sleep) != 1 &&
               std::chrono::steady_clock::now() < deadline)
            QThread::msleep(20);
        ASSERT_EQ(running_on_server(*engine.driver, engine.sleep), 1);
        runner.stop();
        ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 30000));
        EXPECT_EQ(outcomes(runner), (std::vector<std::string>{"rows 1", "rows 1", "cancelled"}));
        ASSERT_EQ(runner.results().size(), 3u);
        EXPECT_EQ(runner.results()[0].outlived_interrupt, Interrupt::None);
        EXPECT_EQ(runner.results()[1].outlived_interrupt, Interrupt::None);
    }
}

// A connection lost in the middle of a script inside a transaction: the statement it was lost
// under says so with the transaction's loss, nothing after it runs, and the next run signs in
// anew. Through a cursor read and through a statement sent in one exchange.
TEST(PostgresRun, AConnectionLostInTheMiddleOfAScriptNamesItsStatementAndRunsNothingAfter) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    for (const std::string ends_session :
         {"SELECT pg_terminate_backend(pg_backend_pid())",
          "DO $$BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); END$$"}) {
        SCOPED_TRACE(ends_session);
        QueryRunner runner;
        runner.set_target(postgres_driver(pg), pg.database);
        std::vector<std::string> statements{"CREATE TEMP TABLE t (id integer)", "BEGIN"};
        for (auto& insert : testing::inserts(1, 100)) statements.push_back(std::move(insert));
        statements.push_back(ends_session);
        for (auto& insert : testing::inserts(101, 100)) statements.push_back(std::move(insert));
        ASSERT_TRUE(run_and_wait(runner, statements, 120000));
        ASSERT_EQ(runner.results().size(), 103u) << outcomes(runner).back();
        const auto& last = runner.results().back();
        EXPECT_EQ(last.sql, ends_session);
        const auto* failed = std::get_if<FailedOutcome>(&last.outcome);
        ASSERT_NE(failed, nullptr) << outcomes(runner).back();
        EXPECT_TRUE(failed->message.starts_with("Session connection lost")) << failed->message;
        EXPECT_NE(failed->message.find(transaction_lost_hint()), std::string::npos)
            << failed->message;
        EXPECT_FALSE(runner.tx_state().in_transaction);
        ASSERT_TRUE(run_and_wait(runner, {"SELECT 42"}));
        EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
    }
}

// Run All and a single Run of statements PostgreSQL runs only outside a transaction block: they
// run there, and inside the user's transaction the server's refusal ends the run, nothing after
// it run, the transaction failed as the server left it.
TEST(PostgresRun, WhatRefusesATransactionBlockRunsOutsideOneAndEndsARunInsideOne) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    const std::vector<std::string> refusing{
        "VACUUM (ANALYZE) t", "CREATE INDEX CONCURRENTLY t_id ON t (id)",
        "REINDEX TABLE CONCURRENTLY t", "DROP INDEX CONCURRENTLY t_id"};
    std::vector<std::string> script{"CREATE TEMP TABLE t (id integer)"};
    script.insert(script.end(), refusing.begin(), refusing.end());
    ASSERT_TRUE(run_and_wait(runner, script, 120000));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>(script.size(), "affected 0"));
    for (const std::string& statement : refusing) {
        SCOPED_TRACE(statement);
        ASSERT_TRUE(run_and_wait(runner, {statement}, 120000));
        EXPECT_EQ(outcomes(runner), std::vector<std::string>{"affected 0"});
        ASSERT_TRUE(run_and_wait(
            runner, {"BEGIN", "INSERT INTO t VALUES (1)", statement, "INSERT INTO t VALUES (2)"},
            120000));
        const auto got = outcomes(runner);
        ASSERT_EQ(got.size(), 3u) << got.back();
        EXPECT_NE(got.back().find("cannot run inside a transaction block"), std::string::npos)
            << got.back();
        EXPECT_TRUE(runner.tx_state().in_transaction);
        EXPECT_TRUE(runner.tx_state().failed);
        ASSERT_TRUE(run_and_wait(runner, {"ROLLBACK"}));
        EXPECT_EQ(testing::rows_in_t(runner), 0);
    }
}

// Run All inside a transaction on PostgreSQL, each statement of no parameters in one exchange: a
// statement the server cannot read ends the run and leaves the transaction open, one that fails as
// it runs leaves it failed, and a Stop inside a long one cancels it there; nothing after runs.
TEST(PostgresRun, AScriptInATransactionEndsAtItsFailureWithTheTransactionAsTheServerLeftIt) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    runner.set_statement_timeout(std::nullopt);
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TEMP TABLE t (id integer)"}));
    const auto script = [](std::string failing) {
        std::vector<std::string> statements{"BEGIN"};
        for (auto& insert : testing::inserts(1, 50)) statements.push_back(std::move(insert));
        statements.push_back(std::move(failing));
        for (auto& insert : testing::inserts(51, 50)) statements.push_back(std::move(insert));
        return statements;
    };
    struct Case {
        std::string failing;
        std::string said;
        bool leaves_failed;
    };
    const Case cases[] = {
        {"INSRT INTO t VALUES (0)", "syntax error", false},
        {"INSERT INTO t VALUES ('zero')", "invalid input syntax", false},
        {"DO $$BEGIN RAISE EXCEPTION 'boom'; END$$", "boom", true},
        {"UPDATE t SET id = 1 / (id - 1)", "division by zero", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ASSERT_TRUE(run_and_wait(runner, script(c.failing), 120000));
        const auto got = outcomes(runner);
        ASSERT_EQ(got.size(), 52u) << got.back();
        EXPECT_EQ(got[50], "affected 1");
        EXPECT_EQ(runner.results().back().sql, c.failing);
        EXPECT_TRUE(got.back().starts_with("failed: ")) << got.back();
        EXPECT_NE(got.back().find(c.said), std::string::npos) << got.back();
        EXPECT_TRUE(runner.tx_state().in_transaction);
        EXPECT_EQ(runner.tx_state().failed, c.leaves_failed);
        ASSERT_TRUE(run_and_wait(runner, {"COMMIT"}));
        EXPECT_EQ(outcomes(runner).front().starts_with("failed: "), c.leaves_failed)
            << outcomes(runner).front();
        EXPECT_FALSE(runner.tx_state().in_transaction);
        EXPECT_EQ(testing::rows_in_t(runner), c.leaves_failed ? 0 : 50);
        ASSERT_TRUE(run_and_wait(runner, {"TRUNCATE t"}));
    }

    LongStatement sleep = postgres_sleep(60);
    sleep.sql =
        "DO $$BEGIN PERFORM " + sleep.sql.substr(std::string_view("SELECT ").size()) + "; END$$";
    RunRequest request;
    request.statements = script(sleep.sql);
    request.keep_alive = false;
    ASSERT_TRUE(runner.start(std::move(request)));
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return running_on_server(*runner.driver(), sleep) == 1; }, 60000))
        << sleep.sql << " never reached the server";
    runner.stop();
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 30000));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 52u) << got.back();
    EXPECT_EQ(got.back(), "cancelled");
    EXPECT_TRUE(runner.tx_state().in_transaction);
    ASSERT_TRUE(run_and_wait(runner, {"ROLLBACK"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"affected 0"});
    EXPECT_EQ(testing::rows_in_t(runner), 0);
}

// A statement the server stops on its own (its statement timeout, a cancel or KILL QUERY the
// run did not send) is a failure in the server's words, not a stop of the user's.
TEST(ServerRun, AStopTheRunDidNotAskForIsTheServersFailure) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    struct Case {
        std::shared_ptr<db::driver::Driver> driver;
        std::string database;
        std::vector<std::string> statements;
        std::string failure;
    };
    const Case cases[] = {
        {postgres_driver(pg),
         pg.database,
         {"SET statement_timeout = 50", "SELECT pg_sleep(20)"},
         "failed: PostgreSQL error: canceling statement due to statement timeout"},
        {postgres_driver(pg),
         pg.database,
         {"SELECT 1", "SELECT pg_cancel_backend(pg_backend_pid()), pg_sleep(20)"},
         "failed: PostgreSQL error: canceling statement due to user request"},
        {mariadb_driver(server),
         server.database,
         {"SELECT 1", "KILL QUERY CONNECTION_ID()"},
         "failed: ERROR 1317 (70100): Query execution was interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements.back());
        QueryRunner runner;
        runner.set_target(c.driver, c.database);
        runner.set_statement_timeout(std::nullopt);
        ASSERT_TRUE(run_and_wait(runner, c.statements));
        const auto got = outcomes(runner);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], c.failure);
    }
}

TEST(PostgresRun, AFailureCarriesTheServersTextAndPositionAndEndsTheRun) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    ASSERT_TRUE(run_and_wait(runner, {"SELECT 1", "SELECT * FROM no_such_table_here", "SELECT 2"}));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[1].find("no_such_table_here"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("\nLINE 1: SELECT * FROM no_such_table_here\n" +
                          std::string(8 + 14, ' ') + "^"),
              std::string::npos)
        << got[1];
}

TEST(PostgresRun, NoticesTransactionsAndRulesWithStatementLists) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    const std::string t = unique("rule_t"), a = unique("rule_a"), b = unique("rule_b");
    const std::string script =
        "CREATE TABLE " + t + " (n int); CREATE TABLE " + a + " (n int); CREATE TABLE " + b +
        " (n int);\nCREATE RULE r AS ON INSERT TO " + t + " DO ALSO (INSERT INTO " + a +
        " VALUES (new.n); INSERT INTO " + b + " VALUES (new.n * 2));\nINSERT INTO " + t +
        " VALUES (5);\nSELECT (SELECT n FROM " + a + ") + (SELECT n FROM " + b + ");";
    const auto statements = split_selection(db::driver::kDialectPostgres, script);
    ASSERT_EQ(statements.size(), 6u);
    ASSERT_TRUE(run_and_wait(runner, statements));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 6u) << got.back();
    EXPECT_EQ(std::get<RowsOutcome>(runner.results()[5].outcome).rows.cell(0, 0).as_int(), 15);

    ASSERT_TRUE(run_and_wait(runner, {"DO $$ BEGIN RAISE NOTICE 'hello from the server'; END $$"}));
    ASSERT_EQ(runner.results().size(), 1u);
    ASSERT_EQ(runner.results()[0].notices.size(), 1u);
    EXPECT_NE(runner.results()[0].notices[0].find("hello from the server"), std::string::npos);

    ASSERT_TRUE(run_and_wait(runner, {"BEGIN", "INSERT INTO " + t + " VALUES (1)"}));
    EXPECT_TRUE(runner.tx_state().in_transaction);
    ASSERT_TRUE(run_and_wait(runner, {"ROLLBACK"}));
    EXPECT_FALSE(runner.tx_state().in_transaction);
    ASSERT_TRUE(run_and_wait(runner, {"DROP TABLE " + t + ", " + a + ", " + b}));
}

// A COPY with the client inside a script: a COPY FROM STDIN ends the run, a COPY TO STDOUT is a
// finished statement whose rows are not shown, each with a text that says where such rows go, and
// the tab's session, with its transaction and the work in it, serves the next run.
TEST(PostgresRun, ACopyWithTheClientEndsTheRunAndTheTabRunsOn) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    const std::string t = unique("copy_t");
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TABLE " + t + " (n int)"}));
    struct Case {
        std::string script;
        std::size_t ran;  // results, the COPY's last
        std::string told;
    };
    const Case cases[] = {
        {"BEGIN; INSERT INTO " + t + " VALUES (1);\n/* rows; */ COPY " + t +
             " FROM stdin; SELECT 2;",
         3, "Import"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(run_and_wait(runner, split_selection(db::driver::kDialectPostgres, c.script)));
        const auto got = outcomes(runner);
        ASSERT_EQ(got.size(), c.ran);
        EXPECT_NE(got.back().find(c.told), std::string::npos) << got.back();
    }
    // A data-modifying COPY TO STDOUT has written once its rows are sent: told as done, and the
    // run goes on.
    ASSERT_TRUE(run_and_wait(
        runner, split_selection(db::driver::kDialectPostgres,
                                "SELECT 1;\n-- the rows ;\ncopy (INSERT INTO " + t +
                                    " VALUES (2), (3) RETURNING ';' AS semi) to stdout with csv; "
                                    "SELECT 2;")));
    ASSERT_EQ(outcomes(runner).size(), 3u);
    const auto& copied = runner.results()[1];
    const auto* affected = std::get_if<AffectedOutcome>(&copied.outcome);
    ASSERT_TRUE(affected) << outcomes(runner)[1];
    EXPECT_EQ(affected->count, 2u);
    ASSERT_FALSE(copied.notices.empty());
    EXPECT_NE(copied.notices.back().find("Export"), std::string::npos) << copied.notices.back();
    EXPECT_TRUE(runner.results()[2].is_rows());
    EXPECT_TRUE(runner.tx_state().in_transaction);
    ASSERT_TRUE(run_and_wait(runner, {"SELECT count(*) FROM " + t, "COMMIT"}));
    ASSERT_EQ(outcomes(runner).size(), 2u);
    EXPECT_EQ(std::get<RowsOutcome>(runner.results()[0].outcome).rows.cell(0, 0).as_int(), 3);
    EXPECT_FALSE(runner.tx_state().in_transaction);
    ASSERT_TRUE(run_and_wait(runner, {"DROP TABLE " + t}));
}

TEST(PostgresRun, AReadOnlySessionRefusesWritesAtTheServer) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    QueryRunner runner;
    runner.set_target(postgres_driver(pg), pg.database);
    RunRequest request;
    request.statements = {"CREATE TABLE " + unique("ro") + " (n int)"};
    request.read_only = true;
    ASSERT_TRUE(runner.start(request));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 10000));
    ASSERT_EQ(runner.results().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<FailedOutcome>(runner.results()[0].outcome));
}

// A read-only tab's own SET of how text is lexed does not reach its later runs: a text the
// check splits into a harmless read (a string, then a comment) is never read by the server with
// backslash escapes, where it would end the transaction, lift the read-only mode and write.
TEST(ServerRun, AReadOnlyTabsSetDoesNotUndoWhatItsCheckReadsBy) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    struct Case {
        std::shared_ptr<db::driver::Driver> driver;
        std::string database;
        std::string change;
        std::string hidden;  // what follows the string and holds the write
    };
    const std::string table = unique("ro_lex");
    const std::string insert = "INSERT INTO " + table + " VALUES (1)";
    const Case cases[] = {
        {postgres_driver(pg), pg.database, "SET standard_conforming_strings = off",
         "SELECT 'p\\' -- '; COMMIT; SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; " +
             insert + "; --'"},
        {mariadb_driver(server), server.database, "SET sql_mode = 'NO_BACKSLASH_ESCAPES'",
         "SELECT 'a\\'; COMMIT; SET SESSION TRANSACTION READ WRITE; " + insert + "; -- '"},
        {mariadb_driver(server), server.database, "SET sql_mode = 'ANSI_QUOTES'",
         "SELECT \"a\\\"; COMMIT; SET SESSION TRANSACTION READ WRITE; " + insert + "; -- \""},
        {mariadb_driver(server), server.database, "SET NAMES sjis",
         "SELECT '\xC4\x81\\'; COMMIT; SET SESSION TRANSACTION READ WRITE; " + insert + "; -- '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        QueryRunner writer;
        writer.set_target(c.driver, c.database);
        ASSERT_TRUE(run_and_wait(writer, {"CREATE TABLE " + table + " (n int)"}));
        QueryRunner runner;
        runner.set_target(c.driver, c.database);
        const auto read_only_run = [&](std::vector<std::string> statements) {
            RunRequest request;
            request.statements = std::move(statements);
            request.read_only = true;
            ASSERT_TRUE(runner.start(std::move(request)));
            ASSERT_TRUE(
                velmo::test::process_events_until([&] { return !runner.running(); }, 20000));
        };
        read_only_run({c.change});
        const auto split = split_selection(c.driver->dialect(), c.hidden);
        ASSERT_EQ(split.size(), 1u) << "the check reads one read";
        read_only_run(split);
        read_only_run({"SELECT 1"});
        EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
        ASSERT_TRUE(run_and_wait(writer, {"SELECT COUNT(*) FROM " + table}));
        ASSERT_EQ(writer.results().size(), 1u);
        EXPECT_EQ(std::get<RowsOutcome>(writer.results()[0].outcome).rows.cell(0, 0).as_int(), 0);
        ASSERT_TRUE(run_and_wait(writer, {"DROP TABLE " + table}));
    }
}

// The runner reaches the server through `relay`, with no statement timeout.
void aim_through(QueryRunner& runner, const test::MutingRelay& relay,
                 test_servers::PostgresServer pg) {
    pg.host = "127.0.0.1";
    pg.port = relay.port();
    auto driver = postgres_driver(pg);
    // Its sessions sign in through the relay: the idle client made at connect would serve one.
    if (auto* postgres = dynamic_cast<db::postgres::PostgresDriver*>(driver.get()))
        (void)postgres->pool()->take_idle();
    runner.set_target(std::move(driver), pg.database);
    runner.set_statement_timeout(std::nullopt);
}

// How the session opened ahead stands when a test goes on: its connection refused, its sign-in
// held at the relay, or signed in.
enum class Ahead : std::uint8_t { Refused, Held, SignedIn };

// A runner that reaches PostgreSQL through a relay of its own.
struct RelayedRunner {
    explicit RelayedRunner(const test_servers::PostgresServer& pg)
        : relay(static_cast<std::uint16_t>(pg.port)) {
        aim_through(runner, relay, pg);
    }
    // Opens the session ahead and waits until it stands as `ahead` says; false when it never did.
    bool open_ahead(Ahead ahead, bool read_only = false) {
        if (ahead == Ahead::Refused) relay.stop_accepting();
        if (ahead == Ahead::Held) relay.hold_new();
        runner.open_session_ahead(read_only, false);
        if (ahead == Ahead::Held) return relay.wait_held();
        if (ahead == Ahead::Refused) return true;
        return velmo::test::process_events_until([&] { return runner.has_session_ahead(); }, 10000);
    }
    test::MutingRelay relay;
    QueryRunner runner;
};

// A tab signs its session in before the first run asks: that run, even one pressed while the
// sign-in is still under way, runs on it and opens no second one, unless it needs another
// protection than the session opened with, which then never serves it.
TEST(PostgresRun, TheSessionOpenedAheadServesOnlyARunUnderItsProtection) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    struct Case {
        const char* name;
        bool ahead_read_only;
        bool run_read_only;
        bool signed_in;   // the run starts once the session opened ahead is ready
        bool runs_ahead;  // the run takes it
    };
    const Case cases[] = {
        {"taken once signed in", false, false, true, true},
        {"taken while signing in", false, false, false, true},
        {"read-only, taken while signing in", true, true, false, true},
        {"read-only ahead, a run that may write", true, false, true, false},
        {"writable ahead, a read-only run", false, true, true, false},
        {"writable ahead signing in, a read-only run", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayedRunner relayed(pg);
        auto& [relay, runner] = relayed;
        ASSERT_TRUE(
            relayed.open_ahead(c.signed_in ? Ahead::SignedIn : Ahead::Held, c.ahead_read_only));
        // A run on the session opened ahead needs no other connection.
        if (c.runs_ahead) relay.stop_accepting();
        // A temporary table is refused in a read-only transaction, so it tells the sessions
        // apart.
        RunRequest request;
        request.statements = {"CREATE TEMP TABLE " + unique("t") + " (n int)"};
        request.read_only = c.run_read_only;
        request.keep_alive = false;
        ASSERT_TRUE(runner.start(request));
        relay.release();
        ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 10000));
        const auto outcome = outcomes(runner).at(0);
        EXPECT_EQ(outcome.rfind("affected", 0) == 0, !c.run_read_only) << outcome;
        EXPECT_EQ(outcome.find("in a read-only transaction") != std::string::npos, c.run_read_only)
            << outcome;
        EXPECT_FALSE(runner.has_session_ahead());
    }
}

RunRequest writable_request(std::string sql) {
    RunRequest request;
    request.statements = {std::move(sql)};
    request.keep_alive = false;
    return request;
}

// A run pressed while the open ahead fails ends in that failure, told as the run's own; the
// server unreachable, nothing else is tried.
TEST(PostgresRun, ARunWaitingOnAFailedOpenAheadEndsInItsFailure) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    RelayedRunner relayed(pg);
    auto& [relay, runner] = relayed;
    ASSERT_TRUE(relayed.open_ahead(Ahead::Refused));
    ASSERT_TRUE(runner.start(writable_request("SELECT 1")));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 20000));
    ASSERT_EQ(runner.results().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<FailedOutcome>(runner.results()[0].outcome))
        << outcomes(runner).at(0);
    EXPECT_FALSE(runner.has_session());
}

// A Stop pressed while the session opened ahead still signs in ends the run without a statement;
// the session then serves the next run.
TEST(PostgresRun, AStopWhileTheSessionAheadSignsInRunsNothing) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    RelayedRunner relayed(pg);
    auto& [relay, runner] = relayed;
    ASSERT_TRUE(relayed.open_ahead(Ahead::Held));
    relay.stop_accepting();
    ASSERT_TRUE(runner.start(writable_request("SELECT 1")));
    runner.stop();
    relay.release();
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 10000));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"cancelled"});
    ASSERT_TRUE(run_and_wait(runner, {"SELECT 42"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
}

// Fires the runner's timer for a session opened ahead and left untaken.
void fire_ahead_timer(QueryRunner& runner) {
    auto* timer = runner.findChild<QTimer*>("session-ahead-timer");
    ASSERT_NE(timer, nullptr);
    QSignalSpy fired(timer, &QTimer::timeout);
    timer->start(0);
    ASSERT_TRUE(fired.wait());
}

// Left untaken past its time, the session opened ahead is closed and the next run opens its own;
// one a run has taken, or one a run waits on, stays that run's.
TEST(PostgresRun, OnlyAnUntakenSessionAheadIsClosedWhenItsTimeRunsOut) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    enum class When : std::uint8_t { Untaken, Taken, RunWaits };
    for (const auto when : {When::Untaken, When::Taken, When::RunWaits}) {
        SCOPED_TRACE(static_cast<int>(when));
        RelayedRunner relayed(pg);
        auto& [relay, runner] = relayed;
        const bool run_waits = when == When::RunWaits;
        ASSERT_TRUE(relayed.open_ahead(run_waits ? Ahead::Held : Ahead::SignedIn));
        if (run_waits) {
            ASSERT_TRUE(runner.start(writable_request("SELECT pg_backend_pid()")));
        }
        const auto pid_ahead =
            when == When::Taken ? number_in_session(runner, "SELECT pg_backend_pid()") : -1;
        ASSERT_NO_FATAL_FAILURE(fire_ahead_timer(runner));
        EXPECT_EQ(runner.opens_session_ahead(), run_waits);
        if (when == When::Untaken) {
            EXPECT_TRUE(relay.wait_client_closed());
        }
        relay.release();
        if (run_waits) {
            ASSERT_TRUE(
                velmo::test::process_events_until([&] { return !runner.running(); }, 10000));
            EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
            EXPECT_TRUE(runner.has_session());
            continue;
        }
        const auto pid = number_in_session(runner, "SELECT pg_backend_pid()");
        EXPECT_GT(pid, 0);
        if (when == When::Taken) {
            EXPECT_EQ(pid, pid_ahead);
        }
    }
}

// A connection whose protection changed, or that was deleted, keeps no session opened ahead
// under the old protection, signed in or still signing in; one under the protection asked for
// stays.
TEST(PostgresRun, ResettingTheSessionLetsGoOfOneOpenedAheadUnderAnotherProtection) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    struct Case {
        const char* name;
        std::optional<bool> reset_to;
        bool kept;
    };
    const Case cases[] = {
        {"deleted", std::nullopt, false},
        {"made read-only", true, false},
        {"protection unchanged", false, true},
    };
    for (const auto& c : cases) {
        for (const bool signed_in : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (signed_in ? ", signed in" : ", signing in"));
            RelayedRunner relayed(pg);
            auto& [relay, runner] = relayed;
            ASSERT_TRUE(relayed.open_ahead(signed_in ? Ahead::SignedIn : Ahead::Held));
            runner.reset_session(c.reset_to);
            EXPECT_EQ(runner.opens_session_ahead(), c.kept);
            if (signed_in && !c.kept) {
                EXPECT_TRUE(relay.wait_client_closed());
            }
            relay.release();
        }
    }
}

// A Stop whose cancel cannot reach the server says why, and the statement runs on to its end.
TEST(PostgresRun, AStopThatCannotReachTheServerSaysSo) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    test::MutingRelay relay(static_cast<std::uint16_t>(pg.port));
    QueryRunner runner;
    aim_through(runner, relay, pg);
    QSignalSpy failed(&runner, &QueryRunner::cancel_failed);
    start_and_wait_on_server(runner, postgres_sleep(2), "SELECT 1");
    relay.stop_accepting();  // the cancel request needs a connection of its own
    runner.stop();
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return !runner.running() && failed.count() > 0; }, 20000));
    ASSERT_EQ(failed.count(), 1);
    // The client library's own words, as the PostgreSQL error.
    const QString text = failed[0][0].toString();
    EXPECT_TRUE(text.startsWith("PostgreSQL error: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("connect")) << text.toStdString();
    ASSERT_EQ(runner.results().size(), 1u);
    EXPECT_EQ(runner.results()[0].outlived_interrupt, Interrupt::Cancel)
        << testing::outcome_name(runner.results()[0]);
}

// A Stop whose cancel request never reaches the server makes the session close its connection
// once the statement ends, well or not: its entry says so, with the transaction that went with
// it, and the badge no longer claims a transaction the server has dropped.
TEST(PostgresRun, AStopThatNeverLandsClosesTheSessionAndSaysTheTransactionWentWithIt) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the statement fails after its sleep" : "the statement ends well");
        test::MutingRelay relay(static_cast<std::uint16_t>(pg.port));
        QueryRunner runner;
        aim_through(runner, relay, pg);
        ASSERT_TRUE(run_and_wait(runner, {"BEGIN"}));
        ASSERT_TRUE(runner.tx_state().in_transaction);
        auto statement = postgres_sleep(1);
        if (fails) statement.sql += ", 1 / length(pg_sleep(0)::text)";
        start_and_wait_on_server(runner, statement, "SELECT 1");
        relay.hold_new();  // the cancel request needs a connection of its own
        runner.stop();
        ASSERT_TRUE(relay.wait_held());
        ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 60000));
        ASSERT_EQ(runner.results().size(), 1u);
        const auto& entry = runner.results()[0];
        // Asked for, the cancel stands for a failure's end; a success is shown as it came.
        EXPECT_EQ(std::holds_alternative<InterruptedOutcome>(entry.outcome), fails)
            << testing::outcome_name(entry);
        ASSERT_EQ(entry.notices.size(), 1u);
        EXPECT_TRUE(
            entry.notices[0].contains("connection was closed and its open transaction rolled back"))
            << entry.notices[0];
        EXPECT_FALSE(runner.tx_state().in_transaction);
    }
}

TEST(MariaDbRun, StopEndsASleepingStatement) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    QueryRunner runner;
    runner.set_target(mariadb_driver(server), server.database);
    runner.set_statement_timeout(std::nullopt);
    start_and_wait_on_server(runner, mariadb_sleep(30), "SELECT 1");
    runner.stop();
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 10000));
    ASSERT_EQ(runner.results().size(), 1u);
    // KILL QUERY makes SLEEP return early; either way the run stops and says so.
    const auto& entry = runner.results()[0];
    const bool interrupted = std::holds_alternative<InterruptedOutcome>(entry.outcome);
    EXPECT_TRUE(interrupted || entry.outlived_interrupt == Interrupt::Cancel)
        << testing::outcome_name(entry);
}

TEST(MariaDbRun, AutocommitOffOpensATransactionThatATableChangeCommits) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    QueryRunner runner;
    runner.set_target(mariadb_driver(server), server.database);
    const std::string t = unique("tx");
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TABLE " + t + " (n int)", "SET autocommit = 0",
                                      "INSERT INTO " + t + " VALUES (1)"}));
    EXPECT_TRUE(runner.tx_state().in_transaction);
    EXPECT_TRUE(runner.tx_state().autocommit_off);
    ASSERT_TRUE(run_and_wait(runner, {"DROP TABLE " + t}));
    EXPECT_FALSE(runner.tx_state().in_transaction);
}

// Autocommit turned off as one assignment of a SET list opens a transaction at the next write,
// as the server does: another connection sees no row.
TEST(MariaDbRun, AutocommitOffInASetListOpensATransaction) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto driver = mariadb_driver(server);
    const std::string t = unique("tx_list");
    QueryRunner runner;
    runner.set_target(driver, server.database);
    ASSERT_TRUE(run_and_wait(
        runner, {"CREATE TABLE " + t + " (n int)", "SET sql_mode = DEFAULT, autocommit = 0",
                 "INSERT INTO " + t + " VALUES (1)"}));
    ASSERT_EQ(runner.results().size(), 3u) << testing::outcome_name(runner.results().back());
    EXPECT_TRUE(runner.tx_state().in_transaction);
    EXPECT_TRUE(runner.tx_state().autocommit_off);
    EXPECT_EQ(number_on_server(*driver, server.database, "SELECT COUNT(*) FROM " + t), 0);
    ASSERT_TRUE(run_and_wait(runner, {"ROLLBACK", "DROP TABLE " + t}));
}

// The tab's transaction is the one the server holds after each sequence, each on a session of its
// own: autocommit set to 1 commits only where it was known to be off, a SET STATEMENT ... FOR runs
// the statement after its FOR, a SET list is read by assignment, a temporary table commits
// nothing, and a text holding several statements is read as the server runs them. Where the tab
// cannot tell, it keeps the transaction.
TEST(MariaDbRun, TheTabsTransactionIsTheOneTheServerHolds) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto driver = mariadb_driver(server);
    const std::string t = unique("tx_server");
    const std::string insert = "INSERT INTO " + t + " VALUES (1, 0)";
    struct Case {
        std::vector<std::string> statements;
        bool open;
    };
    const Case cases[] = {
        {{"START TRANSACTION", insert, "SET autocommit = 1"}, true},
        {{"START TRANSACTION", insert, "SET sql_mode = DEFAULT, autocommit = 1"}, true},
        {{"SET autocommit = 0", "START TRANSACTION", insert, "SET autocommit = 1"}, false},
        {{"SET autocommit = 0", insert, "SET sql_mode = DEFAULT, autocommit = ON"}, false},
        {{"START TRANSACTION", insert,
          "SET STATEMENT max_statement_time = 10 FOR UPDATE " + t + " SET autocommit = 1"},
         true},
        {{"SET autocommit = 0", "SET STATEMENT max_statement_time = 10 FOR " + insert}, true},
        {{"SET autocommit = 0", insert,
          "SET STATEMENT max_statement_time = 10 FOR SET autocommit = 1"},
         false},
        {{"SET `autocommit` = 0", insert}, true},
        {{"SET @@session.`AUTOCOMMIT` = 0", insert}, true},
        // Autocommit turned back on by a value the tab cannot read.
        {{"SET @OLD_AUTOCOMMIT = @@AUTOCOMMIT, AUTOCOMMIT = 0", insert, "COMMIT",
          "SET AUTOCOMMIT = @OLD_AUTOCOMMIT", "START TRANSACTION", insert,
          "SET sql_mode = DEFAULT, autocommit = 1"},
         true},
        {{"SET autocommit = 0", "SET autocommit = DEFAULT", "START TRANSACTION", insert,
          "SET sql_mode = DEFAULT, autocommit = 1"},
         true},
        {{"SET autocommit = 0 + 1", "START TRANSACTION", insert,
          "SET sql_mode = DEFAULT, autocommit = 1"},
         true},
        {{"SET @off = 0", "SET autocommit = @off", insert}, true},
        {{"SET autocommit = 0", insert, "SET autocommit = 1 = 0"}, true},
        {{"SET autocommit = 'OFF'", insert}, true},
        {{"SET autocommit = 0", insert, "SET autocommit = 'on'"}, false},
        // Temporary tables.
        {{"START TRANSACTION", insert,
          "SET STATEMENT max_statement_time = 10 FOR CREATE TEMPORARY TABLE " + t + "_a (a int)"},
         true},
        {{"SET autocommit = 0", insert,
          "SET STATEMENT max_statement_time = 10 FOR DROP TEMPORARY TABLE IF EXISTS " + t + "_b"},
         true},
        {{"START TRANSACTION", insert, "CREATE TEMPORARY TABLE " + t + "_c (a int)"}, true},
        // Names and texts in a SET list that are no assignment to session autocommit.
        {{"SET autocommit = 0", insert, "SET @`autocommit` = 1"}, true},
        {{"SET autocommit = 0", insert, "SET @v = 1, @`autocommit` = TRUE"}, true},
        {{"SET autocommit = 0", insert, "SET @x = @@autocommit = 1"}, true},
        {{"SET autocommit = 0", insert, "SET @x = 1 /*M!999999 , autocommit = 1 */"}, true},
        {{"SET autocommit = 0", insert, "SET @x = 1 /*!99999 , autocommit = 1 */"}, true},
        // One text holding several statements, the last one failing in the third case.
        {{"SET autocommit = 0; " + insert}, true},
        {{insert + "; START TRANSACTION; " + insert}, true},
        {{"START TRANSACTION; " + insert + "; SELEC oops"}, true},
        {{"START TRANSACTION; " + insert + "; COMMIT"}, false},
        // A routine's body is no statement of the text.
        {{"SET autocommit = 0",
          "CREATE PROCEDURE " + t + "_p() BEGIN SELECT 1; SET autocommit = 1; END", insert},
         true},
    };
    {
        QueryRunner setup;
        setup.set_target(driver, server.database);
        ASSERT_TRUE(run_and_wait(setup, {"CREATE TABLE " + t + " (n int, autocommit int)"}));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.back());
        QueryRunner runner;
        runner.set_target(driver, server.database);
        ASSERT_TRUE(run_and_wait(runner, c.statements));
        // A text holding several statements gives an entry for each.
        if (!c.statements.back().contains(';')) {
            ASSERT_EQ(runner.results().size(), c.statements.size())
                << testing::outcome_name(runner.results().back());
        }
        EXPECT_EQ(runner.tx_state().in_transaction, c.open);
        EXPECT_EQ(number_in_session(runner, "SELECT CAST(@@in_transaction AS CHAR)"),
                  c.open ? 1 : 0);
        ASSERT_TRUE(run_and_wait(runner, {"ROLLBACK"}));
    }
    QueryRunner cleanup;
    cleanup.set_target(driver, server.database);
    ASSERT_TRUE(run_and_wait(cleanup, {"DROP PROCEDURE IF EXISTS " + t + "_p", "DROP TABLE " + t}));
}

// An end of a transaction that leaves one open (a rollback to a savepoint, AND CHAIN) keeps the
// tab's transaction, so closing the tab still asks: the server holds the last row uncommitted.
TEST(ServerRun, AnEndThatLeavesATransactionOpenKeepsItsBadge) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const ScratchSqlite sqlite("velmo_tx_chain");
    ASSERT_TRUE(sqlite.driver);
    struct Case {
        const char* engine;
        std::shared_ptr<db::driver::Driver> driver;
        std::optional<std::string> database;
        std::string end;
    };
    const Case cases[] = {
        {"postgres", postgres_driver(pg), pg.database, "COMMIT AND CHAIN"},
        {"postgres", postgres_driver(pg), pg.database, "rollback work and chain"},
        {"postgres", postgres_driver(pg), pg.database, "END TRANSACTION AND CHAIN"},
        {"postgres", postgres_driver(pg), pg.database, "ROLLBACK WORK TO SAVEPOINT s"},
        {"mariadb", mariadb_driver(maria), maria.database, "COMMIT WORK AND CHAIN"},
        {"mariadb", mariadb_driver(maria), maria.database, "ROLLBACK WORK TO SAVEPOINT s"},
        {"sqlite", sqlite.driver, std::nullopt, "ROLLBACK TRANSACTION TO SAVEPOINT s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + ": " + c.end);
        const std::string t = unique("chain");
        QueryRunner runner;
        runner.set_target(c.driver, c.database);
        ASSERT_TRUE(run_and_wait(
            runner, {"CREATE TABLE " + t + " (n int)", "BEGIN", "INSERT INTO " + t + " VALUES (1)",
                     "SAVEPOINT s", c.end, "INSERT INTO " + t + " VALUES (2)"}));
        ASSERT_EQ(runner.results().size(), 6u) << testing::outcome_name(runner.results().back());
        EXPECT_TRUE(runner.tx_state().in_transaction);
        // Another connection sees no row 2: it waits in the tab's open transaction.
        EXPECT_EQ(
            number_on_server(*c.driver, c.database, "SELECT count(*) FROM " + t + " WHERE n = 2"),
            0);
        ASSERT_TRUE(run_and_wait(runner, {"ROLLBACK", "DROP TABLE " + t}));
    }
}

// SQL Server opens a transaction the text names no BEGIN for: a write with implicit transactions
// on, or a BEGIN TRAN of a batch that failed further on. The tab counts it open as the server
// does, so closing the tab asks before the row goes.
TEST(SqlServerRun, ATransactionTheServerOpenedIsCountedOpen) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    const std::string database = unique(tds.database + "_implicit");
    auto driver = test::sqlserver_driver_for(tds, database);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string insert = "INSERT INTO [dbo].[no_key] ([a], [b]) VALUES (7, N'z')";
    const std::vector<std::vector<std::string>> runs = {
        {"SET IMPLICIT_TRANSACTIONS ON", insert},
        {"SET IMPLICIT_TRANSACTIONS ON;\n" + insert},
        {"BEGIN TRAN;\n" + insert + ";\nSELECT * FROM [dbo].[no_such_table]"},
    };
    for (const auto& statements : runs) {
        SCOPED_TRACE(statements.back());
        QueryRunner runner;
        runner.set_target(*driver, database);
        ASSERT_TRUE(run_and_wait(runner, statements));
        ASSERT_TRUE(run_and_wait(runner, {"SELECT @@TRANCOUNT"}));
        ASSERT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
        const auto* rows = std::get_if<RowsOutcome>(&runner.results()[0].outcome);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->rows.row_count(), 1u);
        EXPECT_EQ(rows->rows.cell(0, 0).as_int(), 1);
        EXPECT_TRUE(runner.tx_state().in_transaction);
        ASSERT_TRUE(run_and_wait(runner, {"ROLLBACK"}));
        EXPECT_FALSE(runner.tx_state().in_transaction);
    }
}

// The badge follows the transaction the server itself reports after each statement, where the
// text says otherwise: the statements run one run each on a tab's fresh session, then the badge is
// compared with the server's own state, asked in the same session or of the server about it.
struct ReportCase {
    std::vector<std::string> statements;
    bool open;  // what the server holds after them, and so what the badge shows
};

void expect_reported(const std::shared_ptr<db::driver::Driver>& driver,
                     const std::optional<std::string>& database, std::span<const ReportCase> cases,
                     const std::function<bool(QueryRunner&)>& server_holds_one,
                     const std::function<void(QueryRunner&)>& first = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.back());
        QueryRunner runner;
        runner.set_target(driver, database);
        if (first) first(runner);
        for (const auto& statement : c.statements) ASSERT_TRUE(run_and_wait(runner, {statement}));
        EXPECT_EQ(runner.tx_state().in_transaction, c.open);
        EXPECT_EQ(server_holds_one(runner), c.open);
    }
}

TEST(MariaDbRun, TheBadgeIsTheTransactionTheServerReports) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto driver = mariadb_driver(server);
    const std::string t = unique("tx_report");
    const std::string insert = "INSERT INTO " + t + " () VALUES ()";
    // Each case its own xid: a session let go with its XA transaction open gives the xid back only
    // once the server has rolled it back, which may come after the next case's XA START.
    const auto xa = [&t](std::string_view which) {
        return "'" + t + "_" + std::string(which) + "'";
    };
    const std::string duplicate = "INSERT INTO " + t + " VALUES (1)";
    {
        QueryRunner setup;
        setup.set_target(driver, server.database);
        ASSERT_TRUE(run_and_wait(
            setup,
            {"CREATE TABLE " + t + " (n int AUTO_INCREMENT PRIMARY KEY) ENGINE = InnoDB",
             "INSERT INTO " + t + " VALUES (1)",
             "CREATE PROCEDURE " + t + "_open() BEGIN START TRANSACTION; " + insert + "; END",
             "CREATE PROCEDURE " + t + "_commit() BEGIN COMMIT; END",
             "CREATE PROCEDURE " + t + "_open_then_fail() BEGIN START TRANSACTION; " + insert +
                 "; " + duplicate + "; END"}));
        ASSERT_EQ(outcomes(setup).size(), 5u);
        ASSERT_EQ(outcomes(setup).back().rfind("failed", 0), std::string::npos)
            << outcomes(setup).back();
    }
    const ReportCase cases[] = {
        // A COMMIT under completion_type CHAIN opens the next transaction at once.
        {{"SET completion_type = 'CHAIN'", "START TRANSACTION", insert, "COMMIT"}, true},
        {{"SET completion_type = 'CHAIN'", "BEGIN", insert, "COMMIT", "COMMIT AND NO CHAIN"},
         false},
        {{"XA START " + xa("a"), insert}, true},
        {{"XA START " + xa("b"), insert, "XA END " + xa("b")}, true},
        {{"XA START " + xa("c"), insert, "XA END " + xa("c"), "XA ROLLBACK " + xa("c")}, false},
        // With autocommit off, the first statement that reads a table opens one too.
        {{"SET autocommit = 0"}, false},
        {{"SET autocommit = 0", "SELECT COUNT(*) FROM " + t}, true},
        {{"CALL " + t + "_open()"}, true},
        {{"START TRANSACTION", insert, "CALL " + t + "_commit()"}, false},
        {{"START TRANSACTION", insert, duplicate}, true},
        // Each fails after what it did to the transaction, which its error packet does not tell:
        // a procedure or a compound statement that opened one, a table change that committed.
        {{"CALL " + t + "_open_then_fail()"}, true},
        {{"IF 1 THEN START TRANSACTION; " + insert + "; " + duplicate + "; END IF"}, true},
        {{"START TRANSACTION", insert, "CREATE TABLE " + t + " (n int)"}, false},
        // Asking the server after a failure opens nothing, even with autocommit off.
        {{"SET autocommit = 0", "SELECT " + t + "_missing()"}, false},
    };
    expect_reported(driver, server.database, cases, [](QueryRunner& runner) {
        return number_in_session(runner, "SELECT CAST(@@in_transaction AS CHAR)") == 1;
    });
    QueryRunner cleanup;
    cleanup.set_target(driver, server.database);
    ASSERT_TRUE(
        run_and_wait(cleanup, {"DROP PROCEDURE " + t + "_open", "DROP PROCEDURE " + t + "_commit",
                               "DROP PROCEDURE " + t + "_open_then_fail", "DROP TABLE " + t}));
}

// Asking the server for its status after a failure leaves the error for the user's own next
// look at the diagnostics.
TEST(MariaDbRun, AFailedStatementsErrorStaysForTheUsersDiagnostics) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    QueryRunner runner;
    runner.set_target(mariadb_driver(server), server.database);
    ASSERT_TRUE(run_and_wait(runner, {"SELECT " + unique("velmo_missing") + "()"}));
    ASSERT_EQ(outcomes(runner).size(), 1u);
    ASSERT_EQ(outcomes(runner)[0].rfind("failed", 0), 0u) << outcomes(runner)[0];
    ASSERT_TRUE(run_and_wait(runner, {"GET DIAGNOSTICS CONDITION 1 @velmo_errno = MYSQL_ERRNO"}));
    // 1305: the function does not exist.
    EXPECT_EQ(number_in_session(runner, "SELECT CAST(@velmo_errno AS CHAR)"), 1305);
}

TEST(PostgresRun, TheBadgeIsTheTransactionTheServerReports) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto driver = postgres_driver(pg);
    const std::string t = unique("tx_report");
    {
        QueryRunner setup;
        setup.set_target(driver, pg.database);
        ASSERT_TRUE(run_and_wait(
            setup, {"CREATE TABLE " + t + " (n int UNIQUE DEFERRABLE INITIALLY DEFERRED)"}));
    }
    const std::string insert = "INSERT INTO " + t + " VALUES (1)";
    const ReportCase cases[] = {
        {{"BEGIN", insert}, true},
        {{"BEGIN", "SELECT 1 / 0"}, true},
        {{"BEGIN", "SELECT 1 / 0", "COMMIT"}, false},
        // The deferred check fails the COMMIT, and the server has rolled back.
        {{"BEGIN", insert, insert, "COMMIT"}, false},
    };
    // Asked of the server by another connection: the state of the tab's backend.
    std::int64_t pid = -1;
    expect_reported(
        driver, pg.database, cases,
        [&](QueryRunner&) {
            return number_on_server(
                       *driver, pg.database,
                       "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                           " AND state LIKE 'idle in transaction%'") == 1;
        },
        [&](QueryRunner& runner) { pid = number_in_session(runner, "SELECT pg_backend_pid()"); });
    QueryRunner cleanup;
    cleanup.set_target(driver, pg.database);
    ASSERT_TRUE(run_and_wait(cleanup, {"DROP TABLE " + t}));
}

TEST(SqliteRun, TheBadgeIsTheTransactionTheEngineReports) {
    const ScratchSqlite sqlite("velmo_tx_report");
    ASSERT_TRUE(sqlite.driver);
    {
        QueryRunner setup;
        setup.set_target(sqlite.driver, std::nullopt);
        ASSERT_TRUE(run_and_wait(
            setup, {"CREATE TABLE t (n int PRIMARY KEY)", "INSERT INTO t VALUES (1)"}));
    }
    const ReportCase cases[] = {
        {{"BEGIN", "INSERT INTO t VALUES (2)"}, true},
        // Releasing the outermost savepoint commits.
        {{"SAVEPOINT a", "INSERT INTO t VALUES (2)", "RELEASE a"}, false},
        // The conflict rolls the whole transaction back.
        {{"BEGIN", "INSERT INTO t VALUES (2)", "INSERT OR ROLLBACK INTO t VALUES (1)"}, false},
    };
    // A BEGIN inside a transaction is refused.
    expect_reported(sqlite.driver, std::nullopt, cases, [](QueryRunner& runner) {
        if (!run_and_wait(runner, {"BEGIN"}) || runner.results().size() != 1) return false;
        const bool refused = std::holds_alternative<FailedOutcome>(runner.results()[0].outcome);
        if (!refused) run_and_wait(runner, {"ROLLBACK"});
        return refused;
    });
}

// Only the BEGIN TRAN that leaves @@TRANCOUNT at 0 opens, and only the COMMIT that brings it back
// to 0 ends: the server's ENVCHANGE tokens say so.
TEST(SqlServerRun, TheBadgeIsTheTransactionTheServerReports) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    const std::string database = unique(tds.database + "_report");
    auto driver = test::sqlserver_driver_for(tds, database);
    ASSERT_TRUE(driver) << driver.error().display();
    const ReportCase cases[] = {
        {{"BEGIN TRAN", "BEGIN TRAN", "COMMIT"}, true},
        {{"BEGIN TRAN;\nBEGIN TRAN;\nCOMMIT"}, true},
        {{"BEGIN TRAN", "BEGIN TRAN", "COMMIT", "COMMIT"}, false},
        {{"BEGIN TRAN", "BEGIN TRAN", "ROLLBACK"}, false},
        // The time-out cuts the answer inside a row, after the transaction's begin: what came
        // after is unread, yet the begin the client saw still holds until a later token.
        {{"stall inside a row"}, true},
        {{"stall inside a row", "COMMIT"}, false},
    };
    expect_reported(
        *driver, database, cases,
        [](QueryRunner& runner) { return number_in_session(runner, "SELECT @@TRANCOUNT") > 0; },
        [](QueryRunner& runner) { runner.set_statement_timeout(1); });
}

// The stop's acknowledgement follows a token the client cannot size: the statement fails as a
// lost connection with the reason, not as stopped, and the next run opens a new session.
TEST(SqlServerRun, AStopWhoseRestCannotBeReadClosesTheSessionAndSaysWhy) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto driver = test::sqlserver_driver_for(tds, tds.database);
    ASSERT_TRUE(driver) << driver.error().display();
    QueryRunner runner;
    runner.set_target(*driver, tds.database);
    runner.set_statement_timeout(1);
    ASSERT_TRUE(run_and_wait(runner, {"stall unknown token"}));
    ASSERT_EQ(runner.results().size(), 1u);
    const auto* failed = std::get_if<FailedOutcome>(&runner.results()[0].outcome);
    ASSERT_NE(failed, nullptr) << outcomes(runner).front();
    EXPECT_TRUE(failed->message.starts_with("Session connection lost")) << failed->message;
    EXPECT_NE(failed->message.find("the connection was closed, since the rest of the answer after "
                                   "the stop could not be read"),
              std::string::npos)
        << failed->message;
    ASSERT_TRUE(run_and_wait(runner, {"SELECT 1"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
}

// A server with databases runs nothing until one is chosen (an empty name is none); a SQLite
// file is its connection's one database, so a tab on it runs with no name at all, as the
// workspace opens it.
TEST(RunnerDatabase, AServerWaitsForADatabaseAndAFileHasNothingToChoose) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    const ScratchSqlite sqlite("velmo_one_db");
    ASSERT_TRUE(sqlite.driver);
    struct Case {
        const char* engine;
        std::shared_ptr<db::driver::Driver> driver;
        std::optional<std::string> database;
        bool runs;
    };
    const Case cases[] = {
        {"mariadb, none", mariadb_driver(server), std::nullopt, false},
        {"mariadb, empty", mariadb_driver(server), "", false},
        {"mariadb, named", mariadb_driver(server), server.database, true},
        {"sqlite, none", sqlite.driver, std::nullopt, true},
        {"sqlite, empty", sqlite.driver, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        QueryRunner runner;
        runner.set_target(c.driver, c.database);
        EXPECT_EQ(runner.has_database(), c.runs);
        if (c.runs) {
            EXPECT_TRUE(run_and_wait(runner, {"SELECT 1"}));
            ASSERT_EQ(runner.results().size(), 1u);
            EXPECT_TRUE(runner.results()[0].is_rows())
                << testing::outcome_name(runner.results()[0]);
        } else {
            RunRequest request;
            request.statements = {"SELECT 1"};
            EXPECT_FALSE(runner.start(std::move(request)));
        }
    }
}

// A query tab on a server connection, explaining what its editor holds.
class ExplainTab {
  public:
    ExplainTab(std::shared_ptr<db::driver::Driver> driver, const std::string& database)
        : tab_([](const std::string&) {
              return GuardProfile{"server", storage::WriteProtection::Off};
          }) {
        tab_.set_connection("server", std::move(driver), database);
    }
    QueryTab& tab() { return tab_; }
    // Explains the statement and waits for its result; false when nothing ran.
    bool explain(const std::string& sql, bool analyze, int wait_ms = 15000,
                 std::size_t cursor = 0) {
        tab_.set_sql(QString::fromStdString(sql));
        tab_.editor()->SendScintilla(QsciScintilla::SCI_GOTOPOS,
                                     static_cast<unsigned long>(cursor));
        const auto seq = tab_.runner().run_seq();
        tab_.explain(analyze);
        return velmo::test::process_events_until(
            [&] { return tab_.runner().run_seq() != seq && !tab_.runner().running(); }, wait_ms);
    }
    const StatementResult& first() { return tab_.results().at(0); }

  private:
    QueryTab tab_;
};

// Runs what a text marks in the tab's editor and waits for the run to end: "[" and "]" mark the
// selection, "|" the cursor; without them the whole text runs.
bool run_marked(QueryTab& tab, const std::string& marked) {
    const auto marks = testing::read_marks(marked);
    tab.set_sql(QString::fromStdString(marks.editor.text));
    if (marks.marked)
        tab.editor()->SendScintilla(QsciScintilla::SCI_SETSEL,
                                    static_cast<unsigned long>(marks.editor.selection_start),
                                    static_cast<long>(marks.editor.selection_end));
    const auto seq = tab.runner().run_seq();
    tab.execute(!marks.marked);
    return velmo::test::process_events_until(
        [&] { return tab.runner().run_seq() != seq && !tab.runner().running(); }, 15000);
}

// What the quit does to a sign-in ahead that waits on a server that never answers.
enum class AtQuit : std::uint8_t { TabShown, TabClosed, Disconnected };

// Nobody asked for the sign-in ahead, so the quit waits for it neither with its tab open nor once
// the tab is closed or disconnected: the background jobs the application's end waits for leave
// it out, and the exit's wake then ends it.
TEST(PostgresRunDeathTest, TheQuitDoesNotWaitForASignInAheadToASilentServer) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no TLS yet
    for (const auto at_quit : {AtQuit::TabShown, AtQuit::TabClosed, AtQuit::Disconnected}) {
        EXPECT_EXIT(
            {
                test::check_the_quit();
                auto* relay = new test::MutingRelay(static_cast<std::uint16_t>(pg.port));
                auto* runner = new QueryRunner;  // alive into the exit, as a tab at the quit
                aim_through(*runner, *relay, pg);
                relay->mute_all();
                runner->open_session_ahead(false, false);
                if (!relay->wait_dropped()) std::_Exit(2);  // the sign-in waits for an answer
                if (at_quit == AtQuit::TabClosed) delete runner;
                if (at_quit == AtQuit::Disconnected) runner->set_target(nullptr, std::nullopt);
                kit::wait_for_background_jobs();  // as the application's end does
                // Still waiting on the server, the quit did not wait for it.
                if (!test::a_turn_is_held()) std::_Exit(1);
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), "")
            << static_cast<int>(at_quit);
    }
}

// An account of its own whose sessions the server counts and limits, dropped at the end.
struct LimitedAccount {
    std::shared_ptr<db::driver::Driver> admin;
    std::shared_ptr<db::driver::Driver> login;  // signs in as the account
    std::string database;
    std::string count_query;                            // the account's sessions now
    std::function<std::string(std::int64_t)> limit_to;  // the statement that limits them
    std::vector<std::string> drop;

    LimitedAccount() = default;
    LimitedAccount(const LimitedAccount&) = delete;
    LimitedAccount& operator=(const LimitedAccount&) = delete;
    ~LimitedAccount() {
        login.reset();
        for (const auto& statement : drop) (void)admin->execute(std::nullopt, statement, 1);
    }
    std::int64_t sessions() { return number_on_server(*admin, std::nullopt, count_query); }
    void limit(std::int64_t connections) {
        ASSERT_TRUE(admin->execute(std::nullopt, limit_to(connections), 1));
    }
};

// A PostgreSQL role with a password, limited through its CONNECTION LIMIT.
void make_postgres_account(LimitedAccount& account, test_servers::PostgresServer pg) {
    const auto name = unique("velmo_ahead");
    account.admin = postgres_driver(pg);
    ASSERT_NE(account.admin, nullptr);
    pg.user = name;
    pg.password = "ahead-" + name;
    account.drop = {
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + name + "'",
        "DROP ROLE IF EXISTS " + name};
    ASSERT_TRUE(account.admin->execute(
        std::nullopt, "CREATE ROLE " + name + " LOGIN PASSWORD '" + pg.password + "'", 1));
    account.login = postgres_driver(pg);
    account.database = pg.database;
    account.count_query = "SELECT count(*) FROM pg_stat_activity WHERE usename = '" + name + "'";
    account.limit_to = [name](std::int64_t n) {
        return "ALTER ROLE " + name + " CONNECTION LIMIT " + std::to_string(n);
    };
}

// A MariaDB account limited through its MAX_USER_CONNECTIONS.
void make_mariadb_account(LimitedAccount& account, test_servers::MariaDbServer server) {
    const auto name = unique("ahead");
    const auto user = "'" + name + "'@'%'";
    account.admin = mariadb_driver(server);
    ASSERT_NE(account.admin, nullptr);
    account.drop = {"DROP USER IF EXISTS " + user};
    // Limited from its first connection: the server counts an account's connections only from a
    // connection made while it had a limit.
    ASSERT_TRUE(account.admin->execute(
        std::nullopt,
        "CREATE USER " + user + " IDENTIFIED BY 'ahead-pw' WITH MAX_USER_CONNECTIONS 100", 1));
    ASSERT_TRUE(account.admin->execute(
        std::nullopt, "GRANT SELECT ON `" + server.database + "`.* TO " + user, 1));
    server.native_password = {name, "ahead-pw"};
    account.login = mariadb_driver(server);
    account.database = server.database;
    account.count_query =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + name + "'";
    account.limit_to = [user](std::int64_t n) {
        return "ALTER USER " + user + " WITH MAX_USER_CONNECTIONS " + std::to_string(n);
    };
}

// Only the shown tab opens a session ahead: tabs restored behind it open none, the one the user
// leaves lets its own go, and a hidden workspace holds none. So an account allowed the
// connection's own sessions and one more still runs in the tab the user went to.
void only_the_shown_tab_holds_a_session_ahead(LimitedAccount& account) {
    ASSERT_NE(account.login, nullptr);
    const auto own = account.sessions();
    ASSERT_GE(own, 0);
    ASSERT_NO_FATAL_FAILURE(account.limit(own + 1));
    const auto writable = [](const std::string&) {
        return GuardProfile{"server", storage::WriteProtection::Off};
    };
    QStackedWidget workspace;
    auto* first = new QueryTab(writable);
    auto* second = new QueryTab(writable);
    workspace.addWidget(first);
    workspace.addWidget(second);
    for (auto* tab : {first, second})
        tab->set_connection("server", account.login, account.database);
    EXPECT_FALSE(first->runner().opens_session_ahead());
    EXPECT_FALSE(second->runner().opens_session_ahead());

    workspace.show();
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return first->runner().has_session_ahead(); }, 10000));
    EXPECT_FALSE(second->runner().opens_session_ahead());
    workspace.setCurrentWidget(second);
    EXPECT_FALSE(first->runner().opens_session_ahead());
    ASSERT_TRUE(second->runner().opens_session_ahead());
    // The session the first tab let go may still be ending on the server when the second signs in
    // (its run then opens its own): the run goes once the server has let it go.
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] {
            const auto& runner = second->runner();
            if (runner.opens_session_ahead() && !runner.has_session_ahead()) return false;
            // A session opened ahead may have taken over the connection's idle client.
            return account.sessions() <= own + (runner.has_session_ahead() ? 1 : 0);
        },
        10000));
    ASSERT_TRUE(run_marked(*second, "SELECT 1"));
    EXPECT_EQ(outcomes(second->runner()), std::vector<std::string>{"rows 1"});

    workspace.setCurrentWidget(first);
    ASSERT_TRUE(first->runner().opens_session_ahead());
    workspace.hide();
    EXPECT_FALSE(first->runner().opens_session_ahead());
}

TEST(PostgresRun, OnlyTheShownTabHoldsASessionOpenedAhead) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    LimitedAccount account;
    ASSERT_NO_FATAL_FAILURE(make_postgres_account(account, pg));
    only_the_shown_tab_holds_a_session_ahead(account);
}

TEST(MariaDbRun, OnlyTheShownTabHoldsASessionOpenedAhead) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    LimitedAccount account;
    ASSERT_NO_FATAL_FAILURE(make_mariadb_account(account, server));
    only_the_shown_tab_holds_a_session_ahead(account);
}

// A file database has no sign-in to do ahead.
TEST(SqliteRun, AShownTabOpensNothingAhead) {
    ScratchSqlite file("ahead");
    ASSERT_NE(file.driver, nullptr);
    QueryTab tab([](const std::string&) {
        return GuardProfile{"file", storage::WriteProtection::Off};
    });
    tab.set_connection("file", file.driver, std::nullopt);
    tab.show();
    EXPECT_FALSE(tab.runner().opens_session_ahead());
}

// After an error inside a transaction the server refuses every statement until a rollback: the
// badge says the transaction is aborted, Commit is off, and a COMMIT typed anyway is a failure
// that ends it. Back at a savepoint the transaction goes on and Commit comes back.
TEST(PostgresRun, AnAbortedTransactionShowsAsAbortedAndOnlyARollbackEndsIt) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto driver = postgres_driver(pg);
    const std::string t = unique("tx_aborted");
    ASSERT_TRUE(driver->execute(pg.database, "CREATE TABLE " + t + " (n int)", 0));
    const test::AtEnd drop([&] { (void)driver->execute(pg.database, "DROP TABLE " + t, 0); });
    QWidget window;
    window.resize(1000, 600);
    window.show();
    QueryTab tab(
        [](const std::string&) {
            return GuardProfile{"server", storage::WriteProtection::Off};
        },
        &window);
    tab.resize(1000, 600);
    tab.show();
    tab.set_connection("server", driver, pg.database);
    auto* toolbar = tab.toolbar();
    const auto* badge = toolbar->transaction_badge()->findChild<QLabel*>("tx-badge");
    ASSERT_NE(badge, nullptr);
    // The tab's backend, found on the server by a name the tab gives its session.
    ASSERT_TRUE(run_marked(tab, "SET application_name = '" + t + "'"));
    const auto pid =
        number_on_server(*driver, pg.database,
                         "SELECT pid FROM pg_stat_activity WHERE application_name = '" + t + "'");
    ASSERT_GT(pid, 0);
    const auto server_says_aborted = [&] {
        return number_on_server(
                   *driver, pg.database,
                   "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                       " AND state = 'idle in transaction (aborted)'") == 1;
    };
    const auto expect_badge = [&](bool aborted) {
        ASSERT_TRUE(toolbar->transaction_badge()->isVisibleTo(&tab));
        EXPECT_EQ(badge->text().toStdString(), aborted ? "Transaction aborted" : "In transaction");
        EXPECT_EQ(badge->toolTip().toStdString(),
                  aborted ? "Reported by the database: the transaction failed; every statement "
                            "fails until it is rolled back"
                          : "Reported by the database: the session has an uncommitted "
                            "transaction");
        EXPECT_EQ(toolbar->commit_button()->isEnabled(), !aborted);
        EXPECT_TRUE(toolbar->rollback_button()->isEnabled());
        EXPECT_EQ(server_says_aborted(), aborted);
    };

    ASSERT_TRUE(run_marked(
        tab, "BEGIN;\nINSERT INTO " + t + " VALUES (1);\nSAVEPOINT s;\n" + "SELECT 1 / 0;"));
    ASSERT_TRUE(tab.results().back().is_failure());
    expect_badge(true);
    ASSERT_TRUE(run_marked(tab, "SELECT 1"));
    ASSERT_TRUE(tab.results().at(0).is_failure());
    expect_badge(true);
    ASSERT_TRUE(run_marked(tab, "ROLLBACK TO SAVEPOINT s"));
    expect_badge(false);

    ASSERT_TRUE(run_marked(tab, "SELECT 1 / 0"));
    expect_badge(true);
    ASSERT_TRUE(run_marked(tab, "COMMIT"));
    const auto* refused = std::get_if<FailedOutcome>(&tab.results().at(0).outcome);
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(refused->message.find("nothing was committed"), std::string::npos)
        << refused->message;
    EXPECT_FALSE(toolbar->transaction_badge()->isVisibleTo(&tab));
    EXPECT_EQ(number_on_server(*driver, pg.database, "SELECT count(*) FROM " + t), 0);

    ASSERT_TRUE(run_marked(tab, "BEGIN;\nSELECT 1 / 0;"));
    expect_badge(true);
    QTest::mouseClick(toolbar->rollback_button(), Qt::LeftButton);
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !tab.runner().running(); }, 15000));
    ASSERT_EQ(tab.results().size(), 1u);
    EXPECT_EQ(tab.results()[0].sql, "ROLLBACK");
    EXPECT_FALSE(tab.results()[0].is_failure());
    EXPECT_FALSE(toolbar->transaction_badge()->isVisibleTo(&tab));
    EXPECT_FALSE(server_says_aborted());
}

// An error's line is the editor's line of the script: after leading comments and blank lines,
// in a selection run from mid-text, at the cursor, and in a GO batch of SQL Server.
TEST(ServerRun, AnErrorNamesTheEditorsLineOfTheScript) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    const std::string tds_database = unique("velmo_script_lines");
    auto sqlserver = test::sqlserver_driver_for(tds, tds_database);
    ASSERT_TRUE(sqlserver) << sqlserver.error().display();
    struct Case {
        std::shared_ptr<db::driver::Driver> driver;
        std::string database;
        std::string marked;
        std::string shown;  // the end of the failure's text
    };
    const std::string caret_at_name = "\n" + std::string(15, ' ') + "^";
    const Case cases[] = {
        {postgres_driver(pg), pg.database,
         "-- leading comment\n\nSELECT 1 AS a;\nSELECT 2 AS b;\n\nSELECT *\n  FROM "
         "no_such_script_table;\nSELECT 3;",
         "\nLINE 7:   FROM no_such_script_table" + caret_at_name},
        {postgres_driver(pg), pg.database,
         "SELECT 1;\n\n[SELECT 2;\n\nSELECT *\n  FROM no_such_script_table]\n;",
         "\nLINE 6:   FROM no_such_script_table" + caret_at_name},
        {postgres_driver(pg), pg.database, "SELECT 1;\n\n\nSELECT *\n  FROM no_such_script_table|",
         "\nLINE 5:   FROM no_such_script_table" + caret_at_name},
        {*sqlserver, tds_database, "SELECT 1\nGO\n\n\nSELEC oops\nGO\nSELECT 1",
         "\nLINE 5: SELEC oops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        ExplainTab tab(c.driver, c.database);
        ASSERT_TRUE(run_marked(tab.tab(), c.marked));
        const auto& results = tab.tab().results();
        ASSERT_FALSE(results.empty());
        const auto* failed = std::get_if<FailedOutcome>(&results.back().outcome);
        ASSERT_NE(failed, nullptr) << testing::outcome_name(results.back());
        EXPECT_TRUE(failed->message.ends_with(c.shown)) << failed->message;
    }
    // The Explain action at the cursor: the user's own EXPLAIN runs as typed, and the statement
    // the explain is built around keeps its lines after the one-line prefix.
    for (const std::string text : {"SELECT 1;\n\nEXPLAIN SELECT *\n  FROM no_such_script_table",
                                   "SELECT 1;\n\nSELECT *\n  FROM no_such_script_table",
                                   "SELECT 1;\r\n\r\nSELECT *\r\n  FROM no_such_script_table"}) {
        SCOPED_TRACE(text);
        ExplainTab tab(postgres_driver(pg), pg.database);
        ASSERT_TRUE(tab.explain(text, false, 15000, text.size()));
        const auto* failed = std::get_if<FailedOutcome>(&tab.first().outcome);
        ASSERT_NE(failed, nullptr) << testing::outcome_name(tab.first());
        EXPECT_TRUE(
            failed->message.ends_with("\nLINE 4:   FROM no_such_script_table" + caret_at_name))
            << failed->message;
    }
}

// A selection below a DELIMITER line is cut with that delimiter, and one from an indented
// DELIMITER line reads the line as the command: the routine is created whole.
TEST(MariaDbRun, ASelectionBelowADelimiterLineRunsTheRoutineWhole) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    struct Case {
        std::string before;  // the text up to the routine, with the selection's start
        std::string after;   // the text after it, with the selection's end
    };
    const Case cases[] = {
        {"SELECT 0;\nDELIMITER //\n[", "//]\nDELIMITER ;\n"},
        {"SELECT 0;\n  [DELIMITER //\n", "//\n\tDELIMITER ;]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string p = unique("p_delimited");
        ExplainTab tab(mariadb_driver(server), server.database);
        ASSERT_TRUE(run_marked(
            tab.tab(), c.before + "CREATE PROCEDURE " + p +
                           "()\nBEGIN\n  SELECT 1 AS a;\n  SELECT 2 AS b;\nEND " + c.after));
        EXPECT_EQ(outcomes(tab.tab().runner()), std::vector<std::string>{"affected 0"});
        ASSERT_TRUE(run_and_wait(tab.tab().runner(), {"CALL " + p + "()"}));
        const auto called = outcomes(tab.tab().runner());
        ASSERT_GE(called.size(), 2u);
        EXPECT_EQ(called[0], "rows 1");
        EXPECT_EQ(called[1], "rows 1");
        ASSERT_TRUE(run_and_wait(tab.tab().runner(), {"DROP PROCEDURE " + p}));
    }
}

TEST(PostgresExplain, ReadsTheVersionOnceThenShowsPlainAndAnalyzedPlans) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    ExplainTab explain(postgres_driver(pg), pg.database);
    ASSERT_TRUE(explain.explain(
        "SELECT g FROM generate_series(1, 50) AS g WHERE g > 3 ORDER BY g DESC", false));
    ASSERT_TRUE(explain.tab().server_versions().contains("server"));
    EXPECT_TRUE(explain.tab().server_versions().at("server").starts_with("PostgreSQL"));
    ASSERT_TRUE(explain.first().has_plan()) << explain.first().plan->error();
    const auto& plan = **explain.first().plan;
    EXPECT_FALSE(plan.analyzed);
    ASSERT_EQ(plan.roots.size(), 1u);
    EXPECT_EQ(plan.roots[0].operator_name, "Sort");
    ASSERT_EQ(plan.roots[0].children.size(), 1u);
    EXPECT_EQ(plan.roots[0].children[0].operator_name, "Function Scan");
    EXPECT_EQ(plan.roots[0].children[0].object, "g");  // a function scan names its alias only
    EXPECT_EQ(plan.self_metric, db::explain::SelfMetric::Cost);
    EXPECT_EQ(explain.tab().result_pane(), ResultPane::Plan);

    ASSERT_TRUE(explain.explain("SELECT count(*) FROM generate_series(1, 1000)", true));
    ASSERT_TRUE(explain.first().has_plan());
    const auto& analyzed = **explain.first().plan;
    EXPECT_TRUE(analyzed.analyzed);
    EXPECT_TRUE(analyzed.total_time_ms.has_value());
    EXPECT_EQ(analyzed.roots[0].actual_rows, 1);
}

// The version read while connecting decides the explain form: Explain runs at once, with no
// round trip for the version first, and the text is the one the server gives for version().
TEST(PostgresExplain, TheVersionReadAtConnectStartsTheExplainAtOnce) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto driver = postgres_driver(pg);
    ASSERT_TRUE(driver);
    const auto known = db::explain::known_server_version(*driver);
    ASSERT_TRUE(known.has_value());
    auto asked = driver->execute(std::nullopt, "SELECT version()", 1);
    ASSERT_TRUE(asked) << asked.error().display();
    ASSERT_NE(asked->first_cell(), nullptr);
    EXPECT_EQ(*known, asked->first_cell()->payload());
    EXPECT_EQ(db::explain::fetch_server_version(*driver, db::driver::kDialectPostgres), *known);

    ExplainTab explain(driver, pg.database);
    explain.tab().set_sql(QStringLiteral("SELECT 1"));
    explain.tab().explain(false);
    EXPECT_TRUE(explain.tab().runner().running());
    ASSERT_TRUE(explain.tab().server_versions().contains("server"));
    EXPECT_EQ(explain.tab().server_versions().at("server"), *known);
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !explain.tab().runner().running(); },
                                                  15000));
    ASSERT_TRUE(explain.first().has_plan()) << explain.first().plan->error();
}

TEST(PostgresExplain, TheGraphViewDrawsAnAnalyzedPlanFittedToItsArea) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    ExplainTab explain(postgres_driver(pg), pg.database);
    explain.tab().resize(1000, 700);
    explain.tab().show();
    ASSERT_TRUE(
        explain.explain("SELECT a.g FROM generate_series(1, 200) AS a(g) JOIN generate_series(1, "
                        "50) AS b(g) ON a.g = b.g",
                        true));
    ASSERT_TRUE(explain.first().has_plan());
    auto* section = explain.tab().result_section();
    auto* button = section->findChild<QWidget*>("result-view-graph");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisibleTo(section));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(explain.tab().result_pane(), ResultPane::Graph);
    EXPECT_EQ(section->page(), ResultPage::Graph);
    auto* graph = section->plan_graph();
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return !explain.tab().graph_state().fit_pending; }, 3000));
    const auto& plan = **explain.first().plan;
    std::size_t nodes = 0;
    std::function<void(const db::explain::PlanNode&)> count = [&](const db::explain::PlanNode& n) {
        ++nodes;
        for (const auto& child : n.children) count(child);
    };
    for (const auto& root : plan.roots) count(root);
    EXPECT_EQ(graph->laid_out().nodes.size(), nodes);
    EXPECT_GE(explain.tab().graph_state().zoom, 0.6f);
    EXPECT_TRUE(graph->caption()->text().startsWith("Colored by own time"));
    // A new plan opens on the table, its graph unselected and waiting for its own first fit.
    QTest::mouseClick(graph->card(0), Qt::LeftButton);
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return explain.tab().graph_state().selection.has_value(); }, 1000));
    ASSERT_TRUE(explain.explain("SELECT count(*) FROM generate_series(1, 10)", true));
    EXPECT_EQ(section->page(), ResultPage::Plan);
    EXPECT_FALSE(explain.tab().graph_state().selection.has_value());
    EXPECT_TRUE(explain.tab().graph_state().fit_pending);
}

// A ClickHouse older than EXPLAIN: both Explain actions, on a query or on the user's own
// EXPLAIN, say which version brought it, from the version read at connect, and send nothing.
TEST(ClickHouseExplain, AServerWithoutExplainIsToldTheVersionThatBroughtIt) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto known = db::explain::known_server_version(**driver);
    ASSERT_TRUE(known.has_value());
    auto asked = (*driver)->execute(std::nullopt, "SELECT version()", 1);
    ASSERT_TRUE(asked && asked->first_cell()) << (asked ? "" : asked.error().display());
    EXPECT_EQ(*known, asked->first_cell()->payload());
    ASSERT_TRUE(known->starts_with("18.")) << *known;

    ExplainTab explain(*driver, ch.database);
    const QString told = QString::fromStdString("ClickHouse " + *known +
                                                " has no EXPLAIN: it came in ClickHouse 20.6");
    for (const bool analyze : {false, true}) {
        for (const char* sql : {"SELECT 1", "EXPLAIN SELECT 1"}) {
            SCOPED_TRACE(std::string(sql) + (analyze ? " analyzed" : ""));
            const auto seq = explain.tab().runner().run_seq();
            explain.tab().set_sql(QString::fromLatin1(sql));
            explain.tab().explain(analyze);
            EXPECT_FALSE(explain.tab().runner().running());
            EXPECT_EQ(explain.tab().runner().run_seq(), seq);
            auto* overlay = kit::ToastOverlay::find(&explain.tab());
            ASSERT_NE(overlay, nullptr);
            EXPECT_NE(overlay->toast_with_text(told), nullptr);
        }
    }
}

// ClickHouse 18.16 sends no count of the rows a statement wrote: an INSERT ... SELECT that
// added 2000 rows says the count is unknown in the card, the messages and the status line.
TEST(ClickHouseRun, ACountTheServerDoesNotSendIsShownAsUnknown) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string t = unique("untold");
    ASSERT_TRUE((*driver)->execute(
        ch.database, "CREATE TABLE " + t + " (n UInt64) ENGINE = MergeTree ORDER BY n", 0));
    QueryTab tab([](const std::string&) {
        return GuardProfile{"server", storage::WriteProtection::Off};
    });
    tab.set_connection("server", *driver, ch.database);
    tab.set_sql(QString::fromStdString("INSERT INTO " + t + " SELECT number FROM numbers(2000)"));
    const auto seq = tab.runner().run_seq();
    tab.execute(true);
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return tab.runner().run_seq() != seq && !tab.runner().running(); }, 15000));
    auto counted = (*driver)->execute(ch.database, "SELECT toString(count()) FROM " + t, 1);
    ASSERT_TRUE(counted && counted->first_cell());
    EXPECT_EQ(counted->first_cell()->payload(), "2000");
    EXPECT_EQ(outcomes(tab.runner()), std::vector<std::string>{"affected unknown"});
    auto* section = tab.result_section();
    EXPECT_EQ(section->page(), ResultPage::Affected);
    EXPECT_EQ(section->affected_label()->text(),
              "Query OK; the server did not tell how many rows were affected");
    EXPECT_EQ(section->status_label()->text(), "Rows affected: not told by the server");
    EXPECT_TRUE((*driver)->execute(ch.database, "DROP TABLE " + t, 0));
}

TEST(PostgresExplain, AnalyzeNeverRunsAWrite) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    ExplainTab explain(postgres_driver(pg), pg.database);
    const std::string t = unique("explained");
    ASSERT_TRUE(
        explain.tab().runner().driver()->execute(pg.database, "CREATE TABLE " + t + " (n int)", 0));
    ASSERT_TRUE(explain.tab().runner().driver()->execute(
        pg.database, "INSERT INTO " + t + " VALUES (1), (2)", 0));
    const std::string s = unique("explained_seq");
    ASSERT_TRUE(explain.tab().runner().driver()->execute(pg.database, "CREATE SEQUENCE " + s, 0));
    // Analyze runs its statement: locking reads and sequence steps are writes too.
    for (const std::string& sql :
         {"DELETE FROM " + t, "WITH d AS (DELETE FROM " + t + " RETURNING *) SELECT * FROM d",
          "/* SELECT */ UPDATE " + t + " SET n = 0", "EXPLAIN ANALYZE DELETE FROM " + t,
          "SELECT * FROM " + t + " FOR UPDATE", "SELECT * FROM " + t + " FOR SHARE",
          "SELECT nextval('" + s + "')", "SELECT setval('" + s + "', 40)",
          "SELECT n, nextval('" + s + "') FROM " + t}) {
        EXPECT_FALSE(explain.explain(sql, true, 500)) << sql;
    }
    auto sequence = explain.tab().runner().driver()->execute(pg.database,
                                                             "SELECT is_called::int FROM " + s, 10);
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->first_cell()->as_int(), 0);  // never advanced
    ASSERT_TRUE(explain.tab().runner().driver()->execute(pg.database, "DROP SEQUENCE " + s, 0));
    // A plain explain of a write shows its plan without running it.
    ASSERT_TRUE(explain.explain("DELETE FROM " + t, false));
    EXPECT_TRUE(explain.first().has_plan());
    auto count =
        explain.tab().runner().driver()->execute(pg.database, "SELECT count(*) FROM " + t, 10);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->first_cell()->as_int(), 2);
    ASSERT_TRUE(explain.tab().runner().driver()->execute(pg.database, "DROP TABLE " + t, 0));
}

TEST(MariaDbExplain, ProbesTheFlavourAndReadsItsJsonPlan) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    ExplainTab explain(mariadb_driver(server), server.database);
    const std::string t = unique("mexplain");
    ASSERT_TRUE(explain.tab().runner().driver()->execute(
        server.database, "CREATE TABLE " + t + " (n int, s text)", 0));
    ASSERT_TRUE(explain.explain("SELECT * FROM " + t + " WHERE n > 1 ORDER BY s", false));
    EXPECT_EQ(explain.tab().explain_form(), db::explain::ExplainFormat::MariadbJson);
    ASSERT_TRUE(explain.first().has_plan()) << explain.first().plan->error();
    const auto& plan = **explain.first().plan;
    ASSERT_EQ(plan.roots.size(), 1u);
    EXPECT_EQ(plan.roots[0].operator_name, "Query Block #1");
    ASSERT_TRUE(explain.explain("SELECT * FROM " + t + " WHERE n > 1", true));
    ASSERT_TRUE(explain.first().has_plan()) << explain.first().plan->error();
    EXPECT_TRUE((*explain.first().plan)->analyzed);
    ASSERT_TRUE(explain.tab().runner().driver()->execute(server.database, "DROP TABLE " + t, 0));
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
