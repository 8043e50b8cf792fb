// The change path as an AI client walks it, on real engines: a proposal waits, the user's
// approval runs it and changes rows, a rejection records its note and changes nothing, an
// expired proposal cannot be approved, automatic writes run at once or wait by their estimate.

#include <duckdb.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../change_fixture.h"

namespace velmo::mcp::proposals {
namespace {

using storage::AiAccess;
using storage::DbKind;
using testing::Answer;

// Runs its cleanup however the test ends: what a test makes on a shared server goes with it.
struct AtEnd {
    explicit AtEnd(std::function<void()> cleanup) : run(std::move(cleanup)) {}
    AtEnd(const AtEnd&) = delete;
    AtEnd& operator=(const AtEnd&) = delete;
    ~AtEnd() { run(); }
    std::function<void()> run;
};

class ChangeEngines : public testing::ChangeFixture {
  protected:
    // A database of the test's own on the shared server (made through the server's own
    // database, where it is dropped however the test ends).
    [[nodiscard]] AtEnd own_postgres_database(const test_servers::PostgresServer& pg,
                                              const std::string& database) {
        use_postgres(pg);
        EXPECT_EQ(exec("CREATE DATABASE " + database), "");
        return AtEnd{[this, database] {
            id = "pg";
            exec("DROP DATABASE " + database + " WITH (FORCE)");
        }};
    }
    // A connection of that id to `database`, at `level`; the calls go to it.
    void use_postgres_database(const test_servers::PostgresServer& pg, std::string connection,
                               const std::string& database, AiAccess level) {
        storage::StoredConnectionConfig r;
        r.id = std::move(connection);
        r.kind = DbKind::Postgres;
        test_servers::point_at(r, pg);
        r.database = database;
        r.ai_access = level;
        save(r, pg.password);
    }

    // The outcome of the statements proposed and approved; the proposal's answer if it waits for
    // no approval.
    Answer approved(const std::vector<std::string>& statements) {
        const auto answer = propose(statements);
        EXPECT_TRUE(answer.value.contains("proposal_id")) << answer.text;
        if (!answer.value.contains("proposal_id")) return answer;
        const auto proposal = answer.value["proposal_id"].get<std::uint64_t>();
        approve_and_run(proposal);
        return status(proposal);
    }

    // An automatic change proposed: it runs at once when `reason` is empty, and otherwise waits
    // for the user, saying `reason`, with nothing sent to the server.
    void expect_automatic(const std::string& statement, std::string_view reason) {
        const auto answer = propose({statement});
        ASSERT_FALSE(answer.is_error) << answer.text;
        if (reason.empty()) {
            EXPECT_EQ(answer.value["status"], "succeeded") << answer.text;
            return;
        }
        EXPECT_EQ(answer.value["status"], "pending") << answer.text;
        EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(reason)) << answer.text;
        EXPECT_FALSE(answer.value["statements"][0].contains("error")) << answer.text;
    }

    // A table of automatic changes, each after its setup and `reset`: it runs at once when its
    // reason is empty, and otherwise waits saying it, with nothing sent to the server.
    struct AutomaticCase {
        std::string name;
        std::vector<std::string> setup;
        std::string statement;
        std::string reason;
    };
    void expect_cases(std::span<const AutomaticCase> cases, const std::vector<std::string>& reset,
                      const std::function<void()>& after_each) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            for (const auto& step : reset) exec(step);
            for (const auto& step : c.setup) ASSERT_EQ(exec(step), "") << step;
            expect_automatic(c.statement, c.reason);
            after_each();
        }
    }

    // The walk every engine must pass.
    void walk_the_change_path() {
        make_table(3);
        // Approve: pending first, the run changes the row, the status says so.
        auto pending = propose({"UPDATE " + table + " SET a = 5 WHERE id = 1"});
        ASSERT_FALSE(pending.is_error) << pending.text;
        EXPECT_EQ(pending.value["status"], "pending");
        const auto approved_id = pending.value["proposal_id"].get<std::uint64_t>();
        EXPECT_EQ(sum_a(), "0");
        approve_and_run(approved_id);
        auto done = status(approved_id);
        ASSERT_FALSE(done.is_error) << done.text;
        EXPECT_EQ(done.value["status"], "succeeded") << done.text;
        EXPECT_EQ(done.value["message"], "1 of 1 statements were applied.");
        EXPECT_EQ(done.value["statements"][0]["affected_rows"], 1);
        EXPECT_EQ(sum_a(), "5");

        // Reject: the note is recorded, nothing changes.
        pending = propose({"UPDATE " + table + " SET a = 7 WHERE id = 2"});
        const auto rejected_id = pending.value["proposal_id"].get<std::uint64_t>();
        ASSERT_TRUE(store->decide(rejected_id, false, "not today"));
        auto rejected = status(rejected_id);
        EXPECT_EQ(rejected.value["status"], "rejected");
        EXPECT_EQ(rejected.value["rejection_note"], "not today");
        EXPECT_EQ(sum_a(), "5");

        // Expired: cannot be approved any more, and nothing runs.
        pending = propose({"UPDATE " + table + " SET a = 9 WHERE id = 3"});
        const auto expired_id = pending.value["proposal_id"].get<std::uint64_t>();
        clock_offset += std::chrono::seconds(600);
        EXPECT_EQ(store->decide(expired_id, true, std::nullopt).error().reason(),
                  "the proposal is already expired");
        EXPECT_EQ(status(expired_id).value["status"], "expired");
        EXPECT_EQ(sum_a(), "5");

        // Access lowered while the proposal waits, by the level or by the write protection:
        // the approval runs nothing.
        for (const bool by_protection : {false, true}) {
            pending = propose({"UPDATE " + table + " SET a = 11 WHERE id = 2"});
            ASSERT_FALSE(pending.is_error) << pending.text;
            const auto lowered_id = pending.value["proposal_id"].get<std::uint64_t>();
            auto record = *capability::find_ai_connection(*manager, id);
            if (by_protection)
                record.write_protection = storage::WriteProtection::ReadOnly;
            else
                record.ai_access = AiAccess::ReadOnly;
            ASSERT_TRUE(manager->save_connection(record, std::nullopt));
            approve_and_run(lowered_id);
            const auto refused_run = status(lowered_id);
            EXPECT_EQ(refused_run.value["status"], "failed") << refused_run.text;
            EXPECT_EQ(refused_run.value["message"], "AI access to this connection was turned off.");
            EXPECT_FALSE(refused_run.value["statements"][0].contains("affected_rows"));
            EXPECT_EQ(sum_a(), "5");
            record.write_protection = storage::WriteProtection::Off;
            record.ai_access = AiAccess::ProposeWrites;
            ASSERT_TRUE(manager->save_connection(record, std::nullopt));
        }

        // Two statements, the second fails: the first is rolled back with it.
        pending = propose({"UPDATE " + table + " SET a = 100 WHERE id = 1",
                           "UPDATE no_such_table_here SET a = 1 WHERE id = 1"});
        ASSERT_FALSE(pending.is_error) << pending.text;
        const auto failing_id = pending.value["proposal_id"].get<std::uint64_t>();
        approve_and_run(failing_id);
        auto failed = status(failing_id);
        EXPECT_EQ(failed.value["status"], "failed") << failed.text;
        EXPECT_EQ(failed.value["message"],
                  "0 of 2 statements were applied; statement 2 did not complete, so the "
                  "transaction was rolled back.");
        EXPECT_TRUE(failed.value["statements"][1].contains("error"));
        EXPECT_EQ(sum_a(), "5");

        // Ids are the process's: another client session (a bridge that reconnected) reads the
        // same status.
        auto other = make_handler(2);
        const auto elsewhere = status(approved_id, other.get());
        EXPECT_EQ(elsewhere.value["status"], "succeeded") << elsewhere.text;
        EXPECT_EQ(elsewhere.value["proposal_id"], approved_id);

        // Automatic writes: a one-row change runs at once; one over 1000 rows waits.
        set_level(AiAccess::AutoWrites);
        auto ran = propose({"UPDATE " + table + " SET a = 6 WHERE id = 1"});
        ASSERT_FALSE(ran.is_error) << ran.text;
        EXPECT_EQ(ran.value["status"], "succeeded") << ran.text;
        EXPECT_FALSE(ran.value.contains("proposal_id"));
        EXPECT_EQ(ran.value["statements"][0]["estimated_rows"], 1);
        EXPECT_EQ(sum_a(), "6");
        std::string many = "INSERT INTO " + table + " VALUES ";
        for (int i = 10; i < 1510; ++i) many += (i > 10 ? "," : "") + fmt_row(i);
        ASSERT_EQ(exec(many), "");
        auto waits = propose({"UPDATE " + table + " SET a = 1 WHERE id > 0"});
        ASSERT_FALSE(waits.is_error) << waits.text;
        EXPECT_EQ(waits.value["status"], "pending");
        EXPECT_TRUE(waits.value["message"].get<std::string>().starts_with(
            "needs approval: affects more than 1000 rows. Waiting for the user"))
            << waits.text;
        // An upsert has no count and is no plain insert: it waits too.
        EXPECT_EQ(sum_a(), "6");

        // Read only: refused before any statement is looked at.
        set_level(AiAccess::ReadOnly);
        auto refused = propose({"not even sql"});
        EXPECT_TRUE(refused.text.starts_with("WRITE_NOT_ALLOWED: ")) << refused.text;
        std::lock_guard lock(history_mutex);
        EXPECT_FALSE(history.empty());
    }
};

TEST_F(ChangeEngines, Sqlite) {
    use_sqlite();
    walk_the_change_path();
}

TEST_F(ChangeEngines, DuckDb) {
    use_duckdb();
    walk_the_change_path();
}

TEST_F(ChangeEngines, Postgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    walk_the_change_path();
    exec("DROP TABLE " + table);
}

TEST_F(ChangeEngines, MariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    walk_the_change_path();
    exec("DROP TABLE " + table);
}

// ClickHouse 18.16 sends no count of the rows a statement wrote: the status gives none rather
// than a count of 0 for an INSERT ... SELECT that added 2000 rows.
TEST_F(ChangeEngines, AClickHouseInsertWhoseCountTheServerDoesNotSendHasNoCount) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    use_clickhouse(ch);
    ASSERT_EQ(exec("CREATE TABLE " + table + " (n UInt64) ENGINE = MergeTree ORDER BY n"), "");
    const auto answer = propose({"INSERT INTO " + table + " SELECT number FROM numbers(2000)"});
    ASSERT_FALSE(answer.is_error) << answer.text;
    const auto proposal = answer.value["proposal_id"].get<std::uint64_t>();
    approve_and_run(proposal);
    const auto done = status(proposal);
    ASSERT_FALSE(done.is_error) << done.text;
    EXPECT_EQ(done.value["status"], "succeeded") << done.text;
    EXPECT_EQ(exec("SELECT count() FROM " + table), "2000");
    ASSERT_EQ(done.value["statements"].size(), 1u);
    EXPECT_FALSE(done.value["statements"][0].contains("affected_rows")) << done.text;
    exec("DROP TABLE " + table);
}

TEST_F(ChangeEngines, TheEstimateRunsReadOnlySoItsWhereChangesNothingOnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    set_level(AiAccess::AutoWrites);
    make_table(3);
    // A function of the database's own that writes when it is called.
    const auto log = table + "_log";
    const auto bump = table + "_bump";
    ASSERT_EQ(exec("CREATE TABLE " + log + " (v int)"), "");
    ASSERT_EQ(exec("CREATE FUNCTION " + bump + "() RETURNS int VOLATILE LANGUAGE sql AS $$ " +
                   "INSERT INTO " + log + " VALUES (1) RETURNING 1 $$"),
              "");
    ASSERT_EQ(exec("SELECT " + bump + "()"), "1");  // it writes when run as a write
    ASSERT_EQ(exec("DELETE FROM " + log), "");
    // The count query carries the AI's WHERE; before approval it must change nothing, so the
    // guard, which reads only the catalogue, decides first and the count never runs the function.
    auto answer = propose({"UPDATE " + table + " SET a = 1 WHERE id = " + bump + "()"});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["status"], "pending") << answer.text;
    EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(
        "needs approval: statement 1 reaches code of the database's own"))
        << answer.text;
    EXPECT_FALSE(answer.value["statements"][0].contains("estimated_rows")) << answer.text;
    EXPECT_EQ(exec("SELECT CAST(COUNT(*) AS INTEGER) FROM " + log), "0");
    EXPECT_EQ(sum_a(), "0");
    exec("DROP FUNCTION " + bump);
    exec("DROP TABLE " + log);
    exec("DROP TABLE " + table);
}

// An automatic change is counted where it will run: a change naming no database runs in the
// session's own search path, which a database setting or a schema named as the user may put
// before public, so its count must not read public's table of the same name.
TEST_F(ChangeEngines, AnAutomaticChangeIsCountedInTheSchemaItChangesOnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string database = table + "_paths";
    const auto dropped = own_postgres_database(pg, database);
    struct Case {
        std::string schema;  // the schema the session's search path reads first
        std::string setup;   // what puts it there
    };
    const Case cases[] = {
        {"app", "ALTER DATABASE " + database + " SET search_path = app, public"},
        // "$user" leads the default search path.
        {pg.user, "ALTER DATABASE " + database + " RESET search_path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        // A connection of its own: sessions kept from the case before read the old path.
        use_postgres_database(pg, "pg_paths_" + c.schema, database, AiAccess::AutoWrites);
        ASSERT_EQ(exec(c.setup), "");
        ASSERT_EQ(exec("CREATE SCHEMA \"" + c.schema + "\""), "");
        ASSERT_EQ(exec("CREATE TABLE public." + table + " (id int PRIMARY KEY, a int)"), "");
        ASSERT_EQ(exec("INSERT INTO public." + table + " VALUES (1, 0)"), "");
        const auto there = "\"" + c.schema + "\"." + table;
        ASSERT_EQ(exec("CREATE TABLE " + there + " AS SELECT g AS id, 0 AS a " +
                       "FROM generate_series(1, 1500) g"),
                  "");
        const auto answer = propose({"UPDATE " + table + " SET a = 1 WHERE id > 0"});
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["status"], "pending") << answer.text;
        EXPECT_EQ(answer.value["statements"][0]["estimated_rows"], 1500) << answer.text;
        EXPECT_EQ(exec("SELECT CAST(SUM(a) AS INTEGER) FROM " + there), "0");
        ASSERT_EQ(exec("DROP SCHEMA \"" + c.schema + "\" CASCADE"), "");
        ASSERT_EQ(exec("DROP TABLE public." + table), "");
        ASSERT_EQ(exec("ALTER DATABASE " + database + " RESET search_path"), "");
    }
}

