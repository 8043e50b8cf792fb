// The run path against SQLite and DuckDB, in process.

#include <duckdb.h>
#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "db/duckdb/duckdb_driver.h"
#include "db/explain/explain_statement.h"
#include "db/sqlite/sqlite_driver.h"
#include "runner_fixture.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/content/query_tab/statement_choice.h"
#include "ui/kit/background_task.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::query_tab {
namespace {

using testing::outcomes;
using testing::run_and_wait;

class LocalRunner : public ::testing::Test {
  protected:
    std::shared_ptr<db::driver::Driver> sqlite() {
        // An empty file is a new SQLite database; the driver opens existing files only.
        if (!std::filesystem::exists(dir_ / "db.sqlite")) std::ofstream(dir_ / "db.sqlite").close();
        auto driver = db::sqlite::SqliteDriver::create((dir_ / "db.sqlite").string());
        EXPECT_TRUE(driver) << driver.error().display();
        return driver ? *driver : nullptr;
    }

    std::shared_ptr<db::driver::Driver> duckdb() {
        const auto path = dir_ / "duck.db";
        // The driver opens existing files only; the engine itself creates this one.
        if (!std::filesystem::exists(path)) {
            duckdb_database database = nullptr;
            EXPECT_EQ(duckdb_open(path.c_str(), &database), DuckDBSuccess);
            duckdb_close(&database);
        }
        auto driver = db::duckdb::DuckDbDriver::create(path, false);
        EXPECT_TRUE(driver) << driver.error().display();
        return driver ? *driver : nullptr;
    }

    storage::testing::TempFolder scratch_;
    const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(LocalRunner, RunsAScriptStatementByStatementAndStopsAtAFailure) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TABLE t (id integer primary key, name text)",
                                      "INSERT INTO t (name) VALUES ('a'), ('b'), ('c')",
                                      "SELECT * FROM t", "SELECT * FROM missing", "SELECT 1"}));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 4u);  // the statement after the failure is neither run nor listed
    EXPECT_EQ(got[1], "affected 3");
    EXPECT_EQ(got[2], "rows 3");
    EXPECT_NE(got[3].find("failed: "), std::string::npos);
    EXPECT_NE(got[3].find("missing"), std::string::npos);
    const auto& rows = std::get<RowsOutcome>(runner.results()[2].outcome);
    EXPECT_EQ(rows.columns.size(), 2u);
    EXPECT_EQ(rows.rows.row_count(), 3u);
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(runner.progress_total(), 5u);
}

TEST_F(LocalRunner, KeepsItsSessionAndTracksTheTransactionBetweenRuns) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TEMP TABLE scratch (a int)", "BEGIN"}));
    EXPECT_TRUE(runner.tx_state().in_transaction);
    // The temporary table lives on the tab's session, so the second run sees it.
    ASSERT_TRUE(
        run_and_wait(runner, {"INSERT INTO scratch VALUES (1)", "SELECT count(*) FROM scratch"}));
    EXPECT_EQ(outcomes(runner), (std::vector<std::string>{"affected 1", "rows 1"}));
    ASSERT_TRUE(run_and_wait(runner, {"COMMIT"}));
    EXPECT_FALSE(runner.tx_state().in_transaction);
    // A failed COMMIT leaves the state as it was.
    ASSERT_TRUE(run_and_wait(runner, {"BEGIN", "COMMIT TO nothing"}));
    EXPECT_TRUE(runner.tx_state().in_transaction);
    // Pointing the tab elsewhere drops the session and its state.
    runner.set_target(sqlite(), "other");
    EXPECT_FALSE(runner.has_session());
    EXPECT_FALSE(runner.tx_state().in_transaction);
}

