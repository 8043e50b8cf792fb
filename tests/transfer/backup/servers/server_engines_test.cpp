// Backup and restore against the PostgreSQL and MariaDB test servers: round trips into empty
// databases, the scripts loading with the engines' own clients, a single schema restored into
// another without reaching public, stops in the middle of a backup and of a restore, and the
// MySQL family's routines, triggers, events and sequences.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/sql/quoting.h"
#include "lib/i18n.h"
#include "servers/test_servers.h"
#include "storage/temp_folder.h"
#include "support/clickhouse_low_cardinality.h"
#include "support/mariadb_server_zone.h"
#include "support/muting_relay.h"
#include "support/server_drivers.h"
#include "transfer/backup/backup_support.h"
#include "transfer/backup/file_write_watch.h"
#include "transfer/backup/script_writer.h"

namespace velmo::transfer::backup {
namespace {

using namespace testing;
using storage::testing::TempFolder;

void run_sql(const db::driver::Driver& driver, const std::string& sql) {
    auto done = driver.execute(std::nullopt, sql, 0);
    ASSERT_TRUE(done) << sql << ": " << done.error().display();
}

std::string unique(std::string_view stem) {
    static int made = 0;
    return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
}

// The shell's exit status of `command`, its output in `output`.
int shell(const std::string& command, std::string& output) {
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    return ::pclose(pipe);
}

// Whether a session of `database` waits on `wait_event` (pg_sleep's "PgSleep", an advisory
// lock's "advisory") within `limit`, asked every 10 ms: the server tells no one when a statement
// starts (and runs a SELECT as a cursor's FETCH).
bool server_waits_in(const db::driver::Driver& admin, const std::string& database,
                     std::string_view wait_event, std::chrono::milliseconds limit) {
    const std::string sql =
        "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND wait_event = " +
        db::sql::quote_string_literal(wait_event) +
        " AND datname = " + db::sql::quote_string_literal(database);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (rows_text(admin, std::nullopt, sql) != "0\n") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A script whose line comments hold carriage returns alone, restored into `target` (where
// `a` is a table of one integer column x). Where the server ends the comment only at a line
// feed (`ends_at_return` false), a file whose lines end in line feeds runs as the server reads
// it, the statement after the return as comment; one whose lines end in returns alone, where the
// return was meant as a line end, is refused naming the comment's line, before anything runs. The
// PostgreSQL family ends the comment at the return too, and the statement after it runs.
void expect_lone_returns_read_as_the_server_does(std::shared_ptr<db::driver::Driver> target,
                                                 const std::filesystem::path& folder,
                                                 const std::optional<std::string>& schema,
                                                 bool ends_at_return, std::string_view mark) {
    const auto script = folder / "lone_returns.sql";
    // Lines ending in line feeds, then in returns alone, where the return was meant as one.
    for (const std::string_view line_end : {"\n", "\r"}) {
        write_file(script, "INSERT INTO a (x) VALUES (1);" + std::string(line_end) +
                               std::string(mark) +
                               " note\rINSERT INTO a (x) VALUES (2);\nINSERT INTO a (x) VALUES "
                               "(3);\nINSERT INTO a (x) VALUES (4);\n");
        if (ends_at_return || line_end == "\n") {
            const auto result = restore(target, script, schema);
            EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result.end))
                << end_text(result) << mark;
            // The second run adds the same rows again.
            EXPECT_EQ(rows_text(*target, schema, "SELECT x FROM a ORDER BY x"),
                      !ends_at_return    ? "1\n3\n4\n"
                      : line_end == "\n" ? "1\n2\n3\n4\n"
                                         : "1\n1\n2\n2\n3\n3\n4\n4\n")
                << mark;
            continue;
        }
        RestoreProgress progress;
        const auto refused = open_restore_file(getter_of(target), script, schema,
                                               RestoreErrorPolicy::Stop, progress);
        ASSERT_FALSE(refused) << mark;
        EXPECT_EQ(refused.error(),
                  "Line 1: a line comment goes on past a carriage return alone, and this database "
                  "reads the statement end after it as comment too. Nothing was run")
            << mark;
        EXPECT_EQ(rows_text(*target, schema, "SELECT x FROM a ORDER BY x"), "1\n3\n4\n") << mark;
    }
}

// A run's failures in order, those skipped first and the one that ended it last, checked to be
// the statements numbered `numbers`; a run without an ending failure must have finished.
std::vector<StatementError> failed_statements(const RestoreRunResult& result,
                                              const std::vector<std::uint64_t>& numbers) {
    std::vector<StatementError> errors = result.skipped.kept();
    if (const auto* failed = std::get_if<run_end::Failed>(&result.end))
        errors.push_back(failed->error);
    else
        EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
    EXPECT_EQ(errors.size(), numbers.size()) << end_text(result);
    if (errors.size() != numbers.size()) return {};
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].index, numbers[i]) << errors[i].message;
    return errors;
}

class PostgresBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        auto server = test_servers::postgres();
        if (!server) {
            if (test_servers::missing_server_fails()) FAIL() << server.error();
            GTEST_SKIP() << server.error();
        }
        pg_ = *server;
        admin_ = test::postgres_driver(pg_);
        ASSERT_TRUE(admin_);
    }
    void TearDown() override {
        for (const auto& name : databases_)
            (void)admin_->execute(std::nullopt,
                                  "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)", 0);
    }
    std::shared_ptr<db::driver::Driver> fresh_database(std::string_view stem) {
        const std::string name = unique(stem);
        (void)admin_->execute(std::nullopt, "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)",
                              0);
        run_sql(*admin_, "CREATE DATABASE \"" + name + "\"");
        databases_.push_back(name);
        auto server = pg_;
        server.database = name;
        return test::postgres_driver(server);
    }
    // psql -f `file`, stopping at the first failure or (`stop` false) going on past each.
    int psql_file(const std::string& database, const std::filesystem::path& file,
                  std::string& output, bool stop = true) {
        const std::string command =
            "PGPASSWORD='" + pg_.password +
            "' PGSSLMODE=require psql -X -q -v ON_ERROR_STOP=" + (stop ? "1" : "0") + " -h " +
            pg_.host + " -p " + std::to_string(pg_.port) + " -U " + pg_.user + " -d '" + database +
            "' -f '" + file.string() + "'";
        return shell(command, output);
    }

    // The last fresh database backed up into `file` and restored into the new schema of another;
    // null, with the failure told, when either step does not finish.
    std::shared_ptr<db::driver::Driver> restored_copy(
        const std::shared_ptr<db::driver::Driver>& source, const BackupOptions& options,
        const std::filesystem::path& file, std::string_view stem, const std::string& schema) {
        auto result = back_up(source, file, databases_.back(), options);
        if (!std::holds_alternative<job_end::Completed>(result)) {
            ADD_FAILURE() << failure_of(result);
            return nullptr;
        }
        auto target = fresh_database(stem);
        if (!target) return nullptr;
        run_sql(*target,
                "CREATE SCHEMA " + db::sql::quote_ident(db::driver::kDialectPostgres, schema));
        auto restored = restore(target, file, schema);
        if (!std::holds_alternative<run_end::Finished>(restored.end)) {
            ADD_FAILURE() << end_text(restored) << file_text(file);
            return nullptr;
        }
        return target;
    }

    test_servers::PostgresServer pg_;
    std::shared_ptr<db::driver::Driver> admin_;
    std::vector<std::string> databases_;
    TempFolder dir_;
};

constexpr const char* kTwoSchemas[] = {
    "CREATE SCHEMA sales",
    "CREATE SCHEMA report",
    "CREATE TABLE sales.customers (id INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name TEXT "
    "NOT NULL)",
    "CREATE TABLE sales.orders (id SERIAL PRIMARY KEY, customer_id INTEGER REFERENCES "
    "sales.customers(id), "
    "amount NUMERIC(10,2), note TEXT, tags TEXT[], made TIMESTAMPTZ DEFAULT now())",
    "CREATE TABLE report.audit (id BIGSERIAL PRIMARY KEY, customer_id INTEGER REFERENCES "
    "sales.customers(id), "
    "said JSONB)",
    "CREATE TABLE public.customers (id INTEGER, name TEXT)",
    "INSERT INTO sales.customers (name) SELECT 'customer ' || i FROM generate_series(1, 120) i",
    "INSERT INTO sales.orders (customer_id, amount, note, tags) SELECT 1 + i % 120, i * 1.25, "
    "CASE WHEN i % 3 = 0 THEN NULL ELSE E'it''s\\\\ a\\nnote; -- ' || i END, ARRAY['a', 'b''c'] "
    "FROM generate_series(1, 345) i",
    "INSERT INTO report.audit (customer_id, said) VALUES (1, '{\"k\": [1, \"two\"]}'), (2, NULL)",
    "INSERT INTO public.customers VALUES (7, 'kept in public')",
    "CREATE VIEW report.totals AS SELECT customer_id, sum(amount) AS total FROM sales.orders GROUP "
    "BY customer_id",
    "CREATE VIEW sales.best AS SELECT customer_id FROM report.totals WHERE total > 100",
};

const std::string kCompare[] = {
    "SELECT id, name FROM sales.customers ORDER BY id",
    "SELECT id, customer_id, amount, note, tags::text FROM sales.orders ORDER BY id",
    "SELECT id, customer_id, said::text FROM report.audit ORDER BY id",
    "SELECT * FROM sales.best ORDER BY customer_id",
    "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE table_schema "
    "IN "
    "('sales', 'report') ORDER BY 1, 2",
    "SELECT conname, contype, pg_get_constraintdef(oid) FROM pg_constraint WHERE "
    "connamespace::regnamespace::text "
    "IN ('sales', 'report') ORDER BY 1",
};