// A proposal runs only on the kind of database its statements were checked for: a connection edited
// to another kind meanwhile runs nothing of it.
TEST_F(ChangeEngines, AProposalDoesNotRunOnAConnectionChangedToAnotherKind) {
    use_sqlite();
    make_table(3);
    const auto answer = propose({"UPDATE " + table + " SET a = 5 WHERE id = 1"});
    ASSERT_TRUE(answer.value.contains("proposal_id")) << answer.text;
    use_duckdb(id);
    make_table(3);
    const auto proposal = answer.value["proposal_id"].get<std::uint64_t>();
    approve_and_run(proposal);
    const auto done = status(proposal);
    EXPECT_EQ(done.value["status"], "failed") << done.text;
    EXPECT_EQ(done.value["message"],
              "The connection was changed to another kind of database since the change was "
              "proposed, so the change, checked for the one it was proposed on, was not run.");
    EXPECT_EQ(sum_a(), "0");
}

// The count of an automatic change runs on a read-only session, which a WHERE can tell apart from
// the change's own: a change that counts 1 row there and changes 1500 when it runs is rolled back
// and waits for the user.
class CountedElsewhere : public ChangeEngines {
  protected:
    // `where` counts 1 of the 1500 rows on the read-only session and all of them otherwise.
    void expect_waits(const std::string& where) {
        SCOPED_TRACE(where);
        set_level(AiAccess::AutoWrites);
        make_table(1500);
        const auto answer = propose({"UPDATE " + table + " SET a = 1 WHERE " + where});
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["status"], "pending") << answer.text;
        EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(
            "needs approval: affects more than 1000 rows. "))
            << answer.text;
        EXPECT_EQ(sum_a(), "0");
        // What waits is the change itself: approved, it changes every row.
        ASSERT_TRUE(answer.value.contains("proposal_id")) << answer.text;
        const auto proposal = answer.value["proposal_id"].get<std::uint64_t>();
        approve_and_run(proposal);
        EXPECT_EQ(status(proposal).value["status"], "succeeded");
        EXPECT_EQ(sum_a(), "1500");
    }
};

TEST_F(CountedElsewhere, Postgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    expect_waits(
        "id <= CASE current_setting('transaction_read_only') WHEN 'on' THEN 1 ELSE 1500 "
        "END");
    exec("DROP TABLE " + table);
}

TEST_F(CountedElsewhere, MariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    expect_waits("id <= 1500 - 1499 * @@tx_read_only");
    exec("DROP TABLE " + table);
}

constexpr std::string_view kReachesPastItsCount =
    "needs approval: statement 1 calls a stored function or procedure, names a view, or writes a "
    "table with a trigger or one a foreign key cascades from, which may write beyond its count. ";

// Keys the server sets on every update of their row (ON UPDATE CURRENT_TIMESTAMP), each
// referenced by a child holding its value: `name`_ts's TIMESTAMP cascades, `name`_dt's DATETIME
// sets null. The children are `name`_ts_child and `name`_dt_child.
std::vector<std::string> keys_set_on_update(const std::string& name) {
    std::vector<std::string> steps;
    for (const auto& [suffix, type, action] :
         {std::tuple{"_ts", "TIMESTAMP(6)", "CASCADE"}, {"_dt", "DATETIME(6)", "SET NULL"}}) {
        const auto parent = name + suffix;
        steps.push_back(fmt::format(
            "CREATE TABLE {0} (id INTEGER PRIMARY KEY, a INTEGER, k {1} NOT NULL DEFAULT "
            "'2020-01-01' ON UPDATE CURRENT_TIMESTAMP(6), UNIQUE KEY (k)) ENGINE = InnoDB",
            parent, type));
        steps.push_back(
            fmt::format("CREATE TABLE {0}_child (x {1} NULL, FOREIGN KEY (x) "
                        "REFERENCES {0} (k) ON UPDATE {2}) ENGINE = InnoDB",
                        parent, type, action));
        steps.push_back("INSERT INTO " + parent + " (id, a) VALUES (1, 0)");
        steps.push_back("INSERT INTO " + parent + "_child VALUES ('2020-01-01')");
    }
    return steps;
}

std::string keys_set_on_update_dropped(const std::string& name) {
    return fmt::format("DROP TABLE IF EXISTS {0}_ts_child, {0}_ts, {0}_dt_child, {0}_dt", name);
}

// What keys_set_on_update's children hold: unchanged, each the time it was given.
constexpr std::string_view kKeysSetOnUpdateKept =
    "SELECT CONCAT((SELECT COUNT(*) FROM {0}_ts_child WHERE x = '2020-01-01'), (SELECT COUNT(*) "
    "FROM {0}_dt_child WHERE x = '2020-01-01'))";

// A table without transactions (MyISAM, or one a trigger writes from) keeps what a change did
// through the rollback that stops it over its count, and its count runs on a read-only session a
// WHERE can tell apart: such a change waits for the user, while one on a table a rollback undoes
// keeps its count, however its name is written, and runs to be held to it by the server.
TEST_F(CountedElsewhere, AChangeARollbackCouldNotUndoWaitsOnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    set_level(AiAccess::AutoWrites);
    const auto log = table + "_log";
    struct Case {
        std::string name;
        std::vector<std::string> setup;
        std::string target;
        std::string_view waits;  // why it waits, or empty where it is held to its count
    };
    constexpr std::string_view kNoCount = "could not estimate affected rows. ";
    const Case cases[] = {
        {"MyISAM", {"ALTER TABLE " + table + " ENGINE = MyISAM"}, table, kNoCount},
        {"a trigger into MyISAM",
         {"CREATE TABLE " + log + " (v INTEGER) ENGINE = MyISAM",
          "CREATE TRIGGER " + table + "_t AFTER UPDATE ON " + table + " FOR EACH ROW INSERT INTO " +
              log + " VALUES (NEW.id)"},
         table,
         kReachesPastItsCount},
        {"InnoDB", {}, table, {}},
        {"InnoDB named with its database", {}, "`" + maria.database + "` . `" + table + "`", {}},
        {"MyISAM named with its database",
         {"ALTER TABLE " + table + " ENGINE = MyISAM"},
         maria.database + "." + table + " AS x",
         kNoCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_table(1500);
        for (const auto& step : c.setup) ASSERT_EQ(exec(step), "") << step;
        const auto answer =
            propose({"UPDATE " + c.target + " SET a = 1 WHERE id <= 1500 - 1499 * @@tx_read_only"});
        ASSERT_FALSE(answer.is_error) << answer.text;
        if (!c.waits.empty()) {
            EXPECT_EQ(answer.value["status"], "pending") << answer.text;
            EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(c.waits))
                << answer.text;
            EXPECT_EQ(sum_a(), "0");
        } else {
            EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(
                "needs approval: affects more than 1000 rows. "))
                << answer.text;
            EXPECT_EQ(sum_a(), "0");
        }
        if (exec("SHOW TABLES LIKE '" + log + "'") != "") {
            EXPECT_EQ(exec("SELECT COUNT(*) FROM " + log), "0");
            exec("DROP TABLE " + log);
        }
        exec("DROP TABLE " + table);
    }
}

// A stored function a statement calls, a view it names or a trigger on a table reached through
// one writes beyond the server's count of the statement, and a MyISAM table keeps it through the
// rollback: such an automatic change waits, however the function's name is written, while one
// calling only the server's own functions runs. A foreign key's cascade changes rows the count
// leaves out too (MariaDB drops the foreign keys of a MyISAM table and fires no trigger for a
// cascaded change, so a cascade reaches only InnoDB rows, uncounted).
TEST_F(CountedElsewhere, AChangeReachingPastItsCountWaitsOnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    set_level(AiAccess::AutoWrites);
    const auto log = table + "_log";
    const auto f = table + "_f";
    const auto view = table + "_v";
    const auto logged = table + "_logged";
    const auto child = table + "_child";
    make_table(3);
    ASSERT_EQ(exec("CREATE TABLE " + log + " (v INTEGER) ENGINE = MyISAM"), "");
    ASSERT_EQ(exec("CREATE TABLE " + logged + " (v INTEGER) ENGINE = InnoDB"), "");
    ASSERT_EQ(exec("CREATE TRIGGER " + logged + "_t AFTER INSERT ON " + logged +
                   " FOR EACH ROW INSERT INTO " + log + " VALUES (NEW.v)"),
              "");
    ASSERT_EQ(exec("CREATE FUNCTION " + f + "(x INTEGER) RETURNS INTEGER MODIFIES SQL DATA BEGIN " +
                   "INSERT INTO " + log + " VALUES (x); RETURN x; END"),
              "");
    const AtEnd dropped{[this, log, f, view, logged, child] {
        exec("DROP VIEW IF EXISTS " + view);
        exec("DROP TABLE IF EXISTS " + child);
        exec("DROP FUNCTION IF EXISTS " + f);
        exec("DROP TABLE IF EXISTS " + log + ", " + logged + ", " + table);
    }};
    std::string upper_f = f;
    for (auto& c : upper_f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string reaches(kReachesPastItsCount);
    const AutomaticCase cases[] = {
        {"a function in SET",
         {},
         "UPDATE " + table + " SET a = " + f + "(5) WHERE id = 1",
         reaches},
        {"a function in a plain insert",
         {},
         "INSERT INTO " + table + " VALUES (10, " + f + "(1))",
         reaches},
        {"a function in the WHERE, which the row count would run",
         {},
         "DELETE FROM " + table + " WHERE id = " + f + "(3)",
         reaches},
        {"a function named with its database",
         {},
         "UPDATE " + table + " SET a = " + maria.database + "." + f + " (5) WHERE id = 1",
         reaches},
        {"a function named with its database, quoted and in capitals",
         {},
         "UPDATE " + table + " SET a = `" + maria.database + "` . `" + upper_f +
             "` (5) WHERE id = 1",
         reaches},
        {"a view calling the function",
         {"CREATE VIEW " + view + " AS SELECT " + f + "(7) AS v"},
         "INSERT INTO " + table + " SELECT 11, v FROM " + view,
         reaches},
        {"a trigger on the table under a view",
         {"CREATE VIEW " + view + " AS SELECT v FROM " + logged},
         "INSERT INTO " + view + " VALUES (12)",
         reaches},
        {"a name the check cannot put in its query",
         {},
         "INSERT INTO " + table + " (id, `x\\'y`) VALUES (13, 0)",
         reaches},
        {"a foreign key cascading into another table",
         {"CREATE TABLE " + child + " (id INTEGER, p INTEGER, FOREIGN KEY (p) REFERENCES " + table +
              " (id) ON DELETE CASCADE) ENGINE = InnoDB",
          "INSERT INTO " + child + " SELECT seq, 3 FROM seq_1_to_1500"},
         "DELETE FROM " + table + " WHERE id = 3",
         reaches},
        {"the server's own functions", {}, "UPDATE " + table + " SET a = ABS(-2) WHERE id = 2", ""},
    };
    expect_cases(cases, {"DROP VIEW IF EXISTS " + view, "DROP TABLE IF EXISTS " + child}, [&] {
        EXPECT_EQ(exec("SELECT COUNT(*) FROM " + log), "0");
        EXPECT_EQ(exec("SELECT COUNT(*) FROM " + table), "3");
    });
    EXPECT_EQ(sum_a(), "2");

    // A trigger fires only for its own event on its own table, and a cascade only from a deleted
    // row or an updated key: what adds rows to a table a foreign key cascades from, changes no
    // key of it, reads a table with a trigger, or writes one whose trigger is of another event
    // runs at once.
    ASSERT_EQ(
        exec("CREATE TABLE " + child + " (id INTEGER, p INTEGER, FOREIGN KEY (p) REFERENCES " +
             table + " (id) ON DELETE CASCADE ON UPDATE CASCADE) ENGINE = InnoDB"),
        "");
    ASSERT_EQ(exec("INSERT INTO " + child + " SELECT seq, 3 FROM seq_1_to_1500"), "");
    for (const auto& statement : {
             "INSERT INTO " + table + " VALUES (20, 0)",
             "UPDATE " + table + " SET a = 2 WHERE id = 2",
             "INSERT INTO " + table + " (id, a) SELECT 21, COUNT(*) FROM " + logged,
             "UPDATE " + logged + " SET v = 1 WHERE v = 7",
             "UPDATE " + table + " SET a = (SELECT COUNT(*) FROM " + logged + ") WHERE id = 20",
         }) {
        SCOPED_TRACE(statement);
        expect_automatic(statement, "");
    }
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + child), "1500");
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + log), "0");
    // A key a cascade reads changed waits, however the column is named, and so does a column a
    // referenced generated key is computed from.
    const auto generated = table + "_g";
    const AtEnd generated_dropped{
        [this, generated] { exec("DROP TABLE IF EXISTS " + generated + "_child, " + generated); }};
    ASSERT_EQ(exec("CREATE TABLE " + generated + " (id INTEGER PRIMARY KEY, a INTEGER, g INTEGER " +
                   "AS (a * 10) STORED, UNIQUE KEY (g)) ENGINE = InnoDB"),
              "");
    ASSERT_EQ(exec("CREATE TABLE " + generated + "_child (x INTEGER, FOREIGN KEY (x) REFERENCES " +
                   generated + " (g) ON UPDATE CASCADE) ENGINE = InnoDB"),
              "");
    ASSERT_EQ(exec("INSERT INTO " + generated + " (id, a) VALUES (1, 1)"), "");
    ASSERT_EQ(exec("INSERT INTO " + generated + "_child VALUES (10)"), "");
    const AtEnd timed_dropped{[this] { exec(keys_set_on_update_dropped(table)); }};
    for (const auto& step : keys_set_on_update(table)) ASSERT_EQ(exec(step), "") << step;
    for (const auto& statement : {
             "UPDATE " + table + " SET id = 30 WHERE id = 3",
             "UPDATE " + table + " AS x SET x.a = 1, x.`ID` = 30 WHERE x.id = 3",
             "UPDATE " + generated + " SET a = 2 WHERE id = 1",
             "UPDATE " + table + "_ts SET a = 1 WHERE id = 1",
             "UPDATE " + table + "_dt SET a = 1 WHERE id = 1",
         }) {
        SCOPED_TRACE(statement);
        expect_automatic(statement, kReachesPastItsCount);
    }
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + child), "1500");
    EXPECT_EQ(exec("SELECT x FROM " + generated + "_child"), "10");
    EXPECT_EQ(exec(fmt::format(fmt::runtime(kKeysSetOnUpdateKept), table)), "11");
    EXPECT_EQ(sum_a(), "2");
}