// What closing the tab's connection would cancel: a run with a write running or still to come.
TEST_F(LocalRunner, ARunThatMayStillWriteIsToldApartFromARead) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TABLE t (a int)"}));
    EXPECT_FALSE(runner.running_write()) << "nothing runs";
    struct Case {
        std::vector<std::string> statements;
        bool read_only;
        bool writes;
    };
    const Case cases[] = {
        {{"SELECT * FROM t"}, false, false},
        {{"-- a note\nSELECT 1"}, false, false},
        {{"INSERT INTO t VALUES (1)"}, false, true},
        {{"SELECT 1", "DELETE FROM t"}, false, true},
        {{"WITH c(x) AS (SELECT 2) INSERT INTO t SELECT x FROM c"}, false, true},
        {{"CREATE TABLE u (a int)"}, false, true},
        {{"FROBNICATE t"}, false, true},  // not read with certainty
        {{"INSERT INTO t VALUES (3)"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements.back());
        RunRequest request;
        request.statements = c.statements;
        request.read_only = c.read_only;
        request.keep_alive = false;
        ASSERT_TRUE(runner.start(std::move(request)));
        EXPECT_EQ(runner.running_write(), c.writes);
        ASSERT_TRUE(test::process_events_until([&] { return !runner.running(); }));
        EXPECT_FALSE(runner.running_write()) << "the run has ended";
    }
}

TEST_F(LocalRunner, RowLimitCutsResultsAndReadOnlySessionsRefuseWrites) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    runner.set_row_limit(100);
    ASSERT_TRUE(run_and_wait(runner, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                      "FROM n WHERE i < 500) SELECT i FROM n"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 100 truncated"});
    EXPECT_EQ(runner.run_row_limit(), 100u);

    RunRequest request;
    request.statements = {"CREATE TABLE w (a int)"};
    request.read_only = true;
    ASSERT_TRUE(runner.start(request));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }));
    ASSERT_EQ(runner.results().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<FailedOutcome>(runner.results()[0].outcome));
}

TEST_F(LocalRunner, ASqliteTriggerWithColumnsNamedBeginAndEndRunsAsOneStatement) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    const std::string script =
        "CREATE TABLE t (id integer, \"begin\" int, \"end\" int);\n"
        "CREATE TABLE log (n int);\n"
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n"
        "  UPDATE t SET \"begin\" = 1, \"end\" = 2 WHERE id = new.id;\n"
        "  INSERT INTO log SELECT \"end\" FROM t WHERE id = new.id;\n"
        "END;\n"
        "INSERT INTO t (id) VALUES (7);\n"
        "SELECT n FROM log;";
    const auto statements = split_selection(db::driver::kDialectSqlite, script);
    ASSERT_EQ(statements.size(), 5u);
    ASSERT_TRUE(run_and_wait(runner, statements));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 5u) << got.back();
    EXPECT_EQ(got[4], "rows 1");
    const auto& rows = std::get<RowsOutcome>(runner.results()[4].outcome).rows;
    EXPECT_EQ(rows.cell(0, 0).as_int(), 2);
}

TEST_F(LocalRunner, DuckDbScriptsRunOnTheirOwnSession) {
    const auto path = dir_ / "duck.db";
    // The driver opens existing files only; the engine itself creates this one.
    duckdb_database database = nullptr;
    ASSERT_EQ(duckdb_open(path.c_str(), &database), DuckDBSuccess);
    duckdb_close(&database);
    auto driver = db::duckdb::DuckDbDriver::create(path, false);
    ASSERT_TRUE(driver) << driver.error().display();
    QueryRunner runner;
    runner.set_target(*driver, "main");
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TABLE d AS SELECT range AS i FROM range(10)",
                                      "SELECT sum(i) FROM d", "BEGIN"}));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "rows 1");
    EXPECT_TRUE(runner.tx_state().in_transaction);
}