TEST_F(PostgresBackup, TwoSchemasWithCrossSchemaViewsAndKeysRoundTrip) {
    auto source = fresh_database("bk_src");
    ASSERT_TRUE(source);
    for (const char* sql : kTwoSchemas) run_sql(*source, sql);
    BackupOptions options;
    options.schemas = {{"sales", {"customers", "orders"}, {"best"}},
                       {"report", {"audit"}, {"totals"}}};
    const auto file = dir_ / "two.sql";
    auto result = back_up(source, file, databases_.back(), options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string text = file_text(file);
    EXPECT_NE(text.find("-- Schemas\nCREATE SCHEMA IF NOT EXISTS \"sales\";\nCREATE SCHEMA IF NOT "
                        "EXISTS \"report\";\n"),
              std::string::npos)
        << text.substr(0, 600);
    // Each switch puts the one schema alone on the path.
    EXPECT_EQ(text.find(", public;"), std::string::npos);
    EXPECT_NE(text.find("SET search_path TO \"sales\";\n"), std::string::npos);
    EXPECT_LT(text.find("-- View \"report\".\"totals\""), text.find("-- View \"sales\".\"best\""));

    // The target holds a public.customers of its own, which no statement may drop.
    auto target = fresh_database("bk_dst");
    ASSERT_TRUE(target);
    run_sql(*target, "CREATE TABLE public.customers (id INTEGER, name TEXT)");
    run_sql(*target, "INSERT INTO public.customers VALUES (1, 'target''s own')");
    auto restored = restore(target, file, "public");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    for (const auto& sql : kCompare)
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT * FROM public.customers"),
              "1 | target's own\n");
    // Identity and serial counters carry on after the restored rows.
    run_sql(*target, "INSERT INTO sales.customers (name) VALUES ('new')");
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT max(id) FROM sales.customers"), "121\n");

    // The engine's own client loads the same script.
    auto by_psql = fresh_database("bk_psql");
    ASSERT_TRUE(by_psql);
    std::string output;
    EXPECT_EQ(psql_file(databases_.back(), file, output), 0) << output;
    for (const auto& sql : kCompare)
        EXPECT_EQ(rows_text(*by_psql, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
}

TEST_F(PostgresBackup, OneSchemaRestoredIntoStagingLeavesPublicUntouched) {
    auto source = fresh_database("bk_one");
    ASSERT_TRUE(source);
    run_sql(*source, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    run_sql(*source, "CREATE TABLE child (id INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t(id))");
    run_sql(*source, "INSERT INTO t VALUES (1, 'from the backup'), (2, 'two')");
    run_sql(*source, "INSERT INTO child VALUES (1, 2)");
    run_sql(*source, "CREATE VIEW tv AS SELECT name FROM t");
    BackupOptions options;
    options.schemas = {{"public", {"t", "child"}, {"tv"}}};
    const auto file = dir_ / "one.sql";
    auto result = back_up(source, file, databases_.back(), options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string text = without_end_token(file_text(file));
    EXPECT_TRUE(
        text.starts_with("-- Complete only when its last line is: -- End of Velmo "
                         "backup\n-- Velmo backup: database \"" +
                         databases_.back() +
                         "\", schema \"public\"\n\nSET client_encoding = 'UTF8';\n"
                         "SET standard_conforming_strings = on;\n"))
        << text.substr(0, 300);
    EXPECT_EQ(text.find("search_path"), std::string::npos) << "one schema never switches";

    auto target = fresh_database("bk_staging");
    ASSERT_TRUE(target);
    run_sql(*target, "CREATE SCHEMA staging");
    run_sql(*target, "CREATE TABLE public.t (id INTEGER, name TEXT)");
    run_sql(*target, "CREATE VIEW public.tv AS SELECT id FROM public.t");
    run_sql(*target, "INSERT INTO public.t VALUES (9, 'public stays')");
    auto restored = restore(target, file, "staging");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT * FROM public.t"), "9 | public stays\n");
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT * FROM public.tv"), "9\n");
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT * FROM staging.t ORDER BY id"),
              "1 | from the backup\n2 | two\n");
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT * FROM staging.tv ORDER BY name"),
              "from the backup\ntwo\n");
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT * FROM staging.child"), "1 | 2\n");

    // Restored again: the drops reach only staging.
    auto again = restore(target, file, "staging");
    EXPECT_TRUE(std::holds_alternative<run_end::Finished>(again.end)) << end_text(again);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM public.t"), "1\n");

    std::string output;
    auto by_psql = fresh_database("bk_one_psql");
    EXPECT_EQ(psql_file(databases_.back(), file, output), 0) << output;
    EXPECT_EQ(rows_text(*by_psql, std::nullopt, "SELECT * FROM t ORDER BY id"),
              "1 | from the backup\n2 | two\n");

    // With carriage returns alone as line ends, which end the server's line comments too, the
    // whole script is no cut one: it restores the same.
    std::string cr_only = file_text(file);
    std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
    const auto cr_file = dir_ / "one_cr.sql";
    write_file(cr_file, cr_only);
    auto cr_target = fresh_database("bk_one_cr");
    ASSERT_TRUE(cr_target);
    auto cr_restored = restore(cr_target, cr_file, "public");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(cr_restored.end))
        << end_text(cr_restored);
    EXPECT_EQ(rows_text(*cr_target, std::nullopt, "SELECT * FROM t ORDER BY id"),
              "1 | from the backup\n2 | two\n");
    write_file(cr_file, cr_only.substr(0, cr_only.rfind("-- End of Velmo backup")));
    RestoreProgress progress;
    EXPECT_FALSE(open_restore_file(getter_of(cr_target), cr_file, "public",
                                   RestoreErrorPolicy::SkipAndContinue, progress));
}

// Triggers that change or refuse inserted rows come after the rows: the restore and psql give the
// rows back as they were, with the triggers.
TEST_F(PostgresBackup, TriggersFollowTheRowsTheyWouldChangeOrRefuse) {
    auto source = fresh_database("bk_trig");
    ASSERT_TRUE(source);
    for (const char* sql : {
             "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)",
             "INSERT INTO t VALUES (1, 'a'), (2, 'it''s'), (3, 'c')",
             "CREATE FUNCTION mark() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.name := "
             "NEW.name || '!'; RETURN NEW; END $$",
             "CREATE FUNCTION shut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
             "'refused'; END $$",
             "CREATE TRIGGER t_mark BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION mark()",
             "CREATE TRIGGER t_shut BEFORE INSERT ON t FOR EACH ROW WHEN (NEW.id > 2) EXECUTE "
             "FUNCTION shut()",
         })
        run_sql(*source, sql);
    BackupOptions options;
    options.schemas = {{"public", {"t"}, {}}};
    options.include_routines = true;
    const auto file = dir_ / "trig.sql";
    auto result = back_up(source, file, databases_.back(), options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string compare[] = {
        "SELECT * FROM t ORDER BY id",
        "SELECT tgname FROM pg_trigger WHERE tgrelid = 't'::regclass ORDER BY 1"};
    auto target = fresh_database("bk_trig_dst");
    ASSERT_TRUE(target);
    auto restored = restore(target, file, "public");
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_TRUE(restored.skipped.empty()) << file_text(file);
    std::string output;
    auto by_psql = fresh_database("bk_trig_psql");
    ASSERT_TRUE(by_psql);
    EXPECT_EQ(psql_file(databases_.back(), file, output), 0) << output;
    for (const auto& sql : compare) {
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
        EXPECT_EQ(rows_text(*by_psql, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
    }
}

// A backup stopped in the middle of its run. A second session holds a lock on the second table,
// so the writer has put the first table's rows into its temporary file and waits there: the
// target still holds its old text while the run is well under way, and keeps it after the stop.
TEST_F(PostgresBackup, AStopInTheMiddleOfARunLeavesTheOldFileAndNoTemporaryFile) {
    auto source = fresh_database("bk_stop_mid");
    ASSERT_TRUE(source);
    // About 1 MB of script: several times the output's buffer.
    run_sql(*source,
            "CREATE TABLE a_rows AS SELECT i AS id, md5(i::text) AS note FROM "
            "generate_series(1, 20000) i");
    run_sql(*source, "CREATE TABLE b_held AS SELECT i AS id FROM generate_series(1, 10) i");
    auto holder = source->open_session({});
    ASSERT_TRUE(holder);
    ASSERT_TRUE((*holder)->execute("BEGIN", {}));
    ASSERT_TRUE((*holder)->execute("LOCK TABLE b_held IN ACCESS EXCLUSIVE MODE", {}));

    const auto file = dir_ / "kept.sql";
    write_file(file, "old contents");
    FileWriteWatch watch(dir_.path());
    BackupOptions options;
    options.schemas = {{"public", {"a_rows", "b_held"}, {}}};
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    BackupJobResult result = job_end::Failed{"not run"};
    std::thread job([&] { result = back_up(source, file, databases_.back(), options, cancel); });

    const auto temporary = watch.next_written({file.filename().string()}, std::chrono::minutes(1));
    const bool written = temporary && std::filesystem::file_size(*temporary) > 0;
    const std::string during = file_text(file);
    cancel->store(true);
    (void)(*holder)->execute("ROLLBACK", {});
    job.join();

    ASSERT_TRUE(written) << "the writer put no rows into a temporary file";
    EXPECT_NE(*temporary, file);
    EXPECT_EQ(during, "old contents");
    EXPECT_TRUE(std::holds_alternative<job_end::Cancelled>(result)) << failure_of(result);
    EXPECT_EQ(file_text(file), "old contents");
    EXPECT_FALSE(std::filesystem::exists(*temporary));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "the old file only";
}

// A Stop during a long statement cancels it, alone or among inserts: those before it stand and
// are counted as run, and nothing after it runs.
TEST_F(PostgresBackup, StopDuringALongStatementCancelsIt) {
    struct Case {
        std::string script;
        std::uint64_t executed;
        std::string rows;
    };
    const Case cases[] = {
        {"CREATE TABLE a (x INTEGER);\nSELECT pg_sleep(30);\nINSERT INTO a VALUES (1);\n", 1,
         "0\n"},
        {"CREATE TABLE a (x INTEGER);\nINSERT INTO a VALUES (1);\n"
         "INSERT INTO a SELECT 2 FROM pg_sleep(30);\nINSERT INTO a VALUES (3);\n",
         2, "1\n"},
    };
    for (const auto& [script, executed, rows] : cases) {
        auto target = fresh_database("bk_stop");
        ASSERT_TRUE(target);
        const std::string database = databases_.back();
        write_file(dir_ / "slow.sql", script);
        RestoreProgress progress;
        bool seen_running = false;
        std::thread stopper([&] {
            // Stop as the user would, once the server runs the long statement: a cancel sent
            // before it starts reaches an idle session and is lost.
            seen_running = server_waits_in(*admin_, database, "PgSleep", std::chrono::minutes(1));
            progress.stop_requested = true;
            if (auto handle = progress.cancel_copy()) handle->cancel();
        });
        const auto started = std::chrono::steady_clock::now();
        auto result = open_restore_file(getter_of(target), dir_ / "slow.sql", "public",
                                        RestoreErrorPolicy::Stop, progress);
        stopper.join();
        ASSERT_TRUE(seen_running) << "the long statement never ran";
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(std::holds_alternative<run_end::Stopped>(result->end)) << end_text(*result);
        EXPECT_EQ(result->executed, executed) << script;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT count(*) FROM a"), rows) << script;
    }
}

// A Stop between two statements of the script's own transaction, whose cancel finds none
// running (here it comes while one waits on a lock that is then let go): nothing after that
// statement runs, as outside a transaction.
TEST_F(PostgresBackup, AStopBetweenStatementsOfTheScriptsTransactionRunsNothingAfter) {
    auto target = fresh_database("bk_stop_between");
    ASSERT_TRUE(target);
    const std::string database = databases_.back();
    write_file(dir_ / "between.sql",
               "CREATE TABLE a (x INTEGER);\nCREATE SEQUENCE s;\nBEGIN;\n"
               "INSERT INTO a VALUES (1);\nINSERT INTO a SELECT 2 FROM pg_advisory_lock(7);\n"
               "INSERT INTO a VALUES (nextval('s'));\nINSERT INTO a VALUES (4);\nCOMMIT;\n");
    auto holder = target->open_session({});
    ASSERT_TRUE(holder);
    ASSERT_TRUE((*holder)->execute("SELECT pg_advisory_lock(7)", {}));
    RestoreProgress progress;
    std::expected<RestoreRunResult, std::string> result;
    std::thread job([&] {
        result = open_restore_file(getter_of(target), dir_ / "between.sql", "public",
                                   RestoreErrorPolicy::Stop, progress);
    });
    const bool seen_waiting =
        server_waits_in(*admin_, database, "advisory", std::chrono::minutes(1));
    progress.stop_requested = true;
    EXPECT_TRUE((*holder)->execute("SELECT pg_advisory_unlock(7)", {}));
    job.join();
    ASSERT_TRUE(seen_waiting) << "the insert never waited on the lock";
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(std::holds_alternative<run_end::Stopped>(result->end)) << end_text(*result);
    EXPECT_EQ(result->executed, 5u);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT is_called FROM s"), "false\n");
}

// A script restored as psql -f runs it, into two databases: the rows and the ids they got are
// the same, whatever the script's own transactions, settings, triggers and failures, under Stop
// (psql stopping at the first failure) and under Skip (psql going on past each).
TEST_F(PostgresBackup, ARestoreStoresWhatPsqlStoresFromTheSameScript) {
    const std::string table =
        "CREATE TABLE t (id SERIAL PRIMARY KEY, v INT UNIQUE, made TIMESTAMPTZ DEFAULT now());\n";
    const std::string other =
        "CREATE SCHEMA other;\nCREATE TABLE other.t (id SERIAL PRIMARY KEY, v INT UNIQUE);\n";
    const std::string rows = "SELECT id, v FROM t ORDER BY id";
    const std::string times = "SELECT count(*) - count(DISTINCT made) FROM t";
    const std::string other_rows = "SELECT id, v FROM other.t ORDER BY id";
    struct Case {
        std::string name;
        std::string script;
        std::vector<std::string> queries;
        std::uint64_t stops_at;                 // under Stop, the failing statement's number
        std::vector<std::uint64_t> skipped_at;  // under Skip, those that failed
    };
    const Case cases[] = {
        {"own transactions",
         table + "INSERT INTO t (v) VALUES (1);\nBEGIN;\nINSERT INTO t (v) VALUES (2);\n"
                 "INSERT INTO t (v) VALUES (1);\nINSERT INTO t (v) VALUES (3);\nCOMMIT;\n"
                 "INSERT INTO t (v) VALUES (4);\nBEGIN;\nINSERT INTO t (v) VALUES (5);\nROLLBACK;\n"
                 "INSERT INTO t (v) VALUES (6);\nINSERT INTO t (v) VALUES (4);\n"
                 "INSERT INTO t (v) VALUES (7);\n",
         {rows, times, "SELECT last_value FROM t_id_seq"},
         5,
         {5, 6, 7, 13}},
        {"savepoint and SET LOCAL",
         table + other +
             "BEGIN;\nSET LOCAL search_path TO other;\nINSERT INTO t (v) VALUES (1);\n"
             "SAVEPOINT s;\nINSERT INTO t (v) VALUES (1);\nROLLBACK TO SAVEPOINT s;\n"
             "INSERT INTO t (v) VALUES (2);\nCOMMIT;\nINSERT INTO t (v) VALUES (3);\n"
             "INSERT INTO t (v) VALUES (4);\n",
         {rows, other_rows},
         8,
         {8}},
        {"settings between inserts",
         table + other +
             "INSERT INTO t (v) VALUES (1);\nINSERT INTO t (v) VALUES (2);\n"
             "SET search_path TO other;\nINSERT INTO t (v) VALUES (3);\n"
             "INSERT INTO t (v) VALUES (4);\n"
             "SELECT pg_catalog.set_config('search_path', 'public', false);\n"
             "INSERT INTO t (v) VALUES (5);\nINSERT INTO t (v) VALUES (1);\n"
             "INSERT INTO t (v) VALUES (6);\n",
         {rows, other_rows, times},
         11,
         {11}},
        {"triggers writing elsewhere",
         table + "CREATE TABLE log (id SERIAL PRIMARY KEY, v INT, tx TEXT);\n"
                 "CREATE FUNCTION note() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO "
                 "log (v, tx) VALUES (NEW.v, pg_current_xact_id()::text); RETURN NEW; END $$;\n"
                 "CREATE TRIGGER t_note BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION note();\n"
                 "INSERT INTO t (v) VALUES (1);\nINSERT INTO t (v) VALUES (2), (3);\n"
                 "INSERT INTO t (v) VALUES (2);\nINSERT INTO t (v) VALUES (4);\n",
         {rows, "SELECT id, v FROM log ORDER BY id", "SELECT count(DISTINCT tx) FROM log",
          "SELECT last_value FROM log_id_seq"},
         7,
         {7}},
        {"upserts, selects, a CTE and RETURNING",
         table + "INSERT INTO t (v) VALUES (1), (2);\n"
                 "INSERT INTO t (v) VALUES (2) ON CONFLICT (v) DO NOTHING;\n"
                 "INSERT INTO t (v) VALUES (1) ON CONFLICT (v) DO UPDATE SET v = 10;\n"
                 "INSERT INTO t (v) SELECT g FROM generate_series(3, 5) g;\n"
                 "WITH made AS (INSERT INTO t (v) VALUES (6) RETURNING id) "
                 "INSERT INTO t (v) SELECT id + 100 FROM made;\n"
                 "INSERT INTO t (v) VALUES (7) RETURNING id, v;\n"
                 "INSERT INTO t (v) SELECT g FROM generate_series(7, 8) g;\n"
                 "INSERT INTO t (v) VALUES (9);\n",
         {rows, times, "SELECT last_value FROM t_id_seq"},
         8,
         {8}},
        {"a deferred key",
         "CREATE TABLE p (id INT PRIMARY KEY);\n"
         "CREATE TABLE c (id INT PRIMARY KEY, p INT REFERENCES p DEFERRABLE INITIALLY "
         "DEFERRED);\n"
         "INSERT INTO p VALUES (1);\nINSERT INTO c VALUES (1, 1);\nINSERT INTO c VALUES (2, 2);\n"
         "INSERT INTO c VALUES (3, 1);\nBEGIN;\nINSERT INTO c VALUES (4, 3);\n"
         "INSERT INTO p VALUES (3);\nCOMMIT;\nINSERT INTO c VALUES (5, 1);\n",
         {"SELECT id, p FROM c ORDER BY id", "SELECT id FROM p ORDER BY id"},
         5,
         {5}},
        {"ending inside a transaction",
         table + "INSERT INTO t (v) VALUES (1);\nINSERT INTO t (v) VALUES (1);\n"
                 "INSERT INTO t (v) VALUES (2);\nBEGIN;\nINSERT INTO t (v) VALUES (3);\n"
                 "INSERT INTO t (v) VALUES (4);\n",
         {rows},
         3,
         {3}},
    };
    for (const Case& c : cases) {
        for (const RestoreErrorPolicy policy :
             {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
            const bool stop = policy == RestoreErrorPolicy::Stop;
            SCOPED_TRACE(c.name + (stop ? ", Stop" : ", Skip"));
            write_file(dir_ / "both.sql", c.script);
            auto ours = fresh_database("bk_as_psql");
            ASSERT_TRUE(ours);
            const auto result = restore(ours, dir_ / "both.sql", "public", policy);
            failed_statements(result, stop ? std::vector<std::uint64_t>{c.stops_at} : c.skipped_at);
            auto peer = fresh_database("bk_as_psql_peer");
            ASSERT_TRUE(peer);
            std::string output;
            (void)psql_file(databases_.back(), dir_ / "both.sql", output, stop);
            for (const std::string& query : c.queries)
                EXPECT_EQ(rows_text(*ours, std::nullopt, query),
                          rows_text(*peer, std::nullopt, query))
                    << query << "\npsql said: " << output;
        }
    }
}

// A connection lost amid a run of inserts: those answered before it stand and are counted, the
// restore ends there whatever the policy, and nothing after the lost statement runs.
TEST_F(PostgresBackup, AConnectionLostAmidARunEndsTheRestoreThere) {
    for (const auto policy : {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
        auto target = fresh_database("bk_lost");
        ASSERT_TRUE(target);
        const std::string database = databases_.back();
        write_file(dir_ / "lost.sql",
                   "CREATE TABLE a (x INTEGER);\nINSERT INTO a VALUES (1);\n"
                   "INSERT INTO a SELECT 2 FROM pg_sleep(30);\nINSERT INTO a VALUES (3);\n");
        bool seen_running = false;
        std::thread killer([&] {
            seen_running = server_waits_in(*admin_, database, "PgSleep", std::chrono::minutes(1));
            (void)rows_text(*admin_, std::nullopt,
                            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                            "wait_event = 'PgSleep' AND datname = " +
                                db::sql::quote_string_literal(database));
        });
        const auto result = restore(target, dir_ / "lost.sql", "public", policy);
        killer.join();
        ASSERT_TRUE(seen_running) << "the long statement never ran";
        const auto* failed = std::get_if<run_end::Failed>(&result.end);
        ASSERT_TRUE(failed) << end_text(result);
        EXPECT_TRUE(failed->whatever_the_policy);
        EXPECT_EQ(failed->error.index, 3u) << failed->error.message;
        EXPECT_EQ(result.executed, 2u);
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT x FROM a ORDER BY x"), "1\n");
    }
}

// A run of inserts, each in a transaction of its own as it would be alone: a ";" inside a string
// or a comment reads as the server reads it; a statement failing among them (a check deferred to
// its commit included) is named, those before it stand once, with the ids a sequence gave them,
// and nothing after it runs (or, skipped, everything after it does). Inside the script's own
// transaction a failure aborts it.
TEST_F(PostgresBackup, StatementsSentTogetherFailAsOneAtATimeWould) {
    const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, note TEXT);\n";
    const std::string together = table +
                                 "INSERT INTO t VALUES (1, 'a;b');\n"
                                 "INSERT INTO t VALUES (2, 'it''s; -- not a comment');\n"
                                 "INSERT INTO t VALUES (3, E'x\\';y');\n"
                                 "/* a comment; */ INSERT INTO t VALUES (4, 'c');\n"
                                 "INSERT INTO t VALUES (5, 'd') -- a comment;\n;\n"
                                 "INSERT INTO t VALUES (1, 'again');\n"
                                 "INSERT INTO t VALUES (6, 'after');\n"
                                 "INSERT INTO t VALUES (6, 'twice');\n"
                                 "INSERT INTO t VALUES (7, 'last');\n";
    const std::string in_transaction = table +
                                       "BEGIN;\n"
                                       "INSERT INTO t VALUES (1, 'a');\n"
                                       "INSERT INTO t VALUES (1, 'again');\n"
                                       "INSERT INTO t VALUES (2, 'b');\n"
                                       "ROLLBACK;\n"
                                       "INSERT INTO t VALUES (3, 'c');\n"
                                       "INSERT INTO t VALUES (4, 'd');\n";
    // Ids from a sequence: a failure may not undo and run again those before it, which would
    // take new ids for them.
    const std::string from_sequence =
        "CREATE TABLE t (id SERIAL PRIMARY KEY, note TEXT UNIQUE);\n"
        "INSERT INTO t (note) VALUES ('a');\n"
        "INSERT INTO t (note) VALUES ('b');\n"
        "INSERT INTO t (note) VALUES ('a');\n"
        "INSERT INTO t (note) VALUES ('c');\n";
    // A check deferred to the commit fails the statement it would fail alone.
    const std::string deferred =
        "CREATE TABLE p (note TEXT PRIMARY KEY);\n"
        "CREATE TABLE t (id INT PRIMARY KEY, note TEXT REFERENCES p "
        "DEFERRABLE INITIALLY DEFERRED);\n"
        "INSERT INTO p VALUES ('a');\n"
        "INSERT INTO t VALUES (1, 'a');\n"
        "INSERT INTO t VALUES (2, 'none');\n"
        "INSERT INTO t VALUES (3, 'a');\n";
    // Each statement has a transaction of its own, as alone: its own time, its own commit.
    const std::string own_time =
        "CREATE TABLE t (id INT PRIMARY KEY, note TEXT, made TIMESTAMPTZ DEFAULT now());\n"
        "INSERT INTO t (id, note) VALUES (1, 'a');\n"
        "INSERT INTO t (id, note) VALUES (2, 'b');\n"
        "INSERT INTO t (id, note) VALUES (1, 'again');\n"
        "INSERT INTO t (id, note) VALUES (3, 'c');\n";
    const std::string times =
        "SELECT count(DISTINCT made), count(DISTINCT xmin::text), bool_and(made < now()) FROM t";
    const std::string first_rows = "1 | a;b\n2 | it's; -- not a comment\n3 | x';y\n4 | c\n5 | d\n";
    const std::string by_id = "SELECT id, note FROM t ORDER BY id";
    struct Case {
        const std::string& script;
        RestoreErrorPolicy policy;
        std::uint64_t executed;
        std::vector<std::uint64_t> failed;  // the failing statements' numbers, in order
        std::string rows;
        std::string error = "duplicate key";
        const std::string& query;  // what `rows` shows
    };
    const std::string duplicate = "duplicate key";
    const std::string foreign_key = "foreign key";
    const Case cases[] = {
        {together, RestoreErrorPolicy::Stop, 6, {7}, first_rows, duplicate, by_id},
        {together,
         RestoreErrorPolicy::SkipAndContinue,
         8,
         {7, 9},
         first_rows + "6 | after\n7 | last\n",
         duplicate,
         by_id},
        {in_transaction, RestoreErrorPolicy::Stop, 3, {4}, "", duplicate, by_id},
        {in_transaction,
         RestoreErrorPolicy::SkipAndContinue,
         6,
         {4, 5},
         "3 | c\n4 | d\n",
         duplicate,
         by_id},
        {from_sequence, RestoreErrorPolicy::Stop, 3, {4}, "1 | a\n2 | b\n", duplicate, by_id},
        {from_sequence,
         RestoreErrorPolicy::SkipAndContinue,
         4,
         {4},
         "1 | a\n2 | b\n4 | c\n",
         duplicate,
         by_id},
        {deferred, RestoreErrorPolicy::Stop, 4, {5}, "1 | a\n", foreign_key, by_id},
        {deferred,
         RestoreErrorPolicy::SkipAndContinue,
         5,
         {5},
         "1 | a\n3 | a\n",
         foreign_key,
         by_id},
        {own_time, RestoreErrorPolicy::Stop, 3, {4}, "2 | 2 | true\n", duplicate, times},
        {own_time, RestoreErrorPolicy::SkipAndContinue, 4, {4}, "3 | 3 | true\n", duplicate, times},
    };
    for (const auto& c : cases) {
        auto target = fresh_database("bk_together");
        ASSERT_TRUE(target);
        write_file(dir_ / "together.sql", c.script);
        const auto result = restore(target, dir_ / "together.sql", "public", c.policy);
        EXPECT_EQ(result.executed, c.executed) << c.script;
        const auto errors = failed_statements(result, c.failed);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].message.find(c.error), std::string::npos) << errors[0].message;
        EXPECT_EQ(rows_text(*target, std::nullopt, c.query), c.rows) << c.script;
    }
}

// A Stop whose cancel request does not reach the server in time makes the session close its
// connection once the statement ends, well or not: the stopped restore says so.
TEST_F(PostgresBackup, AStopThatClosedTheConnectionSaysSo) {
    struct Case {
        const char* name;
        const char* waiting;  // the statement, around the advisory lock it waits for
    };
    const Case cases[] = {
        {"the statement ends well", "SELECT pg_advisory_xact_lock({})"},
        {"the statement fails", "SELECT 1 / (length(pg_advisory_xact_lock({})::text) * 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto direct = fresh_database("bk_stop_note");
        ASSERT_TRUE(direct);
        const std::string database = databases_.back();
        test::MutingRelay relay(static_cast<std::uint16_t>(pg_.port));
        db::postgres::ConnectSettings settings;
        settings.host = "127.0.0.1";
        settings.port = relay.port();
        settings.user = pg_.user;
        settings.password = pg_.password;
        settings.database = database;
        settings.tls.mode = db::postgres::TlsMode::Required;
        settings.connect_timeout = std::chrono::seconds(1);
        auto connected = db::postgres::connect(settings);
        ASSERT_TRUE(connected) << connected.error().display();
        const std::shared_ptr<db::driver::Driver> target = *connected;
        const std::int64_t key = 0x5a11'0000 + ::getpid() % 0x10000;
        write_file(dir_ / "held.sql",
                   fmt::format("CREATE TABLE a (x INTEGER);\n{};\nINSERT INTO a VALUES (1);\n",
                               fmt::format(fmt::runtime(c.waiting), key)));
        // Advisory locks are the database's own.
        auto holder = direct->open_session({});
        ASSERT_TRUE(holder) << holder.error().display();
        ASSERT_TRUE((*holder)->execute(fmt::format("SELECT pg_advisory_lock({})", key), {}));
        RestoreProgress progress;
        bool seen_waiting = false;
        std::thread stopper([&] {
            seen_waiting = server_waits_in(*admin_, database, "advisory", std::chrono::minutes(1));
            relay.hold_new();  // the cancel request needs a connection of its own
            progress.stop_requested = true;
            // Not confirmed within the connect timeout; the request stays on its way.
            if (auto handle = progress.cancel_copy()) (void)handle->cancel();
            (void)(*holder)->execute(fmt::format("SELECT pg_advisory_unlock({})", key), {});
        });
        auto result = open_restore_file(getter_of(target), dir_ / "held.sql", "public",
                                        RestoreErrorPolicy::Stop, progress);
        stopper.join();
        ASSERT_TRUE(seen_waiting) << "the statement never waited on the lock";
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(std::holds_alternative<run_end::Stopped>(result->end)) << end_text(*result);
        EXPECT_NE(end_text(*result).find("The Stop's cancel request had not reached the server "
                                         "within 1s, so the session's connection was closed"),
                  std::string::npos)
            << end_text(*result);
        EXPECT_EQ(rows_text(*direct, std::nullopt, "SELECT count(*) FROM a"), "0\n");
    }
}

TEST_F(PostgresBackup, ALoneReturnEndsALineCommentAsTheServerEndsIt) {
    auto target = fresh_database("bk_cr");
    ASSERT_TRUE(target);
    run_sql(*target, "CREATE TABLE a (x INTEGER)");
    expect_lone_returns_read_as_the_server_does(target, dir_.path(), "public", true, "--");
}

// A plain script of psql's kind carries COPY rows on the lines after the statement; read as
// statements, a row such as "drop table c;" would run. The restore stops at the COPY, or at a psql
// command line (which has no ";" and joins the COPY after it), whatever the policy for failed
// statements, and names what loads such a file.
TEST_F(PostgresBackup, ACopyFromStdinStopsTheRestoreBeforeItsRowsRun) {
    auto target = fresh_database("bk_copy");
    ASSERT_TRUE(target);
    struct Case {
        std::string before_rows;  // the third statement, the rows after it
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"/* rows follow */ copy public.c (note) from stdin;\n", {"psql", "Import"}},
        {"\\set ON_ERROR_STOP on\nCOPY c (note) FROM stdin;\n",
         {"\"\\set ON_ERROR_STOP on\"", "psql script"}},
        {"\\connect other_db\ncopy c from STDIN with (format text);\n",
         {"\"\\connect other_db\"", "psql script"}},
        {"\\copy c from stdin\n", {"\"\\copy c from stdin\"", "psql script"}},
        // A statement whose ";" is missing joins the COPY: a syntax error at the server.
        {"SELECT 1\n-- the load\nCOPY c FROM stdin;\n", {"psql", "Import"}},
        {"COPY c (note) FROM STDIN WITH (FORMAT csv) WHERE note <> 'x';\n", {"psql", "Import"}},
    };
    for (const Case& c : cases) {
        for (const RestoreErrorPolicy policy :
             {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
            SCOPED_TRACE(c.before_rows + " policy " + std::to_string(static_cast<int>(policy)));
            run_sql(*target, "DROP TABLE IF EXISTS c");
            write_file(dir_ / "copy.sql",
                       "CREATE TABLE c (note TEXT);\n"
                       "INSERT INTO c VALUES ('before');\n" +
                           c.before_rows +
                           "drop table c;\n"
                           "\\.\n"
                           "INSERT INTO c VALUES ('after');\n");
            auto result = restore(target, dir_ / "copy.sql", "public", policy);
            const auto* failed = std::get_if<run_end::Failed>(&result.end);
            ASSERT_TRUE(failed) << end_text(result);
            EXPECT_EQ(failed->error.index, 3u);
            for (const std::string& told : c.told)
                EXPECT_NE(failed->error.message.find(told), std::string::npos)
                    << failed->error.message;
            EXPECT_EQ(result.executed, 2u);
            EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT note FROM c"), "before\n");
            // Skipping would not pass it, and running again runs the first two again.
            const std::string end = run_end_text(result);
            EXPECT_EQ(end.find("Skip"), std::string::npos) << end;
            EXPECT_NE(end.find("would run again"), std::string::npos) << end;
        }
    }
    // A psql script's usual first line: nothing ran, which the end says.
    write_file(dir_ / "first.sql", "\\set ON_ERROR_STOP on\nDROP TABLE c;\n");
    auto result =
        restore(target, dir_ / "first.sql", "public", RestoreErrorPolicy::SkipAndContinue);
    ASSERT_TRUE(std::holds_alternative<run_end::Failed>(result.end)) << end_text(result);
    EXPECT_EQ(result.executed, 0u);
    EXPECT_NE(run_end_text(result).find("No statement of the file was run"), std::string::npos)
        << run_end_text(result);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT note FROM c"), "before\n");
}

// The reader ends a '…' string as the server does with standard_conforming_strings on. A file
// that turns it off would have the server read `'x\'); DROP TABLE t; --'` as one string while the
// reader splits a DROP out of it: the restore pins the setting as it opens and stops, whatever
// the policy, at a statement that changes it.
TEST_F(PostgresBackup, AStatementChangingHowStringsReadStopsTheRestore) {
    auto target = fresh_database("bk_scs");
    ASSERT_TRUE(target);
    const char* const turning_off[] = {
        "SET standard_conforming_strings = off;\n",
        "SET SESSION standard_conforming_strings TO off;\n",
        "SELECT set_config('standard_conforming_strings', 'off', false);\n",
        "BEGIN; SET LOCAL standard_conforming_strings = off;\n",
    };
    for (const char* off : turning_off) {
        for (const RestoreErrorPolicy policy :
             {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
            SCOPED_TRACE(std::string(off) + " policy " + std::to_string(static_cast<int>(policy)));
            run_sql(*target, "DROP TABLE IF EXISTS t");
            run_sql(*target, "CREATE TABLE t (note TEXT)");
            run_sql(*target, "INSERT INTO t VALUES ('keep me')");
            write_file(dir_ / "scs.sql",
                       std::string(off) + "INSERT INTO t VALUES ('x\\'); DROP TABLE t; --');\n");
            auto result = restore(target, dir_ / "scs.sql", "public", policy);
            const auto* failed = std::get_if<run_end::Failed>(&result.end);
            ASSERT_TRUE(failed) << end_text(result);
            EXPECT_NE(failed->error.message.find("standard_conforming_strings"), std::string::npos)
                << failed->error.message;
            EXPECT_EQ(run_end_text(result).find("Skip"), std::string::npos) << run_end_text(result);
            EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT note FROM t"), "keep me\n");
        }
    }
    // The database's own default: the restore reads the file with the setting on, as it says.
    const std::string database = databases_.back();
    run_sql(*target, "ALTER DATABASE \"" + database + "\" SET standard_conforming_strings = off");
    write_file(dir_ / "plain.sql", "INSERT INTO t VALUES ('a\\b');\n");
    auto result = restore(target, dir_ / "plain.sql", "public", RestoreErrorPolicy::Stop);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT note FROM t ORDER BY 1"), "a\\b\nkeep me\n");
}

// A script's SET client_encoding names the encoding of its own bytes after it: putting the
// session back to UTF8 would read the LATIN1 bytes C3 A9 ("Ã©") as "é". The
// restore stops there, whatever the policy, as at any change of how it reads the text.
TEST_F(PostgresBackup, AScriptMovingItsClientEncodingStopsTheRestore) {
    auto target = fresh_database("bk_enc");
    ASSERT_TRUE(target);
    for (const RestoreErrorPolicy policy :
         {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(policy)));
        run_sql(*target, "DROP TABLE IF EXISTS t");
        run_sql(*target, "CREATE TABLE t (note TEXT)");
        run_sql(*target, "INSERT INTO t VALUES ('keep me')");
        write_file(dir_ / "latin.sql",
                   "SET client_encoding = 'LATIN1';\nINSERT INTO t VALUES ('\xC3\xA9');\n");
        auto result = restore(target, dir_ / "latin.sql", "public", policy);
        const auto* failed = std::get_if<run_end::Failed>(&result.end);
        ASSERT_TRUE(failed) << end_text(result);
        EXPECT_NE(failed->error.message.find("client_encoding"), std::string::npos)
            << failed->error.message;
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT note FROM t"), "keep me\n");
    }
}

// STDIN names a table or a column as well: only FROM STDIN takes rows from the file.
TEST_F(PostgresBackup, ATableOrColumnNamedStdinRestores) {
    auto target = fresh_database("bk_stdin");
    ASSERT_TRUE(target);
    write_file(dir_ / "stdin.sql",
               "CREATE TABLE stdin (stdin TEXT);\n"
               "INSERT INTO stdin VALUES ('s');\n"
               "COPY stdin (stdin) TO STDOUT;\n"
               "COPY (SELECT stdin FROM stdin) TO STDOUT WITH (FORMAT csv);\n"
               "INSERT INTO stdin SELECT 'copy from stdin';\n");
    auto result = restore(target, dir_ / "stdin.sql", "public", RestoreErrorPolicy::Stop);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
    EXPECT_EQ(result.executed, 5u);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT stdin FROM stdin ORDER BY 1"),
              "copy from stdin\ns\n");
    // A server file named after FROM: the server's own answer, not a stop for rows in the file.
    write_file(dir_ / "file.sql", "COPY stdin (stdin) FROM '/velmo/no/such/stdin';\n");
    result = restore(target, dir_ / "file.sql", "public", RestoreErrorPolicy::Stop);
    const auto* failed = std::get_if<run_end::Failed>(&result.end);
    ASSERT_TRUE(failed) << end_text(result);
    EXPECT_EQ(failed->error.message.find("Import"), std::string::npos) << failed->error.message;
    EXPECT_NE(failed->error.message.find("PostgreSQL error"), std::string::npos)
        << failed->error.message;
}

TEST_F(PostgresBackup, AStatementHoldingANulIsRefusedNamingItsLine) {
    auto target = fresh_database("bk_nul");
    ASSERT_TRUE(target);
    expect_nul_statement_refused(target, dir_.path(), "public", "n", [&] {
        run_sql(*target, "DROP TABLE IF EXISTS n");
        run_sql(*target, "CREATE TABLE n (id INTEGER)");
        run_sql(*target, "INSERT INTO n VALUES (1), (2), (3)");
    });
}

// A schema with an odd name holding the hard objects: sequences with their values, identity and
// generated columns, views on views, a materialized view, routines with dollar tags, triggers,
// domains, enums, composite types, a partitioned table, keys in a cycle, comments, arrays, bytea
// with every byte value, and NULL beside empty.
constexpr const char* kHardObjects[] = {
    "CREATE SCHEMA \"Odd \"\"Schema\"\"; x\"",
    "SET search_path TO \"Odd \"\"Schema\"\"; x\"",
    "CREATE DOMAIN positive AS integer CHECK (VALUE > 0)",
    "CREATE TYPE mood AS ENUM ('sad', 'ok', 'it''s fine')",
    "CREATE TYPE pair AS (a integer, b text)",
    "CREATE SEQUENCE counter START 100 INCREMENT 7",
    "SELECT nextval('counter'), nextval('counter')",
    "CREATE TABLE parent (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, child_id "
    "integer, qty positive, feel mood, p pair, doubled integer GENERATED ALWAYS AS (qty * 2) "
    "STORED, tags text[], blob bytea, note text, big text)",
    "CREATE TABLE child (id serial PRIMARY KEY, parent_id integer REFERENCES parent(id))",
    "ALTER TABLE parent ADD CONSTRAINT parent_child FOREIGN KEY (child_id) REFERENCES child(id)",
    "INSERT INTO parent (qty, feel, p, tags, blob, note, big) VALUES (3, 'it''s fine', ROW(1, "
    "'x,y'), ARRAY['a', NULL, '', 'q\"uote'], (SELECT string_agg(set_byte('\\x00'::bytea, 0, "
    "i), ''::bytea ORDER BY i) FROM generate_series(0, 255) i), '', repeat('long; text $$ ', "
    "20000)), (4, NULL, NULL, '{}', ''::bytea, NULL, NULL)",
    "INSERT INTO child (parent_id) VALUES (1), (2)",
    "UPDATE parent SET child_id = id",
    "CREATE TABLE measures (at date NOT NULL, v integer) PARTITION BY RANGE (at)",
    "CREATE TABLE measures_2026 PARTITION OF measures FOR VALUES FROM ('2026-01-01') TO "
    "('2027-01-01')",
    "INSERT INTO measures VALUES ('2026-05-01', 1)",
    "CREATE VIEW v_one AS SELECT id, qty FROM parent",
    "CREATE VIEW v_two AS SELECT id FROM v_one WHERE qty > 1",
    "CREATE MATERIALIZED VIEW mv AS SELECT count(*) AS n FROM parent",
    "CREATE FUNCTION tagged(x integer) RETURNS text LANGUAGE plpgsql AS $body$ BEGIN RETURN "
    "$$it's $$ || x || ';'; END $body$",
    "CREATE PROCEDURE bump() LANGUAGE sql AS $$ UPDATE parent SET qty = qty + 1 $$",
    "CREATE FUNCTION on_child() RETURNS trigger LANGUAGE plpgsql AS $t$ BEGIN NEW.parent_id := "
    "coalesce(NEW.parent_id, 1); RETURN NEW; END $t$",
    "CREATE TRIGGER child_default BEFORE INSERT ON child FOR EACH ROW EXECUTE FUNCTION on_child()",
    "COMMENT ON TABLE parent IS 'the parent''s table'",
    "COMMENT ON COLUMN parent.note IS 'a note'",
    "COMMENT ON VIEW v_two IS 'second view'",
    "CREATE INDEX parent_note ON parent (lower(note)) WHERE note <> ''",
    "ALTER TABLE parent ADD CONSTRAINT qty_small CHECK (qty < 1000)",
    "COMMENT ON FUNCTION tagged(integer) IS 'tagged text'",
    "COMMENT ON PROCEDURE bump() IS 'bumps'",
    "COMMENT ON TYPE mood IS 'moods'",
    "COMMENT ON TYPE pair IS 'a pair'",
    "COMMENT ON DOMAIN positive IS 'above zero'",
    "COMMENT ON SEQUENCE counter IS 'counts by seven'",
    "COMMENT ON TRIGGER child_default ON child IS 'fills the parent'",
    "COMMENT ON INDEX parent_note IS 'notes, lowered'",
    "COMMENT ON INDEX parent_pkey IS 'the key''s index'",
    "COMMENT ON CONSTRAINT qty_small ON parent IS 'kept small'",
    "COMMENT ON CONSTRAINT parent_child ON parent IS 'one half of the cycle'",
    "COMMENT ON MATERIALIZED VIEW mv IS 'counted'",
    "CREATE INDEX measures_2026_v ON measures_2026 (v)",
    "COMMENT ON TABLE measures_2026 IS 'this year'",
    "COMMENT ON COLUMN measures_2026.v IS 'this year''s value'",
    "CREATE UNIQUE INDEX mv_n ON mv (n)",
    "COMMENT ON INDEX mv_n IS 'one count'",
};

constexpr const char* kHardCompare[] = {
    "SELECT c.relname, c.relkind FROM pg_class c WHERE c.relnamespace = 'nsp'::regnamespace "
    "ORDER BY 1",
    "SELECT pg_describe_object(classoid, objoid, objsubid), description FROM pg_description "
    "WHERE objoid >= 16384 ORDER BY 1",
    "SELECT indexrelid::regclass::text, pg_get_indexdef(indexrelid) FROM pg_index WHERE indrelid "
    "IN (SELECT oid FROM pg_class WHERE relnamespace = 'nsp'::regnamespace) ORDER BY 1",
    "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE connamespace = "
    "'nsp'::regnamespace ORDER BY 1",
    "SELECT proname, prokind, pg_get_functiondef(oid), obj_description(oid, 'pg_proc') FROM "
    "pg_proc WHERE pronamespace = 'nsp'::regnamespace ORDER BY 1",
    "SELECT tgname, pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid IN "
    "(SELECT oid FROM pg_class WHERE relnamespace = 'nsp'::regnamespace) ORDER BY 1",
    "SELECT typname, typtype FROM pg_type WHERE typnamespace = 'nsp'::regnamespace AND typname "
    "NOT LIKE '\\_%' ORDER BY 1",
    "SELECT enumlabel FROM pg_enum ORDER BY enumsortorder",
    "SELECT attrelid::regclass::text, attname, format_type(atttypid, atttypmod), attidentity, "
    "attgenerated, col_description(attrelid, attnum) FROM pg_attribute WHERE attnum > 0 AND NOT "
    "attisdropped AND attrelid IN (SELECT oid FROM pg_class WHERE relnamespace = "
    "'nsp'::regnamespace AND relkind IN ('r', 'p', 'v', 'm')) ORDER BY 1, 2",
    "SELECT schemaname, viewname, definition FROM pg_views WHERE schemaname = 'nsp' ORDER BY 2",
    "SELECT matviewname, definition, ispopulated FROM pg_matviews ORDER BY 1",
    "SELECT last_value, is_called FROM nsp.counter",
    "SELECT id, child_id, qty, feel, p::text, doubled, tags::text, md5(blob), length(blob), note "
    "IS NULL, note, md5(big) FROM nsp.parent ORDER BY id",
    "SELECT * FROM nsp.child ORDER BY id",
    "SELECT tableoid::regclass::text, * FROM nsp.measures",
    "SELECT * FROM nsp.mv",
    "SELECT nsp.tagged(5)",
};

// The odd schema's name, spelled into each catalog query in place of "nsp".
std::string odd_schema_query(std::string sql) {
    const std::string odd = "Odd \"Schema\"; x";
    for (std::size_t at = 0; (at = sql.find("'nsp'", at)) != std::string::npos;) {
        const std::string literal = db::sql::quote_string_literal(
            sql.compare(at + 5, 14, "::regnamespace") == 0
                ? db::sql::quote_ident(db::driver::kDialectPostgres, odd)
                : odd);
        sql.replace(at, 5, literal);
        at += literal.size();
    }
    for (std::size_t at = 0; (at = sql.find("nsp.", at)) != std::string::npos;) {
        const std::string quoted = db::sql::quote_ident(db::driver::kDialectPostgres, odd) + ".";
        sql.replace(at, 4, quoted);
        at += quoted.size();
    }
    return sql;
}

TEST_F(PostgresBackup, HardObjectsOfAnOddlyNamedSchemaRoundTrip) {
    auto source = fresh_database("bk_hard");
    ASSERT_TRUE(source);
    auto session = source->open_session({});
    ASSERT_TRUE(session);
    for (const char* sql : kHardObjects) {
        auto done = (*session)->execute(sql, {});
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
    BackupOptions options;
    options.schemas = {
        {"Odd \"Schema\"; x", {"parent", "child", "measures"}, {"v_one", "v_two", "mv"}}};
    options.include_routines = true;
    const auto file = dir_ / "hard.sql";
    auto target = restored_copy(source, options, file, "bk_hard_dst", "Odd \"Schema\"; x");
    ASSERT_TRUE(target);
    // The engine's own client loads the same script into the schema first on its path.
    auto by_psql = fresh_database("bk_hard_psql");
    ASSERT_TRUE(by_psql);
    run_sql(*by_psql, "CREATE SCHEMA \"Odd \"\"Schema\"\"; x\"");
    run_sql(*by_psql, "ALTER DATABASE \"" + databases_.back() +
                          "\" SET search_path TO \"Odd \"\"Schema\"\"; x\"");
    std::string output;
    EXPECT_EQ(psql_file(databases_.back(), file, output), 0) << output;
    for (const char* sql : kHardCompare) {
        const std::string query = odd_schema_query(sql);
        const std::string expected = rows_text(*source, std::nullopt, query);
        EXPECT_EQ(rows_text(*target, std::nullopt, query), expected) << query;
        EXPECT_EQ(rows_text(*by_psql, std::nullopt, query), expected) << query;
    }
}

// Names with a line feed, a lone carriage return, and a CRLF before what would read as a comment.
const char* const kLineBreakNames[] = {"new\nline", "lone\rcr", "x\r\n-- y"};

// The server ends a comment at a lone carriage return as at a line feed: a table named with
// either comes back, the comment lines of the script about it staying comments.
TEST_F(PostgresBackup, NamesHoldingLineBreaksComeBack) {
    auto source = fresh_database("bk_breaks");
    ASSERT_TRUE(source);
    std::vector<std::string> tables;
    for (const std::string name : kLineBreakNames) {
        const std::string table = db::sql::quote_ident(db::driver::kDialectPostgres, name);
        run_sql(*source, "CREATE TABLE public." + table + " (id INTEGER PRIMARY KEY, v TEXT)");
        run_sql(*source, "INSERT INTO public." + table + " VALUES (1, 'a'), (2, NULL)");
        tables.push_back(name);
    }
    BackupOptions options;
    options.schemas = {{"public", tables, {}}};
    auto target = restored_copy(source, options, dir_ / "breaks.sql", "bk_breaks_dst", "copy");
    ASSERT_TRUE(target);
    for (const auto& name : tables) {
        const std::string table = db::sql::quote_ident(db::driver::kDialectPostgres, name);
        EXPECT_EQ(
            rows_text(*target, std::nullopt, "SELECT * FROM copy." + table + " ORDER BY id"),
            rows_text(*source, std::nullopt, "SELECT * FROM public." + table + " ORDER BY id"))
            << name;
    }
}

// Partitions whose indexes and keys do not carry the names PARTITION OF would give them: an own
// partial index whose automatic name the parent's clone would take, a table brought in with ATTACH
// PARTITION under its own names, and constraints made on one partition alone. Inherited keys come
// back under the server's names, so the comparison leaves them and their comments out, as it does
// a partition's own foreign keys, which the backup does not write.
TEST_F(PostgresBackup, PartitionsKeepTheirOwnIndexesConstraintsAndComments) {
    const std::string parent =
        "CREATE TABLE par (id int NOT NULL, at date NOT NULL, v int, CONSTRAINT par_pk PRIMARY "
        "KEY (id, at)) PARTITION BY RANGE (at)";
    const std::string p1 =
        "CREATE TABLE p1 PARTITION OF par FOR VALUES FROM ('2026-01-01') TO "
        "('2027-01-01')";
    const std::vector<std::vector<std::string>> cases = {
        {parent, p1, "CREATE INDEX ON p1 (v) WHERE v > 0", "CREATE INDEX ON par (v)",
         "COMMENT ON INDEX p1_v_idx IS 'own partial'", "COMMENT ON INDEX p1_v_idx1 IS 'a clone'",
         "INSERT INTO par VALUES (1, '2026-03-01', 5)"},
        {parent, "CREATE TABLE p2 (id int NOT NULL, at date NOT NULL, v int)",
         "CREATE INDEX p2_my_v ON p2 (v)",
         "ALTER TABLE p2 ADD CONSTRAINT p2_my_pk PRIMARY KEY (id, at)",
         "CREATE INDEX par_v ON par (v)",
         "ALTER TABLE par ATTACH PARTITION p2 FOR VALUES FROM ('2027-01-01') TO ('2028-01-01')",
         "COMMENT ON INDEX p2_my_v IS 'x'", "COMMENT ON CONSTRAINT p2_my_pk ON p2 IS 'y'",
         "INSERT INTO par VALUES (1, '2027-03-01', 5)"},
        {parent, p1, "CREATE TABLE ref (id int PRIMARY KEY)", "INSERT INTO ref VALUES (5)",
         "ALTER TABLE p1 ADD CONSTRAINT p1_local CHECK (v > 0)",
         "ALTER TABLE p1 ADD CONSTRAINT p1_u UNIQUE (v)",
         "ALTER TABLE p1 ADD CONSTRAINT p1_fk FOREIGN KEY (v) REFERENCES ref (id)",
         "COMMENT ON CONSTRAINT p1_local ON p1 IS 'checked'",
         "COMMENT ON CONSTRAINT p1_u ON p1 IS 'unique here'",
         "COMMENT ON INDEX p1_u IS 'its index'", "COMMENT ON CONSTRAINT p1_fk ON p1 IS 'refers'",
         "INSERT INTO par VALUES (1, '2026-03-01', 5)"},
        {parent,
         "CREATE TABLE p3 PARTITION OF par FOR VALUES FROM ('2026-01-01') TO ('2027-01-01') "
         "PARTITION BY LIST (id)",
         "CREATE TABLE p3a PARTITION OF p3 FOR VALUES IN (1)", "CREATE INDEX p3a_own ON p3a (v)",
         "CREATE INDEX ON par (v)", "CREATE INDEX p3_mid ON ONLY p3 (at)",
         "COMMENT ON INDEX p3a_own IS 'leaf, attached'", "COMMENT ON INDEX p3_mid IS 'mid only'",
         "INSERT INTO par VALUES (1, '2026-03-01', 5)"},
    };
    const auto kept = [](const std::string& oid) {
        return "NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE (k.coninhcount > 0 OR (k.contype "
               "= 'f' AND k.conrelid IN (SELECT inhrelid FROM pg_inherits))) AND " +
               oid + " IN (k.oid, CASE WHEN k.contype = 'f' THEN 0 ELSE k.conindid END))";
    };
    const std::vector<std::string> compare = {
        "SELECT c.relname, pg_get_indexdef(i.indexrelid), i.indisvalid FROM pg_index i JOIN "
        "pg_class c ON c.oid = i.indexrelid WHERE c.relnamespace = 'pt'::regnamespace AND " +
            kept("i.indexrelid") + " ORDER BY 1",
        "SELECT conrelid::regclass::text, conname, pg_get_constraintdef(c.oid) FROM pg_constraint "
        "c WHERE connamespace = 'pt'::regnamespace AND " +
            kept("c.oid") + " ORDER BY 1, 2",
        "SELECT pg_describe_object(classoid, objoid, objsubid), description FROM pg_description d "
        "WHERE objoid >= 16384 AND " +
            kept("d.objoid") + " ORDER BY 1",
        "SELECT tableoid::regclass::text, * FROM pt.par ORDER BY 1, 2",
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(n);
        auto source = fresh_database("bk_part");
        ASSERT_TRUE(source);
        auto session = source->open_session({});
        ASSERT_TRUE(session);
        std::vector<std::string> setup = {"CREATE SCHEMA pt", "SET search_path TO pt"};
        setup.insert(setup.end(), cases[n].begin(), cases[n].end());
        for (const std::string& sql : setup) {
            auto done = (*session)->execute(sql, {});
            ASSERT_TRUE(done) << sql << ": " << done.error().display();
        }
        BackupOptions options;
        options.schemas = {
            {"pt",
             n == 2 ? std::vector<std::string>{"par", "ref"} : std::vector<std::string>{"par"},
             {}}};
        const auto file = dir_ / ("part" + std::to_string(n) + ".sql");
        auto target = restored_copy(source, options, file, "bk_part_dst", "pt");
        ASSERT_TRUE(target);
        for (const std::string& sql : compare)
            EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
                << sql << "\n"
                << file_text(file);
    }
}

// A table inheriting another keeps its rows itself; the parent's own rows are read without them,
// or they would come back once in the child and once more in the parent. The inheritance itself
// is not written, which the script says.
TEST_F(PostgresBackup, InheritedRowsComeBackOnceInTheTableHoldingThem) {
    auto source = fresh_database("bk_inh");
    ASSERT_TRUE(source);
    for (const std::string sql :
         {"CREATE SCHEMA inh", "CREATE TABLE inh.parent (id int)",
          "CREATE TABLE inh.child (note text) INHERITS (inh.parent)",
          "INSERT INTO inh.parent VALUES (1)", "INSERT INTO inh.child VALUES (2, 'x'), (3, 'y')"})
        run_sql(*source, sql);
    BackupOptions options;
    options.schemas = {{"inh", {"child", "parent"}, {}}};
    auto target = restored_copy(source, options, dir_ / "inherits.sql", "bk_inh_dst", "inh");
    ASSERT_TRUE(target);
    for (const std::string sql :
         {"SELECT * FROM ONLY inh.parent ORDER BY id", "SELECT * FROM inh.child ORDER BY id"})
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql << "\n"
            << file_text(dir_ / "inherits.sql");
    EXPECT_NE(file_text(dir_ / "inherits.sql").find("\n-- Not included: 1 table inheritance"),
              std::string::npos);
}

class MariaDbBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        auto server = test_servers::mariadb();
        if (!server) {
            if (test_servers::missing_server_fails()) FAIL() << server.error();
            GTEST_SKIP() << server.error();
        }
        server_ = *server;
        admin_ = test::mariadb_driver(server_);
        ASSERT_TRUE(admin_);
    }
    void TearDown() override {
        for (const auto& name : databases_)
            (void)admin_->execute(std::nullopt, "DROP DATABASE IF EXISTS `" + name + "`", 0);
    }
    std::shared_ptr<db::driver::Driver> fresh_database(std::string_view stem) {
        const std::string name = unique(stem).substr(0, 60);
        (void)admin_->execute(std::nullopt, "DROP DATABASE IF EXISTS `" + name + "`", 0);
        run_sql(*admin_, "CREATE DATABASE `" + name + "`");
        databases_.push_back(name);
        auto server = server_;
        server.database = name;
        return test::mariadb_driver(server);
    }
    // Makes the test's databases on the instance whose zone it changes.
    void on_zone_server(const test::MariaDbZoneServer& plain) {
        ASSERT_TRUE(databases_.empty());
        server_ = plain.server();
        admin_ = test::mariadb_driver(server_);
        ASSERT_TRUE(admin_);
    }
    // The statements in order in one session, whose sql_mode they may set.
    static void run_in_one_session(const db::driver::Driver& driver,
                                   std::initializer_list<const char*> statements) {
        auto session = driver.open_session({});
        ASSERT_TRUE(session);
        for (const char* sql : statements) {
            auto done = (*session)->execute(sql, {});
            ASSERT_TRUE(done) << sql << ": " << done.error().display();
        }
    }
    // Whether the driver's database holds a table of that name.
    static bool has_table(const db::driver::Driver& driver, const std::string& name) {
        return rows_text(driver, std::nullopt,
                         "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                         "DATABASE() AND TABLE_NAME = '" +
                             name + "'") == "1\n";
    }
    void run_in(const std::string& database, const std::string& sql) {
        auto done = admin_->execute(database, sql, 0);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
    // A fresh database with `file` restored into it, or null after the failure is told.
    std::shared_ptr<db::driver::Driver> restored_into(std::string_view stem,
                                                      const std::filesystem::path& file) {
        auto target = fresh_database(stem);
        if (!target) return nullptr;
        auto restored = restore(target, file, databases_.back());
        if (std::holds_alternative<run_end::Finished>(restored.end)) return target;
        ADD_FAILURE() << end_text(restored);
        return nullptr;
    }
    // mariadb-dump's exit status writing `database`'s tables, routines and triggers to `file`.
    int mariadb_dump(const std::string& database, const std::filesystem::path& file,
                     std::string& output) {
        return shell("mariadb-dump --protocol=TCP -h " + server_.host + " -P " +
                         std::to_string(server_.port) + " -u " + server_.native_password.user +
                         " -p'" + server_.native_password.password + "' --routines --triggers '" +
                         database + "' > '" + file.string() + "'",
                     output);
    }
    // The mariadb client's exit status loading `file` into the last fresh database.
    int mariadb_client(const std::filesystem::path& file, std::string& output) {
        return shell("mariadb --protocol=TCP -h " + server_.host + " -P " +
                         std::to_string(server_.port) + " -u " + server_.native_password.user +
                         " -p'" + server_.native_password.password + "' '" + databases_.back() +
                         "' < '" + file.string() + "'",
                     output);
    }

    test_servers::MariaDbServer server_;
    std::shared_ptr<db::driver::Driver> admin_;
    std::vector<std::string> databases_;
    TempFolder dir_;
};

const std::string kMariaDbCompare[] = {
    "SELECT id, name, price, HEX(raw), doubled FROM items ORDER BY id",
    "SELECT * FROM plain ORDER BY id",
    "SELECT * FROM log ORDER BY id",
    "SELECT * FROM expensive ORDER BY id",
    "SELECT * FROM expensive_names ORDER BY name",
    "SELECT TABLE_NAME, ENGINE, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
    "DATABASE() ORDER BY 1",
    "SELECT ROUTINE_NAME, ROUTINE_TYPE, ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE "
    "ROUTINE_SCHEMA = "
    "DATABASE() ORDER BY 1",
    "SELECT TRIGGER_NAME, EVENT_MANIPULATION, ACTION_STATEMENT FROM information_schema.TRIGGERS "
    "WHERE "
    "TRIGGER_SCHEMA = DATABASE() ORDER BY 1",
    "SELECT EVENT_NAME, EVENT_DEFINITION, INTERVAL_VALUE FROM information_schema.EVENTS WHERE "
    "EVENT_SCHEMA = "
    "DATABASE() ORDER BY 1",
    "SELECT next_id()",
};

TEST_F(MariaDbBackup, RoutinesTriggersEventsSequencesAndMyIsamRoundTrip) {
    auto source = fresh_database("bk_src");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    for (const std::string& sql : {
             std::string("CREATE SEQUENCE counter START WITH 10 INCREMENT BY 5"),
             std::string("CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(50), "
                         "price DECIMAL(8,2), "
                         "raw BLOB, doubled INT AS (id * 2) VIRTUAL, seq INT DEFAULT (NEXTVAL(`") +
                 db + "`.counter))) ENGINE=InnoDB",
             std::string("CREATE TABLE plain (id INT PRIMARY KEY, note TEXT) ENGINE=MyISAM"),
             std::string("CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, item_id INT, what "
                         "VARCHAR(20))"),
             std::string(
                 "INSERT INTO items (name, price, raw) VALUES ('it''s \\\\ one', 1.50, X'00FF'), "
                 "('two\\nlines', 200.00, NULL), (NULL, NULL, '')"),
             std::string("INSERT INTO plain VALUES (1, 'myisam row'), (2, NULL)"),
             std::string("CREATE VIEW expensive_names AS SELECT name FROM expensive"),
         }) {
        if (sql.starts_with("CREATE VIEW expensive_names")) {
            run_in(db, "CREATE VIEW expensive AS SELECT id, name FROM `" + db +
                           "`.items WHERE price > 100");
        }
        run_in(db, sql);
    }
    run_in(db,
           "CREATE TRIGGER items_log AFTER INSERT ON items FOR EACH ROW BEGIN INSERT INTO log "
           "(item_id, what) "
           "VALUES (NEW.id, 'insert'); END");
    run_in(db,
           "CREATE FUNCTION next_id() RETURNS INT DETERMINISTIC BEGIN DECLARE n INT; SELECT "
           "COUNT(*) + 1 INTO n "
           "FROM items; RETURN n; END");
    run_in(db,
           "CREATE PROCEDURE add_item(IN n VARCHAR(50)) BEGIN INSERT INTO items (name) VALUES (n); "
           "END");
    run_in(db,
           "CREATE EVENT tidy ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO "
           "DELETE FROM log "
           "WHERE id < 0");
    (void)admin_->execute(db, "SELECT NEXTVAL(counter)", 0);
    // The sequence restarts where no cached value of the source can be handed out again.
    const std::string next_free =
        rows_text(*source, std::nullopt, "SELECT next_not_cached_value FROM counter");

    BackupOptions options;
    options.schemas = {{db, {"items", "plain", "log"}, {"expensive_names", "expensive"}}};
    options.include_routines = true;
    const auto file = dir_ / "maria.sql";
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    BackupJobInputs inputs{
        file, db,    options, getter_of(source), cancel, std::make_shared<BackupProgress>(),
        5,    false, {}};
    auto result = run_backup_job(inputs);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const auto& script = std::get<outcome::SqlScript>(std::get<job_end::Completed>(result).outcome);
    EXPECT_EQ(script.outside_snapshot, std::vector<std::string>{"plain"});
    EXPECT_TRUE(completion_notice(script, "en").warning);
    const std::string text = without_end_token(file_text(file));
    EXPECT_EQ(text.find("`" + db + "`."), std::string::npos)
        << "the database's own qualifier is taken out";
    EXPECT_EQ(text.find("DEFINER="), std::string::npos);
    EXPECT_LT(text.find("-- View `expensive`"), text.find("-- View `expensive_names`"));
    EXPECT_TRUE(text.ends_with("SET SQL_MODE=@OLD_SQL_MODE;\n\n-- End of Velmo backup\n"));

    auto target = restored_into("bk_dst", file);
    ASSERT_TRUE(target);
    for (const auto& sql : kMariaDbCompare)
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT NEXTVAL(counter)"), next_free);

    // The mariadb client takes the same script.
    auto by_client = fresh_database("bk_cli");
    std::string output;
    EXPECT_EQ(mariadb_client(file, output), 0) << output;
    for (const auto& sql : kMariaDbCompare)
        EXPECT_EQ(rows_text(*by_client, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
}

TEST_F(MariaDbBackup, SeveralDatabasesAreRefusedBeforeAnythingIsWritten) {
    auto source = fresh_database("bk_two");
    ASSERT_TRUE(source);
    BackupOptions options;
    options.schemas = {{"a", {}, {}}, {"b", {}, {}}};
    std::string out;
    const ScriptSink sink = [&](std::string_view bytes) -> std::optional<std::string> {
        out += bytes;
        return std::nullopt;
    };
    auto written = write_sql_backup_in_snapshot(*source, databases_.back(), options, sink, {});
    ASSERT_FALSE(written);
    EXPECT_EQ(backup_error_text(written.error()), "Backing up several databases into one file");
    EXPECT_TRUE(out.empty());
}

TEST_F(MariaDbBackup, RestoreRunsDelimiterBlocksAndSkipsFailures) {
    auto target = fresh_database("bk_delim");
    ASSERT_TRUE(target);
    write_file(
        dir_ / "d.sql",
        "CREATE TABLE t (x INT);\n"
        "  delimiter ;;\n"
        "CREATE PROCEDURE fill() BEGIN INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); END;;\n"
        "DELIMITER ;\n"
        "INSERT INTO missing_table VALUES (1);\n"
        "CALL fill();\n"
        "SELECT 'DELIMITER ;; is text here';\n");
    auto result =
        restore(target, dir_ / "d.sql", databases_.back(), RestoreErrorPolicy::SkipAndContinue);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
    EXPECT_EQ(result.executed, 4u);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped.kept()[0].index, 3u);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT x FROM t ORDER BY x"), "1\n2\n");
}

// A script of many inserts goes to the server several statements a time: a ";" inside a string,
// a comment or a backslash-escaped quote, a DELIMITER change and a switch to
// NO_BACKSLASH_ESCAPES read as the server reads them; a statement failing in the middle of those
// sent together is named, and nothing after it runs (or, skipped, everything after it does).
TEST_F(MariaDbBackup, StatementsSentTogetherReadAndFailAsTheServerReadsThem) {
    const std::string script =
        "CREATE TABLE t (id INT PRIMARY KEY, note TEXT);\n"
        "INSERT INTO t VALUES (1, 'a;b');\n"
        "INSERT INTO t VALUES (2, 'it''s; -- not a comment');\n"
        "INSERT INTO t VALUES (3, 'x\\';y');\n"
        "/* a comment; */ INSERT INTO t VALUES (4, 'c');\n"
        "INSERT INTO t VALUES (5, 'd') -- a comment;\n;\n"
        "INSERT INTO t VALUES (12, 'a\\';INSERT INTO t VALUES (99, \\'z\\');--');\n"
        "INSERT INTO t VALUES (1, 'again');\n"
        "INSERT INTO t VALUES (6, 'after');\n"
        "DELIMITER ;;\n"
        "INSERT INTO t VALUES (7, 'e');;\n"
        "INSERT INTO t VALUES (8, 'f;g');;\n"
        "INSERT INTO t VALUES (10, 'x'); INSERT INTO t VALUES (11, 'y');;\n"
        "DELIMITER ;\n"
        "SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\n"
        "INSERT INTO t VALUES (13, 'b\\'); INSERT INTO t VALUES (14, 'c;d');\n";
    write_file(dir_ / "together.sql", script);
    const std::string first_rows = "1 | a;b\n2 | it's; -- not a comment\n3 | x';y\n4 | c\n5 | d\n";
    const std::string backslashed = "12 | a';INSERT INTO t VALUES (99, 'z');--\n";
    struct Case {
        RestoreErrorPolicy policy;
        std::uint64_t executed;
        std::vector<std::uint64_t> failed;  // the failing statements' numbers, in order
        std::string rows;
    };
    const Case cases[] = {
        {RestoreErrorPolicy::Stop, 7, {8}, first_rows + backslashed},
        {RestoreErrorPolicy::SkipAndContinue,
         13,
         {8, 12},
         first_rows + "6 | after\n7 | e\n8 | f;g\n" + backslashed + "13 | b\\\n14 | c;d\n"},
    };
    for (const auto& c : cases) {
        auto target = fresh_database("bk_together");
        ASSERT_TRUE(target);
        const auto result = restore(target, dir_ / "together.sql", databases_.back(), c.policy);
        EXPECT_EQ(result.executed, c.executed);
        const auto errors = failed_statements(result, c.failed);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].snippet, "INSERT INTO t VALUES (1, 'again')");
        EXPECT_NE(errors[0].message.find("Duplicate entry '1'"), std::string::npos)
            << errors[0].message;
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT id, note FROM t ORDER BY id"), c.rows);
    }
}

// Each script skipped past its failures, read as the server reads it: the rows on the server are
// those statements run one at a time give, and no statement hidden from the split runs. The
// client character set decides whether "--" before a non-ASCII byte opens a comment there.
TEST_F(MariaDbBackup, StatementsSentTogetherAreCutWhereTheServerCutsThem) {
    struct Case {
        const char* script;
        std::uint64_t executed;
        std::vector<std::uint64_t> skipped;
        const char* rows;  // of s, in order
    };
    const Case cases[] = {
        // An executable comment reads "*/" inside its string as text.
        {"INSERT INTO s (v) VALUES ('1') /*! ,('*/ */;\n"
         "INSERT INTO s (v) VALUES (') */;DROP TABLE victim;#');\n",
         1,
         {1},
         ") */;DROP TABLE victim;#\n"},
        {"SET NAMES macroman;\n"
         "INSERT INTO s (v) VALUES ('1') --\u5927 '\n;DROP TABLE victim;\n-- ';\n"
         "INSERT INTO s (v) VALUES ('2');\n",
         2,
         {2},
         "2\n"},
        {"SET NAMES hp8;\n"
         "INSERT INTO s (v) VALUES ('1') --\U000F0000 '\n;DROP TABLE victim;\n-- ';\n"
         "INSERT INTO s (v) VALUES ('2');\n",
         2,
         {2},
         "2\n"},
        {"INSERT INTO s (v) VALUES (5--1), ('x') # ;DROP TABLE victim;\n;\n"
         "INSERT INTO s (v) VALUES ('y') -- ;DROP TABLE victim;\n;\n"
         "/*!40000 INSERT INTO s (v) VALUES ('v') */;\nINSERT INTO s (v) VALUES ('w') /*!40000 , "
         "('z') */;\n",
         4,
         {},
         "6\nx\ny\nv\nw\nz\n"},
        {"CREATE TABLE `s;x` (v TEXT);\nINSERT INTO `s;x` VALUES ('a;b');\n"
         "INSERT INTO s (v) SELECT v FROM `s;x`;\n"
         "SET sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES');\nCREATE TABLE \"b\\\" (v TEXT);\n"
         "INSERT INTO \"b\\\" VALUES ('c;d');\nINSERT INTO s (v) SELECT v FROM \"b\\\";\n",
         7,
         {},
         "a;b\nc;d\n"},
        {"INSERT INTO s (v) VALUES ('r1'); -- note\r\nINSERT INTO s (v) VALUES ('r2');\r\n"
         "INSERT INTO s (v) VALUES ('r3');\rINSERT INTO s (v) VALUES ('r4');\r",
         4,
         {},
         "r1\nr2\nr3\nr4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto target = fresh_database("bk_cut");
        ASSERT_TRUE(target);
        const std::string db = databases_.back();
        run_in(db, "CREATE TABLE s (id INT AUTO_INCREMENT PRIMARY KEY, v TEXT)");
        run_in(db, "CREATE TABLE victim (a INT)");
        write_file(dir_ / "cut.sql", c.script);
        const auto result =
            restore(target, dir_ / "cut.sql", db, RestoreErrorPolicy::SkipAndContinue);
        EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
        EXPECT_EQ(result.executed, c.executed);
        std::vector<std::uint64_t> skipped;
        for (const auto& error : result.skipped.kept()) skipped.push_back(error.index);
        EXPECT_EQ(skipped, c.skipped) << skipped_copy_text(result.skipped);
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT v FROM s ORDER BY id"), c.rows);
        EXPECT_TRUE(has_table(*target, "victim"));
    }
}

// Turning multi-statements on and off resets ROW_COUNT(): a script that reads it after an insert
// reads the count of that insert, as when each statement goes alone.
TEST_F(MariaDbBackup, RowCountAfterStatementsSentTogetherIsTheLastOnes) {
    auto target = fresh_database("bk_rowcount");
    ASSERT_TRUE(target);
    const std::string db = databases_.back();
    run_in(db, "CREATE TABLE s (id INT AUTO_INCREMENT PRIMARY KEY, v TEXT)");
    write_file(dir_ / "count.sql",
               "INSERT INTO s (v) VALUES ('a'), ('b');\n"
               "INSERT INTO s (v) VALUES ('c'), ('d'), ('e');\n"
               "SET @inserted = ROW_COUNT();\n"
               "UPDATE s SET v = UPPER(v) WHERE v IN ('a', 'b');\n"
               "INSERT INTO s (v) VALUES (ROW_COUNT());\n"
               "INSERT INTO s (v) VALUES ('f');\n"
               "INSERT INTO s (v) SELECT @inserted;\n");
    const auto result = restore(target, dir_ / "count.sql", db);
    EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result.end)) << end_text(result);
    EXPECT_EQ(result.executed, 7u);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT v FROM s ORDER BY id"),
              "A\nB\nc\nd\ne\n2\nf\n3\n");
}