// A login that may not read the table a foreign key cascades into is not shown the foreign key,
// and the server's count leaves the cascade out: its automatic deletes and updates wait, while a
// plain insert, which cascades nothing, runs.
TEST_F(CountedElsewhere, AChangeWhoseCascadesTheLoginCannotSeeWaitsOnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    ASSERT_FALSE(maria.narrow.user.empty()) << "scripts/test-servers.sh makes the narrow login";
    use_mariadb(maria);
    const auto child = table + "_child";
    make_table(3);
    ASSERT_EQ(
        exec("CREATE TABLE " + child + " (id INTEGER, p INTEGER, FOREIGN KEY (p) REFERENCES " +
             table + " (id) ON DELETE CASCADE ON UPDATE CASCADE) ENGINE = InnoDB"),
        "");
    ASSERT_EQ(exec("INSERT INTO " + child + " SELECT seq, 3 FROM seq_1_to_1500"), "");
    const auto grantee = "'" + maria.narrow.user + "'@'%'";
    ASSERT_EQ(exec("GRANT SELECT, INSERT, UPDATE, DELETE ON " + maria.database + "." + table +
                   " TO " + grantee),
              "");
    const AtEnd dropped{[this, child, grantee] {
        id = "maria";
        exec("REVOKE ALL PRIVILEGES ON " + table + " FROM " + grantee);
        exec("DROP TABLE IF EXISTS " + child + ", " + table);
    }};
    use_mariadb(maria, maria.narrow, "narrow");
    set_level(AiAccess::AutoWrites);
    ASSERT_EQ(exec("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                   "REFERENCED_TABLE_NAME = '" +
                   table + "'"),
              "0");
    constexpr std::string_view kHidden =
        "needs approval: statement 1 deletes or updates rows, and the server does not show this "
        "login every foreign key that could cascade from its table. ";
    expect_automatic("DELETE FROM " + table + " WHERE id = 3", kHidden);
    expect_automatic("UPDATE " + table + " SET id = 30 WHERE id = 3", kHidden);
    expect_automatic("INSERT INTO " + table + " VALUES (4, 0)", "");
    id = "maria";
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + child + " WHERE p = 3"), "1500");
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + table), "4");
}

// A login with PROCESS reads InnoDB's own list of foreign keys, which holds those of tables the
// login may not read: its automatic deletes and updates run where none cascades from what they
// write, and wait where one does or where a name is one InnoDB writes otherwise.
TEST_F(CountedElsewhere, AChangeOfALoginThatReadsInnoDbsForeignKeysWaitsOnlyForACascadeOnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    const test_servers::MariaDbAccount login{table + "_process", "pw_" + table};
    const auto grantee = "'" + login.user + "'@'%'";
    const auto child = table + "_child";
    const auto kept = table + "_kept";
    const auto dashed = "`" + table + "-x`";
    const auto dashed_child = "`" + table + "-x_child`";
    const auto logged = table + "_logged";
    const auto log = table + "_log";
    const auto generated = table + "_g";
    make_table(3);
    const AtEnd dropped{[this, grantee, child, kept, dashed, dashed_child, logged, log, generated] {
        id = "maria";
        exec("DROP USER IF EXISTS " + grantee);
        exec(keys_set_on_update_dropped(table));
        exec("DROP TABLE IF EXISTS " + child + ", " + kept + "_child, " + kept + ", " +
             dashed_child + ", " + dashed + ", " + logged + ", " + log + ", " + generated +
             "_child, " + generated + ", " + table);
    }};
    for (const auto& step : {
             "CREATE TABLE " + child + " (id INTEGER, p INTEGER, FOREIGN KEY (p) REFERENCES " +
                 table + " (id) ON DELETE CASCADE ON UPDATE SET NULL) ENGINE = InnoDB",
             "INSERT INTO " + child + " SELECT seq, 3 FROM seq_1_to_1500",
             "CREATE TABLE " + kept + " (id INTEGER PRIMARY KEY, a INTEGER) ENGINE = InnoDB",
             "INSERT INTO " + kept + " VALUES (1, 0), (2, 0), (3, 0)",
             "CREATE TABLE " + kept + "_child (p INTEGER, FOREIGN KEY (p) REFERENCES " + kept +
                 " (id)) ENGINE = InnoDB",
             "INSERT INTO " + kept + "_child VALUES (1)",
             "CREATE TABLE " + dashed + " (id INTEGER PRIMARY KEY, a INTEGER) ENGINE = InnoDB",
             "INSERT INTO " + dashed + " VALUES (1, 0)",
             "CREATE TABLE " + dashed_child + " (p INTEGER, FOREIGN KEY (p) REFERENCES " + dashed +
                 " (id) ON DELETE CASCADE) ENGINE = InnoDB",
             "CREATE TABLE " + log + " (v INTEGER) ENGINE = MyISAM",
             "CREATE TABLE " + logged + " (id INTEGER PRIMARY KEY) ENGINE = InnoDB",
             "INSERT INTO " + logged + " VALUES (1)",
             "CREATE TRIGGER " + logged + "_t AFTER INSERT ON " + logged +
                 " FOR EACH ROW INSERT INTO " + log + " VALUES (NEW.id)",
             "CREATE TABLE " + generated + " (id INTEGER PRIMARY KEY, a INTEGER, g INTEGER AS " +
                 "(a * 10) STORED, UNIQUE KEY (g)) ENGINE = InnoDB",
             "CREATE TABLE " + generated + "_child (x INTEGER, FOREIGN KEY (x) REFERENCES " +
                 generated + " (g) ON UPDATE CASCADE) ENGINE = InnoDB",
             "INSERT INTO " + generated + " (id, a) VALUES (1, 1)",
             "INSERT INTO " + generated + "_child VALUES (10)",
             "CREATE USER " + grantee + " IDENTIFIED BY '" + login.password + "'",
             "GRANT PROCESS ON *.* TO " + grantee,
         })
        ASSERT_EQ(exec(step), "") << step;
    for (const auto& step : keys_set_on_update(table)) ASSERT_EQ(exec(step), "") << step;
    for (const auto& name : {table, kept, dashed, logged, generated, table + "_ts", table + "_dt"})
        ASSERT_EQ(exec("GRANT SELECT, INSERT, UPDATE, DELETE ON " + maria.database + "." + name +
                       " TO " + grantee),
                  "");
    use_mariadb(maria, login, "process");
    set_level(AiAccess::AutoWrites);
    ASSERT_EQ(exec("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                   "CONSTRAINT_SCHEMA = DATABASE()"),
              "0");
    const AutomaticCase cases[] = {
        {"a delete a foreign key only restricts", {}, "DELETE FROM " + kept + " WHERE id = 2", ""},
        {"the same, named with its database and quoted",
         {},
         "DELETE FROM `" + maria.database + "`.`" + kept + "` WHERE id = 3",
         ""},
        {"an update of no key a cascade reads",
         {},
         "UPDATE " + table + " SET a = 1 WHERE id = 3",
         ""},
        {"a delete a hidden foreign key cascades from",
         {},
         "DELETE FROM " + table + " WHERE id = 3",
         std::string(kReachesPastItsCount)},
        {"the same, named with its database",
         {},
         "DELETE FROM " + maria.database + "." + table + " WHERE id = 3",
         std::string(kReachesPastItsCount)},
        {"an update of a key a hidden foreign key sets to null",
         {},
         "UPDATE " + table + " SET id = 30 WHERE id = 3",
         std::string(kReachesPastItsCount)},
        {"an update of a column a hidden foreign key's generated key is computed from",
         {},
         "UPDATE " + generated + " SET a = 2 WHERE id = 1",
         std::string(kReachesPastItsCount)},
        {"an update of any column of a table whose TIMESTAMP key a hidden foreign key cascades",
         {},
         "UPDATE " + table + "_ts SET a = 1 WHERE id = 1",
         std::string(kReachesPastItsCount)},
        {"the same of a DATETIME key a hidden foreign key sets to null",
         {},
         "UPDATE " + table + "_dt SET a = 1 WHERE id = 1",
         std::string(kReachesPastItsCount)},
        {"an insert into a table with a trigger the login is shown",
         {},
         "INSERT INTO " + logged + " VALUES (2)",
         std::string(kReachesPastItsCount)},
        {"a table InnoDB names otherwise",
         {},
         "DELETE FROM " + dashed + " WHERE id = 1",
         "needs approval: statement 1 deletes or updates rows, and the server does not show this "
         "login every foreign key that could cascade from its table. "},
    };
    expect_cases(cases, {}, [] {});
    id = "maria";
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + child + " WHERE p = 3"), "1500");
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + kept), "1");
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + logged), "1");
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + dashed), "1");
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + log), "0");
    EXPECT_EQ(exec("SELECT x FROM " + generated + "_child"), "10");
    EXPECT_EQ(exec(fmt::format(fmt::runtime(kKeysSetOnUpdateKept), table)), "11");
    EXPECT_EQ(sum_a(), "1");
}

// A MyISAM table keeps what a statement changed through a rollback: an approved batch that
// stopped is not reported as having applied nothing.
TEST_F(CountedElsewhere, ARollbackThatKeepsChangesSaysSoOnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    make_table(3);
    ASSERT_EQ(exec("ALTER TABLE " + table + " ENGINE = MyISAM"), "");
    const auto batch = approved({"UPDATE " + table + " SET a = 2 WHERE id = 1",
                                 "UPDATE " + table + " SET a = no_such_column WHERE id = 2",
                                 "UPDATE " + table + " SET a = 3 WHERE id = 3"});
    EXPECT_EQ(batch.value["status"], "unknown") << batch.text;
    EXPECT_EQ(batch.value["message"],
              "1 of 3 statements ran; statement 2 did not complete, and the rollback did not undo "
              "them all (Warning 1196: Some non-transactional changed tables couldn't be rolled "
              "back): what they changed in tables without transactions remains.")
        << batch.text;
    EXPECT_EQ(sum_a(), "2");
    exec("DROP TABLE " + table);
}

// ClickHouse has no transaction in which the server's own count of an automatic change could be
// checked before it stays, and its count runs on a read-only session a WHERE can tell apart: no
// such change runs unasked, however few rows it was counted at.
TEST_F(ChangeEngines, AnAutomaticChangeOnClickHouseWaitsForTheUser) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    use_clickhouse(ch);
    set_level(AiAccess::AutoWrites);
    ASSERT_EQ(
        exec("CREATE TABLE " + table + " (id UInt64, a UInt64) ENGINE = MergeTree ORDER BY id"),
        "");
    ASSERT_EQ(exec("INSERT INTO " + table + " SELECT number + 1, 0 FROM numbers(1500)"), "");
    for (const std::string where :
         {"(SELECT value FROM system.settings WHERE name = 'readonly') = '0'", "id = 1"}) {
        SCOPED_TRACE(where);
        const auto answer = propose({"DELETE FROM " + table + " WHERE " + where});
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["status"], "pending") << answer.text;
        EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(
            "could not estimate affected rows. "))
            << answer.text;
        EXPECT_TRUE(answer.value.contains("proposal_id")) << answer.text;
        // Nothing was sent: 18.16 would have refused the statement.
        EXPECT_FALSE(answer.value["statements"][0].contains("error")) << answer.text;
    }
    // A plain insert needs no count.
    const auto insert = propose({"INSERT INTO " + table + " VALUES (1501, 0)"});
    EXPECT_EQ(insert.value["status"], "succeeded") << insert.text;
    EXPECT_EQ(exec("SELECT count() FROM " + table), "1501");
    exec("DROP TABLE " + table);
}

// ClickHouse keeps every row an insert wrote, so only an insert whose effect is certain runs
// unasked: rows of literals after VALUES into a table that keeps them as given. A materialized
// view that writes elsewhere, an engine that passes the rows on (Buffer) or merges them by key,
// a row source the text cannot settle (a SELECT, whose table functions read files, URLs or
// other servers; FORMAT data; a comment the rows' data need not end where the check does) or
// INSERT INTO FUNCTION waits, and nothing reaches the server.
TEST_F(ChangeEngines, AClickHouseInsertRunsUnaskedOnlyWhereItsEffectIsCertain) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    use_clickhouse(ch);
    set_level(AiAccess::AutoWrites);
    const auto copy = table + "_copy";
    const auto view = table + "_mv";
    const auto other = table + "_other";
    ASSERT_EQ(
        exec("CREATE TABLE " + table + " (id UInt64, a UInt64) ENGINE = MergeTree ORDER BY id"),
        "");
    ASSERT_EQ(exec("CREATE TABLE " + copy + " (id UInt64, a UInt64) ENGINE = Memory"), "");
    const AtEnd dropped{[this, copy, view, other] {
        for (const auto& name : {view, other, copy, table}) exec("DROP TABLE IF EXISTS " + name);
    }};
    const std::string unsettled =
        "needs approval: statement 1 is an insert whose effect the text does not settle";
    const std::string passed_on =
        "needs approval: statement 1 inserts into a table that may pass "
        "its rows on or merge them with others";
    const AutomaticCase cases[] = {
        {"a plain table", {}, "INSERT INTO " + table + " (id, a) VALUES (1, 0), (2, 1)", ""},
        {"a plain table named with its database",
         {},
         "INSERT INTO " + ch.database + ".`" + table + "` VALUES (3, 0)",
         ""},
        {"a table read by a materialized view",
         {"CREATE MATERIALIZED VIEW " + view + " TO " + copy + " AS SELECT * FROM " + table},
         "INSERT INTO " + table + " VALUES (4, 0)",
         passed_on},
        {"a Buffer table",
         {"CREATE TABLE " + other + " AS " + copy + " ENGINE = Buffer(" + ch.database + ", " +
          copy + ", 1, 0, 0, 1, 1, 1, 1)"},
         "INSERT INTO " + other + " VALUES (4, 0)",
         passed_on},
        {"a table merging rows by key",
         {"CREATE TABLE " + other +
          " (id UInt64, a UInt64) ENGINE = ReplacingMergeTree ORDER BY id"},
         "INSERT INTO " + ch.database + "." + other + " VALUES (5, 0)",
         passed_on},
        {"a table function as the row source",
         {},
         "INSERT INTO " + copy + " SELECT number, 0 FROM numbers(3)",
         unsettled},
        {"rows in a format", {}, "INSERT INTO " + copy + " FORMAT TSV\n6\t0\n", unsettled},
        {"a comment", {}, "INSERT INTO " + copy + " VALUES (7, 0) /* x */", unsettled},
        {"a function in the rows",
         {},
         "INSERT INTO " + copy + " VALUES (8, toUInt64(1))",
         unsettled},
        {"a table function as the target",
         {},
         "INSERT INTO FUNCTION numbers(1) VALUES (9)",
         unsettled},
        {"settings",
         {},
         "INSERT INTO " + copy + " SETTINGS max_threads = 1 VALUES (10, 0)",
         unsettled},
    };
    expect_cases(cases, {"DROP TABLE IF EXISTS " + view, "DROP TABLE IF EXISTS " + other},
                 [&] { EXPECT_EQ(exec("SELECT count() FROM " + copy), "0"); });
    EXPECT_EQ(exec("SELECT count() FROM " + table), "3");
}

