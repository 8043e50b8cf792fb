// The driver's pool of clients on the PostgreSQL test server: which client serves next, the
// bound on idle clients, a client whose backend ended while it sat idle, what a user's code
// leaves on a client (settings, a moved client encoding) never reaching its next user, and a
// query session taking an idle client instead of signing in again.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <string>
#include <vector>

#include "db/driver/grid_query.h"
#include "db/driver/row_edit.h"
#include "db/postgres/connection.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using PoolTest = testing::DriverTest;

int backend_of(const PooledClient& client) {
    return PQbackendPID(client.get());
}

// Read once the encoding is set back: 'é' arrives as two bytes and comes back whole.
constexpr const char* kUtf8Check =
    "SELECT octet_length('\xC3\xA9')::text || ' ' || '\xC3\xA9' || ' ' || "
    "current_setting('client_encoding')";

void expect_utf8_again(const std::expected<driver::QueryResult, driver::DbError>& next) {
    ASSERT_TRUE(next) << next.error().display();
    const auto* cell = next->first_cell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(driver::cell_display_text(*cell), "2 \xC3\xA9 UTF8");
}

TEST_F(PoolTest, ServesTheLatestIdleClientAndKeepsAtMostFive) {
    PostgresPool& pool = *driver->pool();
    ASSERT_EQ(pool.idle_count(), 1u);
    int opened = 0;
    {
        // Right after opening, the connection made to learn the version serves the next call.
        auto client = pool.take();
        ASSERT_TRUE(client) << client.error().display();
        opened = backend_of(*client);
        EXPECT_EQ(pool.idle_count(), 0u);
    }
    EXPECT_EQ(pool.idle_count(), 1u);
    int second_backend = 0;
    {
        // Two at once: the second opens a connection of its own, and both come back idle.
        auto first = pool.take();
        auto second = pool.take();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(backend_of(*first), opened);
        second_backend = backend_of(*second);
        EXPECT_NE(second_backend, opened);
        second->give_back();
    }
    EXPECT_EQ(pool.idle_count(), 2u);
    {
        auto next = pool.take();
        ASSERT_TRUE(next);
        EXPECT_EQ(backend_of(*next), opened) << "the client given back last serves first";
    }
    {
        std::vector<PooledClient> held;
        for (int i = 0; i < 6; ++i) {
            auto client = pool.take();
            ASSERT_TRUE(client) << client.error().display();
            held.push_back(std::move(*client));
        }
        EXPECT_EQ(pool.idle_count(), 0u);
    }
    EXPECT_EQ(pool.idle_count(), PostgresPool::kMaxIdle);
}

TEST_F(PoolTest, AClientWhoseBackendEndedWhileIdleIsDroppedUnused) {
    PostgresPool& pool = *driver->pool();
    int idle_backend = 0;
    {
        auto client = pool.take();
        ASSERT_TRUE(client);
        idle_backend = backend_of(*client);
    }
    ASSERT_EQ(pool.idle_count(), 1u);
    auto other = connect_client(settings);
    ASSERT_TRUE(other) << other.error().display();
    // Waits until the backend has gone.
    const std::string terminate =
        "SELECT pg_terminate_backend(" + std::to_string(idle_backend) + ", 5000)";
    PGresult* ended = PQexec(other->get(), terminate.c_str());
    ASSERT_EQ(PQresultStatus(ended), PGRES_TUPLES_OK) << PQresultErrorMessage(ended);
    EXPECT_STREQ(PQgetvalue(ended, 0, 0), "t");
    PQclear(ended);

    // The server's last words wait on the idle client: the take reads them and connects anew,
    // so no call fails for it.
    {
        auto client = pool.take();
        ASSERT_TRUE(client) << client.error().display();
        EXPECT_NE(backend_of(*client), idle_backend);
    }
    auto listed = driver->list_schemas();
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_EQ(pool.idle_count(), 1u);
}

std::string first_value(pg_conn* connection, const std::string& sql) {
    PGresult* result = PQexec(connection, sql.c_str());
    std::string out = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                          ? PQgetvalue(result, 0, 0)
                          : "<failed: " + std::string(PQresultErrorMessage(result)) + ">";
    PQclear(result);
    return out;
}