// A syntax error quotes the text after its place: among statements sent together it is still
// the message the statement gives alone, naming nothing of the statements after it.
TEST_F(MariaDbBackup, ASyntaxErrorAmongStatementsSentTogetherReadsAsItsOwn) {
    auto target = fresh_database("bk_together_syntax");
    ASSERT_TRUE(target);
    const std::string db = databases_.back();
    run_in(db, "CREATE TABLE t (id INT)");
    const std::string wrong = "INSERT INTO t VALUES (2,)";
    write_file(dir_ / "syntax.sql",
               "INSERT INTO t VALUES (1);\n" + wrong + ";\nINSERT INTO t VALUES (3);\n");
    auto session = target->open_session({});
    ASSERT_TRUE(session);
    const auto alone = (*session)->execute(wrong, {});
    ASSERT_FALSE(alone);
    const auto result = restore(target, dir_ / "syntax.sql", db);
    const auto* failed = std::get_if<run_end::Failed>(&result.end);
    ASSERT_TRUE(failed) << end_text(result);
    EXPECT_EQ(failed->error.index, 2u);
    EXPECT_EQ(failed->error.message, alone.error().display());
    EXPECT_EQ(result.executed, 1u);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT id FROM t ORDER BY id"), "1\n");
}

// A Stop while one of several statements sent together runs stops that one: those before it
// stand, and none after it runs.
TEST_F(MariaDbBackup, AStopDuringStatementsSentTogetherRunsNothingAfterIt) {
    auto target = fresh_database("bk_together_stop");
    ASSERT_TRUE(target);
    const std::string db = databases_.back();
    run_in(db, "CREATE TABLE t (id INT)");
    write_file(dir_ / "stop.sql",
               "INSERT INTO t VALUES (1);\nINSERT INTO t SELECT 2 FROM DUAL WHERE SLEEP(60) = 0;\n"
               "INSERT INTO t VALUES (3);\n");
    RestoreProgress progress;
    std::expected<RestoreRunResult, std::string> result;
    std::thread job([&] {
        result = open_restore_file(getter_of(target), dir_ / "stop.sql", db,
                                   RestoreErrorPolicy::Stop, progress);
    });
    const std::string sleeping =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND DB = "
        "'" +
        db + "'";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (rows_text(*admin_, std::nullopt, sleeping) == "0\n" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    progress.stop_requested = true;
    if (auto handle = progress.cancel_copy()) {
        EXPECT_TRUE(handle->cancel());
    }
    job.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(std::holds_alternative<run_end::Stopped>(result->end)) << end_text(*result);
    EXPECT_EQ(result->executed, 1u);
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT id FROM t ORDER BY id"), "1\n");
}

TEST_F(MariaDbBackup, ALineCommentGoingOnPastALoneReturnIsRefusedWhereLinesEndInReturns) {
    for (const std::string_view mark : {"--", "#"}) {
        auto target = fresh_database("bk_cr");
        ASSERT_TRUE(target);
        const std::string db = databases_.back();
        run_in(db, "CREATE TABLE a (x INTEGER)");
        expect_lone_returns_read_as_the_server_does(target, dir_.path(), db, false, mark);
    }
}

// The server keeps a routine's or trigger's body as written, a line comment going on past a
// carriage return alone included, and read it to the line feed when it was made: the backup,
// restored over the database, brings the same bodies back, as the mariadb client reads it.
TEST_F(MariaDbBackup, BodiesWithReturnsInsideTheirCommentsRestoreOverTheDatabase) {
    auto source = fresh_database("bk_crbody");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in(db, "CREATE TABLE t (id INT PRIMARY KEY)");
    run_in(db, "INSERT INTO t VALUES (1), (2)");
    run_in(db, "CREATE PROCEDURE p() BEGIN -- note\r SELECT 1;\n SELECT 2; END");
    run_in(db,
           "CREATE TRIGGER t_mark BEFORE INSERT ON t FOR EACH ROW BEGIN # note\r x\n SET "
           "@a = 1; END");
    BackupOptions options;
    options.schemas = {{db, {"t"}, {}}};
    options.include_routines = true;
    const auto file = dir_ / "maria_cr.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::vector<std::string> compare = {
        "SELECT ROUTINE_NAME, ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE "
        "ROUTINE_SCHEMA = DATABASE() ORDER BY 1",
        "SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
        "TRIGGER_SCHEMA = DATABASE() ORDER BY 1",
        "SELECT id FROM t ORDER BY id"};
    std::vector<std::string> before;
    for (const auto& sql : compare) before.push_back(rows_text(*source, std::nullopt, sql));
    ASSERT_NE(before[0].find("note\r SELECT 1;"), std::string::npos) << before[0];
    auto again = restore(source, file, db);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(again.end)) << end_text(again);
    for (std::size_t i = 0; i < compare.size(); ++i)
        EXPECT_EQ(rows_text(*source, std::nullopt, compare[i]), before[i]) << compare[i];
}