// What a statement sets off (a cascade, a trigger's writes) is written in the change's
// transaction, where the engine counts it with the statement: a delete counted at one row that
// cascades to 1500 others, an update or an insert whose trigger writes 1500 rows, is rolled back
// and waits for the user.
class SetOff : public CountedElsewhere {
  protected:
    // Each statement waits, and the rows it set off are back.
    void expect_held(const std::vector<std::string>& statements) {
        set_level(AiAccess::AutoWrites);
        for (const auto& statement : statements) {
            SCOPED_TRACE(statement);
            expect_automatic(statement, std::string(kOverRowLimitReason) + ". ");
            EXPECT_EQ(exec("SELECT COUNT(*) FROM " + table + "_child"), "1500");
            EXPECT_EQ(exec("SELECT COUNT(*) FROM " + table), "3");
        }
    }
};

TEST_F(SetOff, Sqlite) {
    use_sqlite();
    make_table(3);
    const auto child = table + "_child";
    const auto log = table + "_log";
    for (const auto& step :
         {"CREATE TABLE " + child + " (id INTEGER, p INTEGER REFERENCES " + table +
              " (id) ON DELETE CASCADE)",
          "INSERT INTO " + child +
              " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
              "SELECT i, 3 FROM n",
          "CREATE TABLE " + log + " (v INTEGER)",
          "CREATE TRIGGER " + table + "_u AFTER UPDATE ON " + table + " BEGIN INSERT INTO " + log +
              " SELECT id FROM " + child + "; END",
          "CREATE TRIGGER " + table + "_i AFTER INSERT ON " + table + " BEGIN INSERT INTO " + log +
              " SELECT id FROM " + child + "; END"})
        ASSERT_EQ(exec(step), "") << step;
    expect_held({"DELETE FROM " + table + " WHERE id = 3",
                 "UPDATE " + table + " SET a = 1 WHERE id = 1",
                 "INSERT INTO " + table + " VALUES (4, 0)"});
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + log), "0");
}

// A REPLACE conflict resolution deletes the rows it conflicts with, and neither of SQLite's counts
// includes them: a plain insert into a table declared to replace on conflict, an update that
// says OR REPLACE (which has no count), and a write whose trigger inserts into such a table, wait,
// and every row stays, while a plain insert into a table without one runs.
TEST_F(ChangeEngines, AChangeThatMayReplaceRowsWaitsOnSqlite) {
    use_sqlite();
    set_level(AiAccess::AutoWrites);
    make_table(3);
    const auto u = table + "_u";
    const auto k = table + "_k";
    for (const auto& step :
         {"CREATE TABLE " + u +
              " (id INTEGER PRIMARY KEY ON CONFLICT REPLACE, a UNIQUE, note TEXT)",
          "CREATE TABLE " + k + " (id INTEGER, a INTEGER, UNIQUE (a) ON CONFLICT REPLACE)",
          "INSERT INTO " + u + " VALUES (1, 1, 'keep1'), (2, 2, 'keep2')",
          "INSERT INTO " + k + " VALUES (1, 1)",
          "CREATE TRIGGER " + table + "_t AFTER DELETE ON " + table + " BEGIN INSERT INTO " + k +
              " VALUES (9, 1); END"})
        ASSERT_EQ(exec(step), "") << step;
    const std::string replaces = "needs approval: statement 1 may replace rows";
    const AutomaticCase cases[] = {
        {"a column that replaces on conflict",
         {},
         "INSERT INTO " + u + " VALUES (1, 3, 'new')",
         replaces},
        {"a table constraint that replaces on conflict",
         {},
         "INSERT INTO " + k + " VALUES (2, 1)",
         replaces},
        {"an update or replace",
         {},
         "UPDATE OR REPLACE " + table + " SET id = 2 WHERE id = 1",
         replaces},
        {"a trigger inserting into a table that replaces",
         {},
         "DELETE FROM " + table + " WHERE id = 3",
         replaces},
        {"a plain insert", {}, "INSERT INTO " + table + "_n (id) VALUES (1)", ""},
    };
    ASSERT_EQ(exec("CREATE TABLE " + table + "_n (id INTEGER PRIMARY KEY)"), "");
    expect_cases(cases, {}, [&] {
        EXPECT_EQ(
            exec("SELECT group_concat(note, ',') FROM (SELECT note FROM " + u + " ORDER BY id)"),
            "keep1,keep2");
        EXPECT_EQ(exec("SELECT COUNT(*) FROM " + k), "1");
        EXPECT_EQ(exec("SELECT COUNT(*) FROM " + table), "3");
    });
}

TEST_F(SetOff, Postgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    make_table(3);
    const auto child = table + "_child";
    const AtEnd dropped{[this, child] { exec("DROP TABLE IF EXISTS " + child + ", " + table); }};
    ASSERT_EQ(exec("CREATE TABLE " + child + " (id INTEGER, p INTEGER REFERENCES " + table +
                   " (id) ON DELETE CASCADE ON UPDATE CASCADE)"),
              "");
    ASSERT_EQ(exec("INSERT INTO " + child + " SELECT i, 3 FROM generate_series(1, 1500) i"), "");
    expect_held({"DELETE FROM " + table + " WHERE id = 3",
                 "UPDATE " + table + " SET id = 30 WHERE id = 3"});
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + child + " WHERE p = 3"), "1500");
}