// A grid edit fires a trigger that runs arbitrary code; whatever session state it leaves must be
// gone when the client serves the tree or a table tab next.
TEST_F(PoolTest, WhatATriggerLeavesOnTheSessionNeverReachesTheNextUser) {
    struct Case {
        const char* kind;
        const char* leave;     // run by the trigger
        const char* probe;     // one value, compared with a new connection's
        bool refused = false;  // the edit itself is refused, its trigger's work undone
    };
    const Case cases[] = {
        {"custom setting", "SELECT set_config('app.velmo_carried', 'carried', false)",
         "SELECT coalesce(current_setting('app.velmo_carried', true), '')"},
        {"search path", "SET search_path = pg_catalog", "SHOW search_path"},
        {"statement timeout", "SET statement_timeout = '42s'", "SHOW statement_timeout"},
        {"date style", "SET DateStyle = 'SQL, DMY'", "SHOW DateStyle"},
        {"interval style", "SET IntervalStyle = 'sql_standard'", "SHOW IntervalStyle"},
        {"float digits", "SET extra_float_digits = -15", "SHOW extra_float_digits"},
        {"string escapes", "SET standard_conforming_strings = off",
         "SHOW standard_conforming_strings"},
        {"client encoding", "SET client_encoding = 'LATIN1'", "SHOW client_encoding", true},
        {"application name", "SET application_name = 'carried'", "SHOW application_name"},
        {"time zone", "SET TimeZone = 'Pacific/Chatham'", "SHOW TimeZone"},
        {"temp table", "CREATE TEMP TABLE velmo_carried (x int)",
         "SELECT (to_regclass('pg_temp.velmo_carried') IS NOT NULL)::text"},
        {"advisory lock", "SELECT pg_advisory_lock(hashtext(current_schema()))",
         "SELECT count(*)::text FROM pg_locks WHERE locktype = 'advisory' AND pid = "
         "pg_backend_pid()"},
        {"prepared statement", "PREPARE velmo_carried AS SELECT 1",
         "SELECT count(*)::text FROM pg_prepared_statements"},
        {"listen", "LISTEN velmo_carried", "SELECT count(*)::text FROM pg_listening_channels()"},
        // Last: a role left behind would refuse the later cases' statements.
        {"role", "SET ROLE pg_monitor", "SELECT current_user::text"},
        {"session authorization", "SET SESSION AUTHORIZATION pg_monitor",
         "SELECT session_user::text || ' ' || current_user::text"},
    };
    run("CREATE TABLE t (id int PRIMARY KEY, v int)");
    run("INSERT INTO t VALUES (1, 0)");
    run("CREATE TABLE todo (statement text)");
    run("INSERT INTO todo VALUES ('SELECT 1')");
    run("CREATE TABLE seen (backend int)");
    run("CREATE FUNCTION leave() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO " +
        table("seen") +
        " VALUES (pg_backend_pid()); "
        "EXECUTE (SELECT statement FROM " +
        table("todo") + "); RETURN NEW; END $$");
    run("CREATE TRIGGER leave AFTER UPDATE ON t FOR EACH ROW EXECUTE FUNCTION " + quoted(schema) +
        ".leave()");
    auto fresh = connect_client(settings);
    ASSERT_TRUE(fresh) << fresh.error().display();

    int value = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string expected = first_value(fresh->get(), c.probe);
        run("UPDATE todo SET statement = $leave$" + std::string(c.leave) + "$leave$");
        run("DELETE FROM seen");
        auto edited = driver->apply_row_edits(
            schema, "t",
            {driver::RowEdit::update({{"id", driver::CellValue::from_int(1)}},
                                     {{"v", driver::CellValue::from_int(++value)}})},
            {});
        if (c.refused) {
            ASSERT_FALSE(edited);
            auto next = driver->take_client();
            ASSERT_TRUE(next) << next.error().display();
            EXPECT_EQ(first_value(next->get(), c.probe), expected);
            continue;
        }
        ASSERT_TRUE(edited) << edited.error().display();
        const std::string edit_backend =
            first_value(fresh->get(), "SELECT backend::text FROM " + table("seen"));
        auto next = driver->take_client();
        ASSERT_TRUE(next) << next.error().display();
        ASSERT_EQ(std::to_string(backend_of(*next)), edit_backend)
            << "the edit's client serves next";
        EXPECT_EQ(first_value(next->get(), c.probe), expected);
    }
}