TEST_F(MariaDbBackup, AStatementHoldingANulIsRefusedNamingItsLine) {
    auto target = fresh_database("bk_nul");
    ASSERT_TRUE(target);
    const std::string db = databases_.back();
    expect_nul_statement_refused(target, dir_.path(), db, "n", [&] {
        run_in(db, "DROP TABLE IF EXISTS n");
        run_in(db, "CREATE TABLE n (id INTEGER)");
        run_in(db, "INSERT INTO n VALUES (1), (2), (3)");
    });
}

// The first cell of the view's rows as each way of reading a backup's rows sees it.
std::vector<std::string> zones_read(const db::driver::Driver& driver, const std::string& database,
                                    const std::string& view) {
    std::vector<std::string> zones;
    const db::driver::RowBatchCallback keep = [&](const db::driver::ResultSet& rows) {
        if (rows.row_count() > 0) zones.emplace_back(rows.cell(0, 0).payload());
        return false;
    };
    EXPECT_TRUE(driver.stream_rows_for_script(database, view, {}, 10, keep));
    EXPECT_TRUE(driver.with_consistent_snapshot([&](db::driver::SnapshotStreamer* snapshot) {
        EXPECT_NE(snapshot, nullptr);
        if (!snapshot) return db::driver::DbResult<void>{};
        auto streamed = snapshot->stream_rows(database, view, {}, 10, keep);
        if (!streamed) return db::driver::DbResult<void>(std::unexpected(streamed.error()));
        return db::driver::DbResult<void>{};
    }));
    return zones;
}

