// A statement with nothing to settle before it runs (no parameters, no cursor, no copy) goes to the
// server in one exchange, in or out of the user's transaction, and answers as the prepared path
// does: the same columns, types and values, the same errors, the transaction left as before.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "db/postgres/errors.h"
#include "db/postgres/query.h"
#include "db/postgres/runner.h"
#include "driver_fixture.h"
#include "postgres_server.h"

namespace velmo::db::postgres {
namespace {

using driver::TransactionStatus;
using testing::DriverTest;

// The exchanges the client makes while it lives: each sync or simple query it sends waits for
// the server's answer before anything else goes.
class Exchanges {
  public:
    explicit Exchanges(PGconn* connection) : connection_(connection), file_(std::tmpfile()) {
        PQtrace(connection_, file_);
        PQsetTraceFlags(connection_, PQTRACE_SUPPRESS_TIMESTAMPS);
    }
    Exchanges(const Exchanges&) = delete;
    Exchanges& operator=(const Exchanges&) = delete;
    ~Exchanges() {
        PQuntrace(connection_);
        std::fclose(file_);
    }
    // The client's messages as libpq traced them, one a line.
    std::string sent() const {
        std::string all;
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return all;
        char line[4096];
        while (std::fgets(line, sizeof line, file_) != nullptr)
            if (line[0] == 'F') all += line;
        return all;
    }
    int count() const {
        const std::string all = sent();
        int waits = 0;
        for (const std::string_view word : {"\tSync\n", "\tQuery\t"})
            for (std::size_t at = all.find(word); at != std::string::npos;
                 at = all.find(word, at + 1))
                ++waits;
        return waits;
    }