// Each text goes out as UTF-8: once a trigger or a view's function moved client_encoding, the
// server would store the next row's 'é' as 'Ã©' and send the rows after it in another encoding.
TEST_F(PoolTest, WorkGoesNoFurtherOnceUserCodeMovedTheClientEncoding) {
    const std::string e_acute = "\xC3\xA9";
    run("CREATE TABLE e (id int PRIMARY KEY, v text)");
    run("INSERT INTO e VALUES (1, 'a'), (2, 'b')");
    run("CREATE FUNCTION latin() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "PERFORM set_config('client_encoding', 'LATIN1', false); RETURN NEW; END $$");
    run("CREATE TRIGGER latin BEFORE UPDATE ON e FOR EACH ROW EXECUTE FUNCTION " + quoted(schema) +
        ".latin()");
    run("CREATE FUNCTION flip(x int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
        "PERFORM set_config('client_encoding', 'LATIN1', false); RETURN x; END $$");
    run("CREATE TABLE w (id int PRIMARY KEY, v text)");
    run("INSERT INTO w VALUES (1, '" + e_acute + "'), (2, '" + e_acute + "')");
    run("CREATE VIEW wv AS SELECT " + quoted(schema) + ".flip(id) AS id, v FROM " + table("w"));

    const auto to_e_acute = [&](int id) {
        return driver::RowEdit::update({{"id", driver::CellValue::from_int(id)}},
                                       {{"v", driver::CellValue::from_text(e_acute)}});
    };
    auto saved = driver->apply_row_edits(schema, "e", {to_e_acute(1), to_e_acute(2)}, {});
    ASSERT_FALSE(saved) << "a save whose second row would be misread reports success";
    EXPECT_NE(saved.error().display().find("client_encoding"), std::string::npos)
        << saved.error().display();
    EXPECT_EQ(scalar("SELECT string_agg(v, ',' ORDER BY id) FROM " + table("e")), "a,b")
        << "nothing of the refused save is kept";

    driver::PageRequest page;
    page.page_size = 10;
    auto read = driver->fetch_rows(schema, "wv", page);
    ASSERT_FALSE(read) << "rows sent in LATIN1 were shown as UTF-8";
    EXPECT_NE(read.error().display().find("client_encoding"), std::string::npos)
        << read.error().display();
    EXPECT_NE(read.error().display().find("so none are returned"), std::string::npos)
        << read.error().display();

    // The refused work's client is reset before it serves again.
    EXPECT_EQ(scalar("SHOW client_encoding"), "UTF8");
    auto plain = driver->fetch_rows(schema, "w", page);
    ASSERT_TRUE(plain) << plain.error().display();
}

// Skipping failed rows, each row commits on its own: one whose trigger moved the encoding is
// stored (its texts were read before the trigger ran) and counted so, and the rows after it go in
// UTF-8 again rather than be misread or reported as failed.
TEST_F(PoolTest, AnImportSkippingFailedRowsStoresEachRowOnceATriggerMovedTheEncoding) {
    const std::string e_acute = "\xC3\xA9";
    run("CREATE TABLE imp (id int PRIMARY KEY, v text)");
    run("CREATE FUNCTION latin_insert() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "PERFORM set_config('client_encoding', 'LATIN1', false); RETURN NEW; END $$");
    run("CREATE TRIGGER latin_insert BEFORE INSERT ON imp FOR EACH ROW EXECUTE FUNCTION " +
        quoted(schema) + ".latin_insert()");
    using driver::CellValue;
    // The repeated key fails the batch as a whole: its rows then go one statement each.
    const std::vector<std::vector<CellValue>> rows = {
        {CellValue::from_int(1), CellValue::from_text(e_acute)},
        {CellValue::from_int(2), CellValue::from_text(e_acute)},
        {CellValue::from_int(1), CellValue::from_text("again")},
        {CellValue::from_int(3), CellValue::from_text("x" + e_acute)}};
    std::atomic<bool> cancel{false};
    driver::ImportOptions skip;
    skip.skip_failed_rows = true;
    auto imported = driver->import_rows(schema, "imp", {"id", "v"}, rows, skip, {}, cancel);
    ASSERT_TRUE(imported) << "stored rows reported as failed: " << imported.error().display();
    EXPECT_EQ(imported->written, 3U);
    ASSERT_EQ(imported->failures.size(), 1U);
    EXPECT_EQ(imported->failures[0].line, 3U);
    EXPECT_EQ(scalar("SELECT string_agg(id || ':' || encode(convert_to(v, 'UTF8'), 'hex'), ',' "
                     "ORDER BY id) FROM " +
                     table("imp")),
              "1:c3a9,2:c3a9,3:78c3a9");
}

// A sidebar job or an import's CREATE TABLE runs one autocommitted statement on a pooled client:
// one whose trigger moved the encoding committed, so it is told as done, with the notice, and the
// client reads in UTF-8 when it serves again.
TEST_F(PoolTest, AnAutocommittedStatementWhoseTriggerMovedTheEncodingKeepsItsOutcome) {
    const std::string e_acute = "\xC3\xA9";
    run("CREATE TABLE tt (id int, v text)");
    run("INSERT INTO tt VALUES (1, 'a'), (2, 'b')");
    run("CREATE FUNCTION latin_stmt() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "PERFORM set_config('client_encoding', 'LATIN1', false); RETURN NULL; END $$");
    run("CREATE TRIGGER latin_truncate AFTER TRUNCATE ON tt FOR EACH STATEMENT EXECUTE FUNCTION " +
        quoted(schema) + ".latin_stmt()");
    run("CREATE TRIGGER latin_insert AFTER INSERT ON tt FOR EACH STATEMENT EXECUTE FUNCTION " +
        quoted(schema) + ".latin_stmt()");
    struct Case {
        std::string sql;
        std::string stored;  // what the table holds after
    };
    const Case cases[] = {
        {"TRUNCATE " + table("tt"), ""},
        {"INSERT INTO " + table("tt") + " VALUES (3, '" + e_acute + "') RETURNING v", "3:c3a9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto done = driver->execute(schema, c.sql, 100);
        ASSERT_TRUE(done) << "committed work reported as failed: " << done.error().display();
        ASSERT_FALSE(done->messages.empty()) << "the moved encoding went unannounced";
        EXPECT_NE(done->messages.back().find("client_encoding"), std::string::npos)
            << done->messages.back();
        if (const auto* rows = done->first_rows()) {
            EXPECT_EQ(rows->row_count(), 0U) << "rows read in LATIN1 were shown";
        }
        EXPECT_EQ(scalar("SELECT coalesce(string_agg(id || ':' || encode(convert_to(v, 'UTF8'), "
                         "'hex'), ',' ORDER BY id), '') FROM " +
                         table("tt")),
                  c.stored);
        expect_utf8_again(driver->execute(schema, kUtf8Check, 1));
    }
    // The sidebar's Truncate takes the catalogue's path, not execute's.
    run("INSERT INTO " + table("tt") + " VALUES (4, 'd')");
    auto truncated = driver->truncate_table(schema, "tt");
    ASSERT_TRUE(truncated) << "committed truncate reported as failed: "
                           << truncated.error().display();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("tt")), "0");
    expect_utf8_again(driver->execute(schema, kUtf8Check, 1));
}

// An AI read runs BEGIN READ ONLY, the statement and ROLLBACK in one exchange: the rollback puts
// back an encoding the statement's function moved before the server reports it, yet the rows
// came in that encoding. They are refused, and the session reads in UTF-8 after.
TEST_F(PoolTest, AnAiReadOfAViewWhoseFunctionMovesTheEncodingIsRefused) {
    const std::string e_acute = "\xC3\xA9";
    run("CREATE FUNCTION lt() RETURNS text LANGUAGE plpgsql AS $$ BEGIN "
        "PERFORM set_config('client_encoding', 'LATIN1', false); RETURN 'caf' || chr(233); END "
        "$$");
    run("CREATE TABLE src (id int)");
    run("INSERT INTO src VALUES (1), (2)");
    run("CREATE VIEW ltv AS SELECT id, " + quoted(schema) + ".lt() AS w FROM " + table("src"));
    // A read-only query tab runs them apart, and is refused too: nothing of a read stands.
    for (const bool rows_only : {true, false}) {
        SCOPED_TRACE(rows_only ? "rows only" : "a read-only tab");
        driver::SessionOptions options;
        options.read_only = true;
        options.rows_only = rows_only;
        auto opened = driver->open_session(options);
        ASSERT_TRUE(opened) << opened.error().display();
        auto& session = **opened;
        const std::string reads[] = {
            "SELECT " + quoted(schema) + ".lt() AS w, '" + e_acute + "' AS lit",
            "SELECT * FROM " + table("ltv") + " ORDER BY id",
            "SELECT id FROM " + table("ltv") + " ORDER BY id",  // a cursor over the view
        };
        for (const auto& sql : reads) {
            SCOPED_TRACE(sql);
            auto read = session.execute(sql, {});
            ASSERT_FALSE(read) << "rows read in LATIN1 returned as a success";
            EXPECT_NE(read.error().display().find("client_encoding"), std::string::npos)
                << read.error().display();
            expect_utf8_again(session.execute(kUtf8Check, {}));
        }
    }
}

// On a query tab's own session the statement (or a function it calls) may be what moved it: the
// session is put back to UTF8 and says so, or is closed where it cannot be.
TEST_F(PoolTest, AQueryTabSessionNeverGoesOnInAnotherEncoding) {
    const std::string e_acute = "\xC3\xA9";
    run("CREATE TABLE kept (id int)");
    run("CREATE FUNCTION add_and_latin(n int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
        "INSERT INTO " +
        table("kept") +
        " VALUES (n); PERFORM set_config('client_encoding', 'LATIN1', false); RETURN n; END $$");
    run("CREATE FUNCTION latin_later() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "PERFORM set_config('client_encoding', 'LATIN1', false); RETURN NULL; END $$");
    run("CREATE TABLE later (id int)");
    run("CREATE CONSTRAINT TRIGGER latin_later AFTER INSERT ON later DEFERRABLE INITIALLY "
        "DEFERRED FOR EACH ROW EXECUTE FUNCTION " +
        quoted(schema) + ".latin_later()");
    // The statement's work stands: told it failed, a user would run it again.
    struct Case {
        const char* kind;
        std::vector<std::string> before;  // run first, expected to succeed
        std::string moving;
        std::vector<std::string> after;  // run once the session is set back
        std::string stored;              // counts 1 once the work stands; empty: none to check
    };
    const Case cases[] = {
        {"typed SET", {}, "SET client_encoding = 'LATIN1'", {}, ""},
        {"a function that writes, committed",
         {},
         "SELECT " + quoted(schema) + ".add_and_latin(1)",
         {},
         "SELECT count(*) FROM " + table("kept") + " WHERE id = 1"},
        {"inside a transaction",
         {"BEGIN", "INSERT INTO " + table("kept") + " VALUES (2)"},
         "SET client_encoding TO LATIN1",
         {"COMMIT"},
         "SELECT count(*) FROM " + table("kept") + " WHERE id = 2"},
        {"a local setting", {"BEGIN"}, "SET LOCAL client_encoding = 'WIN1252'", {"ROLLBACK"}, ""},
        {"a deferred trigger at COMMIT",
         {"BEGIN", "INSERT INTO " + table("later") + " VALUES (3)"},
         "COMMIT",
         {},
         "SELECT count(*) FROM " + table("later") + " WHERE id = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto opened = driver->open_session({});
        ASSERT_TRUE(opened) << opened.error().display();
        auto& session = **opened;
        for (const auto& sql : c.before) ASSERT_TRUE(session.execute(sql, {})) << sql;
        auto moved = session.execute(c.moving, {});
        ASSERT_TRUE(moved) << "work that stands reported as failed: " << moved.error().display();
        ASSERT_FALSE(moved->messages.empty()) << "the session went on in LATIN1 unannounced";
        EXPECT_NE(moved->messages.back().find("client_encoding"), std::string::npos)
            << moved->messages.back();
        if (const auto* rows = moved->first_rows()) {
            EXPECT_EQ(rows->row_count(), 0U) << "rows read in LATIN1 were shown";
        }
        for (const auto& sql : c.after) ASSERT_TRUE(session.execute(sql, {})) << sql;
        if (!c.stored.empty()) {
            EXPECT_EQ(scalar(c.stored), "1");
        }
        auto next = session.execute(
            "SELECT octet_length('" + e_acute + "')::text || ' ' || '" + e_acute + "'", {});
        ASSERT_TRUE(next) << next.error().display();
        const auto* cell = next->first_cell();
        ASSERT_TRUE(cell);
        EXPECT_EQ(driver::cell_display_text(*cell), "2 " + e_acute);
    }
}

// The client a tab's session takes over from the pool comes reset, tells its notices to the
// session only, and the pool serves on with a connection of its own.
TEST_F(PoolTest, AQuerySessionTakesAnIdleClientInsteadOfSigningInAgain) {
    PostgresPool& pool = *driver->pool();
    int idle_backend = 0;
    {
        auto client = pool.take();
        ASSERT_TRUE(client) << client.error().display();
        idle_backend = backend_of(*client);
        // Left behind by the client's last user: the reset on its return takes it away.
        PGresult* set = PQexec(client->get(), "SET statement_timeout = '4321s'");
        ASSERT_EQ(PQresultStatus(set), PGRES_COMMAND_OK) << PQresultErrorMessage(set);
        PQclear(set);
    }
    ASSERT_EQ(pool.idle_count(), 1u);
    auto opened = driver->open_session({schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    auto& session = **opened;
    EXPECT_EQ(pool.idle_count(), 0u);
    const auto value = [&session](const std::string& sql) {
        auto read = session.execute(sql, {});
        if (!read) return "<failed: " + read.error().display() + ">";
        const auto* cell = read->first_cell();
        return cell ? driver::cell_display_text(*cell) : std::string("<no value>");
    };
    EXPECT_EQ(value("SELECT pg_backend_pid()::text"), std::to_string(idle_backend))
        << "the session signed in anew while an idle client waited";
    EXPECT_EQ(value("SHOW statement_timeout"), "0");
    EXPECT_EQ(value("SELECT current_schema()"), schema);
    auto noted = session.execute("DO $$BEGIN RAISE NOTICE 'on the taken client'; END$$", {});
    ASSERT_TRUE(noted) << noted.error().display();
    EXPECT_EQ(noted->messages, std::vector<std::string>{"NOTICE: on the taken client"});

    auto pooled = driver->execute(schema, "SELECT pg_backend_pid()::text", 1);
    ASSERT_TRUE(pooled) << pooled.error().display();
    ASSERT_TRUE(pooled->first_cell());
    EXPECT_NE(driver::cell_display_text(*pooled->first_cell()), std::to_string(idle_backend));
    EXPECT_EQ(pool.idle_count(), 1u);
    // With the pool empty, a session signs in on its own.
    {
        auto held = pool.take();
        ASSERT_TRUE(held);
        auto second = driver->open_session({});
        ASSERT_TRUE(second) << second.error().display();
        auto pid = (*second)->execute("SELECT pg_backend_pid()::text", {});
        ASSERT_TRUE(pid && pid->first_cell());
        EXPECT_NE(driver::cell_display_text(*pid->first_cell()), std::to_string(backend_of(*held)));
    }
}

}  // namespace
}  // namespace velmo::db::postgres