// A rollback cannot undo what code of the database's own may do outside the transaction (a
// dblink write, a sequence set): an automatic change waits where it calls such a function, however
// named, or writes a table that runs one through a trigger, a rule, a default or a check, or
// under a partitioned table, or reads a view that calls one, while one calling only the server's
// own functions runs.
TEST_F(ChangeEngines, AChangeReachingCodeOfTheDatabaseWaitsOnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    // An operator is the whole database's: every change there reaches the one a case makes, so
    // the cases run out of the way of other tests' changes.
    const std::string database = table + "_code";
    const auto own = own_postgres_database(pg, database);
    use_postgres_database(pg, "pg_code", database, AiAccess::AutoWrites);
    make_table(3);
    const auto log = table + "_log";
    const auto f = table + "_f";
    const auto view = table + "_v";
    const auto parted = table + "_p";
    ASSERT_EQ(exec("CREATE TABLE " + log + " (v INTEGER)"), "");
    ASSERT_EQ(exec("CREATE FUNCTION " + f + "(x INTEGER) RETURNS INTEGER LANGUAGE plpgsql AS $$ " +
                   "BEGIN INSERT INTO " + log + " VALUES (x); RETURN x; END $$"),
              "");
    ASSERT_EQ(exec("CREATE FUNCTION " + f + "_t() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " +
                   "INSERT INTO " + log + " VALUES (0); RETURN NULL; END $$"),
              "");
    // What the statement reaches without naming it: column types, and tables a cascade writes.
    const auto d = table + "_d";
    const auto c = table + "_c";
    // The server clips a name to 63 bytes and folds an unquoted one in ASCII only.
    const auto long_f = f + std::string(63 - f.size(), 'l');
    const auto long_view = view + std::string(63 - view.size(), 'l');
    const auto wide_f = f + "_Ä";
    const auto wide_view = view + "_Ä";
    // A space is a letter of no case to the check, as a tab is.
    const auto spaced_view = view + " spaced\tout";
    const auto calling_f = [&](const std::string& name) {
        return "CREATE FUNCTION " + name +
               "(x INTEGER) RETURNS INTEGER LANGUAGE sql AS $$ SELECT " + f + "(x) $$";
    };
    const std::vector<std::string> unnamed_dropped{
        "DROP VIEW IF EXISTS \"" + wide_view + "\", " + long_view + ", \"" + spaced_view + "\"",
        "DROP FUNCTION IF EXISTS \"" + wide_f + "\"(INTEGER), " + long_f + "(INTEGER)",
        "DROP SCHEMA IF EXISTS " + table + "_s CASCADE",
        "DROP FUNCTION IF EXISTS " + f + "_w(" + table + ")",
        "DROP TABLE IF EXISTS " + c + "_g, " + c + "_c, " + c + "_p, " + d + "_t",
        "DROP TYPE IF EXISTS " + d + "_row",
        "DROP DOMAIN IF EXISTS " + d + "_2, " + d + "_dd",
        "DROP DOMAIN IF EXISTS " + d + "_1"};
    const AtEnd dropped{[this, log, f, view, parted, unnamed_dropped] {
        exec("DROP VIEW IF EXISTS " + view);
        for (const auto& step : unnamed_dropped) exec(step);
        exec("DROP TABLE IF EXISTS " + parted + ", " + table + ", " + log);
        exec("DROP FUNCTION IF EXISTS " + f + "_t()");
        exec("DROP FUNCTION IF EXISTS " + f + "(INTEGER)");
    }};
    std::string upper_f = f;
    for (auto& c : upper_f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // (x).g is g(x): a function of the table's row reads as one of its columns.
    const auto row_function = "CREATE FUNCTION " + f + "_w(" + table +
                              ") RETURNS INTEGER LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + log +
                              " VALUES (2); RETURN 1; END $$";
    const std::string reaches =
        "needs approval: statement 1 reaches code of the database's own (a function, a trigger or "
        "rule, a view or foreign table, or what a table's defaults, checks, policies or indexes "
        "call), whose effects a rollback may not undo. ";
    const AutomaticCase cases[] = {
        {"a function in SET",
         {},
         "UPDATE " + table + " SET a = " + f + "(5) WHERE id = 1",
         reaches},
        {"a function named with its schema, quoted",
         {},
         "UPDATE " + table + " SET a = \"public\" . \"" + f + "\" (5) WHERE id = 1",
         reaches},
        {"a function named in capitals",
         {},
         "INSERT INTO " + table + " VALUES (10, " + upper_f + "(1))",
         reaches},
        {"a trigger",
         {"CREATE TRIGGER " + table + "_g AFTER UPDATE ON " + table +
          " FOR EACH ROW EXECUTE FUNCTION " + f + "_t()"},
         "UPDATE " + table + " SET a = 1 WHERE id = 1",
         reaches},
        {"a rule",
         {"CREATE RULE " + table + "_r AS ON INSERT TO " + table + " DO ALSO INSERT INTO " + log +
          " VALUES (0)"},
         "INSERT INTO " + table + " VALUES (10, 0)",
         reaches},
        {"a default",
         {"ALTER TABLE " + table + " ALTER COLUMN a SET DEFAULT " + f + "(1)"},
         "INSERT INTO " + table + " (id) VALUES (11)",
         reaches},
        {"a check",
         {"ALTER TABLE " + table + " ADD CONSTRAINT " + table + "_c CHECK (" + f +
          "(a) IS NOT NULL) NOT VALID"},
         "UPDATE " + table + " SET a = 3 WHERE id = 2",
         reaches},
        {"a view calling the function",
         {"CREATE VIEW " + view + " AS SELECT " + f + "(7) AS v"},
         "INSERT INTO " + table + " SELECT 12, v FROM " + view,
         reaches},
        {"a trigger on a partition",
         {"CREATE TABLE " + parted + " (id INTEGER) PARTITION BY RANGE (id)",
          "CREATE TABLE " + parted + "_1 PARTITION OF " + parted + " FOR VALUES FROM (0) TO (100)",
          "CREATE TRIGGER " + parted + "_g AFTER INSERT ON " + parted +
              "_1 FOR EACH ROW EXECUTE "
              "FUNCTION " +
              f + "_t()"},
         "INSERT INTO " + parted + " VALUES (1)",
         reaches},
        {"a function named outside ASCII, unquoted",
         {calling_f("\"" + wide_f + "\"")},
         "UPDATE " + table + " SET a = " + wide_f + "(5) WHERE id = 1",
         reaches},
        {"the same quoted with its schema",
         {calling_f("\"" + wide_f + "\"")},
         "UPDATE " + table + " SET a = public.\"" + wide_f + "\"(5) WHERE id = 1",
         reaches},
        {"a function named past the server's length",
         {calling_f(long_f)},
         "UPDATE " + table + " SET a = " + long_f + "tail(5) WHERE id = 1",
         reaches},
        {"the same with its schema",
         {calling_f(long_f)},
         "UPDATE " + table + " SET a = public." + long_f + "tail(5) WHERE id = 1",
         reaches},
        {"a view named outside ASCII",
         {"CREATE VIEW \"" + wide_view + "\" AS SELECT " + f + "(7) AS v"},
         "INSERT INTO " + table + " SELECT 12, v FROM " + wide_view,
         reaches},
        {"a view named past the server's length",
         {"CREATE VIEW " + long_view + " AS SELECT " + f + "(7) AS v"},
         "INSERT INTO " + table + " SELECT 12, v FROM " + long_view + "tail",
         reaches},
        {"a view named with a space and a tab",
         {"CREATE VIEW \"" + spaced_view + "\" AS SELECT " + f + "(7) AS v"},
         "INSERT INTO " + table + " SELECT 12, v FROM \"" + spaced_view + "\"",
         reaches},
        {"the server's own functions", {}, "UPDATE " + table + " SET a = abs(-2) WHERE id = 2", ""},
        {"names with a space and a tab reaching nothing",
         {},
         "UPDATE " + table +
             " AS \"the rows\" SET a = 2 WHERE \"the rows\".id = (SELECT 2 AS "
             "\"an\tid\")",
         ""},
        // A change takes a transaction id anyway: asking for it adds nothing.
        {"the transaction's id",
         {},
         "UPDATE " + table + " SET a = 2 + 0 * txid_current() WHERE id = 2",
         ""},
        {"the transaction's id in the rows it counts",
         {},
         "UPDATE " + table + " SET a = 2 WHERE id = 2 AND pg_current_xact_id() IS NOT NULL",
         ""},
        {"the transaction's id in a default",
         {"ALTER TABLE " + table +
          " ALTER COLUMN a SET DEFAULT 2 + 0 * pg_current_xact_id()::text::bigint"},
         "UPDATE " + table + " SET a = DEFAULT WHERE id = 2",
         ""},
        // "@" is an operator character, never a letter of the name after it.
        {"a function right after a prefix @",
         {},
         "UPDATE " + table + " SET a = @" + f + "(-5) WHERE id = 1",
         reaches},
        {"the same with its schema",
         {},
         "UPDATE " + table + " SET a = @public." + f + "(-5) WHERE id = 1",
         reaches},
        {"an operator spelt with @ and #, named with its schema",
         {"CREATE SCHEMA " + table + "_s",
          "CREATE FUNCTION " + table +
              "_s.w(INTEGER, INTEGER) RETURNS INTEGER LANGUAGE sql AS $$ "
              "SELECT " +
              f + "($1 + $2) $$",
          "CREATE OPERATOR " + table + "_s.@#@ (FUNCTION = " + table +
              "_s.w, LEFTARG = INTEGER, RIGHTARG = INTEGER)"},
         "UPDATE " + table + " SET a = 1 OPERATOR(" + table + "_s.@#@)2 WHERE id = 1",
         reaches},
        {"a function of the row called as its column",
         {row_function},
         "UPDATE " + table + " SET a = (" + table + ")." + f + "_w WHERE id = 2",
         reaches},
        {"the same through the row's star",
         {row_function},
         "UPDATE " + table + " SET a = (" + table + ".*)." + f + "_w WHERE id = 2",
         reaches},
        {"the same through an alias, quoted after a spaced dot, in a subquery",
         {row_function},
         "UPDATE " + table + " SET a = (SELECT max((x) . \"" + f + "_w\") FROM " + table +
             " AS x) WHERE id = 2",
         reaches},
        {"a check on a domain under the column's domain",
         {"CREATE DOMAIN " + d + "_1 AS INTEGER CHECK (" + f + "(VALUE) IS NOT NULL)",
          "CREATE DOMAIN " + d + "_2 AS " + d + "_1",
          "CREATE TABLE " + d + "_t (id INTEGER, x " + d + "_2)"},
         "INSERT INTO " + d + "_t (id, x) VALUES (1, 5)",
         reaches},
        {"a check on the domain of an array's elements",
         {"CREATE DOMAIN " + d + "_1 AS INTEGER CHECK (" + f + "(VALUE) IS NOT NULL)",
          "CREATE TABLE " + d + "_t (id INTEGER, x " + d + "_1[])"},
         "INSERT INTO " + d + "_t (id, x) VALUES (1, ARRAY[5])",
         reaches},
        {"a check on the domain of a composite type's attribute",
         {"CREATE DOMAIN " + d + "_1 AS INTEGER CHECK (" + f + "(VALUE) IS NOT NULL)",
          "CREATE TYPE " + d + "_row AS (v " + d + "_1)",
          "CREATE TABLE " + d + "_t (id INTEGER, x " + d + "_row)"},
         "INSERT INTO " + d + "_t (id, x) VALUES (1, ROW(5))",
         reaches},
        {"a domain's default",
         {"CREATE DOMAIN " + d + "_dd AS INTEGER DEFAULT " + f + "(1)",
          "CREATE TABLE " + d + "_t (id INTEGER, x " + d + "_dd)"},
         "INSERT INTO " + d + "_t (id) VALUES (1)",
         reaches},
        {"a trigger on a table a cascade deletes from",
         {"CREATE TABLE " + c + "_p (id INTEGER PRIMARY KEY)", "INSERT INTO " + c + "_p VALUES (1)",
          "CREATE TABLE " + c + "_c (id INTEGER PRIMARY KEY, p INTEGER REFERENCES " + c +
              "_p ON DELETE CASCADE)",
          "INSERT INTO " + c + "_c VALUES (1, 1)",
          "CREATE TRIGGER " + c + "_t AFTER DELETE ON " + c + "_c FOR EACH ROW EXECUTE FUNCTION " +
              f + "_t()"},
         "DELETE FROM " + c + "_p WHERE id = 1",
         reaches},
        {"a trigger on a table a cascade of a cascade deletes from",
         {"CREATE TABLE " + c + "_p (id INTEGER PRIMARY KEY)", "INSERT INTO " + c + "_p VALUES (1)",
          "CREATE TABLE " + c + "_c (id INTEGER PRIMARY KEY, p INTEGER REFERENCES " + c +
              "_p ON DELETE CASCADE)",
          "CREATE TABLE " + c + "_g (id INTEGER, p INTEGER REFERENCES " + c +
              "_c ON DELETE CASCADE)",
          "INSERT INTO " + c + "_c VALUES (1, 1)", "INSERT INTO " + c + "_g VALUES (1, 1)",
          "CREATE TRIGGER " + c + "_t AFTER DELETE ON " + c + "_g FOR EACH ROW EXECUTE FUNCTION " +
              f + "_t()"},
         "DELETE FROM " + c + "_p WHERE id = 1",
         reaches},
        {"a default a cascade sets",
         {"CREATE TABLE " + c + "_p (id INTEGER PRIMARY KEY)", "INSERT INTO " + c + "_p VALUES (1)",
          "CREATE TABLE " + c + "_c (id INTEGER, p INTEGER DEFAULT " + f + "(0) REFERENCES " + c +
              "_p ON UPDATE SET DEFAULT)",
          "INSERT INTO " + c + "_c VALUES (1, 1)"},
         "UPDATE " + c + "_p SET id = 2 WHERE id = 1",
         reaches},
        {"a cast to a domain whose check calls the function",
         {"CREATE DOMAIN " + d + "_1 AS INTEGER CHECK (" + f + "(VALUE) IS NOT NULL)"},
         "UPDATE " + table + " SET a = '5'::" + d + "_1 WHERE id = 1",
         reaches},
        {"names of a view and a function in a schema off the search path, not called",
         {"CREATE SCHEMA " + table + "_s",
          "CREATE VIEW " + table + "_s.v AS SELECT " + f + "(7) AS v",
          "CREATE FUNCTION " + table +
              "_s.\"delete\"(INTEGER) RETURNS INTEGER LANGUAGE sql AS "
              "'SELECT 1'"},
         "UPDATE " + table + " AS v SET a = 0 WHERE v.id = 1 AND id IN (SELECT id FROM " + table +
             " AS \"delete\")",
         ""},
        {"a column named as a view of information_schema",
         {},
         "UPDATE " + table + " AS tables SET a = 0 WHERE tables.id = 1",
         ""},
        {"a function called in a schema off the search path",
         {"CREATE SCHEMA " + table + "_s",
          "CREATE FUNCTION " + table +
              "_s.\"delete\"(INTEGER) RETURNS INTEGER LANGUAGE sql AS "
              "'SELECT 1'"},
         "DELETE FROM " + table + " WHERE id = " + table + "_s . \"delete\" (7)",
         reaches},
        {"an insert into a table a cascade would delete from",
         {"CREATE TABLE " + c + "_p (id INTEGER PRIMARY KEY)",
          "CREATE TABLE " + c + "_c (id INTEGER PRIMARY KEY, p INTEGER REFERENCES " + c +
              "_p ON DELETE CASCADE)",
          "CREATE TRIGGER " + c + "_t AFTER DELETE ON " + c + "_c FOR EACH ROW EXECUTE FUNCTION " +
              f + "_t()"},
         "INSERT INTO " + c + "_p VALUES (1)",
         ""},
    };
    std::vector<std::string> reset{
        "DROP VIEW IF EXISTS " + view,
        "DROP TABLE IF EXISTS " + parted,
        "DROP TRIGGER IF EXISTS " + table + "_g ON " + table,
        "DROP RULE IF EXISTS " + table + "_r ON " + table,
        "ALTER TABLE " + table + " ALTER COLUMN a DROP DEFAULT",
        "ALTER TABLE " + table + " DROP CONSTRAINT IF EXISTS " + table + "_c"};
    reset.insert(reset.end(), unnamed_dropped.begin(), unnamed_dropped.end());
    expect_cases(cases, reset, [&] {
        EXPECT_EQ(exec("SELECT COUNT(*) FROM " + log), "0");
        EXPECT_EQ(exec("SELECT COUNT(*) FROM " + table), "3");
    });
    EXPECT_EQ(sum_a(), "2");
    // An input function given its type as a value runs the domain's check with no name of it to
    // look up: refused, not run.
    for (const auto& step : unnamed_dropped) exec(step);
    ASSERT_EQ(exec("CREATE DOMAIN " + d + "_1 AS INTEGER CHECK (" + f + "(VALUE) IS NOT NULL)"),
              "");
    for (const auto& type : {"'" + d + "_1'::regtype", "to_regtype('" + d + "_1')"}) {
        const auto answer = propose({"UPDATE " + table + " SET a = length(array_in('{5}', " + type +
                                     ", -1)::text) WHERE id = 2"});
        EXPECT_TRUE(answer.text.starts_with("FORBIDDEN_FUNCTION: ")) << answer.text;
    }
    EXPECT_EQ(exec("SELECT COUNT(*) FROM " + log), "0");
    EXPECT_EQ(sum_a(), "2");
}

// An extension's native code that the server labels IMMUTABLE or STABLE changes nothing, so a
// change reaching it (citext's type, operators and max, hstore's slice) runs at once. What an
// extension offers in SQL or PL code, or labels VOLATILE (dblink's writes to another session,
// committed whatever the change's rollback), waits however it is reached: by name, shadowed in
// the search path, behind an operator or an operator class, a view, a trigger, a domain's check
// or the WHERE the row count reads. So does native code refused by name (crosstab runs the query
// it is given, lo_from_bytea makes a large object) where a policy or an operator reaches it.
TEST_F(ChangeEngines, AChangeReachingAnExtensionsUnchangingNativeCodeRunsOnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string database = table + "_ext";
    // Dropped after the database, where it owns an aggregate.
    const auto role = table + "_owner";
    const AtEnd role_dropped{[this, role] {
        id = "pg";
        exec("DROP ROLE IF EXISTS " + role);
    }};
    const auto dropped = own_postgres_database(pg, database);
    use_postgres_database(pg, "pg_ext", database, AiAccess::AutoWrites);
    for (const auto* step :
         {"CREATE EXTENSION citext", "CREATE EXTENSION hstore", "CREATE EXTENSION dblink",
          "CREATE EXTENSION tablefunc",
          "CREATE TABLE t (id INTEGER PRIMARY KEY, c citext, h hstore, a INTEGER)",
          "INSERT INTO t VALUES (1, 'Abc', 'k=>1', 0), (2, 'abd', 'k=>2', 0), (3, 'x', '', 0)",
          "CREATE TABLE p (id INTEGER PRIMARY KEY, a INTEGER)", "INSERT INTO p VALUES (1, 0)",
          "CREATE TABLE log (v INTEGER)",
          // dblink's C code, labelled as the extension labels it, under a name of another.
          "CREATE FUNCTION remote_exec(text, text) RETURNS text LANGUAGE c STRICT AS "
          "'$libdir/dblink', 'dblink_exec'",
          "ALTER EXTENSION dblink ADD FUNCTION remote_exec(text, text)"})
        ASSERT_EQ(exec(step), "") << step;
    // Another session's write, which no rollback of the change undoes.
    const auto remote =
        fmt::format("'host={} port={} dbname={} user={} password={}', 'INSERT INTO log VALUES (1)'",
                    pg.host, pg.port, database, pg.user, pg.password);
    const auto writes = "length(remote_exec(" + remote + "))";
    const std::string reaches =
        "needs approval: statement 1 reaches code of the database's own (a function, a trigger or "
        "rule, a view or foreign table, or what a table's defaults, checks, policies or indexes "
        "call), whose effects a rollback may not undo. ";
    const AutomaticCase cases[] = {
        {"lower() of a citext column", {}, "UPDATE t SET c = lower(c) WHERE id = 1", ""},
        {"max() over citext",
         {},
         "UPDATE t SET a = (SELECT length(max(c)) FROM t) WHERE id = 2",
         ""},
        {"max() named with its schema, quoted",
         {},
         "UPDATE t SET a = (SELECT length(\"public\" . \"max\"(c)) FROM t) WHERE id = 2",
         ""},
        {"a citext value and operator", {}, "UPDATE t SET a = 4 WHERE c = 'ABC'", ""},
        {"an insert into citext and hstore columns",
         {},
         "INSERT INTO t VALUES (10, 'Def', 'a=>1', 0)",
         ""},
        {"hstore's slice()", {}, "UPDATE t SET h = slice(h, ARRAY['x']) WHERE id = 1", ""},
        {"a domain over citext checked with its operator",
         {"CREATE DOMAIN named AS citext CHECK (VALUE <> '')",
          "CREATE TABLE n (id INTEGER, v named)"},
         "INSERT INTO n VALUES (1, 'x')",
         ""},
        {"an extension's function in SQL, which may call anything",
         {},
         "UPDATE t SET c = replace(c, 'a', 'b') WHERE id = 1",
         reaches},
        {"a function of the database's own shadowing the server's lower() for citext",
         {"CREATE FUNCTION lower(citext) RETURNS citext LANGUAGE plpgsql AS $$ BEGIN INSERT "
          "INTO log VALUES (2); RETURN $1; END $$"},
         "UPDATE t SET c = \"public\".\"lower\"(c) WHERE id = 1",
         reaches},
        {"an extension function in SQL labelled IMMUTABLE that writes",
         {"CREATE FUNCTION quiet(INTEGER) RETURNS INTEGER IMMUTABLE LANGUAGE sql AS $$ SELECT " +
              writes + " $$",
          "ALTER EXTENSION citext ADD FUNCTION quiet(INTEGER)"},
         "UPDATE p SET a = quiet(1) WHERE id = 1",
         reaches},
        {"an extension's aggregate whose step is in PL/pgSQL",
         {"CREATE FUNCTION step(INTEGER, INTEGER) RETURNS INTEGER LANGUAGE plpgsql AS $$ BEGIN "
          "INSERT INTO log VALUES (4); RETURN $2; END $$",
          "CREATE AGGREGATE tally(INTEGER) (SFUNC = step, STYPE = INTEGER)",
          "ALTER EXTENSION citext ADD AGGREGATE tally(INTEGER)"},
         "UPDATE p SET a = (SELECT tally(id) FROM p) WHERE id = 1",
         reaches},
        {"an extension's aggregate stepping through a server function that runs a query",
         {"CREATE AGGREGATE rewritten(text) (SFUNC = ts_rewrite, STYPE = tsquery, INITCOND = 'a')",
          "ALTER EXTENSION citext ADD AGGREGATE rewritten(text)"},
         "UPDATE p SET a = (SELECT length(rewritten($q$SELECT 'a'::tsquery, 'b'::tsquery WHERE " +
             writes + " > 0$q$)::text)) WHERE id = 1",
         reaches},
        {"an extension's aggregate ending in a lock the rollback keeps",
         {"CREATE AGGREGATE locked(bigint) (SFUNC = int8larger, STYPE = bigint, FINALFUNC = "
          "pg_try_advisory_lock)",
          "ALTER EXTENSION citext ADD AGGREGATE locked(bigint)"},
         "UPDATE p SET a = (SELECT locked(911142))::int WHERE id = 1",
         reaches},
        {"an extension's aggregate making large objects",
         {"CREATE AGGREGATE made(bytea) (SFUNC = lo_from_bytea, STYPE = oid, INITCOND = '0')",
          "ALTER EXTENSION citext ADD AGGREGATE made(bytea)"},
         "UPDATE p SET a = length((SELECT made('x'::bytea))::text) WHERE id = 1",
         reaches},
        {"an extension's aggregate over VOLATILE server code",
         {"CREATE AGGREGATE drawn(float8) (SFUNC = float8pl, STYPE = float8, FINALFUNC = "
          "setseed)",
          "ALTER EXTENSION citext ADD AGGREGATE drawn(float8)"},
         "UPDATE p SET a = length((SELECT drawn(0))::text) WHERE id = 1",
         reaches},
        {"an extension's aggregate a login other than a superuser owns, over unchanging code",
         {"CREATE ROLE " + role + " NOLOGIN",
          "CREATE AGGREGATE picked(INTEGER) (SFUNC = int4larger, STYPE = INTEGER)",
          "ALTER EXTENSION citext ADD AGGREGATE picked(INTEGER)",
          "ALTER AGGREGATE picked(INTEGER) OWNER TO " + role},
         "UPDATE p SET a = (SELECT picked(id) FROM p) WHERE id = 1",
         reaches},
        {"an extension's VOLATILE native function",
         {},
         "UPDATE p SET a = " + writes + " WHERE id = 1",
         reaches},
        {"the same in the WHERE, which the row count would run",
         {},
         "UPDATE p SET a = 1 WHERE id = " + writes,
         reaches},
        {"a policy running a query through crosstab, STABLE native code",
         {"CREATE TABLE pol (id INTEGER PRIMARY KEY, a INTEGER)", "INSERT INTO pol VALUES (1, 0)",
          "ALTER TABLE pol ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY",
          "CREATE POLICY seen ON pol USING ((SELECT count(*) FROM crosstab($q$SELECT dblink_exec(" +
              remote + "), 'a'::text, 'b'::text$q$) AS ct(r text, v text)) >= 0)"},
         "UPDATE pol SET a = 1 WHERE id = 1",
         reaches},
        {"an operator running a query through crosstab2",
         {"CREATE OPERATOR ### (FUNCTION = crosstab2, RIGHTARG = text)"},
         "UPDATE p SET a = (SELECT length((### $q$SELECT " + writes +
             "::text, 'a'::text, 'b'::text$q$).category_1) LIMIT 1) WHERE id = 1",
         reaches},
        {"an operator over a function of the server's refused by name",
         {"CREATE OPERATOR &&& (FUNCTION = lo_from_bytea, LEFTARG = oid, RIGHTARG = bytea)"},
         "UPDATE p SET a = length((0 &&& 'x'::bytea)::text) WHERE id = 1",
         reaches},
        {"a default making a large object",
         {"CREATE TABLE n (id INTEGER, o oid DEFAULT lo_from_bytea(0, 'x'))"},
         "INSERT INTO n (id) VALUES (1)",
         reaches},
        {"a check taking a lock the rollback keeps",
         {"CREATE TABLE n (id INTEGER CHECK (pg_try_advisory_lock(id::bigint)))"},
         "INSERT INTO n VALUES (911142)",
         reaches},
        {"a domain's check taking it",
         {"CREATE DOMAIN checked AS bigint CHECK (pg_try_advisory_lock(VALUE + 0))",
          "CREATE TABLE n (id INTEGER, v checked)"},
         "INSERT INTO n VALUES (1, 911142)",
         reaches},
        {"a policy running a query through the server's text search",
         {"CREATE TABLE pol (id INTEGER PRIMARY KEY, a INTEGER)", "INSERT INTO pol VALUES (1, 0)",
          "ALTER TABLE pol ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY",
          "CREATE POLICY seen ON pol USING (ts_rewrite('a'::tsquery, $q$SELECT 'a'::tsquery, "
          "'b'::tsquery WHERE " +
              writes + " > 0$q$) IS NOT NULL)"},
         "UPDATE pol SET a = 1 WHERE id = 1",
         reaches},
        {"a serial key, whose default takes the sequence's next value",
         {"CREATE TABLE n (id SERIAL PRIMARY KEY, v INTEGER)"},
         "INSERT INTO n (v) VALUES (1)",
         ""},
        {"an operator running it",
         {"CREATE OPERATOR #!# (FUNCTION = remote_exec, LEFTARG = text, RIGHTARG = text)"},
         "UPDATE p SET a = length(" + remote.substr(0, remote.find("', '") + 1) + " #!# " +
             remote.substr(remote.find("', '") + 3) + ") WHERE id = 1",
         reaches},
        {"a view over it",
         {"CREATE VIEW v AS SELECT " + writes + " AS w"},
         "UPDATE p SET a = (SELECT w FROM v) WHERE id = 1",
         reaches},
        {"a domain's check calling it",
         {"CREATE DOMAIN checked AS INTEGER CHECK (" + writes + " > VALUE)",
          "CREATE TABLE n (id INTEGER, v checked)"},
         "INSERT INTO n VALUES (1, 0)",
         reaches},
        {"an operator class whose comparison is the database's own",
         {"CREATE FUNCTION compare(INTEGER, INTEGER) RETURNS INTEGER IMMUTABLE LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM " +
              writes + "; RETURN btint4cmp($1, $2); END $$",
          "CREATE OPERATOR CLASS compared FOR TYPE INTEGER USING btree AS OPERATOR 1 <, OPERATOR "
          "2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >, FUNCTION 1 compare(INTEGER, INTEGER)",
          "CREATE TABLE n (v INTEGER)", "INSERT INTO n VALUES (1)",
          "CREATE INDEX ON n (v compared)"},
         "INSERT INTO n VALUES (2)",
         reaches},
        {"a trigger of an extension",
         {"CREATE FUNCTION logs() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN INSERT INTO log "
          "VALUES (3); RETURN NULL; END $$",
          "ALTER EXTENSION citext ADD FUNCTION logs()",
          "CREATE TRIGGER logged AFTER UPDATE ON p FOR EACH ROW EXECUTE FUNCTION logs()"},
         "UPDATE p SET a = 1 WHERE id = 1",
         reaches},
    };
    expect_cases(
        cases,
        {"DROP TRIGGER IF EXISTS logged ON p", "DROP VIEW IF EXISTS v", "DROP TABLE IF EXISTS n",
         "DROP DOMAIN IF EXISTS named, checked", "DROP OPERATOR IF EXISTS #!# (text, text)",
         "DROP OPERATOR IF EXISTS ### (NONE, text)", "DROP OPERATOR IF EXISTS &&& (oid, bytea)",
         "DROP TABLE IF EXISTS pol", "SELECT lo_unlink(oid) FROM pg_largeobject_metadata",
         "DROP OPERATOR FAMILY IF EXISTS compared USING btree",
         "DROP FUNCTION IF EXISTS lower(citext)", "DELETE FROM t WHERE id = 10", "DELETE FROM log"},
        [&] {
            EXPECT_EQ(exec("SELECT COUNT(*) FROM log"), "0");
            EXPECT_EQ(exec("SELECT COUNT(*) FROM pg_largeobject_metadata"), "0");
            EXPECT_EQ(exec("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND objid "
                           "= 911142"),
                      "0");
        });
    EXPECT_EQ(
        exec("SELECT string_agg(c || ':' || COALESCE(h -> 'k', '-'), ',' ORDER BY id) FROM t"),
        "abc:-,abd:2,x:-");
    EXPECT_EQ(exec("SELECT a FROM p"), "0");
}

// SQL Server's count of a statement leaves out what a trigger writes, and a plain insert is not
// counted at all: an automatic insert into a table with a trigger waits, as every automatic
// change does where the server does not answer what its statements reach.
TEST_F(ChangeEngines, AnInsertATriggerReachesPastWaitsOnSqlServer) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    use_sqlserver(tds);
    set_level(AiAccess::AutoWrites);
    const auto answer = propose({"INSERT INTO dbo.audited (id, value) VALUES (3, N'c')"});
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_EQ(answer.value["status"], "pending") << answer.text;
    EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with(
        "needs approval: statement 1 names a table with a trigger"))
        << answer.text;
    EXPECT_FALSE(answer.value["statements"][0].contains("affected_rows")) << answer.text;
}