TEST_F(MariaDbBackup, TimestampsComeBackAsTheSameInstantsInASessionOfAnotherZone) {
    auto source = fresh_database("bk_tz");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in(db, "CREATE TABLE stamps (id INT PRIMARY KEY, at TIMESTAMP NULL, day DATETIME)");
    run_in(db,
           "INSERT INTO stamps VALUES (1, FROM_UNIXTIME(1700000000), '2024-03-31 02:30:00'), "
           "(2, FROM_UNIXTIME(1000000000.25), NULL), (3, NULL, '2000-01-01 00:00:00')");
    // A view may not name a variable; a function it calls may.
    run_in(db,
           "CREATE FUNCTION reading_zone() RETURNS VARCHAR(64) NOT DETERMINISTIC RETURN "
           "@@session.time_zone");
    run_in(db, "CREATE VIEW session_zone AS SELECT reading_zone() AS zone");
    // The rows are read in the zone the script sets for them, whatever the server's default.
    EXPECT_EQ(zones_read(*source, db, "session_zone"),
              (std::vector<std::string>{"+00:00", "+00:00"}));

    BackupOptions options;
    options.schemas = {{db, {"stamps"}, {}}};
    const auto file = dir_ / "stamps.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    // Played back in a session of another zone, as a user's own session may be.
    write_file(file, "SET time_zone = '+05:00';\n" + file_text(file));
    auto target = fresh_database("bk_tz_dst");
    ASSERT_TRUE(target);
    auto restored = restore(target, file, databases_.back());
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    const std::string compare = "SELECT id, UNIX_TIMESTAMP(at), day FROM stamps ORDER BY id";
    EXPECT_EQ(rows_text(*target, std::nullopt, compare), rows_text(*source, std::nullopt, compare));
}

// Backed up from a server in one zone, restored in a session of another: the definition's TIMESTAMP
// default stays the same instant, as the rows do.
TEST_F(MariaDbBackup, TimestampDefaultsComeBackAsTheSameInstantsInAnotherZone) {
    const std::string compare =
        "SELECT id, UNIX_TIMESTAMP(at), UNIX_TIMESTAMP(DEFAULT(at)) FROM stamps ORDER BY id";
    std::string source_rows;
    const auto file = dir_ / "defaults.sql";
    VELMO_REQUIRE_SERVER(plain, test::MariaDbZoneServer::open());
    ASSERT_NO_FATAL_FAILURE(on_zone_server(plain));
    {
        test::MariaDbServerZone zone(plain, "-05:00");
        auto source = fresh_database("bk_tzdef");
        ASSERT_TRUE(source);
        const std::string db = databases_.back();
        run_sql(*source,
                "CREATE TABLE stamps (id INT PRIMARY KEY, at TIMESTAMP NOT NULL DEFAULT "
                "'2000-01-01 00:00:00')");
        run_sql(*source, "INSERT INTO stamps (id) VALUES (1)");
        source_rows = rows_text(*source, std::nullopt, compare);
        BackupOptions options;
        options.schemas = {{db, {"stamps"}, {}}};
        auto result = back_up(source, file, db, options);
        ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    }
    EXPECT_NE(source_rows.find(" | 946702800 | 946702800"), std::string::npos) << source_rows;
    write_file(file, "SET time_zone = '+01:00';\n" + file_text(file));
    auto target = fresh_database("bk_tzdef_to");
    ASSERT_TRUE(target);
    auto restored = restore(target, file, databases_.back());
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_EQ(rows_text(*target, std::nullopt, compare), source_rows) << file_text(file);
}

// Values the MySQL family keeps in ways of its own: BIT, ENUM and SET, per-column charsets and
// collations, zero dates under a permissive sql_mode, every byte value in a blob, the
// AUTO_INCREMENT counter past the last row, and a trigger whose body holds semicolons.
TEST_F(MariaDbBackup, HardValuesAndCountersRoundTrip) {
    auto source = fresh_database("bk_hard");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    auto session = source->open_session({});
    ASSERT_TRUE(session);
    for (const char* sql : {
             "SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION'",
             "CREATE TABLE h (id INT AUTO_INCREMENT PRIMARY KEY, flags BIT(10), b1 BIT(1), "
             "kind ENUM('a', 'b''c', ''), many SET('x', 'y', 'z'), latin VARCHAR(20) CHARACTER "
             "SET latin1 COLLATE latin1_german2_ci, bin VARCHAR(20) COLLATE utf8mb4_bin, d DATE, "
             "dt DATETIME(3), blob_all LONGBLOB, t TEXT, vb VARBINARY(10), "
             "g VARCHAR(40) AS (CONCAT(kind, '|', many)) STORED) DEFAULT CHARSET=utf8mb4",
             "INSERT INTO h (flags, b1, kind, many, latin, bin, d, dt, blob_all, t, vb) VALUES "
             "(b'1010000001', b'1', 'b''c', 'x,z', 'Stra\xc3\x9f"
             "e', 'MiXed', '0000-00-00', "
             "'0000-00-00 00:00:00.000', NULL, '', X'00'), (b'0', b'0', '', '', NULL, NULL, "
             "'2026-02-28', '2026-02-28 12:34:56.789', NULL, NULL, NULL)",
             "UPDATE h SET blob_all = (SELECT UNHEX(GROUP_CONCAT(LPAD(HEX(seq), 2, '0') ORDER BY "
             "seq SEPARATOR '')) FROM seq_0_to_255) WHERE id = 1",
             "INSERT INTO h (kind) VALUES ('a')",
             "DELETE FROM h WHERE id = 3",
             "CREATE TABLE hl (id INT AUTO_INCREMENT PRIMARY KEY, what TEXT)",
             "CREATE TRIGGER h_log BEFORE UPDATE ON h FOR EACH ROW BEGIN INSERT INTO hl (what) "
             "VALUES ('a;b'); SET NEW.t = CONCAT(IFNULL(NEW.t, ''), ';'); END",
             "CREATE PROCEDURE p_semi() BEGIN SELECT 'x;y'; SELECT 2; END",
             "CREATE VIEW hv AS SELECT id, kind FROM h",
         }) {
        auto done = (*session)->execute(sql, {});
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }
    BackupOptions options;
    options.schemas = {{db, {"h", "hl"}, {"hv"}}};
    options.include_routines = true;
    const auto file = dir_ / "hard.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    auto target = fresh_database("bk_hard_dst");
    ASSERT_TRUE(target);
    auto restored = restore(target, file, databases_.back());
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    for (const std::string sql : {
             "SELECT id, BIN(flags), b1 + 0, kind, many, HEX(latin), bin, CAST(d AS CHAR), "
             "CAST(dt AS CHAR), MD5(blob_all), LENGTH(blob_all), t IS NULL, t, HEX(vb), g FROM h "
             "ORDER BY id",
             "SELECT COLUMN_NAME, COLUMN_TYPE, CHARACTER_SET_NAME, COLLATION_NAME, "
             "GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
             "DATABASE() ORDER BY TABLE_NAME, ORDINAL_POSITION",
             "SELECT TABLE_NAME, AUTO_INCREMENT, TABLE_COLLATION FROM information_schema.TABLES "
             "WHERE TABLE_SCHEMA = DATABASE() ORDER BY 1",
             "SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
             "TRIGGER_SCHEMA = DATABASE()",
             "SELECT ROUTINE_NAME, ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE "
             "ROUTINE_SCHEMA = DATABASE()",
             "SELECT TABLE_NAME, REPLACE(VIEW_DEFINITION, DATABASE(), ''), DEFINER, "
             "SECURITY_TYPE FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()",
         })
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
}