TEST_F(LocalRunner, DuckDbExplainsAndAnalyzesOnTheEngineItself) {
    const auto path = dir_ / "explain.db";
    duckdb_database database = nullptr;
    ASSERT_EQ(duckdb_open(path.c_str(), &database), DuckDBSuccess);
    duckdb_close(&database);
    auto driver = db::duckdb::DuckDbDriver::create(path, false);
    ASSERT_TRUE(driver) << driver.error().display();
    QueryRunner runner;
    runner.set_target(*driver, "main");
    ASSERT_TRUE(run_and_wait(runner, {"CREATE TABLE d AS SELECT range AS i FROM range(1000)"}));
    for (const bool analyze : {false, true}) {
        RunRequest request;
        request.statements = db::explain::explain_statements(
            db::explain::ExplainFormat::DuckdbJson, "SELECT i FROM d WHERE i > 10 ORDER BY i DESC",
            analyze);
        request.explain_format = db::explain::ExplainFormat::DuckdbJson;
        ASSERT_TRUE(runner.start(request));
        ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }));
        ASSERT_FALSE(runner.results().empty());
        const auto& entry = runner.results()[0];
        ASSERT_TRUE(entry.has_plan())
            << (entry.plan ? entry.plan->error() : testing::outcome_name(entry));
        const auto& plan = **entry.plan;
        EXPECT_EQ(plan.analyzed, analyze);
        ASSERT_FALSE(plan.roots.empty());
        const auto has_sort = [](const auto& self, const db::explain::PlanNode& node) -> bool {
            if (node.operator_name == "ORDER_BY") return true;
            for (const auto& child : node.children)
                if (self(self, child)) return true;
            return false;
        };
        EXPECT_TRUE(has_sort(has_sort, plan.roots[0]));
        if (analyze) {
            EXPECT_TRUE(plan.total_time_ms.has_value());
        }
    }
}

TEST_F(LocalRunner, BindsParameterValuesAndRefusesMixedMarkers) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    db::sql_params::ParamValues values;
    values[db::sql_params::param_key(3, 0, "n")] = "21";
    RunRequest request;
    request.statements = {"SELECT :n * 2", "SELECT :n + 1", "SELECT :n, ?"};
    request.params = std::make_shared<const db::sql_params::ParamValues>(values);
    ASSERT_TRUE(runner.start(request));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(std::get<RowsOutcome>(runner.results()[0].outcome).rows.cell(0, 0).as_int(), 42);
    // A named parameter has one value for the whole run.
    EXPECT_EQ(std::get<RowsOutcome>(runner.results()[1].outcome).rows.cell(0, 0).as_int(), 22);
    EXPECT_EQ(got[2], "failed: Cannot mix named parameters and ? parameters in the same statement");

    // A parameter without a value fails before anything reaches the database.
    RunRequest missing;
    missing.statements = {"SELECT :other"};
    missing.params = std::make_shared<const db::sql_params::ParamValues>();
    ASSERT_TRUE(runner.start(missing));
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"failed: Parameter other has no value"});
}

TEST_F(LocalRunner, ALateCancelNeverStopsTheNextStatement) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    runner.set_statement_timeout(std::nullopt);
    // Stop lands after the statement ended: the next run must still finish normally.
    ASSERT_TRUE(run_and_wait(runner, {"SELECT 1"}));
    runner.stop();
    ASSERT_TRUE(run_and_wait(runner, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                      "FROM n WHERE i < 200000) SELECT count(*) FROM n"}));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"rows 1"});
}

TEST_F(LocalRunner, StopBeforeTheSessionOpensRecordsTheStatementAsCancelled) {
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    RunRequest request;
    request.statements = {"SELECT 1", "SELECT 2"};
    ASSERT_TRUE(runner.start(request));
    runner.stop();  // the session is still being opened
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }));
    EXPECT_EQ(outcomes(runner), std::vector<std::string>{"cancelled"});
    EXPECT_EQ(runner.results()[0].sql, "SELECT 1");
}

