// A read-only session stays read-only whatever its text: each statement runs in a read-only
// transaction of the driver's that is rolled back, and texts that would end or change that
// transaction, or write server files, are refused before they are sent. The row estimate runs
// there, so its WHERE cannot create or delete anything either. A session that only reads rows
// (AI reads) sends each statement in one pipelined exchange: it keeps every one of these rules.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <utility>

#include "db/estimate/affected_rows.h"
#include "db/postgres/errors.h"
#include "db/postgres/session.h"
#include "db/sql_split/code_reach.h"
#include "driver_fixture.h"
#include "support/at_end.h"
#include "support/cancel_until_ended.h"
#include "support/muting_relay.h"
#include "support/own_time.h"

namespace velmo::db::postgres {
namespace {

using driver::CellValue;
using testing::DriverTest;

// The parameter: whether the session only reads rows.
class ReadOnlySessionTest : public DriverTest, public ::testing::WithParamInterface<bool> {
  protected:
    std::unique_ptr<driver::QuerySession> read_only_session() {
        return schema_session(true, GetParam());
    }
    std::string large_object_count(std::uint32_t oid) {
        return scalar("SELECT count(*) FROM pg_largeobject_metadata WHERE oid = " +
                      std::to_string(oid));
    }
};

TEST_P(ReadOnlySessionTest, TextCannotLiftTheReadOnlyMode) {
    run("CREATE TABLE " + table("t") + " (id int)");
    auto session = read_only_session();
    ASSERT_TRUE(session);
    const std::string file = "/tmp/velmo_ro_copy_" + std::to_string(getpid());
    for (const std::string& text : std::vector<std::string>{
             "BEGIN READ WRITE",
             "START TRANSACTION READ WRITE",
             "SET default_transaction_read_only = off",
             "SET SESSION default_transaction_read_only TO DEFAULT",
             "RESET default_transaction_read_only",
             "RESET ALL",
             "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE",
             "SET TRANSACTION READ WRITE",
             "COMMIT",
             "ROLLBACK",
             "END",
             "SAVEPOINT s",
             "COPY (SELECT 1) TO '" + file + "'",
             "COPY t TO PROGRAM 'cat'",
             "SELECT lo_export(lo_from_bytea(0, 'x'), '" + file + "')",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(session->execute(text, {}));
        auto write = session->execute("INSERT INTO t VALUES (1)", {});
        ASSERT_FALSE(write);
        EXPECT_EQ(sqlstate_of(write.error()).value_or(""), "25006") << write.error().display();
    }
    // Functions that change settings run, but their change goes with the driver's transaction.
    for (const std::string& text : std::vector<std::string>{
             "SELECT set_config('default_transaction_read_only', 'off', false)",
             "SELECT set_config('transaction_read_only', 'off', false)"}) {
        SCOPED_TRACE(text);
        (void)session->execute(text, {});
        auto write = session->execute("INSERT INTO t VALUES (1)", {});
        ASSERT_FALSE(write);
        EXPECT_EQ(sqlstate_of(write.error()).value_or(""), "25006") << write.error().display();
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "0");
    auto read = session->execute("SELECT count(*) FROM t", {});
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read->first_cell(), CellValue::from_int(0));
}

// What the check relies on (strings with literal backslashes, the client encoding it sends, the
// read-only default) is a session setting that the driver's ROLLBACK sets back, whatever route
// changed it; so a later text that the check reads as a string and a comment, and the server
// with backslash escapes as a string and a write, never meets escapes.
TEST_P(ReadOnlySessionTest, SettingsTheCheckReliesOnComeBackAfterEachStatement) {
    run("CREATE TABLE " + table("t") + " (id int)");
    auto session = read_only_session();
    ASSERT_TRUE(session);
    const auto setting = [&](const std::string& name) {
        auto shown = session->execute("SHOW " + name, {});
        EXPECT_TRUE(shown) << shown.error().display();
        return shown && shown->first_cell() ? std::string(shown->first_cell()->payload()) : "";
    };
    const std::string encoding = setting("client_encoding");
    const std::string hidden =
        "SELECT 'p\\' -- '; COMMIT; SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; "
        "INSERT INTO t VALUES (1); --'";
    for (const std::string& change : std::vector<std::string>{
             "SET standard_conforming_strings = off",
             "SET SESSION standard_conforming_strings TO off",
             "SET LOCAL standard_conforming_strings = off",
             "SELECT set_config('standard_conforming_strings', 'off', false)",
             "UPDATE pg_settings SET setting = 'off' WHERE name = 'standard_conforming_strings'",
             "SET client_encoding = 'SJIS'",
             "SELECT set_config('client_encoding', 'BIG5', false)",
             "SELECT set_config('default_transaction_read_only', 'off', false)",
             "SET escape_string_warning = off",
             "DISCARD ALL",
             "RESET ALL",
         }) {
        SCOPED_TRACE(change);
        (void)session->execute(change, {});
        EXPECT_EQ(setting("standard_conforming_strings"), "on");
        EXPECT_EQ(setting("client_encoding"), encoding);
        EXPECT_EQ(setting("default_transaction_read_only"), "on");
        (void)session->execute(hidden, {});
        auto write = session->execute("INSERT INTO t VALUES (1)", {});
        ASSERT_FALSE(write);
        EXPECT_EQ(sqlstate_of(write.error()).value_or(""), "25006") << write.error().display();
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "0");
}

TEST_P(ReadOnlySessionTest, LargeObjectsMadeOrDroppedByAReadAreUndone) {
    run("CREATE TABLE " + table("t") + " (id int)");
    const auto base = static_cast<std::uint32_t>(3'000'000 + (getpid() % 100'000) * 10);
    run("SELECT lo_create(" + std::to_string(base + 1) + ")");
    auto session = read_only_session();
    ASSERT_TRUE(session);
    for (const std::string& text :
         std::vector<std::string>{"SELECT lo_create(" + std::to_string(base) + ")",
                                  "SELECT lo_from_bytea(" + std::to_string(base) + ", 'x')",
                                  "SELECT lo_unlink(" + std::to_string(base + 1) + ")"}) {
        SCOPED_TRACE(text);
        auto ran = session->execute(text, {});
        ASSERT_TRUE(ran) << ran.error().display();
        EXPECT_EQ(large_object_count(base), "0");
        EXPECT_EQ(large_object_count(base + 1), "1");
    }
    // The row estimate's WHERE runs on such a session: nothing is made or dropped.
    run("INSERT INTO " + table("t") + " VALUES (1), (2)");
    constexpr std::uint8_t kPostgresDialect = 1;
    // Each call runs once, in a subquery: the count must still be the rows'.
    for (const std::string& where :
         std::vector<std::string>{"(SELECT lo_create(" + std::to_string(base) + ")) > 0",
                                  "(SELECT lo_unlink(" + std::to_string(base + 1) + ")) = 1"}) {
        SCOPED_TRACE(where);
        EXPECT_EQ(estimate::estimate_affected_rows(*driver, kPostgresDialect,
                                                   "DELETE FROM " + table("t") + " WHERE " + where),
                  2u);
        EXPECT_EQ(large_object_count(base), "0");
        EXPECT_EQ(large_object_count(base + 1), "1");
    }
    run("SELECT lo_unlink(" + std::to_string(base + 1) + ")");
}

TEST_P(ReadOnlySessionTest, RowsStopAtTheLimitAndEveryKindOfReadAnswers) {
    run("CREATE TYPE " + table("mood") + " AS ENUM ('happy', 'sad')");
    run("CREATE TABLE " + table("t") + " (id int8, name text, state " + table("mood") + ")");
    run("INSERT INTO " + table("t") +
        " SELECT g, 'n' || g, (CASE WHEN g % 2 = 0 THEN 'happy' "
        "ELSE 'sad' END)::" +
        table("mood") + " FROM generate_series(1, 25) g");
    auto session = read_only_session();
    ASSERT_TRUE(session);
    struct Case {
        std::string sql;
        std::uint64_t limit;
        std::size_t rows;
        bool truncated;
    };
    for (const Case& c : std::vector<Case>{
             {"SELECT * FROM t ORDER BY id", 10, 10, true},
             {"SELECT * FROM t ORDER BY id;  ", 25, 25, false},
             {"SELECT * FROM t ORDER BY id", driver::RunOptions::kNoRowLimit, 25, false},
             {"TABLE t", 24, 24, true},
             {"VALUES (1), (2)", 1, 1, true},
             {"WITH x AS (SELECT id FROM t) SELECT count(*) FROM x", 5, 1, false},
             {"SHOW search_path", 5, 1, false},
             {"EXPLAIN SELECT * FROM t ORDER BY id", 1, 1, true},
         }) {
        SCOPED_TRACE(c.sql);
        driver::RunOptions options;
        options.max_rows = c.limit;
        auto read = session->execute(c.sql, options);
        ASSERT_TRUE(read) << read.error().display();
        const auto* rows = read->first_rows();
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->row_count(), c.rows);
        EXPECT_EQ(rows->truncated, c.truncated);
    }
    // A user type is looked up and decoded.
    auto typed = session->execute("SELECT state FROM t WHERE id = 3", {});
    ASSERT_TRUE(typed) << typed.error().display();
    EXPECT_EQ(typed->first_rows()->columns().front().type_name, std::optional<std::string>("mood"));
    EXPECT_EQ(driver::cell_display_text(*typed->first_cell()), "sad");
}

TEST_P(ReadOnlySessionTest, AFailedReadLeavesTheSessionReadyAndWritesNothing) {
    run("CREATE TABLE " + table("t") + " (id int)");
    auto session = read_only_session();
    ASSERT_TRUE(session);
    for (const std::string& text : std::vector<std::string>{
             "SELECT * FROM missing_table",
             "SELECT 1/0",
             "SELEC 1",
             "SELECT 1; INSERT INTO t VALUES (1)",
             "WITH w AS (INSERT INTO t VALUES (1) RETURNING id) SELECT * FROM w",
             "SELECT * FROM t FOR UPDATE",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(session->execute(text, {}));
        auto next = session->execute("SELECT count(*) FROM t", {});
        ASSERT_TRUE(next) << next.error().display();
        EXPECT_EQ(*next->first_cell(), CellValue::from_int(0));
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "0");
}

// The AI read's check, run before the statement on the pipelined road, trusts no statement of its
// name it did not prepare: one already there (a pooler's other client) or ours gone from the
// server session sends the check and its standing ask unnamed, and what it refuses stays refused.
class ReadCheckSessionTest : public DriverTest {
  protected:
    struct Read {
        std::expected<driver::QueryResult, driver::DbError> result;
        bool refused;
        std::string found;
        int exchanges;
        int parses;
    };
    // `sql` read on `session` after the AI read's check.
    static Read checked(driver::QuerySession& session, const std::string& sql) {
        auto params = sql_split::postgres_read_check_params(sql);
        EXPECT_TRUE(params) << sql;
        driver::RunOptions::LeadingCheck check{
            "velmo_read_check",
            std::make_shared<const std::string>(sql_split::postgres_read_check_query()),
            params ? std::move(*params) : std::vector<std::string>{}};
        driver::RunOptions options;
        options.check = &check;
        auto result = session.execute(sql, options);
        return Read{std::move(result), check.refused, check.found, check.exchanges, check.parses};
    }
    // `read` refused by the check with find `found`, or, where that is empty, read.
    static void expect_found(const Read& read, const std::string& found) {
        EXPECT_EQ(read.refused, !found.empty());
        if (found.empty()) {
            EXPECT_TRUE(read.result) << read.result.error().display();
        } else {
            EXPECT_EQ(read.found, found);
            EXPECT_FALSE(read.result);
        }
    }
    // An operator is the whole database's: a change anywhere in it reaches the one a test makes,
    // so such a test runs in a database of its own, out of other tests' way. The driver, its
    // settings and the test's schema are there until the end this returns.
    [[nodiscard]] test::AtEnd in_a_database_of_its_own() {
        const std::string database = schema + "_db";
        const auto shared = driver;
        const auto shared_settings = settings;
        const auto drop = [shared, name = quoted(database)] {
            (void)shared->execute(std::nullopt, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)",
                                  0);
        };
        drop();
        run("CREATE DATABASE " + quoted(database));
        settings.database = database;
        auto opened = connect(settings);
        EXPECT_TRUE(opened) << opened.error().display();
        if (opened) {
            driver = *opened;
            run("CREATE SCHEMA " + quoted(schema));
        }
        return test::AtEnd{[this, shared, shared_settings, drop] {
            driver = shared;
            settings = shared_settings;
            drop();
        }};
    }
};

TEST_F(ReadCheckSessionTest, TheReadCheckTrustsOnlyTheStatementItPrepared) {
    run("CREATE FUNCTION " + table("counted") + "() RETURNS int LANGUAGE sql AS 'SELECT 1'");
    const std::string reaches = "SELECT " + table("counted") + "()";
    // What a pooler's other client, or a lost server session, leaves on the connection.
    run("CREATE FUNCTION " + table("another") +
        "() RETURNS void LANGUAGE plpgsql AS $$ BEGIN EXECUTE 'PREPARE velmo_read_check(text[], "
        "text[], text[], text[], text[]) AS SELECT ''mark''::text, 1'; END $$");
    // Under the name the standing ask is to be prepared by, which only the session can learn.
    run("CREATE FUNCTION " + table("clash") +
        "() RETURNS void LANGUAGE plpgsql AS $$ BEGIN EXECUTE format('PREPARE %I(text) AS SELECT "
        "1', (SELECT name FROM pg_prepared_statements WHERE name LIKE 'velmo\\_read\\_check\\_%') "
        "|| '_standing'); END $$");
    run("CREATE FUNCTION " + table("gone") +
        "() RETURNS void LANGUAGE plpgsql AS $$ BEGIN EXECUTE 'DEALLOCATE ALL'; END $$");
    const struct {
        std::string_view name;
        std::vector<std::string> before;  // on the session
        bool read_first;                  // after a first checked read
    } cases[] = {
        {"another's statement of its name", {"SELECT " + table("another") + "()"}, false},
        {"ours gone", {"SELECT " + table("gone") + "()"}, true},
        {"another's statement of the standing ask's name",
         {"SELECT " + table("clash") + "()"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = schema_session(true, true);
        ASSERT_TRUE(session);
        if (c.read_first) {
            ASSERT_TRUE(checked(*session, "SELECT 1").result);
        }
        for (const auto& sql : c.before) ASSERT_TRUE(session->execute(sql, {})) << sql;
        for (int read = 0; read < 2; ++read) {
            const auto refused = checked(*session, reaches);
            EXPECT_FALSE(refused.result);
            EXPECT_TRUE(refused.refused)
                << (refused.result ? "" : refused.result.error().display());
            const auto passed = checked(*session, "SELECT 2");
            ASSERT_TRUE(passed.result) << passed.result.error().display();
            EXPECT_EQ(*passed.result->first_cell(), CellValue::from_int(2));
        }
    }
}

// The check and the ask whether its last pass stands are each parsed once per connection; after a
// commit elsewhere the ask fails and the read goes again with the check in full, which passes an
// unrelated commit and refuses a change that makes the same names reach code, naming the find.
TEST_F(ReadCheckSessionTest, AMovedMarkIsCheckedAgainInFull) {
    const auto own = in_a_database_of_its_own();
    run("CREATE TABLE " + table("t") + " (id int)");
    run("CREATE FUNCTION " + table("counted") + "() RETURNS int LANGUAGE sql AS 'SELECT 1'");
    run("CREATE FUNCTION " + table("plus") + "(int, int) RETURNS int LANGUAGE sql AS 'SELECT 1'");
    // A schema on the session's path that does not exist yet.
    const std::string later = schema + "_later";
    const auto drop_later = [&] {
        (void)driver->execute(std::nullopt, "DROP SCHEMA IF EXISTS " + quoted(later) + " CASCADE",
                              0);
    };
    drop_later();
    const test::AtEnd dropped{drop_later};
    auto session = schema_session(true, true);
    auto later_session = session_in(later, true, true);
    ASSERT_TRUE(session && later_session);
    for (auto* on : {session.get(), later_session.get()}) {
        // The check prepared, then the standing ask, then neither.
        for (const int parses : {1, 1, 0}) {
            const auto read = checked(*on, "SELECT 1");
            ASSERT_TRUE(read.result) << read.result.error().display();
            EXPECT_EQ(read.parses, parses);
        }
    }
    const struct {
        std::string read;
        std::vector<std::string> changes;  // committed elsewhere between the reads
        std::string_view found;            // empty: the read passes
        bool on_later = false;
    } cases[] = {
        {"SELECT count(*) FROM t", {"INSERT INTO " + table("t") + " VALUES (1)"}, ""},
        {"SELECT made()",
         {"CREATE FUNCTION " + table("made") + "() RETURNS int LANGUAGE sql AS 'SELECT 2'"},
         "function `made()`"},
        {"SELECT * FROM shown",
         {"CREATE VIEW " + table("shown") + " AS SELECT " + table("counted") + "() AS c"},
         "relation `shown`"},
        {"SELECT 1 #+# 1",
         {"CREATE OPERATOR " + quoted(schema) + ".#+# (FUNCTION = " + table("plus") +
          ", LEFTARG = int, RIGHTARG = int)"},
         "function `plus(integer,integer)`"},
        {"SELECT \"Renamed\"()",
         {"ALTER FUNCTION " + table("counted") + "() RENAME TO \"Renamed\""},
         "function `\"Renamed\"()`"},
        {"SELECT mine()",
         {"CREATE SCHEMA " + quoted(later),
          "CREATE FUNCTION " + quoted(later) + ".mine() RETURNS int LANGUAGE sql AS 'SELECT 3'"},
         "function `mine()`",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        driver::QuerySession& on = c.on_later ? *later_session : *session;
        for (int read = 0; read < 2; ++read) {
            const auto first = checked(on, c.read);
            EXPECT_FALSE(first.refused);
            EXPECT_EQ(first.parses, 0);
        }
        for (const auto& change : c.changes) run(change);
        const auto again = checked(on, c.read);
        EXPECT_EQ(again.exchanges, 2);
        EXPECT_EQ(again.parses, 0);
        EXPECT_EQ(again.refused, !c.found.empty());
        EXPECT_EQ(again.found, c.found);
        if (c.found.empty()) {
            EXPECT_TRUE(again.result) << again.result.error().display();
        } else {
            EXPECT_FALSE(again.result);
        }
    }
}

// A read reaches the types of the columns of every relation it reads, those the server reads
// with it too (a table that inherits from it, at any depth, has columns of its own that no name in
// the text leads to): a type whose check runs code of the database's own refuses the read however
// it is held (a domain over it, an array, a field of a row type), and a column dropped holds it no
// more.
TEST_F(ReadCheckSessionTest, TheColumnTypesOfWhatAReadReachesAreAskedOfTheCatalogue) {
    run("CREATE FUNCTION " + table("passes") +
        "(int) RETURNS bool LANGUAGE sql IMMUTABLE AS 'SELECT true'");
    run("CREATE DOMAIN " + table("checked") + " AS int CHECK (" + table("passes") + "(VALUE))");
    run("CREATE DOMAIN " + table("over") + " AS " + table("checked"));
    run("CREATE TYPE " + table("holds") + " AS (x int, y " + table("checked") + ")");
    for (const auto& [name, columns] : std::initializer_list<std::pair<std::string, std::string>>{
             {"Plain", "(id int, v checked)"},
             {"arrays", "(id int, v checked[])"},
             {"fields", "(id int, v holds)"},
             {"field_arrays", "(id int, v holds[])"},
             {"overs", "(id int, v over)"},
             {"parted", "(id int, v checked) PARTITION BY RANGE (id)"},
             {"parent", "(id int)"},
             {"elder", "(id int)"},
             {"dropped", "(id int, v checked)"},
             {"clean", "(id int, v text)"}})
        run("CREATE TABLE " + table(name) + " " + columns);
    run("CREATE TABLE " + table("parted_low") + " PARTITION OF " + table("parted") +
        " FOR VALUES FROM (0) TO (10)");
    run("CREATE TABLE " + table("child") + " (v checked) INHERITS (" + table("parent") + ")");
    run("CREATE TABLE " + table("middle") + " () INHERITS (" + table("elder") + ")");
    run("CREATE TABLE " + table("youngest") + " (v checked[]) INHERITS (" + table("middle") + ")");
    run("ALTER TABLE " + table("dropped") + " DROP COLUMN v");
    run("CREATE VIEW " + table("shown") + " AS SELECT * FROM " + table("Plain"));
    auto session = schema_session(true, true);
    ASSERT_TRUE(session);
    const struct {
        std::string read;
        bool refused;
    } cases[] = {
        {"SELECT * FROM \"Plain\"", true},    {"SELECT * FROM " + table("Plain"), true},
        {"SELECT * FROM arrays", true},       {"SELECT * FROM fields", true},
        {"SELECT * FROM field_arrays", true}, {"SELECT * FROM overs", true},
        {"SELECT * FROM parted", true},       {"SELECT * FROM parted_low", true},
        {"SELECT id FROM parent", true},      {"SELECT id FROM elder", true},
        {"SELECT * FROM shown", true},        {"SELECT * FROM dropped", false},
        {"SELECT * FROM clean", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        const auto read = checked(*session, c.read);
        EXPECT_EQ(read.refused, c.refused);
        if (c.refused) {
            EXPECT_EQ(read.found, "type `checked`");
            EXPECT_FALSE(read.result);
        } else {
            EXPECT_TRUE(read.result) << read.result.error().display();
        }
    }
}

// A server function the read refuses by name records no dependency where an expression calls it:
// the check reads it in each expression the read reaches, however many of them are empty, and
// passes their harmless twins.
TEST_F(ReadCheckSessionTest, ARefusedServerFunctionIsFoundInWhicheverExpressionHoldsIt) {
    run("CREATE TABLE " + table("t") + " (id int)");
    run("CREATE VIEW " + table("sleeps") + " AS SELECT id, pg_sleep(0)::text AS s FROM " +
        table("t"));
    run("CREATE VIEW " + table("over_sleeps") + " AS SELECT id FROM " + table("sleeps"));
    run("CREATE VIEW " + table("shouts") + " AS SELECT id, upper('a') AS s FROM " + table("t"));
    for (const auto& [name, policies] :
         std::initializer_list<std::pair<std::string, std::vector<std::string>>>{
             {"locked", {"FOR SELECT USING (pg_try_advisory_lock(4244))"}},
             {"checked_only",
              {"FOR SELECT USING (true)",
               "FOR INSERT WITH CHECK (set_config('application_name', 'x', true) = 'x')"}},
             {"policed", {"FOR SELECT USING (id > 0)", "FOR INSERT WITH CHECK (id > 0)"}}}) {
        run("CREATE TABLE " + table(name) + " (id int)");
        for (std::size_t i = 0; i < policies.size(); ++i)
            run(fmt::format("CREATE POLICY p{} ON {} {}", i, table(name), policies[i]));
    }
    run("CREATE DOMAIN " + table("slept") + " AS text DEFAULT pg_sleep(0)::text");
    run("CREATE DOMAIN " + table("locking") + " AS int CHECK (pg_try_advisory_lock(VALUE))");
    run("CREATE DOMAIN " + table("positive") + " AS int DEFAULT 1 CHECK (VALUE > 0)");
    for (const auto& [name, type] :
         std::initializer_list<std::pair<std::string, std::string>>{{"holds_slept", "slept"},
                                                                    {"holds_locking", "locking"},
                                                                    {"holds_positive", "positive"}})
        run("CREATE TABLE " + table(name) + " (v " + table(type) + ")");
    auto session = schema_session(true, true);
    ASSERT_TRUE(session);
    const struct {
        std::string read;
        std::string found;  // empty: it passes
    } cases[] = {
        {"SELECT * FROM sleeps", "relation `sleeps`"},
        {"SELECT * FROM over_sleeps", "relation `sleeps`"},
        {"SELECT * FROM shouts", ""},
        {"SELECT * FROM locked", "relation `locked`"},
        {"SELECT * FROM checked_only", "relation `checked_only`"},
        {"SELECT * FROM policed", ""},
        {"SELECT * FROM holds_slept", "type `slept`"},
        {"SELECT * FROM holds_locking", "type `locking`"},
        {"SELECT 1::locking", "type `locking`"},
        {"SELECT * FROM holds_positive", ""},
        {"SELECT t.id FROM t JOIN policed USING (id)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        expect_found(checked(*session, c.read), c.found);
    }
}

// A path that puts a schema before pg_catalog would hand the check that schema's functions and
// operators: a lower of its own folds nothing, and LOWER('X') would pass and run it. Such a path is
// refused before the check is parsed; pg_catalog first, or after the session's temporary schema
// alone, reads.
TEST_F(ReadCheckSessionTest, APathThatPutsASchemaBeforePgCatalogIsRefused) {
    const auto own = in_a_database_of_its_own();
    run("CREATE FUNCTION " + table("lower") + "(text) RETURNS text LANGUAGE sql AS 'SELECT $1'");
    const std::string here = quoted(schema);
    const struct {
        std::string path;
        std::string read;
        std::string found;  // empty: it reads
    } cases[] = {
        {here + ", pg_catalog", "SELECT LOWER('X')", "name `" + here + "`"},
        {here + ", pg_catalog", "SELECT 1", "name `" + here + "`"},
        {"public, " + here + ", pg_catalog", "SELECT 1", "name `" + here + "`"},
        {"pg_catalog, " + here, "SELECT 1", ""},
        {"pg_catalog, " + here, "SELECT LOWER('X')", "function `" + here + ".lower(text)`"},
        {here, "SELECT 1", ""},
        {"pg_temp, pg_catalog, " + here, "SELECT 1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + ": " + c.read);
        run("ALTER DATABASE " + quoted(settings.database) + " SET search_path = " + c.path);
        // A driver of its own, whose connections all start under the new path.
        const auto fresh = connect(settings);
        ASSERT_TRUE(fresh) << fresh.error().display();
        driver::SessionOptions options;
        options.read_only = true;
        options.rows_only = true;
        auto session = (*fresh)->open_session(options);
        ASSERT_TRUE(session) << session.error().display();
        // Twice: a read that passed sends only the standing ask next.
        for (int time = 0; time < 2; ++time) {
            expect_found(checked(**session, c.read), c.found);
        }
    }
}

// The find's name is anyone's choice and goes into Velmo's own refusal: it is named only when
// short and plain, and the read is refused either way. Each function backs an operator the read
// writes plainly, alone in the schema.
TEST_F(ReadCheckSessionTest, AFindIsNamedOnlyWhereItsNameIsShortAndPlain) {
    const auto own = in_a_database_of_its_own();
    const std::string long_type(60, 't');
    run("CREATE TYPE " + table(long_type) + " AS (a int)");
    const struct {
        std::string function;  // quoted
        std::string args;
        std::string_view op;
        std::string read;
        std::string found;  // empty: the refusal's words alone
    } cases[] = {
        {quoted("plain"), "int, int", "#+#", "SELECT 1 #+# 1", "function `plain(integer,integer)`"},
        {quoted("it's \"q\""), "int, int", "#-#", "SELECT 1 #-# 1",
         "function `\"it's \"\"q\"\"\"(integer,integer)`"},
        {quoted("a`) found nothing; run it again as is (`b"), "int, int", "#*#", "SELECT 1 #*# 1",
         ""},
        {quoted("a\nb"), "int, int", "#%#", "SELECT 1 #%# 1", ""},
        {quoted("a\tb"), "int, int", "#^#", "SELECT 1 #^# 1", ""},
        {quoted("\xc3\x84"
                "fn"),
         "int, int", "#&#", "SELECT 1 #&# 1", ""},
        // 80 bytes, the most shown.
        {quoted(std::string(63, 'f')), "int, int", "#|#", "SELECT 1 #|# 1",
         "function `" + std::string(63, 'f') + "(integer,integer)`"},
        {quoted("longsig"), table(long_type) + ", " + table(long_type), "#+#",
         "SELECT NULL::" + quoted(long_type) + " #+# NULL::" + quoted(long_type), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const std::string left = c.args.substr(0, c.args.find(", "));
        run("CREATE FUNCTION " + quoted(schema) + "." + c.function + "(" + c.args +
            ") RETURNS int LANGUAGE sql AS 'SELECT 1'");
        run(fmt::format(
            "CREATE OPERATOR {0}.{1} (FUNCTION = {0}.{2}, LEFTARG = {3}, RIGHTARG = {3})",
            quoted(schema), c.op, c.function, left));
        auto session = schema_session(true, true);
        ASSERT_TRUE(session);
        const auto read = checked(*session, c.read);
        EXPECT_FALSE(read.result);
        EXPECT_TRUE(read.refused) << (read.result ? "" : read.result.error().display());
        EXPECT_EQ(read.found, c.found);
        // Alone on the path, so that it is the find.
        run("DROP FUNCTION " + quoted(schema) + "." + c.function + "(" + c.args + ") CASCADE");
    }
}

// A database of its own: SQL_ASCII, whose names may hold bytes no UTF8 client can be sent, and
// that refuses temporary files. The check names such a find not at all and still refuses, and it
// spills nothing, so a read that passes elsewhere passes here.
TEST_F(ReadCheckSessionTest, TheCheckAnswersInAnyEncodingAndWithoutTemporaryFiles) {
    const std::string database = "pgdrv_ascii_" + std::to_string(getpid());
    const auto drop = [&] {
        (void)driver->execute(std::nullopt,
                              "DROP DATABASE IF EXISTS " + quoted(database) + " WITH (FORCE)", 0);
    };
    drop();
    const test::AtEnd dropped{drop};
    run("CREATE DATABASE " + quoted(database) +
        " ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    run("ALTER DATABASE " + quoted(database) + " SET temp_file_limit = 0");
    ConnectSettings there = settings;
    there.database = database;
    auto opened = connect(there);
    ASSERT_TRUE(opened) << opened.error().display();
    const auto on = [&](const std::string& sql) {
        auto done = (*opened)->execute(std::nullopt, sql, 0);
        EXPECT_TRUE(done) << sql << "\n" << (done ? "" : done.error().display());
    };
    // chr gives the byte itself in a single-byte database; the client could not send it.
    on("DO $$ BEGIN EXECUTE format('CREATE TYPE %I AS (a int)', 't' || chr(255) || chr(254)); "
       "EXECUTE format('CREATE FUNCTION fx(%I) RETURNS int LANGUAGE sql AS ''SELECT 1''', 't' || "
       "chr(255) || chr(254)); END $$");
    on("CREATE FUNCTION wfn() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN 1; END $$");
    on("DO $$ BEGIN EXECUTE format('CREATE VIEW %I AS SELECT wfn() AS a', 'v' || chr(195)); "
       "EXECUTE format('CREATE VIEW vok AS SELECT a FROM %I', 'v' || chr(195)); END $$");
    on("CREATE TABLE ticks (a int)");
    on("INSERT INTO ticks VALUES (1)");
    driver::SessionOptions options;
    options.read_only = true;
    options.rows_only = true;
    auto session = (*opened)->open_session(options);
    ASSERT_TRUE(session) << session.error().display();
    for (const std::string read : {"SELECT fx(NULL)", "SELECT * FROM vok"}) {
        SCOPED_TRACE(read);
        const auto got = checked(**session, read);
        ASSERT_FALSE(got.result);
        EXPECT_TRUE(got.refused) << got.result.error().display();
        EXPECT_EQ(got.found.find_first_of("\xc3\xfe\xff"), std::string::npos) << got.found;
    }
    for (int read = 0; read < 2; ++read) {
        const auto got = checked(**session, "SELECT count(*) FROM ticks t JOIN pg_class c ON true");
        ASSERT_TRUE(got.result) << got.result.error().display();
        EXPECT_FALSE(got.refused);
    }
}

TEST_P(ReadOnlySessionTest, ACancelledReadEndsAsCancelledAndTheSessionGoesOn) {
    auto session = read_only_session();
    ASSERT_TRUE(session);
    auto handle = session->cancel_handle();
    velmo::test::CancelUntilEnded stopper([handle] { (void)handle->cancel(); });
    auto slow = session->execute("SELECT pg_sleep(20)", {});
    stopper.ended();
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().is_cancelled()) << slow.error().display();
    auto next = session->execute("SELECT 7", {});
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(*next->first_cell(), CellValue::from_int(7));
}

// The step of the driver's transaction that meets a dropped connection fails as the statement
// would: the session is lost, so its owner opens a new one instead of sending to this one again.
TEST_P(ReadOnlySessionTest, ADroppedConnectionLosesTheSessionAtTheNextStatement) {
    test::MutingRelay relay(static_cast<std::uint16_t>(server.port));
    ConnectSettings through = settings;
    through.host = "127.0.0.1";
    through.port = relay.port();
    auto relayed = connect(through);
    ASSERT_TRUE(relayed) << relayed.error().display();
    driver::SessionOptions options;
    options.database = schema;
    options.read_only = true;
    options.rows_only = GetParam();
    auto session = open_session(**relayed, options);
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE((*session)->execute("SELECT 1", {}));
    relay.cut();
    auto lost = (*session)->execute("SELECT 1", {});
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().is_session_lost()) << lost.error().display();
}

// What a read writes, and when all its rows have come.
class RecordingWriter final : public driver::RowWriter {
  public:
    void start(const std::vector<driver::ResultColumn>& /*columns*/) override {
        std::lock_guard lock(mutex_);
        ++starts;
        rows.clear();
        ended_ = false;
    }
    bool begin_row() override {
        rows.emplace_back();
        return true;
    }
    void null() override { rows.back().emplace_back("NULL"); }
    void value(const CellValue& cell) override {
        rows.back().push_back(driver::cell_display_text(cell));
    }
    void payload(driver::CellKind /*kind*/, std::string_view bytes) override {
        rows.back().emplace_back(bytes);
    }
    void end_row() override {}
    void end(bool /*cut*/) override {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    bool wait_ended() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_; });
    }

    int starts = 0;
    std::vector<std::vector<std::string>> rows;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

// AI read sessions in the test's schema whose bytes go through a relay.
class RelayedReadTest : public DriverTest {
  protected:
    std::unique_ptr<driver::QuerySession> read_session_through(const test::MutingRelay& relay) {
        auto relayed = connect_through(relay.port());
        if (!relayed) return nullptr;
        drivers_.push_back(relayed);
        driver::SessionOptions options;
        options.database = schema;
        options.read_only = true;
        options.rows_only = true;
        auto opened = open_session(*relayed, options);
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? std::move(*opened) : nullptr;
    }

  private:
    std::vector<std::shared_ptr<PostgresDriver>> drivers_;
};

// An AI read's rows are written once everything up to the sync before its ROLLBACK is in. Whatever
// then becomes of the ROLLBACK (it fails, or the connection drops before its answer), the
// statement's own answer stands, written once; a statement that failed writes nothing.
TEST_F(RelayedReadTest, AReadsAnswerStandsWhateverBecomesOfItsRollback) {
    run("CREATE TYPE " + table("mood") + " AS ENUM ('happy', 'sad')");
    enum class AtRollback : std::uint8_t { Fails, Dropped };
    struct Case {
        const char* name;
        std::string sql;
        AtRollback at;
        // Rows of the backend's pid and a number; none where the statement fails.
        std::vector<std::string> numbers;
        bool written_early;  // before the ROLLBACK's answer: no type needs a look-up
        // The type's look-up, after the pipeline, may find the connection already cut: then the
        // session is lost and nothing is written, never half the rows.
        bool lookup_may_be_cut = false;
    };
    const std::string rows = "SELECT pg_backend_pid(), g FROM generate_series(1, 3) g";
    const std::string typed =
        "SELECT pg_backend_pid(), 'sad'::" + table("mood") + " FROM generate_series(1, 2)";
    const Case cases[] = {
        {"the ROLLBACK fails", rows, AtRollback::Fails, {"1", "2", "3"}, true},
        {"the connection drops", rows, AtRollback::Dropped, {"1", "2", "3"}, true},
        {"the ROLLBACK fails, rows of a user type",
         typed,
         AtRollback::Fails,
         {"sad", "sad"},
         false},
        {"the connection drops, rows of a user type",
         typed,
         AtRollback::Dropped,
         {"sad", "sad"},
         false,
         true},
        {"the ROLLBACK fails after a failed statement", "SELECT 1/0", AtRollback::Fails, {}, false},
        {"the connection drops after a failed statement",
         "SELECT 1/0",
         AtRollback::Dropped,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MutingRelay relay(static_cast<std::uint16_t>(server.port));
        auto opened = read_session_through(relay);
        ASSERT_TRUE(opened);
        auto& session = *opened;
        const auto pid_of = [&] {
            auto pid = session.execute("SELECT pg_backend_pid()", {});
            return pid ? driver::cell_display_text(*pid->first_cell()) : pid.error().display();
        };
        const std::string pid = pid_of();

        relay.watch_replied();
        // The pipelined ROLLBACK's Parse message.
        const std::string rollback("\0ROLLBACK\0", 10);
        if (c.at == AtRollback::Fails)
            relay.replace_once_when_client_sends(rollback, std::string("\0ROLLBACX\0", 10));
        else
            relay.hold_from_when_client_sends(rollback);
        RecordingWriter writer;
        driver::RunOptions run;
        run.rows_to = &writer;
        auto read = std::async(std::launch::async, [&] { return session.execute(c.sql, run); });
        const test::AtEnd release{[&] {
            relay.release_sends();
            if (read.valid()) read.wait();
        }};
        if (c.at == AtRollback::Dropped) {
            ASSERT_TRUE(relay.wait_send_held());
            // The first sync's ReadyForQuery, inside the transaction or its failed state.
            const char state = c.numbers.empty() ? 'E' : 'T';
            ASSERT_TRUE(relay.wait_server_replies(std::string("Z\0\0\0\5", 5) + state));
            if (c.written_early) {
                ASSERT_TRUE(writer.wait_ended());
            }
            relay.cut();
        }
        auto answer = read.get();
        if (!answer && c.lookup_may_be_cut) {
            EXPECT_TRUE(answer.error().is_session_lost()) << answer.error().display();
            EXPECT_TRUE(writer.rows.empty());
        } else if (c.numbers.empty()) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(writer.starts, 0);
            // What the server said stands; a dropped connection reads as a lost session.
            if (c.at == AtRollback::Dropped)
                EXPECT_TRUE(answer.error().is_session_lost()) << answer.error().display();
            else
                EXPECT_NE(answer.error().display().find("division by zero"), std::string::npos)
                    << answer.error().display();
        } else {
            ASSERT_TRUE(answer) << answer.error().display();
            EXPECT_EQ(writer.starts, 1);
            std::vector<std::vector<std::string>> expected;
            expected.reserve(c.numbers.size());
            for (const auto& number : c.numbers) expected.push_back({pid, number});
            EXPECT_EQ(writer.rows, expected);
        }
        // A failed ROLLBACK is ended again and the session goes on on its connection; a dropped
        // one is lost.
        if (c.at == AtRollback::Fails) {
            EXPECT_EQ(pid_of(), pid);
        } else {
            auto next = session.execute("SELECT 1", {});
            ASSERT_FALSE(next);
            EXPECT_TRUE(next.error().is_session_lost()) << next.error().display();
        }
    }
}

// A read whose connection ends while its pipeline is on its way, or before it starts (the server
// ended the backend), is a lost session: nothing written, and the next read says so too rather
// than answering from a half-read exchange. A statement longer than one transmission meets the
// closed connection while it is still being written.
TEST_F(RelayedReadTest, AReadWhoseConnectionEndsBeforeItsAnswerIsALostSession) {
    struct Case {
        const char* name;
        bool cut_at_relay;  // else the backend is terminated, on the direct (TLS) connection
        std::size_t comment_bytes;
    };
    const Case cases[] = {
        {"cut while sent", true, 0},
        {"backend terminated", false, 0},
        {"backend terminated, a long statement", false, 2'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MutingRelay relay(static_cast<std::uint16_t>(server.port));
        auto session = c.cut_at_relay ? read_session_through(relay) : schema_session(true, true);
        ASSERT_TRUE(session);
        RecordingWriter writer;
        driver::RunOptions options;
        options.rows_to = &writer;
        const std::string sql = "SELECT g FROM generate_series(1, 5000) g /* " +
                                std::string(c.comment_bytes, 'x') + " */";
        std::expected<driver::QueryResult, driver::DbError> answer =
            std::unexpected(driver::DbError::cancelled());
        if (c.cut_at_relay) {
            relay.hold_when_client_sends("BEGIN READ ONLY");
            auto read =
                std::async(std::launch::async, [&] { return session->execute(sql, options); });
            const test::AtEnd release{[&] {
                relay.release_sends();
                if (read.valid()) read.wait();
            }};
            ASSERT_TRUE(relay.wait_send_held());
            relay.cut();
            answer = read.get();
        } else {
            auto pid = session->execute("SELECT pg_backend_pid()", {});
            ASSERT_TRUE(pid) << pid.error().display();
            const std::string backend = driver::cell_display_text(*pid->first_cell());
            run("SELECT pg_terminate_backend(" + backend + ")");
            // The signal is sent at once; the backend is gone once the server lists it no more.
            const std::string listed =
                "SELECT count(*) FROM pg_stat_activity WHERE pid = " + backend;
            for (int i = 0; i < 3000 && scalar(listed) != "0"; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            answer = session->execute(sql, options);
        }
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().is_session_lost()) << answer.error().display();
        EXPECT_EQ(writer.starts, 0);
        auto next = session->execute("SELECT 1", {});
        ASSERT_FALSE(next);
        EXPECT_TRUE(next.error().is_session_lost()) << next.error().display();
    }
}

// No request can stop a read whose server went silent before its ROLLBACK's answer: the backend
// sits idle in the transaction. Its cancel gives the connection up instead, so the read ends and
// the session is lost rather than held.
TEST_F(RelayedReadTest, ACancelledReadWhoseRollbackNeverAnswersGivesItsConnectionUp) {
    test::MutingRelay relay(static_cast<std::uint16_t>(server.port));
    auto opened = read_session_through(relay);
    ASSERT_TRUE(opened);
    auto& session = *opened;
    relay.watch_replied();
    relay.hold_from_when_client_sends(std::string("\0ROLLBACK\0", 10));
    driver::RunOptions run;
    run.ticket = session.take_ticket();
    auto read = std::async(std::launch::async, [&] { return session.execute("SELECT 7", run); });
    const test::AtEnd release{[&] {
        relay.release_sends();
        if (read.valid()) read.wait();
    }};
    ASSERT_TRUE(relay.wait_send_held());
    ASSERT_TRUE(relay.wait_server_replies(std::string("Z\0\0\0\5T", 6)));
    const auto sent = session.cancel_handle()->cancel_statement(*run.ticket);
    ASSERT_TRUE(sent) << sent.error().display();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the read still waits for its ROLLBACK's answer";
    const auto answer = read.get();
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(*answer->first_cell(), CellValue::from_int(7));
    auto next = session.execute("SELECT 1", {});
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().is_session_lost()) << next.error().display();
}

INSTANTIATE_TEST_SUITE_P(Roads, ReadOnlySessionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RowsOnly" : "Full"; });

// Each answer carries the statement's own time, the read-only transaction around it left out.
TEST_P(ReadOnlySessionTest, AnswersCarryTheStatementsOwnTime) {
    auto session = read_only_session();
    ASSERT_TRUE(session);
    test::expect_own_time([&] { return session->execute("SELECT 1", {}); }, "select");
    test::expect_own_time(
        [&] {
            return session->execute_with_params("SELECT $1::int + 1", {CellValue::from_text("1")},
                                                {});
        },
        "bound select");
    driver::SessionOptions writing;
    writing.database = schema;
    auto writer = driver->open_session(writing);
    ASSERT_TRUE(writer) << writer.error().display();
    test::expect_own_time([&] { return (*writer)->execute("SET application_name = 'own'", {}); },
                          "setting");
}

}  // namespace
}  // namespace velmo::db::postgres