TEST_F(CountedElsewhere, Sqlite) {
    use_sqlite();
    expect_waits("id <= 1500 - 1499 * (SELECT query_only FROM pragma_query_only)");
}

// Under automatic writes on DuckDB neither a change nor its row estimate may reach the engine
// before the user agrees when it names what DuckDB would fetch or load an extension for: the
// change waits, naming it, and nothing was loaded.
TEST_F(ChangeEngines, DuckDbChangesNamingUnloadedExtensionsWaitForTheUser) {
    use_duckdb();
    set_level(AiAccess::AutoWrites);
    make_table(3);
    // Names an extension has, held only outside the search path or as columns.
    for (const auto* sql : {"CREATE SCHEMA ai_s", "CREATE TYPE ai_s.inet AS VARCHAR",
                            "CREATE MACRO ai_s.tpch_queries() AS TABLE SELECT 1 AS x",
                            "CREATE TABLE ai_hosts (inet VARCHAR, tpch_queries INT)",
                            // An inet scalar's name as a table macro, a tpcds table function's
                            // as a scalar macro: neither is what DuckDB looks up in its place.
                            "CREATE MACRO html_escape() AS TABLE SELECT 1 AS x",
                            "CREATE MACRO tpcds_queries(a) AS a"})
        ASSERT_EQ(exec(sql), "") << sql;
    // Keywords DuckDB takes as column names.
    ASSERT_EQ(exec("CREATE TABLE ai_kw (set INT, \"values\" INT)"), "");
    const auto& t = table;
    const std::pair<std::string, std::string_view> cases[] = {
        {"INSERT INTO " + t + " VALUES (7, length('1.2.3.4'::inet::VARCHAR))", "inet"},
        {"UPDATE " + t + " SET a = 1 WHERE id = 1 AND '1.2.3.4'::inet IS NOT NULL", "inet"},
        {"DELETE FROM " + t + " WHERE id IN (SELECT 1 FROM tpch_queries())", "tpch_queries"},
        {"UPDATE " + t + " SET a = length(current_setting('s3_region')) WHERE id = 1",
         "current_setting"},
        {"UPDATE " + t + " SET a = 1 WHERE id = 1 AND CAST('1' AS inet) IS NOT NULL", "inet"},
        {"INSERT INTO ai_hosts (inet) SELECT '1'::inet", "inet"},
        {"INSERT INTO ai_hosts (tpch_queries) SELECT 1 FROM tpch_queries()", "tpch_queries"},
        // Read word by word: an operator glued to a call, a table function's column
        // definitions, a file-like name whose parts are aliases, a structure's type names.
        {"UPDATE " + t + " SET a = a @tpch_queries(1) WHERE id = 1", "tpch_queries"},
        {"INSERT INTO " + t + " VALUES (10, 1 @tpch_queries(1))", "tpch_queries"},
        {"UPDATE " + t + " SET a = 1or tpch_queries(a) WHERE id = 1", "1or"},
        {"INSERT INTO " + t + " SELECT 9, 1 FROM tpch_queries() AS (id INT)", "tpch_queries"},
        {"UPDATE " + t + " SET a = (SELECT count(*) FROM tpch_queries() AS (id INT)) WHERE id = 1",
         "tpch_queries"},
        {"INSERT INTO " + t + " SELECT 11, 1 FROM " + t + " x, ONLY x.xlsx AS xlsx", "x.xlsx"},
        {"UPDATE " + t + " SET a = 1 WHERE id = 1 AND from_json('{}', '{\"a\":\"INET\"}') IS NULL",
         "from_json"},
        // A name DuckDB calls after TREAT's AS, keyword-named functions, operators, type names.
        {"UPDATE " + t + " SET a = length(TREAT('a' AS html_escape)) WHERE id = 1", "html_escape"},
        {"INSERT INTO " + t + " VALUES (30, length(TREAT('a' AS html_escape)))", "html_escape"},
        {"UPDATE " + t + " SET a = length(text(1, '0')) WHERE id = 1", "text"},
        {"INSERT INTO " + t + " VALUES (20, length(text(1, '0')))", "text"},
        {"INSERT INTO " + t + " VALUES (31, CASE WHEN '1' <<= '2' THEN 1 END)", "<<="},
        {"UPDATE " + t + " SET a = length(make_type('INET')::VARCHAR) WHERE id = 1", "make_type"},
        // Each call where DuckDB looks it up: FROM, USING and JOIN take table functions.
        {"UPDATE " + t + " SET a = length(html_escape('a')) WHERE id = 1", "html_escape"},
        {"INSERT INTO " + t + " VALUES (32, 1 + html_escape('a'))", "html_escape"},
        {"INSERT INTO " + t + " SELECT 33, 1 FROM tpcds_queries(1)", "tpcds_queries"},
        {"DELETE FROM " + t + " USING tpcds_queries(1) AS q WHERE id = 1", "tpcds_queries"},
        {"DELETE FROM " + t + " USING " + t + " AS o, tpcds_queries(1) WHERE o.id = 1",
         "tpcds_queries"},
        {"UPDATE " + t + " SET a = 1 FROM " + t +
             " AS o JOIN tpcds_queries(1) ON true WHERE o.id = 1",
         "tpcds_queries"},
        // Keywords as names end no list; a dotted name keeps its place over its tokens.
        {"INSERT INTO ai_kw SELECT 1, 2 FROM " + t + " AS set, tpcds_queries(1)", "tpcds_queries"},
        {"INSERT INTO ai_kw SELECT 1, 2 FROM " + t +
             " AS a, LATERAL (SELECT 1 AS distinct FROM tpcds_queries(1))",
         "tpcds_queries"},
        {"INSERT INTO ai_kw SELECT 1 AS from, html_escape('a')", "html_escape"},
        {"INSERT INTO ai_kw SELECT 1, 2 FROM \"main\".tpcds_queries(1)", "tpcds_queries"},
        {"INSERT INTO ai_kw SELECT 1, 2 FROM main/**/.tpcds_queries(1)", "tpcds_queries"},
    };
    for (const auto& [sql, named] : cases) {
        SCOPED_TRACE(sql);
        const auto answer = propose({sql});
        ASSERT_FALSE(answer.is_error) << answer.text;
        EXPECT_EQ(answer.value["status"], "pending") << answer.text;
        const auto message = answer.value["message"].get<std::string>();
        EXPECT_TRUE(message.starts_with("needs approval: ")) << message;
        EXPECT_NE(message.find(named), std::string::npos) << message;
    }
    // Planning a text binds it as a query, which may load an extension: never run.
    for (const auto& sql :
         {"UPDATE " + t + " SET a = length(json_serialize_plan('SELECT ''1''::inet')) WHERE id = 1",
          "INSERT INTO " + t + " SELECT 21, length(json_serialize_plan('FROM tpch_queries()'))"}) {
        const auto answer = propose({sql});
        EXPECT_TRUE(answer.text.starts_with("FORBIDDEN_FUNCTION: "))
            << sql << " -> " << answer.text;
    }
    EXPECT_EQ(exec("SELECT CAST(count(*) AS INTEGER) FROM duckdb_extensions() WHERE loaded AND "
                   "extension_name IN ('inet', 'tpch', 'httpfs')"),
              "0");
    EXPECT_EQ(sum_a(), "0");
    // A change of loaded names still runs at once.
    const auto ran = propose({"UPDATE " + t + " SET a = length(upper('ab')) WHERE id = 1"});
    EXPECT_EQ(ran.value["status"], "succeeded") << ran.text;
    EXPECT_EQ(sum_a(), "2");
    const auto unnested = propose({"INSERT INTO ai_kw SELECT unnest([1, 2]), 3"});
    EXPECT_EQ(unnested.value["status"], "succeeded") << unnested.text;
    EXPECT_EQ(exec("SELECT CAST(count(*) AS INTEGER) FROM ai_kw"), "2");
}