// Rows whose INSERT together passes the server's max_allowed_packet (16 MiB on the test server):
// binaries of 3 MB (written as hex, twice as long) and texts of quotes and backslashes (each
// escaped, 6 MB of script each). The script keeps each statement within the packet, so it
// restores both through the restore and through the mariadb client.
TEST_F(MariaDbBackup, RowsPastThePacketLimitTogetherGoInStatementsThatFit) {
    auto source = fresh_database("bk_packet");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in(db, "CREATE TABLE wide (id INT PRIMARY KEY, b LONGBLOB, t LONGTEXT)");
    for (int id = 1; id <= 3; ++id)
        run_in(db, "INSERT INTO wide VALUES (" + std::to_string(id) + ", REPEAT(UNHEX('AB0" +
                       std::to_string(id) + "'), 1500000), NULL)");
    for (int id = 4; id <= 6; ++id)
        run_in(db, "INSERT INTO wide VALUES (" + std::to_string(id) + ", NULL, REPEAT('''\\\\" +
                       std::to_string(id) + "', 1200000))");
    BackupOptions options;
    options.schemas = {{db, {"wide"}, {}}};
    const auto file = dir_ / "packet.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string text = file_text(file);
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
        end = std::min(text.find(";\n", at), text.size());
        EXPECT_LT(end - at, 16u * 1024 * 1024) << "a statement from byte " << at;
    }
    const std::string compare =
        "SELECT id, MD5(b), LENGTH(b), MD5(t), LENGTH(t) FROM wide ORDER BY id";
    auto target = restored_into("bk_packet_dst", file);
    ASSERT_TRUE(target);
    EXPECT_EQ(rows_text(*target, std::nullopt, compare), rows_text(*source, std::nullopt, compare));
    auto by_client = fresh_database("bk_packet_cli");
    ASSERT_TRUE(by_client);
    std::string output;
    EXPECT_EQ(mariadb_client(file, output), 0) << output;
    EXPECT_EQ(rows_text(*by_client, std::nullopt, compare),
              rows_text(*source, std::nullopt, compare));
}

// A value no statement can hold within the packet (9 MB of bytes is 18 MB of hex) is refused
// naming its table and row, and no script is left that could not be run back.
TEST_F(MariaDbBackup, AValueTooLongForAnyStatementIsRefusedNamingItsTableAndRow) {
    auto source = fresh_database("bk_huge");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in(db, "CREATE TABLE huge (id INT PRIMARY KEY, b LONGBLOB)");
    run_in(db, "INSERT INTO huge VALUES (1, X'01'), (2, REPEAT(X'CD', 9000000)), (3, X'03')");
    BackupOptions options;
    options.schemas = {{db, {"huge"}, {}}};
    const auto file = dir_ / "huge.sql";
    auto result = back_up(source, file, db, options);
    const std::string failure = failure_of(result);
    EXPECT_THAT(failure, ::testing::HasSubstr("Row 2 of table huge"));
    EXPECT_THAT(failure, ::testing::HasSubstr("max_allowed_packet"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // A backup already at the target is not replaced by the refused one.
    write_file(file, "kept");
    EXPECT_THAT(failure_of(back_up(source, file, db, options)),
                ::testing::HasSubstr("Row 2 of table huge"));
    EXPECT_EQ(file_text(file), "kept");
}

// A statement past the server's packet limit, which the server refuses and closes the connection
// on: the restore stops naming the statement, the table it writes and the server's refusal,
// rather than a change of how strings read that the closed session could not be asked about.
TEST_F(MariaDbBackup, AStatementPastThePacketIsNamedWithTheServersRefusal) {
    auto target = fresh_database("bk_pastpacket");
    ASSERT_TRUE(target);
    const auto script = dir_ / "past.sql";
    write_file(script,
               "CREATE TABLE p (id INT, b LONGBLOB);\nINSERT INTO p VALUES (1, X'00');\n\n"
               "INSERT INTO `p` VALUES (2, X'" +
                   std::string(17u * 1024 * 1024, 'A') + "');\n");
    const auto result = restore(target, script, databases_.back());
    const std::string text = run_end_text(result);
    EXPECT_THAT(text, ::testing::StartsWith("Statement 3 failed: "));
    EXPECT_THAT(text.substr(0, 300),
                ::testing::HasSubstr("ERROR 1153 (08S01): Got a packet bigger than "
                                     "'max_allowed_packet' bytes\n"));
    EXPECT_THAT(text.substr(0, 300), ::testing::HasSubstr("\nINSERT INTO `p` VALUES (2, X'AAAA"));
    EXPECT_EQ(result.executed, 2u);
}

// A trigger runs in the SQL mode it was made in, as a routine does: made under PIPES_AS_CONCAT
// its || joins texts, and restored under another mode it would compute a logical OR instead.
TEST_F(MariaDbBackup, TriggersKeepTheSqlModeTheyWereMadeIn) {
    auto source = fresh_database("bk_trmode");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in_one_session(
        *source,
        {"CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10), label VARCHAR(20))",
         "SET SESSION sql_mode = 'PIPES_AS_CONCAT'",
         "CREATE TRIGGER joined BEFORE INSERT ON t FOR EACH ROW SET NEW.label = NEW.a || '!'",
         "SET SESSION sql_mode = 'ANSI_QUOTES,STRICT_ALL_TABLES'",
         "CREATE TRIGGER quoted BEFORE UPDATE ON t FOR EACH ROW SET NEW.label = \"NEW\".\"a\""});
    BackupOptions options;
    options.schemas = {{db, {"t"}, {}}};
    const auto file = dir_ / "trigger_modes.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    auto target = restored_into("bk_trmode_dst", file);
    ASSERT_TRUE(target);
    for (const auto* driver : {source.get(), target.get()}) {
        run_sql(*driver, "INSERT INTO t (id, a) VALUES (1, 'x'), (2, 'y')");
        run_sql(*driver, "UPDATE t SET a = 'z' WHERE id = 2");
    }
    for (const std::string sql : {
             "SELECT id, a, label FROM t ORDER BY id",
             "SELECT TRIGGER_NAME, SQL_MODE, ACTION_STATEMENT FROM information_schema.TRIGGERS "
             "WHERE TRIGGER_SCHEMA = DATABASE() ORDER BY 1",
         })
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql << "\n"
            << file_text(file);
}

// The split reads each statement under the sql_mode the statements before it left the session
// in, in every spelling that changes it; a mode or charset it cannot read stops the restore,
// whatever the policy.
TEST_F(MariaDbBackup, TheSplitFollowsTheSessionsSqlMode) {
    auto target = fresh_database("bk_sqlmode");
    ASSERT_TRUE(target);
    struct Case {
        const char* script;
        std::uint64_t executed;
        const char* rows;  // of t after the restore; null where t is dropped
        bool stops;
    };
    const Case cases[] = {
        {"SET sql_mode = 'NO_BACKSLASH_ESCAPES';\n"
         "INSERT INTO t VALUES ('x\\'); INSERT INTO t VALUES ('second'); -- ');\n",
         3, "keep me\nsecond\nx\\\n", false},
        {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_BACKSLASH_ESCAPES' */;\n"
         "INSERT INTO t VALUES ('x\\'); INSERT INTO t VALUES ('second'); -- ');\n"
         "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
         "INSERT INTO t VALUES ('it\\'s');\n",
         5, "it's\nkeep me\nsecond\nx\\\n", false},
        {"SET @@SESSION.sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES');\n"
         "INSERT INTO t VALUES ('x\\'); DROP TABLE t; -- ');\n",
         3, nullptr, false},
        {"PREPARE s FROM 'SET sql_mode = ''NO_BACKSLASH_ESCAPES''';\nEXECUTE s;\n"
         "INSERT INTO t VALUES ('x\\'); INSERT INTO t VALUES ('second'); -- ');\n",
         4, "keep me\nsecond\nx\\\n", false},
        {"SET session_track_system_variables = '';\nSET sql_mode = 'NO_BACKSLASH_ESCAPES';\n"
         "INSERT INTO t VALUES ('x\\'); INSERT INTO t VALUES ('second'); -- ');\n",
         4, "keep me\nsecond\nx\\\n", false},
        {"SET sql_mode = 'ANSI';\nCREATE TABLE \"b\\\" (x INT);\nINSERT INTO t VALUES ('c');\n"
         "INSERT INTO t SELECT COUNT(*) FROM \"b\\\";\n",
         4, "0\nc\nkeep me\n", false},
        {"SET sql_mode = 'ANSI_QUOTES';\nSET sql_mode = DEFAULT;\n"
         "INSERT INTO t VALUES (\"a\\\"; DROP TABLE t; -- \");\n",
         3, "a\"; DROP TABLE t; -- \nkeep me\n", false},
        // ORACLE and the like bring ANSI_QUOTES; MSSQL also reads [x] as a name.
        {"SET sql_mode = 'ORACLE';\nCREATE TABLE \"b\\\" (x INT);\nINSERT INTO t VALUES "
         "('it\\'s');\n",
         3, "it's\nkeep me\n", false},
        {"SET sql_mode = 'MSSQL';\n"
         "INSERT INTO t SELECT [a;b']]'] FROM (SELECT 'm' AS `a;b']'`) q;\n"
         "INSERT INTO t VALUES ('it\\'s');\n",
         3, "it's\nkeep me\nm\n", false},
        {"SET sql_mode = 'MSSQL,NO_BACKSLASH_ESCAPES';\nINSERT INTO t VALUES ('x\\');\n", 2,
         "keep me\nx\\\n", false},
        {"SET NAMES gbk;\nINSERT INTO t VALUES ('not run');\n", 1, "keep me\n", true},
        {"DELIMITER ;;\nBEGIN NOT ATOMIC SET NAMES gbk; END;;\nDELIMITER ;\n"
         "INSERT INTO t VALUES ('not run');\n",
         1, "keep me\n", true},
        // What the server reports of a change is not what the session holds: a SET STATEMENT
        // reports its passing mode, tracking can be switched off in the same SET or by a
        // trigger, and a CALL leaves the status flag of the mode its procedure set.
        {"SET STATEMENT sql_mode = 'ANSI_QUOTES' FOR DO 1;\n"
         "INSERT INTO t VALUES (\"a\\\"); DROP TABLE t; -- \");\n",
         2, "a\"); DROP TABLE t; -- \nkeep me\n", false},
        {"SET STATEMENT sql_mode = 'NO_BACKSLASH_ESCAPES' FOR DO 1;\n"
         "INSERT INTO t VALUES ('x\\'); DROP TABLE t; -- ');\n",
         2, "keep me\nx'); DROP TABLE t; -- \n", false},
        {"SET session_track_state_change = OFF, session_track_system_variables = '', "
         "sql_mode = 'ANSI_QUOTES';\n"
         "CREATE TABLE \"b\\\" (c TEXT);\nINSERT INTO t VALUES ('a\"); DROP TABLE t; -- ');\n",
         3, "a\"); DROP TABLE t; -- \nkeep me\n", false},
        {"CREATE TABLE t5 (a INT);\n"
         "CREATE TRIGGER tr5 BEFORE INSERT ON t5 FOR EACH ROW SET "
         "@@session.session_track_state_change = OFF, @@session.session_track_system_variables = "
         "'';\n"
         "INSERT INTO t5 VALUES (1);\nSET sql_mode = 'ANSI_QUOTES';\nCREATE TABLE \"b\\\" (c "
         "TEXT);\n"
         "INSERT INTO t VALUES ('a\"); DROP TABLE t; -- ');\n",
         6, "a\"); DROP TABLE t; -- \nkeep me\n", false},
        {"CREATE PROCEDURE pset() SET sql_mode = 'NO_BACKSLASH_ESCAPES';\nCALL pset();\n"
         "INSERT INTO t VALUES ('it\\'s');\n",
         3, "it's\nkeep me\n", false},
        {"/*M!100100 SET sql_mode = 'ANSI_QUOTES' */;\nCREATE TABLE \"b\\\" (c TEXT);\n"
         "/*!40101 SET sql_mode = DEFAULT */;\nINSERT INTO t VALUES ('it\\'s');\n",
         4, "it's\nkeep me\n", false},
    };
    for (const Case& c : cases) {
        for (const RestoreErrorPolicy policy :
             {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
            SCOPED_TRACE(std::string(c.script) + " policy " +
                         std::to_string(static_cast<int>(policy)));
            run_in(databases_.back(), "DROP TABLE IF EXISTS t, t5, `b\\`");
            run_in(databases_.back(), "DROP PROCEDURE IF EXISTS pset");
            run_in(databases_.back(), "CREATE TABLE t (note TEXT)");
            run_in(databases_.back(), "INSERT INTO t VALUES ('keep me')");
            write_file(dir_ / "mode.sql", c.script);
            auto result = restore(target, dir_ / "mode.sql", databases_.back(), policy);
            EXPECT_EQ(result.executed, c.executed) << end_text(result);
            if (c.stops) {
                // Each case is told: one that does not stop must not hide the next.
                const auto* failed = std::get_if<run_end::Failed>(&result.end);
                EXPECT_TRUE(failed && failed->whatever_the_policy) << end_text(result);
            } else {
                EXPECT_TRUE(std::holds_alternative<run_end::Finished>(result.end))
                    << end_text(result);
                EXPECT_TRUE(result.skipped.empty()) << end_text(result);
            }
            if (c.rows)
                EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT note FROM t ORDER BY note"),
                          c.rows);
            else
                EXPECT_FALSE(has_table(*target, "t"));
        }
    }
}

// A mariadb-dump file sets each routine's and trigger's sql_mode before its body: one made under
// NO_BACKSLASH_ESCAPES or ANSI_QUOTES holds text only that mode reads, and restores as made.
TEST_F(MariaDbBackup, AMariadbDumpOfBodiesMadeUnderOtherModesRestores) {
    auto source = fresh_database("bk_dumpmode");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in_one_session(*source, {"CREATE TABLE t (id INT PRIMARY KEY, note TEXT, label TEXT)",
                                 "INSERT INTO t (id, note) VALUES (1, 'a\\\\b''c\"d')",
                                 "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'",
                                 "CREATE PROCEDURE tail() SELECT 'x\\'; -- ' AS v",
                                 "SET SESSION sql_mode = 'ANSI_QUOTES'",
                                 "CREATE TRIGGER quoted BEFORE INSERT ON t FOR EACH ROW SET "
                                 "NEW.label = CONCAT(NEW.\"note\", '\\';')"});
    const auto file = dir_ / "dumped.sql";
    std::string output;
    ASSERT_EQ(mariadb_dump(db, file, output), 0) << output;
    auto target = restored_into("bk_dumpmode_dst", file);
    ASSERT_TRUE(target) << file_text(file);
    for (const auto* driver : {source.get(), target.get()})
        run_sql(*driver, "INSERT INTO t (id, note) VALUES (2, 'n')");
    for (const std::string sql : {
             "SELECT id, note, label FROM t ORDER BY id",
             "SELECT ROUTINE_NAME, SQL_MODE, ROUTINE_DEFINITION FROM information_schema.ROUTINES "
             "WHERE ROUTINE_SCHEMA = DATABASE()",
             "SELECT TRIGGER_NAME, SQL_MODE, ACTION_STATEMENT FROM information_schema.TRIGGERS "
             "WHERE TRIGGER_SCHEMA = DATABASE()",
         })
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
    EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT label FROM t WHERE id = 2"), "n';\n");
}

// Routines made under ORACLE and MSSQL, whose bodies hold "..." names and [...] names with a
// delimiter or quote inside, restore from the program's own backup and from mariadb-dump alike.
TEST_F(MariaDbBackup, RoutinesMadeUnderOracleAndMssqlModesRestore) {
    auto source = fresh_database("bk_oramode");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in_one_session(*source,
                       {"CREATE TABLE t (id INT PRIMARY KEY, note TEXT)",
                        "INSERT INTO t VALUES (1, 'one')", "SET SESSION sql_mode = 'ORACLE'",
                        "CREATE PROCEDURE po AS BEGIN INSERT INTO t VALUES (2, 'two;;'); "
                        "SELECT 1 AS \"n\\\" FROM DUAL; END",
                        "SET SESSION sql_mode = 'MSSQL'",
                        "CREATE PROCEDURE pm() BEGIN SELECT 1 AS [a;;b']]c]; END"});
    const std::string routines =
        "SELECT ROUTINE_NAME, SQL_MODE, ROUTINE_DEFINITION FROM information_schema.ROUTINES "
        "WHERE ROUTINE_SCHEMA = DATABASE() ORDER BY 1";
    BackupOptions options;
    options.schemas = {{db, {"t"}, {}}};
    options.include_routines = true;
    const auto own = dir_ / "own.sql";
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(back_up(source, own, db, options)));
    const auto dumped = dir_ / "dumped.sql";
    std::string output;
    ASSERT_EQ(mariadb_dump(db, dumped, output), 0) << output;
    for (const auto& file : {own, dumped}) {
        SCOPED_TRACE(file.string());
        auto target = restored_into("bk_oramode_dst", file);
        ASSERT_TRUE(target) << file_text(file);
        EXPECT_EQ(rows_text(*target, std::nullopt, routines),
                  rows_text(*source, std::nullopt, routines));
        run_sql(*target, "CALL po()");
        EXPECT_EQ(rows_text(*target, std::nullopt, "SELECT id, note FROM t ORDER BY id"),
                  "1 | one\n2 | two;;\n");
    }
}

// An INVISIBLE column, which SELECT * leaves out, is written with its values: a backup restores
// them, and every reader of a script's rows (the backup's snapshot, a script export, filtered or
// not) hands the column over.
TEST_F(MariaDbBackup, InvisibleColumnsKeepTheirValues) {
    auto source = fresh_database("bk_invisible");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_in(db,
           "CREATE TABLE hidden (id INT PRIMARY KEY, shown TEXT, secret INT INVISIBLE DEFAULT 7, "
           "at TIMESTAMP NULL INVISIBLE)");
    run_in(db,
           "INSERT INTO hidden (id, shown, secret, at) VALUES (1, 'a', 70, "
           "FROM_UNIXTIME(1700000000)), "
           "(2, NULL, NULL, NULL)");
    const std::string compare =
        "SELECT id, shown, secret, UNIX_TIMESTAMP(at) FROM hidden ORDER BY id";
    std::vector<std::string> read;
    const db::driver::RowBatchCallback keep = [&](const db::driver::ResultSet& rows) {
        std::string names;
        for (const auto& column : rows.columns()) names += column.name + " ";
        read.push_back(names);
        return false;
    };
    db::driver::GridQuery filtered;
    filtered.conditions.push_back({"id", {db::driver::CellValue::from_int(1)}});
    EXPECT_TRUE(source->stream_rows_for_script(db, "hidden", {}, 10, keep));
    EXPECT_TRUE(source->stream_rows_for_script(db, "hidden", filtered, 10, keep));
    EXPECT_TRUE(source->with_consistent_snapshot([&](db::driver::SnapshotStreamer* snapshot) {
        if (!snapshot) return db::driver::DbResult<void>{};
        auto streamed = snapshot->stream_rows(db, "hidden", {}, 10, keep);
        if (!streamed) return db::driver::DbResult<void>(std::unexpected(streamed.error()));
        return db::driver::DbResult<void>{};
    }));
    EXPECT_EQ(read, std::vector<std::string>(3, "id shown secret at "));

    BackupOptions options;
    options.schemas = {{db, {"hidden"}, {}}};
    const auto file = dir_ / "invisible.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    auto target = restored_into("bk_invisible_dst", file);
    ASSERT_TRUE(target);
    EXPECT_EQ(rows_text(*target, std::nullopt, compare), rows_text(*source, std::nullopt, compare))
        << file_text(file);
}

// Every kind of object the script names in a comment line, named with a line feed, a lone carriage
// return or both: the statements after each comment still run, in this program's restore and in
// the mariadb client, and every object comes back.
TEST_F(MariaDbBackup, NamesHoldingLineBreaksComeBack) {
    auto source = fresh_database("bk_breaks");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    const auto q = [](std::string_view name) {
        return db::sql::quote_ident(db::driver::kDialectMySql, name);
    };
    std::vector<std::string> tables, views;
    for (const std::string name : kLineBreakNames) {
        tables.push_back("t " + name);
        views.push_back("v " + name);
        run_in(db, "CREATE TABLE " + q(tables.back()) + " (id INT PRIMARY KEY, v TEXT)");
        run_in(db, "INSERT INTO " + q(tables.back()) + " VALUES (1, 'a'), (2, NULL)");
        run_in(db, "CREATE VIEW " + q(views.back()) + " AS SELECT id FROM " + q(tables.back()));
        run_in(db, "CREATE TRIGGER " + q("tr " + name) + " BEFORE INSERT ON " + q(tables.back()) +
                       " FOR EACH ROW SET NEW.v = CONCAT(IFNULL(NEW.v, ''), '!')");
        run_in(db, "CREATE FUNCTION " + q("f " + name) + "() RETURNS INT DETERMINISTIC RETURN 1");
        run_in(db, "CREATE PROCEDURE " + q("p " + name) + "() BEGIN SELECT 1; END");
        run_in(db, "CREATE EVENT " + q("e " + name) +
                       " ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO SELECT 1");
        run_in(db, "CREATE SEQUENCE " + q("s " + name));
    }
    BackupOptions options;
    options.schemas = {{db, tables, views}};
    options.include_routines = true;
    const auto file = dir_ / "breaks.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    std::vector<std::string> compare = {
        "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
        "DATABASE() ORDER BY 1",
        "SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA "
        "= DATABASE() ORDER BY 1",
        "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS WHERE "
        "TRIGGER_SCHEMA = DATABASE() ORDER BY 1",
        "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE() ORDER BY "
        "1",
    };
    for (std::size_t i = 0; i < tables.size(); ++i) {
        compare.push_back("SELECT * FROM " + q(tables[i]) + " ORDER BY id");
        compare.push_back("SELECT * FROM " + q(views[i]) + " ORDER BY id");
    }
    auto target = restored_into("bk_breaks_dst", file);
    ASSERT_TRUE(target);
    for (const auto& sql : compare)
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;

    auto by_client = fresh_database("bk_breaks_cli");
    ASSERT_TRUE(by_client);
    std::string output;
    EXPECT_EQ(mariadb_client(file, output), 0) << output;
    // The client reads its input by lines: a CRLF inside a quoted name reaches the server as LF.
    const auto lf_only = [](std::string text) {
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        return text;
    };
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rows_text(*by_client, std::nullopt, compare[i]),
                  lf_only(rows_text(*source, std::nullopt, compare[i])))
            << compare[i];
}