  private:
    PGconn* connection_;
    std::FILE* file_;
};

std::string sqlstate(const driver::DbError& error) {
    return sqlstate_of(error).value_or("");
}

// The same columns (names and types), values and origins.
void expect_same_rows(const driver::ResultSet& rows, const driver::ResultSet& expected) {
    ASSERT_EQ(rows.row_count(), expected.row_count());
    ASSERT_EQ(rows.column_count(), expected.column_count());
    ASSERT_EQ(rows.origins.size(), expected.origins.size());
    for (std::size_t col = 0; col < rows.column_count(); ++col) {
        SCOPED_TRACE(expected.columns()[col].name);
        EXPECT_EQ(rows.columns()[col], expected.columns()[col]);
        EXPECT_EQ(rows.origins[col], expected.origins[col]);
        for (std::size_t r = 0; r < rows.row_count(); ++r)
            EXPECT_EQ(rows.cell(r, col), expected.cell(r, col))
                << driver::cell_display_text(rows.cell(r, col)) << " against "
                << driver::cell_display_text(expected.cell(r, col));
    }
}

// The session a query tab runs its statements on, in the test's schema.
using StatementExchangesTest = DriverTest;

TEST_F(StatementExchangesTest, AStatementOfNoParametersIsOneExchangeInOrOutOfATransaction) {
    VELMO_REQUIRE_POSTGRES(connection);
    PGconn* c = connection.get();
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, note text)");
    ASSERT_TRUE(run_simple(c, "SET search_path TO " + quoted(schema)));
    struct Case {
        std::string sql;
        std::uint64_t affected;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES ({}, 'a')", 1},       {"UPDATE t SET note = 'b' WHERE id = {}", 1},
        {"CREATE TEMP TABLE scratch_{} (n int)", 0}, {"DO $$BEGIN PERFORM {}; END$$", 0},
        {"SET LOCAL work_mem = '{}MB'", 0},          {"", 0},
    };
    for (const bool in_transaction : {false, true}) {
        const int pass = in_transaction ? 2 : 1;
        if (in_transaction) {
            ASSERT_TRUE(run_simple(c, "BEGIN"));
        }
        for (const Case& shape : cases) {
            const std::string sql = fmt::format(fmt::runtime(shape.sql), pass);
            SCOPED_TRACE(sql + (in_transaction ? " (in a transaction)" : ""));
            const Exchanges exchanges(c);
            auto ran = run_statement(c, sql, {}, 100);
            ASSERT_TRUE(ran) << ran.error().display();
            const auto* count = std::get_if<driver::AffectedRows>(&ran->statements.front());
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(count->count, shape.affected);
            EXPECT_EQ(exchanges.count(), 1) << exchanges.sent();
            EXPECT_EQ(PQtransactionStatus(c), in_transaction ? PQTRANS_INTRANS : PQTRANS_IDLE);
        }
    }
    ASSERT_TRUE(run_simple(c, "COMMIT"));
    EXPECT_EQ(scalar("SELECT string_agg(id || note, ',' ORDER BY id) FROM " + table("t")), "1b,2b");
}

// The rows a statement returns in one exchange are those a read of the same columns gives: the
// same names, types and values, user types looked up, and the table each column comes from.
TEST_F(StatementExchangesTest, RowsReturnedInOneExchangeAreTypedAsARead) {
    run("CREATE TYPE " + table("mood") + " AS ENUM ('calm', 'cross')");
    run("CREATE DOMAIN " + table("pos") + " AS int CHECK (VALUE > 0)");
    run("CREATE TABLE " + table("v") +
        " (id int PRIMARY KEY, n numeric(12,4), f float8, b bool, t timestamptz, d date, "
        "i interval, raw bytea, j jsonb, a int[], m mood, p pos, u uuid, tx text, nothing text)");
    run("INSERT INTO " + table("v") +
        " VALUES (1, 12345678.1234, -0.1, true, '2027-01-05 06:00:00.123456+00', '0044-03-15 BC', "
        "'1 day 02:03:04.5', '\\x00ff27', '{\"k\": [1, \"é\"]}', '{1,NULL,3}', 'cross', 7, "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', E'tab\\there ''q''', NULL)");
    const std::string columns = "id, n, f, b, t, d, i, raw, j, a, m, p, u, tx, nothing";
    auto s = schema_session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->execute("SET TIME ZONE 'Asia/Kolkata'", {}));
    auto read = s->execute("SELECT " + columns + " FROM v", {});
    ASSERT_TRUE(read) << read.error().display();
    const driver::ResultSet* expected = read->first_rows();
    ASSERT_NE(expected, nullptr);
    for (const bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
        if (in_transaction) {
            ASSERT_TRUE(s->execute("BEGIN", {}));
        }
        auto returned = s->execute("UPDATE v SET id = id RETURNING " + columns, {});
        ASSERT_TRUE(returned) << returned.error().display();
        const driver::ResultSet* rows = returned->first_rows();
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->row_count(), 1u);
        expect_same_rows(*rows, *expected);
        if (in_transaction) {
            EXPECT_EQ(s->transaction_status(), TransactionStatus::Open);
            ASSERT_TRUE(s->execute("COMMIT", {}));
        }
    }
}

// A statement the server cannot read is refused before it runs and leaves the user's transaction
// open, as the prepared path's savepoint did; one that fails as it runs aborts it, as it would in
// the server's own client. The user's savepoints are the user's own: none nests in the driver's.
TEST_F(StatementExchangesTest, AFailureInTheMiddleLeavesTheTransactionAsBefore) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY)");
    struct Case {
        std::string failing;
        std::string said;
        bool aborts;
    };
    const Case cases[] = {
        {"INSRT INTO t VALUES (5)", "syntax error", false},
        {"INSERT INTO nowhere VALUES (5)", "\"nowhere\" does not exist", false},
        {"INSERT INTO t VALUES ('five')", "invalid input syntax", false},
        {"INSERT INTO t VALUES (1)", "duplicate key", true},
        {"DO $$BEGIN RAISE EXCEPTION 'boom'; END$$", "boom", true},
        {"UPDATE t SET id = 1 / (id - 1) RETURNING id", "division by zero", true},
    };
    for (const Case& c : cases) {
        for (const bool in_transaction : {false, true}) {
            SCOPED_TRACE(c.failing + (in_transaction ? " (in a transaction)" : ""));
            run("TRUNCATE " + table("t"));
            auto s = schema_session();
            ASSERT_TRUE(s);
            if (in_transaction) {
                ASSERT_TRUE(s->execute("BEGIN", {}));
            }
            ASSERT_TRUE(s->execute("INSERT INTO t VALUES (1)", {}));
            auto failed = s->execute(c.failing, {});
            ASSERT_FALSE(failed);
            EXPECT_NE(failed.error().display().find(c.said), std::string::npos)
                << failed.error().display();
            if (!in_transaction) {
                EXPECT_EQ(s->transaction_status(), TransactionStatus::Idle);
                EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "1");
                continue;
            }
            EXPECT_EQ(s->transaction_status(),
                      c.aborts ? TransactionStatus::Failed : TransactionStatus::Open);
            auto next = s->execute("INSERT INTO t VALUES (2)", {});
            EXPECT_EQ(next.has_value(), !c.aborts);
            if (!next) {
                EXPECT_EQ(sqlstate(next.error()), "25P02");
            }
            EXPECT_EQ(s->execute("COMMIT", {}).has_value(), !c.aborts);
            EXPECT_EQ(s->transaction_status(), TransactionStatus::Idle);
            EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), c.aborts ? "0" : "2");
        }
    }

    run("TRUNCATE " + table("t"));
    auto s = schema_session();
    ASSERT_TRUE(s);
    for (const char* step :
         {"BEGIN", "INSERT INTO t VALUES (10)", "SAVEPOINT mine", "INSERT INTO t VALUES (11)",
          "ROLLBACK TO SAVEPOINT mine", "INSERT INTO t VALUES (12)", "SAVEPOINT again",
          "INSERT INTO t VALUES (13)", "RELEASE SAVEPOINT again", "SAVEPOINT last",
          "INSERT INTO t VALUES (10)"}) {
        SCOPED_TRACE(step);
        auto ran = s->execute(step, {});
        if (std::string_view(step) == "INSERT INTO t VALUES (10)" &&
            s->transaction_status() == TransactionStatus::Failed)
            break;
        ASSERT_TRUE(ran) << ran.error().display();
    }
    EXPECT_EQ(s->transaction_status(), TransactionStatus::Failed);
    ASSERT_TRUE(s->execute("ROLLBACK TO SAVEPOINT last", {}));
    ASSERT_TRUE(s->execute("COMMIT", {}));
    EXPECT_EQ(scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + table("t")),
              "10,12,13");
}

// Stop while the statement runs on the server: it ends cancelled, the session stays usable, and
// in a transaction the server has aborted it, as with any statement the user's own client stopped.
TEST_F(StatementExchangesTest, AStopInsideALongStatementCancelsIt) {
    run("CREATE TABLE " + table("t") + " (id int)");
    for (const bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
        auto s = schema_session();
        ASSERT_TRUE(s);
        auto backend = s->execute("SELECT pg_backend_pid()", {});
        ASSERT_TRUE(backend && backend->first_cell());
        const std::string pid = driver::cell_display_text(*backend->first_cell());
        if (in_transaction) {
            ASSERT_TRUE(s->execute("BEGIN", {}));
        }
        ASSERT_TRUE(s->execute("INSERT INTO t VALUES (1)", {}));
        auto long_one = std::async(std::launch::async, [&] {
            return s->execute("DO $$BEGIN PERFORM pg_sleep(120); END$$", {});
        });
        EXPECT_TRUE(testing::server_says(
            *driver, "SELECT count(*) = 1 FROM pg_stat_activity WHERE pid = " + pid +
                         " AND state = 'active' AND wait_event = 'PgSleep'"))
            << "the statement never showed as sleeping on the server";
        auto sent = s->cancel_handle()->cancel();
        EXPECT_TRUE(sent) << sent.error().display();
        auto stopped = long_one.get();
        ASSERT_FALSE(stopped);
        EXPECT_TRUE(stopped.error().is_cancelled()) << stopped.error().display();
        EXPECT_EQ(s->transaction_status(),
                  in_transaction ? TransactionStatus::Failed : TransactionStatus::Idle);
        if (in_transaction) {
            ASSERT_TRUE(s->execute("ROLLBACK", {}));
        }
        auto after = s->execute("SELECT count(*) FROM t", {});
        ASSERT_TRUE(after) << after.error().display();
        EXPECT_EQ(driver::cell_display_text(*after->first_cell()), in_transaction ? "0" : "1");
        run("TRUNCATE " + table("t"));
    }
}

// A statement the server runs only outside a transaction block is sent alone there, never amid
// other queries of one exchange, which the server refuses as it does a transaction block; inside
// the user's transaction the server refuses it as before, and the transaction is failed.
TEST_F(StatementExchangesTest, WhatRefusesATransactionBlockRunsOutsideOneAndIsRefusedInOne) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, note text)");
    const std::string database = "velmo_refuses_" + std::to_string(getpid());
    struct Case {
        std::string sql;
        std::string outside;  // what the server says outside a transaction; empty: it runs
    };
    const Case cases[] = {
        {"VACUUM (ANALYZE) t", ""},
        {"CREATE INDEX CONCURRENTLY t_note ON t (note)", ""},
        {"REINDEX INDEX CONCURRENTLY t_note", ""},
        {"REINDEX TABLE CONCURRENTLY t", ""},
        {"DROP INDEX CONCURRENTLY t_note", ""},
        {"CREATE DATABASE " + database, ""},
        {"DROP DATABASE " + database, ""},
        // A value the server refuses once past the transaction check: the file stays as it was.
        {"ALTER SYSTEM SET work_mem = 'none'", "22023"},
    };
    auto s = schema_session();
    ASSERT_TRUE(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto ran = s->execute(c.sql, {});
        if (c.outside.empty()) {
            EXPECT_TRUE(ran) << ran.error().display();
        } else {
            ASSERT_FALSE(ran);
            EXPECT_EQ(sqlstate(ran.error()), c.outside) << ran.error().display();
        }
        EXPECT_EQ(s->transaction_status(), TransactionStatus::Idle);
        ASSERT_TRUE(s->execute("BEGIN", {}));
        auto refused = s->execute(c.sql, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(sqlstate(refused.error()), "25001") << refused.error().display();
        EXPECT_NE(refused.error().display().find("cannot run inside a transaction block"),
                  std::string::npos)
            << refused.error().display();
        EXPECT_EQ(s->transaction_status(), TransactionStatus::Failed);
        ASSERT_TRUE(s->execute("ROLLBACK", {}));
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_database WHERE datname = '" + database + "'"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_indexes WHERE schemaname = '" + schema + "'"), "1");
}

// Statements that answer rows but read none through a cursor (SHOW, CALL with OUT parameters,
// FETCH from the user's cursor, EXECUTE, an EXPLAIN in a transaction) give the columns, types,
// values and origins a read of the same gives.
TEST_F(StatementExchangesTest, RowsOfStatementsThatAreNoReadAreThoseOfTheSameRead) {
    run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, note text)");
    run("INSERT INTO " + table("t") + " VALUES (1, 'a'), (2, NULL), (3, 'c')");
    run("CREATE PROCEDURE " + table("pr") +
        " (IN a int, INOUT b int, OUT c text) LANGUAGE plpgsql AS $$BEGIN b := a + b; "
        "c := 'x' || a; END$$");
    struct Case {
        std::string statement;
        std::string read;  // outside a transaction
    };
    const Case cases[] = {
        {"SHOW work_mem", "SELECT current_setting('work_mem') AS work_mem"},
        {"CALL pr(1, 2, NULL)", "SELECT 3 AS b, 'x1'::text AS c"},
        {"FETCH 2 FROM c", "SELECT id, note FROM t ORDER BY id LIMIT 2"},
        {"EXECUTE p", "SELECT id, note FROM t WHERE id > 1 ORDER BY id"},
        {"EXPLAIN (COSTS OFF) SELECT id FROM t WHERE id = 1",
         "EXPLAIN (COSTS OFF) SELECT id FROM t WHERE id = 1"},
    };
    auto reader = schema_session();
    auto s = schema_session();
    ASSERT_TRUE(reader && s);
    ASSERT_TRUE(s->execute("PREPARE p AS SELECT id, note FROM t WHERE id > 1 ORDER BY id", {}));
    for (const bool in_transaction : {false, true}) {
        if (in_transaction) {
            ASSERT_TRUE(s->execute("BEGIN", {}));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.statement + (in_transaction ? " (in a transaction)" : ""));
            ASSERT_TRUE(s->execute(
                "DECLARE c CURSOR WITH HOLD FOR SELECT id, note FROM t ORDER BY id", {}));
            auto read = reader->execute(c.read, {});
            ASSERT_TRUE(read) << read.error().display();
            auto answered = s->execute(c.statement, {});
            ASSERT_TRUE(answered) << answered.error().display();
            ASSERT_TRUE(s->execute("CLOSE c", {}));
            const driver::ResultSet* expected = read->first_rows();
            const driver::ResultSet* rows = answered->first_rows();
            ASSERT_TRUE(expected && rows);
            expect_same_rows(*rows, *expected);
            EXPECT_EQ(s->transaction_status(),
                      in_transaction ? TransactionStatus::Open : TransactionStatus::Idle);
        }
    }
    ASSERT_TRUE(s->execute("COMMIT", {}));
}

// The server's notices come with the statement's answer, each once and in the order it sent
// them; its own statement timeout ends a statement as a cancel does, leaving the transaction as
// the server left it and the session usable.
TEST_F(StatementExchangesTest, NoticesComeInOrderAndTheServersTimeoutEndsTheStatementInPlace) {
    run("CREATE TABLE " + table("t") + " (id int)");
    for (const bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
        auto s = schema_session();
        ASSERT_TRUE(s);
        if (in_transaction) {
            ASSERT_TRUE(s->execute("BEGIN", {}));
            auto again = s->execute("BEGIN", {});
            ASSERT_TRUE(again) << again.error().display();
            EXPECT_EQ(again->messages, std::vector<std::string>{
                                           "WARNING: there is already a transaction in progress"});
        }
        auto told = s->execute(
            "DO $$BEGIN RAISE NOTICE 'one'; RAISE WARNING 'two'; INSERT INTO t VALUES (1); "
            "RAISE NOTICE 'three'; END$$",
            {});
        ASSERT_TRUE(told) << told.error().display();
        EXPECT_EQ(told->messages,
                  (std::vector<std::string>{"NOTICE: one", "WARNING: two", "NOTICE: three"}));
        ASSERT_TRUE(s->execute("SET statement_timeout = '1s'", {}));
        auto stopped = s->execute("UPDATE t SET id = id + 1 RETURNING pg_sleep(60)", {});
        ASSERT_FALSE(stopped);
        EXPECT_EQ(sqlstate(stopped.error()), "57014") << stopped.error().display();
        EXPECT_EQ(s->transaction_status(),
                  in_transaction ? TransactionStatus::Failed : TransactionStatus::Idle);
        if (in_transaction) {
            ASSERT_TRUE(s->execute("ROLLBACK", {}));
        } else {
            ASSERT_TRUE(s->execute("RESET statement_timeout", {}));
        }
        auto after = s->execute("SELECT coalesce(string_agg(id::text, ','), 'none') FROM t", {});
        ASSERT_TRUE(after && after->first_cell()) << (after ? "" : after.error().display());
        EXPECT_EQ(driver::cell_display_text(*after->first_cell()), in_transaction ? "none" : "1");
        run("TRUNCATE " + table("t"));
    }
}

// libpq sends a statement's text up to its first NUL byte: a statement holding one is refused as
// the server refuses such a text, and no part of it runs, on every way a statement goes (alone,
// in the user's transaction, a read-only or rows-only session, the driver's pooled client).
TEST_F(StatementExchangesTest, AStatementHoldingANulIsRefusedAndNoPartOfItRuns) {
    run("CREATE TABLE " + table("t") + " (id int)");
    run("INSERT INTO " + table("t") + " VALUES (1), (2), (3)");
    using namespace std::string_literals;
    const std::string deletes = "DELETE FROM t\0 WHERE id = 1"s;
    const std::string reads = "SELECT count(*) FROM t\0 WHERE id = 1"s;
    struct Case {
        std::string what;
        bool read_only;
        bool rows_only;
        bool in_transaction;
        std::string sql;
    };
    const Case cases[] = {
        {"a session", false, false, false, deletes},
        {"a session in a transaction", false, false, true, deletes},
        {"a session, a read", false, false, false, reads},
        {"a read-only session", true, false, false, reads},
        {"a rows-only session", true, true, false, reads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = schema_session(c.read_only, c.rows_only);
        ASSERT_TRUE(s);
        if (c.in_transaction) {
            ASSERT_TRUE(s->execute("BEGIN", {}));
        }
        auto refused = s->execute(c.sql, {});
        ASSERT_FALSE(refused) << "a part of it ran";
        EXPECT_EQ(sqlstate(refused.error()), "22021") << refused.error().display();
        EXPECT_EQ(s->transaction_status(),
                  c.in_transaction ? TransactionStatus::Open : TransactionStatus::Idle);
        if (c.in_transaction) {
            ASSERT_TRUE(s->execute("COMMIT", {}));
        }
        EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "3");
    }
    auto pooled = driver->execute(schema, deletes, 0);
    ASSERT_FALSE(pooled);
    EXPECT_EQ(sqlstate(pooled.error()), "22021") << pooled.error().display();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "3");
}

}  // namespace
}  // namespace velmo::db::postgres