// A Stop that comes once the script's job has run every statement, before the window took their
// answers: each statement that ran keeps its result, none is marked as having outlived the Stop,
// and the transaction its last statement opened is known.
TEST_F(LocalRunner, AStopAfterTheLastStatementRanKeepsEveryResult) {
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<db::driver::Driver>()>>>
        engines{{"SQLite", [this] { return sqlite(); }}, {"DuckDB", [this] { return duckdb(); }}};
    for (const auto& [name, open] : engines) {
        SCOPED_TRACE(name);
        QueryRunner runner;
        runner.set_target(open(), "main");
        runner.set_statement_timeout(std::nullopt);
        // The session is open, so the next run's job starts at once.
        ASSERT_TRUE(run_and_wait(runner, {"CREATE TEMP TABLE t (id integer)"}));
        RunRequest request;
        request.statements = {"INSERT INTO t VALUES (1)", "SELECT 2", "BEGIN"};
        request.keep_alive = false;
        ASSERT_TRUE(runner.start(std::move(request)));
        // Without taking events: the answers wait for the window.
        ASSERT_TRUE(kit::background_pool().waitForDone(60000));
        runner.stop();
        ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }));
        const auto got = outcomes(runner);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], "affected 1");
        EXPECT_EQ(got[1], "rows 1");
        EXPECT_FALSE(runner.results()[2].is_failure()) << got[2];
        for (const auto& entry : runner.results())
            EXPECT_EQ(entry.outlived_interrupt, Interrupt::None) << entry.sql;
        EXPECT_TRUE(runner.tx_state().in_transaction);
    }
}

// A script whose answers each cost the window a while (its history, say) lets other events in
// while the window shows them, not only once it has shown the last.
TEST_F(LocalRunner, TheWindowTakesOtherEventsWhileItShowsAScriptsAnswers) {
    constexpr std::size_t kStatements = 200;
    QueryRunner runner;
    runner.set_target(sqlite(), "main");
    // The session is open, so the next run's job starts at once.
    ASSERT_TRUE(run_and_wait(runner, {"SELECT 0"}));
    // A millisecond of the window's time for each statement told.
    QObject::connect(&runner, &QueryRunner::statement_ran, [] { QThread::usleep(1000); });
    RunRequest request;
    for (std::size_t i = 0; i < kStatements; ++i)
        request.statements.push_back("SELECT " + std::to_string(i));
    request.keep_alive = false;
    ASSERT_TRUE(runner.start(std::move(request)));
    // Without taking events: every answer waits for the window.
    ASSERT_TRUE(kit::background_pool().waitForDone(60000));
    std::optional<std::size_t> shown_then;
    QTimer::singleShot(0, &runner, [&] { shown_then = runner.results().size(); });
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 60000));
    ASSERT_TRUE(shown_then.has_value());
    EXPECT_LT(shown_then.value_or(kStatements), kStatements);
    EXPECT_EQ(runner.results().size(), kStatements);
}

// Run All of a long script in process, on each file engine: the order of its results, a failure
// in the middle, a Stop in the middle.
TEST_F(LocalRunner, ALongScriptKeepsItsOrderEndsAtAFailureAndStopsInTheMiddle) {
    struct Engine {
        const char* name;
        std::function<std::shared_ptr<db::driver::Driver>()> open;
        testing::ScriptTexts texts;
    };
    const std::vector<Engine> engines{
        {"SQLite",
         [this] { return sqlite(); },
         {"CREATE TEMP TABLE t (id integer)", "SELECT * FROM missing_table",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM "
          "n"}},
        {"DuckDB",
         [this] { return duckdb(); },
         {"CREATE TEMP TABLE t (id integer)", "SELECT * FROM missing_table",
          "SELECT count(*) FROM range(100000000) a, range(100000000) b WHERE a.range + b.range "
          "= -1"}},
    };
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.name);
        auto driver = engine.open();
        ASSERT_TRUE(driver);
        {
            QueryRunner runner;
            runner.set_target(driver, "main");
            testing::expect_long_script_in_order(runner);
        }
        {
            QueryRunner runner;
            runner.set_target(driver, "main");
            testing::expect_failure_ends_long_script(runner, engine.texts);
        }
        {
            QueryRunner runner;
            runner.set_target(driver, "main");
            runner.set_statement_timeout(std::nullopt);
            testing::expect_stop_in_long_script(runner, engine.texts, nullptr);
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::query_tab