// A MERGE table's rows are those of its MyISAM tables: written for it too, they would come back
// twice through its INSERT_METHOD. It is backed up without rows, and the user is told why.
TEST_F(MariaDbBackup, AMergeTableComesBackWithoutItsTablesRowsTwice) {
    auto source = fresh_database("bk_mrg");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    for (const std::string sql :
         {"CREATE TABLE t1 (a INT) ENGINE = MyISAM", "CREATE TABLE t2 (a INT) ENGINE = MyISAM",
          "CREATE TABLE m (a INT) ENGINE = MERGE UNION = (t1, t2) INSERT_METHOD = LAST",
          "INSERT INTO t1 VALUES (1), (2)", "INSERT INTO t2 VALUES (3)"})
        run_in(db, sql);
    BackupOptions options;
    options.schemas = {{db, {"m", "t1", "t2"}, {}}};
    const auto file = dir_ / "merge.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const auto& script = std::get<outcome::SqlScript>(std::get<job_end::Completed>(result).outcome);
    ASSERT_EQ(script.rows_left_out.size(), 1u);
    EXPECT_EQ(script.rows_left_out[0].table, "m");
    EXPECT_EQ(script.rows_left_out[0].why,
              (db::driver::RowsLeftOut{db::driver::RowsReason::OtherTables, "MRG_MyISAM"}));
    EXPECT_EQ(script.outside_snapshot, (std::vector<std::string>{"t1", "t2"}));
    auto target = restored_into("bk_mrg_dst", file);
    ASSERT_TRUE(target);
    for (const std::string sql :
         {"SELECT count(*) FROM m", "SELECT count(*) FROM t1", "SELECT count(*) FROM t2"})
        EXPECT_EQ(rows_text(*target, std::nullopt, sql), rows_text(*source, std::nullopt, sql))
            << sql;
}

class ClickHouseBackup : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        auto server = test_servers::clickhouse();
        if (!server) {
            if (test_servers::missing_server_fails()) FAIL() << server.error();
            GTEST_SKIP() << server.error();
        }
        ch_ = *server;
        admin_ = driver_for(ch_.database);
        ASSERT_TRUE(admin_);
    }
    void TearDown() override {
        for (const auto& name : databases_)
            (void)admin_->execute(std::nullopt, "DROP DATABASE IF EXISTS `" + name + "`", 0);
    }
    std::shared_ptr<db::driver::Driver> driver_for(const std::string& database) {
        db::clickhouse::HttpClientSettings settings;
        settings.host = ch_.host;
        settings.port = static_cast<std::uint16_t>(ch_.port);
        settings.user = ch_.user;
        settings.password = ch_.password;
        auto driver = db::clickhouse::ClickHouseDriver::connect(settings, database);
        EXPECT_TRUE(driver) << driver.error().display();
        return driver ? std::shared_ptr<db::driver::Driver>(*driver) : nullptr;
    }
    std::shared_ptr<db::driver::Driver> fresh_database(std::string_view stem) {
        const std::string name = unique(stem);
        run_sql(*admin_, "CREATE DATABASE `" + name + "`");
        databases_.push_back(name);
        return driver_for(name);
    }

    // The exit status of clickhouse-client --multiquery loading `file` into `database`; what it
    // printed in `output`.
    int load_in_client(const std::string& database, const std::filesystem::path& file,
                       std::string& output) const {
        return shell("clickhouse-client --host '" + ch_.host + "' --port " +
                         std::to_string(ch_.tcp_port) + " --user '" + ch_.user + "' --password '" +
                         ch_.password + "' --database '" + database + "' --multiquery < '" +
                         file.string() + "'",
                     output);
    }

    test_servers::ClickHouseServer ch_;
    std::shared_ptr<db::driver::Driver> admin_;
    std::vector<std::string> databases_;
    TempFolder dir_;
};

// The server keeps every view with the tables it reads named by their database: a view of the
// source restored into another database would go on reading the source, so that restore is
// refused naming it, before anything runs. A view reading only another database restores there.
TEST_F(ClickHouseBackup, TablesAndViewsRoundTripIntoAnotherDatabase) {
    auto source = fresh_database("bk_src");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_sql(*source, "CREATE TABLE `" + db +
                         "`.events (id UInt64, name String, amount Nullable(Float64), day Date) "
                         "ENGINE = MergeTree() ORDER BY id");
    run_sql(*source, "INSERT INTO `" + db +
                         "`.events SELECT number, concat('it''s \\\\ ', toString(number)), "
                         "if(number % 3 = 0, NULL, number * 0.5), toDate('2024-01-01') + number "
                         "FROM system.numbers LIMIT 250");
    run_sql(*source, "CREATE VIEW `" + db + "`.big AS SELECT id, name FROM `" + db +
                         "`.events WHERE id > 200");
    run_sql(*source, "CREATE VIEW `" + db + "`.nums AS SELECT number FROM system.numbers LIMIT 3");
    BackupOptions options;
    options.schemas = {{db, {"events"}, {"big", "nums"}}};
    const auto file = dir_ / "ch.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string text = without_end_token(file_text(file));
    EXPECT_TRUE(text.starts_with(
        "-- Complete only when its last line is: -- End of Velmo backup\n-- Velmo backup: "
        "database `" +
        db + "`\n-- "))
        << text.substr(0, 300);
    EXPECT_NE(text.find("\n-- Database names referenced in view"), std::string::npos);

    auto target = fresh_database("bk_dst");
    ASSERT_TRUE(target);
    const std::string dst = databases_.back();
    const std::string tables_of_dst =
        "SELECT name FROM system.tables WHERE database = '" + dst + "' ORDER BY name";
    RestoreProgress progress;
    auto refused =
        open_restore_file(getter_of(target), file, dst, RestoreErrorPolicy::Stop, progress);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "The backup of database `" + db +
                  "` holds tables, views or dictionaries whose definitions read it by "
                  "name (big): restored into `" +
                  dst + "` they would go on reading `" + db + "`. Restore it into `" + db +
                  "`, or change those definitions first. Nothing was run");
    EXPECT_EQ(rows_text(*target, std::nullopt, tables_of_dst), "");

    // Restored into the source itself, the views read what they read before.
    auto again = restore(source, file, db);
    EXPECT_TRUE(std::holds_alternative<run_end::Finished>(again.end)) << end_text(again);
    EXPECT_EQ(rows_text(*source, std::nullopt, "SELECT count() FROM `" + db + "`.big"), "49\n");

    options.schemas = {{db, {"events"}, {"nums"}}};
    const auto without_big = dir_ / "ch_nums.sql";
    result = back_up(source, without_big, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    auto restored = restore(target, without_big, dst);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    for (const std::string& query :
         {std::string("SELECT id, name, amount, day FROM `{}`.events ORDER BY id"),
          std::string("SELECT count(), sum(id) FROM `{}`.events"),
          std::string("SELECT * FROM `{}`.nums")}) {
        const auto in = [&](const std::string& name) {
            std::string sql = query;
            sql.replace(sql.find("{}"), 2, name);
            return sql;
        };
        EXPECT_EQ(rows_text(*target, std::nullopt, in(dst)),
                  rows_text(*source, std::nullopt, in(db)))
            << query;
    }
    EXPECT_EQ(rows_text(*target, std::nullopt, tables_of_dst), "events\nnums\n");
}

// An old server creates a LowCardinality column only with its setting on: a backup of such a
// table, or of a view or materialized view whose columns are LowCardinality over a table that has
// none, turns it on before it drops anything, so the file restores over what it dropped, in the
// program's own restore and in clickhouse-client alike.
TEST_F(ClickHouseBackup, ALowCardinalityTableComesBackWhereTheServerNeedsASettingForIt) {
    auto source = fresh_database("bk_lc");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    const bool needs_setting = test::needs_low_cardinality_setting(*source);
    ASSERT_TRUE(test::run_with_low_cardinality(
        *source,
        {"CREATE TABLE `" + db +
             "`.tags (id UInt32, tag LowCardinality(String)) ENGINE = MergeTree ORDER BY id",
         "INSERT INTO `" + db + "`.tags VALUES (1, 'red'), (2, ''), (3, 'red')",
         "CREATE TABLE `" + db + "`.names (id UInt32, name String) ENGINE = MergeTree ORDER BY id",
         "INSERT INTO `" + db + "`.names VALUES (1, 'ann'), (2, 'bo')",
         "CREATE VIEW `" + db + "`.name_tags AS SELECT id, toLowCardinality(name) AS tag FROM `" +
             db + "`.names",
         "CREATE MATERIALIZED VIEW `" + db +
             "`.kept_tags ENGINE = MergeTree ORDER BY id POPULATE AS SELECT id, "
             "toLowCardinality(name) AS tag FROM `" +
             db + "`.names"}));
    // Each backed up alone: a SET left on by an earlier table must not hide a missing one.
    struct Case {
        std::vector<std::string> tables;
        std::vector<std::string> views;
        std::string compare;
        std::string rows;
    };
    const Case cases[] = {
        {{"tags"},
         {},
         "SELECT id, tag, toTypeName(tag) FROM tags ORDER BY id",
         "1 | red | LowCardinality(String)\n2 |  | LowCardinality(String)\n3 | red | "
         "LowCardinality(String)\n"},
        {{"names"},
         {"name_tags", "kept_tags"},
         "SELECT * FROM (SELECT id, tag, toTypeName(tag) FROM name_tags UNION ALL SELECT id, tag, "
         "toTypeName(tag) FROM kept_tags) ORDER BY id, tag",
         "1 | ann | LowCardinality(String)\n1 | ann | LowCardinality(String)\n2 | bo | "
         "LowCardinality(String)\n2 | bo | LowCardinality(String)\n"},
    };
    ASSERT_NE(ch_.tcp_port, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compare);
        BackupOptions options;
        options.schemas = {{db, c.tables, c.views}};
        const auto file = dir_ / "ch_lc.sql";
        auto result = back_up(source, file, db, options);
        ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
        ASSERT_EQ(rows_text(*source, db, c.compare), c.rows);
        // A server that knows no such setting refuses the SET before anything is dropped.
        const std::string text = file_text(file);
        const auto set = text.find("SET allow_experimental_low_cardinality_type = 1;\n");
        if (needs_setting) {
            ASSERT_NE(set, std::string::npos) << text;
            EXPECT_LT(set, text.find("DROP ")) << text;
        }

        auto again = restore(source, file, db);
        ASSERT_TRUE(std::holds_alternative<run_end::Finished>(again.end)) << end_text(again);
        EXPECT_EQ(rows_text(*source, db, c.compare), c.rows);

        auto loaded = fresh_database("bk_lc_cli");
        ASSERT_TRUE(loaded);
        std::string output;
        EXPECT_EQ(load_in_client(databases_.back(), file, output), 0) << output;
        EXPECT_EQ(rows_text(*loaded, databases_.back(), c.compare), c.rows);
    }
}

// A backup whose last statement is an INSERT of several rows, text values holding line feeds and
// comment marks among them, loads in clickhouse-client --multiquery (which sends an INSERT's rows
// only up to their line end) as in the program's own restore.
TEST_F(ClickHouseBackup, ScriptEndingInRowsLoadsInClickHouseClient) {
    auto source = fresh_database("bk_src");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_sql(*source, "CREATE TABLE `" + db +
                         "`.notes (id UInt64, body String) ENGINE = MergeTree() ORDER BY id");
    run_sql(*source, "INSERT INTO `" + db +
                         "`.notes VALUES (1, 'a\\n-- End of Velmo backup\\nb'), (2, ''), "
                         "(3, 'x;\\r\\n(4, ''y'');'), (4, '/* open')");
    BackupOptions options;
    options.schemas = {{db, {"notes"}, {}}};
    const auto file = dir_ / "rows_last.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const std::string compare = "SELECT id, hex(body) FROM notes ORDER BY id";
    const std::string rows = rows_text(*source, db, compare);
    ASSERT_EQ(rows_text(*source, db, "SELECT count() FROM notes"), "4\n");

    auto restored_db = fresh_database("bk_dst");
    ASSERT_TRUE(restored_db);
    auto restored = restore(restored_db, file, databases_.back());
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_TRUE(restored.skipped.empty());
    EXPECT_EQ(rows_text(*restored_db, databases_.back(), compare), rows);

    ASSERT_NE(ch_.tcp_port, 0);
    auto loaded = fresh_database("bk_cli");
    ASSERT_TRUE(loaded);
    std::string output;
    EXPECT_EQ(load_in_client(databases_.back(), file, output), 0) << output;
    EXPECT_EQ(output, "");
    EXPECT_EQ(rows_text(*loaded, databases_.back(), compare), rows);
}