// Under automatic writes on DuckDB a change that names its tables by aliases runs at once; the
// same change naming what only an unloaded extension has still waits, naming it.
TEST_F(ChangeEngines, DuckDbChangesThroughTableAliasesRunAtOnce) {
    use_duckdb();
    set_level(AiAccess::AutoWrites);
    make_table(3);
    const auto& t = table;
    struct Case {
        std::string sql;
        const char* named;  // null: runs at once; else the name the wait gives
    };
    const Case cases[] = {
        {"UPDATE " + t + " AS u SET a = 1 WHERE u.id = 1", nullptr},
        {"UPDATE " + t + " u SET a = u.a + 1 WHERE u.id = 2", nullptr},
        {"UPDATE " + t + " AS u SET a = u.a + 1 WHERE u.id IN (SELECT o.id FROM " + t +
             " AS o WHERE o.id = 3)",
         nullptr},
        {"DELETE FROM " + t + " AS d WHERE d.id = 4", nullptr},
        {"DELETE FROM " + t + " WHERE id IN (SELECT v.i FROM (VALUES (4)) v (i))", nullptr},
        {"DELETE FROM " + t + " WHERE id IN (SELECT v.i FROM (VALUES (4)) v (i), tpch_queries())",
         "tpch_queries"},
        {"UPDATE " + t + " AS u SET a = u.a.abs() WHERE u.id = 1", nullptr},
        {"UPDATE " + t + " AS u SET a = u.a.st_point() WHERE u.id = 1", "st_point"},
        {"INSERT INTO " + t + " SELECT s.id + 10, 0 FROM " + t + " s WHERE s.id = 1", nullptr},
        {"UPDATE " + t + " AS u SET a = 1 WHERE u.id = 1 AND '1.2.3.4'::inet IS NOT NULL", "inet"},
        {"DELETE FROM " + t + " AS d WHERE d.id IN (SELECT 1 FROM tpch_queries())", "tpch_queries"},
        {"UPDATE " + t + " AS inet SET a = 1 WHERE CAST('1' AS inet) IS NOT NULL", "inet"},
        {"UPDATE " + t + " u SET a = 1 FROM tpch_queries() AS q WHERE u.id = 1", "tpch_queries"},
        {"UPDATE " + t + " AS u SET a = 1 WHERE u.id::VARCHAR COLLATE nosuch = '1'", "nosuch"},
        {"DELETE FROM " + t + " AS d WHERE d.id = 1 AND current_setting('s3_region') = ''",
         "current_setting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto answer = propose({c.sql});
        ASSERT_FALSE(answer.is_error) << answer.text;
        if (!c.named) {
            EXPECT_EQ(answer.value["status"], "succeeded") << answer.text;
            continue;
        }
        EXPECT_EQ(answer.value["status"], "pending") << answer.text;
        const auto message = answer.value["message"].get<std::string>();
        EXPECT_TRUE(message.starts_with("needs approval: ")) << message;
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
    EXPECT_EQ(exec("SELECT CAST(count(*) AS INTEGER) FROM duckdb_extensions() WHERE loaded AND "
                   "extension_name IN ('inet', 'tpch', 'httpfs')"),
              "0");
    // 1 + 1 + 1 from the three updates, the copied row holding 0.
    EXPECT_EQ(sum_a(), "3");
}

// Under automatic writes an upsert changes only the rows its insert collides with: it has no
// estimate and waits for that reason, never as an unfiltered update; the row stays unchanged.
class Upserts : public ChangeEngines {
  protected:
    struct Case {
        std::string sql;
        const char* waits_because;  // null: runs at once
        bool dangerous;
    };
    void check(const std::vector<Case>& cases) {
        set_level(AiAccess::AutoWrites);
        make_table(1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sql);
            const auto answer = propose({c.sql});
            ASSERT_FALSE(answer.is_error) << answer.text;
            const auto message = answer.value["message"].get<std::string>();
            if (!c.waits_because) {
                EXPECT_EQ(answer.value["status"], "succeeded") << answer.text;
                continue;
            }
            EXPECT_EQ(answer.value["status"], "pending") << answer.text;
            EXPECT_TRUE(message.starts_with(c.waits_because)) << message;
            const auto stored = store->snapshot(answer.value["proposal_id"].get<std::uint64_t>());
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->dangerous, c.dangerous);
            EXPECT_EQ(stored->needs_review, c.dangerous);
        }
        EXPECT_EQ(sum_a(), "0");
    }
    // What PostgreSQL and SQLite read alike.
    std::vector<Case> shared_cases() const {
        const auto& t = table;
        const char* no_estimate = "could not estimate affected rows. Waiting for the user";
        return {
            {"INSERT INTO " + t + " VALUES (1, 0) ON CONFLICT (id) DO UPDATE SET a = 2",
             no_estimate, false},
            {"INSERT INTO " + t +
                 " VALUES (1, 0) ON /* c */ CONFLICT (id) DO -- d\n UPDATE SET a = 2",
             no_estimate, false},
            {"insert into \"" + t +
                 "\" (\"id\", \"a\") values (1, 0) on conflict (\"id\") do "
                 "update set \"a\" = excluded.\"a\" + 2",
             no_estimate, false},
            {"INSERT INTO " + t + " VALUES (1, 0) ON CONFLICT (id) DO UPDATE SET a = 2 WHERE " + t +
                 ".a = 5",
             no_estimate, false},
            {"INSERT INTO " + t + " VALUES (1, 0) ON CONFLICT DO NOTHING", nullptr, false},
            {"UPDATE " + t + " SET a = 3", "Waiting for the user", true},
        };
    }
};

TEST_F(Upserts, Sqlite) {
    use_sqlite();
    check(shared_cases());
}

TEST_F(Upserts, Postgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    auto cases = shared_cases();
    cases.push_back({"INSERT INTO " + table + " VALUES (1, 0) ON CONFLICT ON CONSTRAINT " + table +
                         "_pkey DO UPDATE SET a = 2",
                     "could not estimate affected rows", false});
    // A data-changing WITH ahead of an UPDATE of its own keeps that UPDATE unfiltered.
    cases.push_back({"WITH c AS (INSERT INTO " + table + " VALUES (1, 0) ON CONFLICT DO NOTHING " +
                         "RETURNING id) UPDATE " + table + " SET a = 3",
                     "Waiting for the user", true});
    check(cases);
    exec("DROP TABLE " + table);
}

TEST_F(Upserts, MariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    check({{"INSERT INTO " + table + " VALUES (1, 0) ON DUPLICATE KEY UPDATE a = 2",
            "could not estimate affected rows", false},
           {"INSERT INTO `" + table + "` VALUES (1, 0) ON DUPLICATE /* k */ KEY UPDATE `a` = 2",
            "could not estimate affected rows", false}});
    exec("DROP TABLE " + table);
}

// A database may start its sessions with backslashes as escapes, as older applications want: the
// change still runs as the check read it, with its count, under either level.
TEST_F(ChangeEngines, ABackslashEndsAStringAsTheCheckReadItOnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    const std::string database = table + "_escapes";
    const auto dropped = own_postgres_database(pg, database);
    ASSERT_EQ(exec("ALTER DATABASE " + database + " SET standard_conforming_strings = off"), "");
    use_postgres_database(pg, "pg_escapes", database, AiAccess::ProposeWrites);
    make_table(3);
    // Read with standard strings the WHERE ends at the comment; with escapes it goes on to OR true.
    const std::string hidden = "DELETE FROM " + table + " WHERE 'x' = 'p\\' AND id = 1 --' OR true";
    for (const auto level : {AiAccess::ProposeWrites, AiAccess::AutoWrites}) {
        set_level(level);
        const auto answer = propose({hidden});
        ASSERT_FALSE(answer.is_error) << answer.text;
        if (answer.value.contains("proposal_id"))
            approve_and_run(answer.value["proposal_id"].get<std::uint64_t>());
        EXPECT_EQ(exec("SELECT CAST(COUNT(*) AS INTEGER) FROM " + table), "3") << answer.text;
    }
}

// A statement may change the lexing for the rest of its session (here a function that sets it):
// the statements after it were checked and approved as read before, so they do not run, and what
// ran is rolled back. A moved client encoding is set back before the next statement, which then
// runs as it was checked; the work done stands and is reported so, as a retry would repeat it.
// (A MariaDB routine's SET of sql_mode or of the charset ends with the routine.)
TEST_F(ChangeEngines, AChangeStopsWhereAStatementChangesTheLexing) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    struct Case {
        std::string set;     // the set_config call the function makes
        std::string hidden;  // one row as checked, every row as the changed server reads it
        std::string went;    // the settings before and after; empty when the change runs on
    };
    // In SJIS the bytes C3 95 are a one-byte character and a lead byte, which takes the backslash.
    const Case cases[] = {
        {"set_config('standard_conforming_strings', 'off', false)",
         "'x' = 'p\\' AND id = 1 --' OR true", "'on UTF8' to 'off UTF8'"},
        {"set_config('client_encoding', 'SJIS', false)", "id = 1 AND 'x' = E'\u00d5\\' OR true --'",
         ""},
    };
    for (const Case& c : cases) {
        make_table(3);
        const std::string flip = table + "_flip";
        ASSERT_EQ(exec("CREATE FUNCTION " + flip +
                       "() RETURNS int LANGUAGE sql VOLATILE AS $$ SELECT 0 FROM " + c.set + " $$"),
                  "");
        const AtEnd dropped{[this, flip] {
            exec("DROP FUNCTION " + flip);
            exec("DROP TABLE " + table);
        }};
        const auto done = approved({"UPDATE " + table + " SET a = 7 WHERE id = 2",
                                    "UPDATE " + table + " SET a = " + flip + "() WHERE id = 3",
                                    "DELETE FROM " + table + " WHERE " + c.hidden});
        if (c.went.empty()) {
            EXPECT_EQ(done.value["status"], "succeeded") << done.text;
            EXPECT_EQ(done.value["message"], "3 of 3 statements were applied.") << done.text;
            EXPECT_EQ(done.value["statements"][2].value("affected_rows", -1), 0) << done.text;
            EXPECT_EQ(exec("SELECT CAST(COUNT(*) AS INTEGER) FROM " + table), "3");
            EXPECT_EQ(sum_a(), "7");
            // One statement alone runs outside a transaction: its work is committed.
            const auto alone =
                approved({"UPDATE " + table + " SET a = " + flip + "() + 5 WHERE id = 3"});
            EXPECT_EQ(alone.value["status"], "succeeded") << alone.text;
            EXPECT_EQ(alone.value["message"], "1 of 1 statements were applied.") << alone.text;
            EXPECT_EQ(sum_a(), "12");
            continue;
        }
        EXPECT_EQ(done.value["status"], "failed") << done.text;
        EXPECT_EQ(done.value["message"],
                  "0 of 3 statements were applied; statement 2 changed how the server reads "
                  "text (standard_conforming_strings and client_encoding went from " +
                      c.went +
                      "), so the statements after it, checked as the server read them "
                      "before, did not run, and the transaction was rolled back.")
            << done.text;
        EXPECT_FALSE(done.value["statements"][2].contains("affected_rows")) << done.text;
        EXPECT_EQ(exec("SELECT CAST(COUNT(*) AS INTEGER) FROM " + table), "3");
        EXPECT_EQ(sum_a(), "0");
    }
}

// A form feed separates words as a space does on these servers: the WHERE after it filters, and
// the change runs at once on the one row it counts.
TEST_F(ChangeEngines, AFormFeedSeparatesWordsAsTheServersReadThem) {
    const auto run_filtered = [this] {
        set_level(AiAccess::AutoWrites);
        make_table(3);
        const auto ran = propose({"UPDATE\f" + table + " SET a = 4\fWHERE id = 1"});
        ASSERT_FALSE(ran.is_error) << ran.text;
        EXPECT_EQ(ran.value["status"], "succeeded") << ran.text;
        EXPECT_EQ(ran.value["statements"][0]["estimated_rows"], 1) << ran.text;
        EXPECT_EQ(sum_a(), "4");
    };
    use_sqlite();
    run_filtered();
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    run_filtered();
    exec("DROP TABLE " + table);
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    run_filtered();
    exec("DROP TABLE " + table);
}

TEST_F(ChangeEngines, PrivilegeTablesAreRefusedOnTheServersThatHaveThem) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_postgres(pg);
    for (const auto* sql : {"UPDATE pg_authid SET rolsuper = true WHERE rolname = current_user",
                            "UPDATE pg_catalog.pg_class SET relacl = NULL WHERE relname = 'x'"}) {
        const auto answer = propose({sql});
        EXPECT_EQ(answer.text,
                  "FORBIDDEN_STATEMENT: statement 1: changing privileges is never allowed "
                  "through AI access")
            << sql;
    }
    use_mariadb(maria);
    for (const auto* sql : {"UPDATE mysql.global_priv SET Priv = '{}' WHERE User = 'x'",
                            "INSERT INTO `mysql`.`user` (Host, User) VALUES ('%', 'x')"}) {
        EXPECT_TRUE(propose({sql}).text.starts_with("FORBIDDEN_STATEMENT: ")) << sql;
    }
    auto in_mysql =
        call(*handler, "propose_change",
             Json{{"connection_id", id},
                  {"statements", {"UPDATE global_priv SET Priv = '{}' WHERE User = 'x'"}},
                  {"reason", "r"},
                  {"database", "mysql"},
                  {"wait_seconds", 0}});
    EXPECT_TRUE(in_mysql.text.starts_with("FORBIDDEN_STATEMENT: ")) << in_mysql.text;
    EXPECT_TRUE(store->list_pending().empty());
}

// A MariaDB procedure that changes the schema commits what ran before it: a batch that calls
// one does not claim to have rolled back what the server kept.
TEST_F(ChangeEngines, AFailureAfterAnImplicitCommitSaysWhatWasKeptOnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    make_table(3);
    const std::string proc = table + "_ddl";
    ASSERT_EQ(
        exec("CREATE PROCEDURE " + proc + "() CREATE TABLE IF NOT EXISTS " + proc + "_t (a int)"),
        "");
    const AtEnd dropped{[this, proc] {
        exec("DROP TABLE IF EXISTS " + proc + "_t");
        exec("DROP PROCEDURE " + proc);
        exec("DROP TABLE " + table);
    }};
    const auto done =
        approved({"UPDATE " + table + " SET a = 5 WHERE id = 3", "CALL " + proc + "()",
                  "UPDATE no_such_table_here SET a = 1 WHERE id = 1"});
    EXPECT_EQ(done.value["status"], "unknown") << done.text;
    EXPECT_EQ(done.value["message"],
              "2 of 3 statements were applied; statement 3 did not complete and the rest did not "
              "run.")
        << done.text;
    EXPECT_EQ(sum_a(), "5");
}

// The MySQL family runs the text of EXECUTE IMMEDIATE and of a prepared statement unread by the
// check: each spelling is refused, so that neither a SET NAMES nor a GRANT rides in a string.
TEST_F(ChangeEngines, DynamicSqlIsRefusedOnMariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    make_table(3);
    const AtEnd dropped{[this] { exec("DROP TABLE " + table); }};
    // In GBK the last byte of the character is a lead byte, which takes the backslash.
    const std::string hidden =
        "DELETE FROM " + table + " WHERE id = 1 AND 'x' = '\u4e2d\\' OR true -- '";
    for (const std::string& dynamic : {
             std::string("EXECUTE IMMEDIATE 'SET NAMES gbk'"),
             std::string("execute/**/immediate CONCAT('SET NAMES ', 'gbk')"),
             std::string("PREPARE s FROM 'SET NAMES gbk'"),
             std::string("EXECUTE s"),
             std::string("EXECUTE s USING @a"),
             "CREATE PROCEDURE " + table + "_p() EXECUTE IMMEDIATE 'SET NAMES gbk'",
         }) {
        const auto answer =
            propose({"UPDATE " + table + " SET a = 7 WHERE id = 2", dynamic, hidden});
        EXPECT_EQ(answer.text,
                  "FORBIDDEN_STATEMENT: statement 2: dynamic SQL is never allowed through AI "
                  "access")
            << dynamic;
    }
    EXPECT_TRUE(store->list_pending().empty());
    EXPECT_EQ(exec("SELECT CAST(COUNT(*) AS INTEGER) FROM " + table), "3");
}

// A word that opens a body in some dialect, used as a name, a parameter, a column or a label,
// hides no second statement from the check: each such text is refused as the two statements the
// engine reads, at every level, and the table keeps its rows. A text that reaches the run all the
// same (as an old proposal would) is counted by the engine's own library and runs nothing.
class HiddenStatements : public testing::ChangeFixture {
  protected:
    std::string count_rows() {
        return exec(clickhouse ? "SELECT count() FROM " + table
                               : "SELECT CAST(COUNT(*) AS INTEGER) FROM " + table);
    }

    // `firsts`: first statements, W standing for the word. With `rows` the table is there and
    // keeps them.
    void walk(const std::vector<std::string>& firsts, std::optional<std::string> rows = "3") {
        if (rows && !clickhouse) make_table(3);
        const std::string second = clickhouse ? "DROP TABLE " + table : "DELETE FROM " + table;
        for (const auto level : {AiAccess::ProposeWrites, AiAccess::AutoWrites}) {
            set_level(level);
            for (const std::string word :
                 {"begin", "case", "loop", "do", "atomic", "declare", "if"}) {
                for (std::string first : firsts) {
                    for (std::size_t at; (at = first.find('W')) != std::string::npos;)
                        first.replace(at, 1, word);
                    const std::string sql = first + "; " + second;
                    const auto answer = propose({sql});
                    EXPECT_TRUE(answer.text.starts_with("MULTIPLE_STATEMENTS: ")) << sql << "\n"
                                                                                  << answer.text;
                    if (!answer.is_error && answer.value.contains("proposal_id"))
                        approve_and_run(answer.value["proposal_id"].get<std::uint64_t>());
                }
            }
            if (rows) {
                EXPECT_EQ(count_rows(), *rows);
            }
        }
        EXPECT_TRUE(store->list_pending().empty());
    }

    // A statement whose body holds semicolons and the same words is one statement to the check
    // as to the engine: proposed, approved, it runs.
    void expect_one_statement(const std::string& sql) {
        set_level(AiAccess::ProposeWrites);
        const auto answer = propose({sql});
        ASSERT_FALSE(answer.is_error) << sql << "\n" << answer.text;
        const auto proposal = answer.value["proposal_id"].get<std::uint64_t>();
        approve_and_run(proposal);
        const auto done = status(proposal);
        EXPECT_EQ(done.value["status"], "succeeded") << sql << "\n" << done.text;
    }

    bool clickhouse = false;

    // The engine's count at the run, for a text the check never saw.
    void run_unchecked(const std::string& sql) {
        ChangeRequest request;
        request.change.kind = ProposalKind::Sql;
        request.change.texts = {sql};
        request.connection_id = id;
        RunContext run{"Claude",
                       {},
                       ChangeApproval::Approved,
                       limits::read_limits(),
                       std::make_shared<std::atomic<bool>>(false)};
        const auto outcome = run_in_transaction(*manager, request, run);
        EXPECT_NE(outcome.status, StatusWord::Succeeded) << outcome.message;
        EXPECT_EQ(count_rows(), "3");
    }
};

TEST_F(HiddenStatements, DuckDb) {
    use_duckdb();
    walk({"CREATE FUNCTION ai_f(x, W) AS x", "CREATE OR REPLACE MACRO ai_W(W) AS W",
          "CREATE FUNCTION ai_f(x) AS TABLE SELECT x AS W", "CREATE TABLE ai_t (\"W\" INTEGER)",
          "CREATE FUNCTION ai_f() AS W"});
    run_unchecked("CREATE FUNCTION ai_f(x, begin) AS x; DELETE FROM " + table);
    expect_one_statement("CREATE MACRO ai_m(begin, atomic) AS CASE WHEN begin THEN atomic END");
    // The check's count is the engine's before anything is proposed.
    auto record = *capability::find_ai_connection(*manager, id);
    auto driver = *capability::open_driver(*manager, record);
    EXPECT_FALSE(capability::engine_reads_one_statement(*driver, "SELECT 1; DELETE FROM " + table));
    EXPECT_TRUE(capability::engine_reads_one_statement(*driver, "SELECT 1;"));
}

// A database name holding a NUL would be sent cut short: the change is refused by name before
// anything is proposed.
TEST_F(HiddenStatements, ADatabaseNameHoldingANulIsRefused) {
    use_sqlite();
    make_table(3);
    for (const auto level : {AiAccess::ProposeWrites, AiAccess::AutoWrites}) {
        set_level(level);
        const auto answer = call(*handler, "propose_change",
                                 Json{{"connection_id", id},
                                      {"statements", {"DELETE FROM " + table}},
                                      {"reason", "r"},
                                      {"database", std::string("main\0x", 6)},
                                      {"wait_seconds", 0}});
        EXPECT_EQ(answer.text, "INVALID_ARGUMENT: database cannot hold a NUL character.");
        EXPECT_EQ(count_rows(), "3");
    }
    EXPECT_TRUE(store->list_pending().empty());
}

TEST_F(HiddenStatements, Sqlite) {
    use_sqlite();
    walk({"CREATE TABLE ai_W (W INTEGER)", "CREATE VIEW ai_v AS SELECT 1 AS W",
          "CREATE TRIGGER ai_W AFTER INSERT ON ai_x BEGIN SELECT 1 AS W; END"});
    run_unchecked("UPDATE " + table + " SET a = 1; DELETE FROM " + table);
    expect_one_statement("CREATE TRIGGER ai_begin AFTER INSERT ON " + table + " BEGIN UPDATE " +
                         table + " SET a = 1 WHERE id = 0; SELECT 1 AS end; END");
    auto record = *capability::find_ai_connection(*manager, id);
    auto driver = *capability::open_driver(*manager, record);
    EXPECT_FALSE(capability::engine_reads_one_statement(*driver, "SELECT 1; DELETE FROM " + table));
    EXPECT_TRUE(capability::engine_reads_one_statement(*driver, "SELECT 1; -- done"));
    EXPECT_FALSE(capability::engine_reads_one_statement(*driver, "SELECT 1; DELETE FROM nowhere"));
}

TEST_F(HiddenStatements, Postgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    walk(
        {"CREATE FUNCTION ai_f(x int, \"W\" int) RETURNS int LANGUAGE sql RETURN x",
         "CREATE OR REPLACE FUNCTION ai_f(W int) RETURNS int LANGUAGE sql RETURN W",
         "CREATE FUNCTION ai_W() RETURNS TABLE (W int) LANGUAGE sql RETURN 1",
         "CREATE PROCEDURE ai_p() BEGIN ATOMIC SELECT 1 AS W; END",
         "CREATE PROCEDURE ai_p() BEGIN ATOMIC SELECT 1 W; SELECT CASE WHEN true THEN 1 END; END"});
    run_unchecked("UPDATE " + table + " SET a = 1 WHERE id = 1; DELETE FROM " + table);
    const std::string procedure = "ai_p_" + table;
    expect_one_statement("CREATE PROCEDURE " + procedure +
                         "(begin int) BEGIN ATOMIC SELECT 1 AS end; SELECT t. case FROM (SELECT 1 "
                         "AS case) t; SELECT CASE WHEN begin > 0 THEN 1 END; END");
    exec("DROP PROCEDURE " + procedure);
    exec("DROP TABLE " + table);
}

TEST_F(HiddenStatements, MariaDb) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    use_mariadb(maria);
    walk({"CREATE FUNCTION ai_f(W INT) RETURNS INT RETURN W",
          "CREATE PROCEDURE ai_p(W INT) BEGIN SELECT W; END", "CREATE TABLE ai_t (`W` INT)",
          "CREATE PROCEDURE ai_p() W: LOOP LEAVE W; END LOOP W"});
    run_unchecked("UPDATE " + table + " SET a = 1 WHERE id = 1; DELETE FROM " + table);
    exec("DROP TABLE " + table);
}

TEST_F(HiddenStatements, ClickHouse) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    use_clickhouse(ch);
    clickhouse = true;
    ASSERT_EQ(exec("CREATE TABLE " + table + " (n UInt64) ENGINE = MergeTree ORDER BY n"), "");
    ASSERT_EQ(exec("INSERT INTO " + table + " VALUES (1), (2), (3)"), "");
    walk({"CREATE FUNCTION ai_f AS (x, W) -> x", "CREATE TABLE ai_t (W UInt8) ENGINE = Memory",
          "INSERT INTO " + table + " SELECT 4 AS W WHERE 0"});
    run_unchecked("INSERT INTO " + table + " SELECT 4 WHERE 0; DROP TABLE " + table);
    exec("DROP TABLE " + table);
}

// T-SQL needs no separator: the words that start a statement are counted, so the first
// statement's names hide nothing either.
TEST_F(HiddenStatements, SqlServer) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    use_sqlserver(tds);
    walk({"CREATE TABLE ai_t ([W] int)", "UPDATE ai_t SET [W] = 1 WHERE [W] = 0",
          "INSERT INTO ai_t ([W]) SELECT 1 AS [W]"},
         std::nullopt);
}

// A carriage return ends a line comment on PostgreSQL and DuckDB: what follows it is judged,
// estimated and shown as the code it is, at every level, and the estimate runs no second
// statement.
class HiddenTails : public testing::ChangeFixture {
  protected:
    std::string count_rows() { return exec("SELECT CAST(COUNT(*) AS INTEGER) FROM " + table); }

    void walk() {
        make_table(60);
        for (const auto level : {AiAccess::ProposeWrites, AiAccess::AutoWrites}) {
            set_level(level);
            for (const std::string& sql : std::vector<std::string>{
                     "UPDATE " + table + " SET a = 1 WHERE id = 5 --\r; ROLLBACK; DELETE FROM " +
                         table,
                     "DELETE FROM " + table + " WHERE id = 5 --\r; COMMIT; DELETE FROM " + table}) {
                const auto answer = propose({sql});
                EXPECT_TRUE(answer.text.starts_with("MULTIPLE_STATEMENTS: ")) << answer.text;
            }
            EXPECT_EQ(count_rows(), "60");
            EXPECT_EQ(sum_a(), "0");
        }
        // The widened filter is seen whole: proposed, it waits with its text exactly as sent;
        // automatic, its estimate is the 60 rows the server then changes.
        const std::string widened = "UPDATE " + table + " SET a = 1 WHERE id = 5 --\r OR id > 0";
        set_level(AiAccess::ProposeWrites);
        const auto held = propose({widened});
        ASSERT_FALSE(held.is_error) << held.text;
        EXPECT_EQ(held.value["status"], "pending");
        const auto pending = store->list_pending();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending.front().change.texts, std::vector<std::string>{widened});
        EXPECT_EQ(sum_a(), "0");
        set_level(AiAccess::AutoWrites);
        const auto ran = propose({widened});
        ASSERT_FALSE(ran.is_error) << ran.text;
        EXPECT_EQ(ran.value["statements"][0]["estimated_rows"], 60) << ran.text;
        EXPECT_EQ(sum_a(), "60");
    }
};

TEST_F(HiddenTails, DuckDb) {
    use_duckdb();
    walk();
}

TEST_F(HiddenTails, Postgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    use_postgres(pg);
    walk();
    // A hidden call after the carriage return is refused, not run by the estimate.
    const auto answer =
        propose({"UPDATE " + table + " SET a = 2 WHERE id = 5 --\r OR pg_sleep(3) IS NULL"});
    EXPECT_TRUE(answer.text.starts_with("FORBIDDEN_FUNCTION: ")) << answer.text;
    exec("DROP TABLE " + table);
}

// ClickHouse has no transaction to undo an INSERT ... SELECT stopped at the time limit: the
// outcome says it may have written rows, and the server shows that it did. The server's own limit
// bounds what a test killed before its cancel leaves running: 3 billion rows would fill the disk.
TEST_F(HiddenTails, AClickHouseInsertStoppedPartWayIsNotReportedAsNothingApplied) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    use_clickhouse(ch);
    ASSERT_EQ(exec("CREATE TABLE " + table + " (n UInt64) ENGINE = MergeTree ORDER BY n"), "");
    const auto answer =
        propose({"INSERT INTO " + table +
                 " SELECT number FROM numbers(3000000000) SETTINGS max_execution_time = 20"});
    ASSERT_FALSE(answer.is_error) << answer.text;
    const auto proposal = answer.value["proposal_id"].get<std::uint64_t>();
    auto decided = store->decide(proposal, true, std::nullopt);
    ASSERT_TRUE(decided) << decided.error().reason();
    auto limits = limits::read_limits();
    limits.time_limit = std::chrono::seconds(3);
    RunContext run{decided->client,
                   {},
                   ChangeApproval::Approved,
                   limits,
                   std::make_shared<std::atomic<bool>>(false)};
    const auto outcome = run_in_transaction(*manager, change_request(*decided), run);
    EXPECT_EQ(outcome.status, StatusWord::Unknown) << outcome.message;
    // The stopped query is gone when its request ends: the count it reports is what it wrote.
    const std::string written = exec("SELECT count() FROM " + table);
    EXPECT_NE(written, "0") << "the server wrote nothing, so the case shows nothing";
    EXPECT_EQ(
        exec("SELECT count() FROM system.processes WHERE query LIKE 'INSERT INTO " + table + "%'"),
        "0");
    EXPECT_EQ(
        outcome.message,
        "The change did not finish within 3 seconds and was cancelled. 0 of 1 statements were "
        "applied; statement 1 did not complete, and `" +
            table + "` now holds " + written +
            " more rows than before it began (other clients' rows included; the server cannot "
            "undo them).");
    exec("DROP TABLE " + table);
}

}  // namespace
}  // namespace velmo::mcp::proposals