// The old server reads floats as bytes only within the 1 MiB buffer it read: a backup of rows
// of long float arrays writes statements short enough, and a row too long for one keeps its
// text (these halves the server reads exactly).
TEST_F(ClickHouseBackup, LongFloatArraysComeBackBitForBit) {
    auto source = fresh_database("bk_fa");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    run_sql(*source,
            "CREATE TABLE `" + db +
                "`.embeddings (id UInt32, a Array(Float64)) ENGINE = MergeTree ORDER BY id");
    run_sql(*source, "INSERT INTO `" + db +
                         "`.embeddings SELECT number, arrayMap(x -> (number * 1000 + x) / 7, "
                         "range(1000)) FROM system.numbers LIMIT 100");
    run_sql(*source,
            "INSERT INTO `" + db + "`.embeddings SELECT 100, arrayMap(x -> x * 0.5, range(30000))");
    BackupOptions options;
    options.schemas = {{db, {"embeddings"}, {}}};
    const auto file = dir_ / "ch_floats.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    EXPECT_NE(file_text(file).find("reinterpretAsFloat64(unhex("), std::string::npos);

    auto target = fresh_database("bk_fa_dst");
    ASSERT_TRUE(target);
    auto restored = restore(target, file, databases_.back());
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    const std::string query =
        "SELECT id, cityHash64(toString(arrayMap(x -> reinterpretAsUInt64(reinterpretAsString(x)), "
        "a))) FROM `{}`.embeddings ORDER BY id";
    const auto in = [&](const std::string& name) {
        std::string sql = query;
        sql.replace(sql.find("{}"), 2, name);
        return sql;
    };
    const std::string rows = rows_text(*source, std::nullopt, in(db));
    EXPECT_EQ(std::ranges::count(rows, '\n'), 101);
    EXPECT_EQ(rows_text(*target, std::nullopt, in(databases_.back())), rows);
}

TEST_F(ClickHouseBackup, ALineCommentGoingOnPastALoneReturnIsRefusedWhereLinesEndInReturns) {
    auto target = fresh_database("bk_cr");
    ASSERT_TRUE(target);
    const std::string db = databases_.back();
    run_sql(*target, "CREATE TABLE `" + db + "`.a (x UInt8) ENGINE = MergeTree() ORDER BY x");
    expect_lone_returns_read_as_the_server_does(target, dir_.path(), db, false, "--");
}

// A backup of an empty database written before the script ended in a statement of its own holds
// its first and last lines and no statement: it restores as the empty backup it is.
TEST_F(ClickHouseBackup, AnEmptyBackupOfAnEarlierVersionRestoresRunningNothing) {
    auto source = fresh_database("bk_empty");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    BackupOptions options;
    options.schemas = {{db, {}, {}}};
    const auto file = dir_ / "empty.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    std::string text = file_text(file);
    const std::string no_op = "SELECT 1 WHERE 0;\n";
    ASSERT_NE(text.find(no_op), std::string::npos) << text;
    text.erase(text.find(no_op), no_op.size());
    write_file(file, text);
    auto restored = restore(source, file, db);
    EXPECT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    EXPECT_EQ(restored.executed, 0u);
}

// Engines and table functions name a database as an argument, bare or quoted: a Buffer table of
// the source restored elsewhere would write its rows into the source, a Merge table or a view
// over merge() would go on reading it. That restore is refused naming them, before anything runs.
TEST_F(ClickHouseBackup, EnginesAndTableFunctionsNamingTheSourceAreRefusedElsewhere) {
    auto source = fresh_database("bk_eng");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    const std::string q = "`" + db + "`";
    run_sql(*source, "CREATE TABLE " + q + ".events (id UInt32) ENGINE = MergeTree() ORDER BY id");
    run_sql(*source, "INSERT INTO " + q + ".events VALUES (1), (2)");
    run_sql(*source, "CREATE TABLE " + q + ".buf (id UInt32) ENGINE = Buffer(" + q +
                         ", events, 1, 10, 100, 10000, 1000000, 10000000, 100000000)");
    run_sql(*source,
            "CREATE TABLE " + q + ".mrg (id UInt32) ENGINE = Merge('" + db + "', '^events$')");
    run_sql(*source, "CREATE VIEW " + q + ".over AS SELECT id FROM merge(" + q + ", '^events$')");
    // A database argument the server works out itself: it may well be the source.
    const std::string joined = "concat('" + db.substr(0, 3) + "', '" + db.substr(3) + "')";
    run_sql(*source, "CREATE VIEW " + q + ".over_joined AS SELECT id FROM merge(" + joined +
                         ", '^events$')");
    run_sql(*source, "CREATE TABLE " + q + ".mrg_joined (id UInt32) ENGINE = Merge(" + joined +
                         ", '^events$')");
    run_sql(*source, "CREATE TABLE " + q + ".buf_joined (id UInt32) ENGINE = Buffer(" + joined +
                         ", events, 1, 10, 100, 10000, 1000000, 10000000, 100000000)");
    BackupOptions options;
    options.schemas = {
        {db, {"events", "buf", "mrg", "mrg_joined", "buf_joined"}, {"over", "over_joined"}}};
    options.content = BackupContent::StructureOnly;
    const auto file = dir_ / "engines.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);

    auto target = fresh_database("bk_eng_dst");
    ASSERT_TRUE(target);
    const std::string dst = databases_.back();
    RestoreProgress progress;
    auto refused =
        open_restore_file(getter_of(target), file, dst, RestoreErrorPolicy::Stop, progress);
    ASSERT_FALSE(refused);
    const auto named = [&](const std::string& name) {
        return refused.error().find("(" + name + ",") != std::string::npos ||
               refused.error().find(" " + name + ",") != std::string::npos ||
               refused.error().find(" " + name + ")") != std::string::npos;
    };
    for (const std::string name : {"buf", "mrg", "over", "over_joined", "mrg_joined", "buf_joined"})
        EXPECT_TRUE(named(name)) << name << ": " << refused.error();
    EXPECT_TRUE(refused.error().ends_with("Nothing was run")) << refused.error();
    EXPECT_EQ(rows_text(*target, std::nullopt,
                        "SELECT name FROM system.tables WHERE database = '" + dst + "'"),
              "");
}

// Columns, keys and strings spelt like the database read no table of it: such a schema restores
// into another database as it was.
TEST_F(ClickHouseBackup, ColumnsAndStringsSpeltLikeTheSourceRestoreElsewhere) {
    auto source = fresh_database("bk_spelt");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    const std::string q = "`" + db + "`";
    run_sql(*source, "CREATE TABLE " + q + ".k1 (id UInt32, " + q +
                         " UInt8) ENGINE = MergeTree() ORDER BY (id, " + q + ")");
    run_sql(*source, "CREATE TABLE " + q + ".k2 (d Date, " + q +
                         " UInt8) ENGINE = MergeTree(d, (d, " + q + "), 8192)");
    run_sql(*source, "CREATE TABLE " + q + ".k3 (id UInt8, s String DEFAULT concat('x', '" + db +
                         "')) ENGINE = TinyLog");
    run_sql(*source, "INSERT INTO " + q + ".k1 VALUES (1, 2), (3, 4)");
    run_sql(*source, "INSERT INTO " + q + ".k2 VALUES ('2024-01-02', 5)");
    run_sql(*source, "INSERT INTO " + q + ".k3 (id) VALUES (1)");
    run_sql(*source, "CREATE VIEW " + q +
                         ".v1 AS SELECT name FROM system.tables WHERE database IN ('" + db +
                         "', 'x')");
    run_sql(*source, "CREATE VIEW " + q + ".v2 AS SELECT if(number > 1, '" + db +
                         "', 'o') AS s FROM system.numbers LIMIT 3");
    BackupOptions options;
    options.schemas = {{db, {"k1", "k2", "k3"}, {"v1", "v2"}}};
    const auto file = dir_ / "spelt.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);

    auto target = fresh_database("bk_spelt_dst");
    ASSERT_TRUE(target);
    const std::string dst = databases_.back();
    auto restored = restore(target, file, dst);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    for (const std::string query : {"SELECT * FROM k1 ORDER BY id", "SELECT * FROM k2",
                                    "SELECT * FROM k3", "SELECT * FROM v2"})
        EXPECT_EQ(rows_text(*target, dst, query), rows_text(*source, db, query)) << query;
}

TEST_F(ClickHouseBackup, AStatementHoldingANulIsRefusedNamingItsLine) {
    auto target = fresh_database("bk_nul");
    ASSERT_TRUE(target);
    const std::string db = databases_.back();
    expect_nul_statement_refused(target, dir_.path(), db, "n", [&] {
        run_sql(*target, "DROP TABLE IF EXISTS `" + db + "`.n");
        run_sql(*target, "CREATE TABLE `" + db + "`.n (id Int32) ENGINE = MergeTree ORDER BY id");
        run_sql(*target, "INSERT INTO `" + db + "`.n VALUES (1), (2), (3)");
    });
}

// Tables whose names hold a line feed, a lone carriage return or both come back with their rows:
// every comment line naming them stays a comment for the ClickHouse lexer.
TEST_F(ClickHouseBackup, NamesHoldingLineBreaksComeBack) {
    auto source = fresh_database("bk_breaks");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    const auto q = [](std::string_view name) {
        return db::sql::quote_ident(db::driver::kDialectClickHouse, name);
    };
    std::vector<std::string> tables;
    for (const std::string name : kLineBreakNames) {
        tables.push_back(name);
        run_sql(*source, "CREATE TABLE " + q(db) + "." + q(name) +
                             " (id Int32, v Nullable(String)) ENGINE = MergeTree ORDER BY id");
        run_sql(*source, "INSERT INTO " + q(db) + "." + q(name) + " VALUES (1, 'a'), (2, NULL)");
    }
    BackupOptions options;
    options.schemas = {{db, tables, {}}};
    const auto file = dir_ / "breaks.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    auto target = fresh_database("bk_breaks_dst");
    ASSERT_TRUE(target);
    const std::string dst = databases_.back();
    auto restored = restore(target, file, dst);
    ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end)) << end_text(restored);
    for (const auto& name : tables)
        EXPECT_EQ(rows_text(*target, std::nullopt,
                            "SELECT * FROM " + q(dst) + "." + q(name) + " ORDER BY id"),
                  rows_text(*source, std::nullopt,
                            "SELECT * FROM " + q(db) + "." + q(name) + " ORDER BY id"))
            << name;
}

// Only tables keeping their own rows get rows in the backup: a Buffer's would come back twice
// (through the Buffer into its destination and with the destination), a Merge table takes no
// insert, a MySQL-engine table's would be written into MariaDB again, a Set's cannot be read. A
// materialized view with a table of its own gets its rows through the view, before the view
// reading it exists. Restored into the database anew, every table and view counts what it
// counted, and MariaDB holds its rows once.
TEST_F(ClickHouseBackup, OnlyTablesKeepingTheirOwnRowsGetRowsWritten) {
    auto maria = test_servers::mariadb();
    if (!maria) {
        if (test_servers::missing_server_fails()) FAIL() << maria.error();
        GTEST_SKIP() << maria.error();
    }
    auto outside = test::mariadb_driver(*maria);
    ASSERT_TRUE(outside);
    const std::string outside_db = unique("bk_ch_outside");
    run_sql(*outside, "CREATE DATABASE `" + outside_db + "`");
    struct DropOutside {
        std::shared_ptr<db::driver::Driver> driver;
        std::string name;
        ~DropOutside() { (void)driver->execute(std::nullopt, "DROP DATABASE `" + name + "`", 0); }
    } drop_outside{outside, outside_db};
    run_sql(*outside, "CREATE TABLE `" + outside_db + "`.t (a INT)");
    run_sql(*outside, "INSERT INTO `" + outside_db + "`.t VALUES (1), (2)");

    auto source = fresh_database("bk_kinds");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    const std::string q = "`" + db + "`";
    using R = db::driver::RowsReason;
    struct Case {
        std::string name;
        std::string definition;  // after CREATE TABLE db.name
        std::string rows;        // an INSERT's VALUES, or nothing
        std::optional<R> left_out;
        bool counted = true;  // whether its rows can be counted
    };
    const std::vector<Case> cases = {
        {"mt", "(a Int32) ENGINE = MergeTree ORDER BY a", "(1), (2), (3)", {}},
        {"sums", "(k UInt8, v UInt64) ENGINE = SummingMergeTree ORDER BY k", "(1, 5), (2, 7)", {}},
        {"lg", "(a Int32) ENGINE = Log", "(1), (2)", {}},
        {"tl", "(a Int32) ENGINE = TinyLog", "(4)", {}},
        {"sl", "(a Int32) ENGINE = StripeLog", "(5), (6)", {}},
        {"mem", "(a Int32) ENGINE = Memory", "(7), (8), (9)", {}},
        {"jn", "(a Int32, b String) ENGINE = Join(ANY, LEFT, a)", "(1, 'x'), (2, 'y')", {}},
        {"fil", "(a Int32) ENGINE = File(TabSeparated)", "(10), (11)", {}},
        // Its rows wait in it until the backup flushes them into mt.
        {"buf",
         "(a Int32) ENGINE = Buffer(" + q +
             ", mt, 1, 1000, 1000, 1000000, 1000000, 100000000, 100000000)",
         "(100), (200)", R::OtherTables},
        // A flush would drop these rows (no table, or one keeping none) or leave them waiting in
        // another Buffer: they stay where they are, and the backup says they are not in it.
        {"b_later",
         "(a Int32) ENGINE = Buffer(" + q +
             ", later, 1, 1000, 1000, 1000000, 1000000, 100000000, 100000000)",
         "(1), (2)", R::Waiting, false},
        {"b_nul",
         "(a Int32) ENGINE = Buffer(" + q +
             ", nul, 1, 1000, 1000, 1000000, 1000000, 100000000, 100000000)",
         "(1), (2)", R::Waiting, false},
        {"b_buf",
         "(a Int32) ENGINE = Buffer(" + q +
             ", buf, 1, 1000, 1000, 1000000, 1000000, 100000000, 100000000)",
         "(1), (2)", R::Waiting, false},
        {"mrg", "(a Int32) ENGINE = Merge(" + q + ", '^mt$')", "", R::OtherTables},
        {"nul", "(a Int32) ENGINE = Null", "(1)", R::None},
        {"st", "(a Int32) ENGINE = Set", "(1)", R::Unreadable, false},
        {"url", "(a Int32) ENGINE = URL('http://127.0.0.1:1/rows', TabSeparated)", "", R::Outside,
         false},
        {"my",
         "(a Int32) ENGINE = MySQL('" + maria->host + ":" + std::to_string(maria->port) + "', '" +
             outside_db + "', 't', '" + maria->native_password.user + "', '" +
             maria->native_password.password + "')",
         "", R::Outside},
        {"tgt", "(a Int32) ENGINE = MergeTree ORDER BY a", "", {}},
    };
    for (const Case& c : cases)
        run_sql(*source, "CREATE TABLE " + q + "." + c.name + " " + c.definition);
    // Filled through the views as the source table's rows arrive.
    run_sql(*source, "CREATE VIEW " + q + ".v AS SELECT a FROM " + q + ".mt");
    run_sql(*source, "CREATE MATERIALIZED VIEW " + q +
                         ".mv ENGINE = MergeTree ORDER BY a AS SELECT a * 10 AS a FROM " + q +
                         ".mt");
    run_sql(*source, "CREATE MATERIALIZED VIEW " + q + ".mv_mem ENGINE = Memory AS SELECT a FROM " +
                         q + ".mv");
    run_sql(*source, "CREATE MATERIALIZED VIEW " + q + ".mv_to TO " + q + ".tgt AS SELECT a FROM " +
                         q + ".mt");
    // Its clauses name a column refresh, unquoted in the server's CREATE.
    run_sql(*source, "CREATE MATERIALIZED VIEW " + q +
                         ".mv_refresh ENGINE = MergeTree ORDER BY refresh AS SELECT a AS refresh "
                         "FROM " +
                         q + ".mt");
    for (const Case& c : cases)
        if (!c.rows.empty())
            run_sql(*source, "INSERT INTO " + q + "." + c.name + " VALUES " + c.rows);

    std::vector<std::string> counted{"v", "mv", "mv_mem", "mv_to", "mv_refresh"};
    std::vector<std::string> tables;
    for (const Case& c : cases) {
        tables.push_back(c.name);
        if (c.counted) counted.push_back(c.name);
    }
    const auto counts = [&] {
        std::string out;
        for (const auto& name : counted)
            out += name + " " +
                   rows_text(*source, std::nullopt, "SELECT count() FROM " + q + "." + name);
        return out;
    };
    const std::string before = counts();
    ASSERT_NE(before.find("mv 3\n"), std::string::npos) << before;
    // A Buffer is read with its destination: the rows left waiting in each, once later exists.
    const auto waiting = [&] {
        const auto count = [&](const std::string& name) {
            return std::stoi(
                rows_text(*source, std::nullopt, "SELECT count() FROM " + q + "." + name));
        };
        return "b_later " + std::to_string(count("b_later") - count("later")) + "\nb_nul " +
               std::to_string(count("b_nul")) + "\nb_buf " +
               std::to_string(count("b_buf") - count("buf")) + "\n";
    };

    BackupOptions options;
    options.schemas = {{db, tables, {"v", "mv", "mv_mem", "mv_to", "mv_refresh"}}};
    const auto file = dir_ / "kinds.sql";
    auto result = back_up(source, file, db, options);
    ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result)) << failure_of(result);
    const auto& script = std::get<outcome::SqlScript>(std::get<job_end::Completed>(result).outcome);
    std::vector<std::pair<std::string, R>> left_out, expected;
    for (const auto& table : script.rows_left_out)
        left_out.emplace_back(table.table, table.why.reason);
    for (const Case& c : cases)
        if (c.left_out) expected.emplace_back(c.name, *c.left_out);
    std::ranges::sort(expected);
    EXPECT_EQ(left_out, expected);
    const auto notice = completion_notice(script, "en");
    EXPECT_TRUE(notice.warning);
    EXPECT_NE(
        notice.text.find("buf (Buffer: its rows are those of the tables it reads or writes into)"),
        std::string::npos)
        << notice.text;

    // The flush moved the Buffer's rows into mt (and through it into the views): the Buffer
    // counts what it did, and the rest is what the backup read.
    const std::string backed_up = counts();
    const auto buf_line = [](const std::string& all) {
        const std::size_t at = all.find("\nbuf ");
        return all.substr(at, all.find('\n', at + 1) - at);
    };
    EXPECT_EQ(buf_line(backed_up), buf_line(before));
    EXPECT_NE(backed_up, before);
    run_sql(*source, "CREATE TABLE " + q + ".later (a Int32) ENGINE = MergeTree ORDER BY a");
    EXPECT_EQ(waiting(), "b_later 2\nb_nul 2\nb_buf 2\n");
    run_sql(*source, "DROP TABLE " + q + ".later");

    // Over the live database, then into it dropped and made anew.
    for (const bool anew : {false, true}) {
        if (anew) {
            run_sql(*admin_, "DROP DATABASE " + q);
            run_sql(*admin_, "CREATE DATABASE " + q);
        }
        auto restored = restore(source, file, db);
        ASSERT_TRUE(std::holds_alternative<run_end::Finished>(restored.end))
            << anew << end_text(restored) << file_text(file);
        EXPECT_EQ(counts(), backed_up) << anew << file_text(file);
        EXPECT_EQ(rows_text(*outside, std::nullopt, "SELECT count(*) FROM `" + outside_db + "`.t"),
                  "2\n");
    }
}

// A read-only user may not flush a Buffer, and a backup over a read-only connection does not try:
// the rows waiting in it are then in no table the backup reads, and the notice says they are
// missing rather than elsewhere.
TEST_F(ClickHouseBackup, ABuffersWaitingRowsAreReportedMissingWhenItCannotBeFlushed) {
    auto source = fresh_database("bk_bufro");
    ASSERT_TRUE(source);
    const std::string db = databases_.back();
    const std::string q = "`" + db + "`";
    run_sql(*source, "CREATE TABLE " + q + ".mt (a Int32) ENGINE = MergeTree ORDER BY a");
    run_sql(*source, "CREATE TABLE " + q + ".buf (a Int32) ENGINE = Buffer(" + q +
                         ", mt, 1, 1000, 1000, 1000000, 1000000, 100000000, 100000000)");
    run_sql(*source, "INSERT INTO " + q + ".buf VALUES (1), (2)");
    db::clickhouse::HttpClientSettings settings;
    settings.host = ch_.host;
    settings.port = static_cast<std::uint16_t>(ch_.port);
    settings.user = ch_.reader;
    settings.password = ch_.reader_password;
    auto reader = db::clickhouse::ClickHouseDriver::connect(settings, db);
    ASSERT_TRUE(reader) << reader.error().display();
    struct Case {
        std::string what;
        std::shared_ptr<db::driver::Driver> driver;
        bool read_only;
    };
    const std::vector<Case> cases = {
        {"read-only user", std::shared_ptr<db::driver::Driver>(*reader), false},
        {"read-only connection", source, true},
    };
    for (const Case& c : cases) {
        BackupOptions options;
        options.schemas = {{db, {"buf", "mt"}, {}}};
        options.read_only = c.read_only;
        auto result = back_up(c.driver, dir_ / "ro.sql", db, options);
        ASSERT_TRUE(std::holds_alternative<job_end::Completed>(result))
            << c.what << failure_of(result);
        const auto& script =
            std::get<outcome::SqlScript>(std::get<job_end::Completed>(result).outcome);
        ASSERT_EQ(script.rows_left_out.size(), 1u) << c.what;
        EXPECT_EQ(script.rows_left_out[0].why.reason, db::driver::RowsReason::Waiting) << c.what;
        EXPECT_EQ(rows_text(*source, std::nullopt, "SELECT count() FROM " + q + ".mt"), "0\n")
            << c.what;
        const std::string notice = completion_notice(script, "en").text;
        EXPECT_NE(notice.find("These tables' rows are not in this backup and will be missing after "
                              "a restore: buf (Buffer: the rows waiting in it were not flushed "
                              "into a table)"),
                  std::string::npos)
            << c.what << notice;
    }
}

}  // namespace
}  // namespace velmo::transfer::backup
