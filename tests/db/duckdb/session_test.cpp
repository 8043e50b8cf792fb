/*
 * Runs statements through DuckDB sessions and the driver itself, and checks what comes back:
 * affected counts, rows, error texts, cancels and timing. The session tests seed tables through
 * the fixture, then open sessions on its one driver, so a table committed by one connection is
 * there for the next. The tests of opening files do without the fixture: they build files in a
 * temporary folder and call DuckDbDriver::create on them, with a forked child holding a lock where
 * one is needed. Failures are told apart by is_cancelled, is_connection and the display text, so
 * several exact messages are pinned here and must change together with the driver's.
 */
#include <duckdb.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "db/duckdb/connection.h"
#include "db/duckdb/engine_value.h"
#include "db/duckdb/statement_runner.h"
#include "duckdb_fixture.h"
#include "storage/temp_folder.h"
#include "support/cancel_until_ended.h"
#include "support/not_database_files.h"
#include "support/own_time.h"

namespace velmo::db::duckdb {
namespace {

using driver::AffectedRows;
using driver::CellValue;
using testing::DuckDbFixture;

// Adds session opening to the shared fixture, whose driver_ each session comes from.
class DuckDbSessionTest : public DuckDbFixture {
  protected:
    // A failed open is recorded without ending the test and yields a null pointer, because the
    // fatal ASSERT macros need a function that returns void. The error is read just on failure:
    // the macro evaluates what is streamed into it only when the check does not hold.
    std::unique_ptr<QuerySession> session(bool read_only = false) {
        SessionOptions options;
        options.read_only = read_only;
        auto opened = driver_->open_session(options);
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? std::move(*opened) : nullptr;
    }
};

TEST_F(DuckDbSessionTest, OutcomeDependsOnStatementKind) {
    run("CREATE TABLE t (id INTEGER, name VARCHAR)");
    auto s = session();
    struct Case {
        std::string sql;
        std::optional<std::uint64_t> affected;  // none: a result set of `rows` rows
        std::size_t rows;
    };
    // The cases share one table and build on each other, so their order matters. The first two
    // inserts leave ids 1, 2 and 3; the UPDATE of id 3 then has a row to hit, and the last SELECT
    // finds 3 rows. That two-statement text must answer for its final statement, not for SELECT 1.
    // The UPDATE with the word Returning in its comment is expected as a one-row result set, not
    // as a count.
    const Case cases[] = {
        {"INSERT INTO t VALUES (1, 'a'), (2, 'b')", 2, 0},
        {"INSERT INTO t VALUES (3, 'c') RETURNING id", std::nullopt, 1},
        {"/* Returning */ UPDATE t SET name = 'z' WHERE id = 3", std::nullopt, 1},
        {"UPDATE t SET name = 'y' WHERE id > 100", 0, 0},
        {"SELECT 1; SELECT * FROM t", std::nullopt, 3},
        {"CREATE TABLE u (x INTEGER)", 0, 0},
    };
    for (const Case& c : cases) {
        auto result = s->execute(c.sql, {});
        ASSERT_TRUE(result) << c.sql << ": " << result.error().display();
        // This tests whether a count is expected at all, not its value: an optional holding 0, as
        // for CREATE TABLE, still takes this branch.
        if (c.affected) {
            const auto* affected = std::get_if<AffectedRows>(&result->statements.front());
            ASSERT_TRUE(affected) << c.sql;
            EXPECT_EQ(affected->count, *c.affected) << c.sql;
        } else {
            ASSERT_TRUE(result->first_rows()) << c.sql;
            EXPECT_EQ(result->first_rows()->row_count(), c.rows) << c.sql;
        }
    }
}

TEST_F(DuckDbSessionTest, RowLimitSetsTruncatedOnlyWhenRowsAreLeft) {
    auto s = session();
    struct Case {
        std::string sql;
        std::uint64_t limit;
        std::size_t rows;
        bool truncated;
    };
    // A limit of 0 means no rows, not no limit. Truncation depends on rows being left behind: 5 of
    // 5 is complete, and 0 of 0 is too, while 0 of 5 is cut. The 4000 of 5000 case ends inside a
    // chunk, since DuckDB hands out up to 2048 rows at a time and 4000 is 2048 + 1952.
    const Case cases[] = {
        {"SELECT * FROM range(5)", 0, 0, true},
        {"SELECT * FROM range(0)", 0, 0, false},
        {"SELECT * FROM range(5)", 5, 5, false},
        {"SELECT * FROM range(5000)", 4000, 4000, true},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.max_rows = c.limit;
        auto result = s->execute(c.sql, options);
        ASSERT_TRUE(result && result->first_rows()) << c.sql;
        EXPECT_EQ(result->first_rows()->row_count(), c.rows) << c.sql;
        EXPECT_EQ(result->first_rows()->truncated, c.truncated) << c.sql;
    }
}

// A result of many chunks is filled on worker threads: every row lands in its place, in order,
// whether the columns are read from the vectors or through Arrow (the list column), and a row
// cap inside a chunk or at its end keeps exactly the rows asked for.
TEST_F(DuckDbSessionTest, ManyChunksLandInOrder) {
    auto s = session();
    // DuckDB's / on integers gives a floating-point result, so q is a double column with a null at
    // each multiple of 7.
    const std::string direct =
        "SELECT range AS id, 'a name longer than one cell holds ' || range AS name, "
        "CASE WHEN range % 7 = 0 THEN NULL ELSE range / 4 END AS q, DATE '2020-01-01' + "
        "(range % 1000)::INTEGER AS day FROM range(100000)";
    // The first three columns match those of the other text, so the same checks serve both; the
    // list column in last place is what sends this one through Arrow.
    const std::string through_arrow =
        "SELECT range AS id, 'a name longer than one cell holds ' || range AS name, "
        "CASE WHEN range % 7 = 0 THEN NULL ELSE range / 4 END AS q, [range] AS l FROM "
        "range(100000)";
    for (const std::string& sql : {direct, through_arrow}) {
        // With chunks of 2048 rows, 65000 ends inside a chunk (31 * 2048 = 63488, then 1512 more),
        // and 2048 * 3 ends exactly on a chunk boundary.
        for (const std::uint64_t limit :
             {RunOptions::kNoRowLimit, std::uint64_t{65000}, std::uint64_t{2048 * 3}}) {
            SCOPED_TRACE(sql + " / " + std::to_string(limit));
            RunOptions options;
            options.max_rows = limit;
            auto result = s->execute(sql, options);
            ASSERT_TRUE(result && result->first_rows()) << (result ? "" : result.error().display());
            const driver::ResultSet& rows = *result->first_rows();
            // The minimum turns the no-limit value into the table's full 100000 rows, so one
            // expectation covers all three limits.
            const std::size_t expected = std::min<std::uint64_t>(limit, 100000);
            ASSERT_EQ(rows.row_count(), expected);
            EXPECT_EQ(rows.truncated, expected < 100000);
            // The step 331 is prime, so the samples fall at shifting offsets within the chunks and
            // meet both null and non-null values of q. Row 331 has q = 82.75, and row 2317 = 7 *
            // 331 has null.
            for (std::size_t r = 0; r < expected; r += 331) {
                const auto i = static_cast<std::int64_t>(r);
                ASSERT_EQ(rows.cell(r, 0), CellValue::from_int(i)) << r;
                EXPECT_EQ(rows.cell(r, 1).payload(),
                          "a name longer than one cell holds " + std::to_string(r));
                // Arena storage is asked for in the direct read alone; for the Arrow path just the
                // value is checked.
                if (sql == direct) {
                    EXPECT_TRUE(rows.cell(r, 1).in_arena()) << r;
                }
                EXPECT_EQ(rows.cell(r, 2), r % 7 == 0
                                               ? CellValue::null()
                                               : CellValue::from_float(static_cast<double>(i) / 4));
            }
        }
    }
    // A failure in a late chunk is the statement's error, not a short result.
    auto failed = s->execute(
        "SELECT CASE WHEN range = 90000 THEN error('boom at 90000') ELSE range END FROM "
        "range(100000)",
        {});
    // Row 90000 sits in the chunk with index 43, which starts at row 88064. By then many rows can
    // already be filled, so an error lost on a worker thread would show up here as a success.
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("boom at 90000"), std::string::npos)
        << failed.error().display();
    // The failed run must leave the session usable, with no worker or half-read result in the way
    // of the next statement.
    auto after = s->execute("SELECT 42", {});
    ASSERT_TRUE(after && after->first_cell());
    EXPECT_EQ(*after->first_cell(), CellValue::from_int(42));
}

// A result read straight from the vectors, with and without a BIT column, keeps every value
// through a copy, a move and a cut, and a cell taken out of it outlives it.
TEST_F(DuckDbSessionTest, DirectResultsKeepTheirValuesWhenCopiedCutAndLetGo) {
    auto s = session();
    // The BIT column is appended last, so the checks below can use columns 0 to 4 by the same
    // index in both rounds.
    for (const std::string bit : {"", ", range::BIT AS b"}) {
        SCOPED_TRACE(bit);
        auto result = s->execute(
            "SELECT range AS id, 'a text longer than a cell holds ' || range AS name, range / 4 "
            "AS q, DATE '2020-01-01' + (range % 1000)::INTEGER AS day, range % 2 = 0 AS even" +
                bit + " FROM range(20000)",
            {});
        ASSERT_TRUE(result && result->first_rows()) << (result ? "" : result.error().display());
        // The result set is moved out of the statement list, so result must not be read after
        // this.
        driver::ResultSet rows = std::get<driver::ResultSet>(std::move(result->statements.front()));
        // The copy is made before the original is moved and cut. If the two shared storage that
        // the cut changed, the checks of the copy further down would fail.
        const driver::ResultSet copy = rows;
        ASSERT_EQ(copy.row_count(), 20000u);
        EXPECT_TRUE(copy == rows);
        // The moved set is destroyed when this lambda returns, so the cell has to keep its text
        // alive by itself. The text is too long for a cell, which makes a dangling reference
        // possible; a short one would prove nothing.
        const CellValue taken = [&] {
            driver::ResultSet moved = std::move(rows);
            // Keeping 12345 rows makes 12344 the last valid index, which is the one read next.
            moved.truncate_rows(12345);
            EXPECT_EQ(moved.row_count(), 12345u);
            EXPECT_EQ(moved.cell(12344, 1).payload(), "a text longer than a cell holds 12344");
            return moved.cell(777, 1);
        }();
        EXPECT_EQ(taken.payload(), "a text longer than a cell holds 777");
        for (std::size_t r = 0; r < copy.row_count(); r += 997) {
            const auto i = static_cast<std::int64_t>(r);
            ASSERT_EQ(copy.cell(r, 0), CellValue::from_int(i));
            EXPECT_EQ(copy.cell(r, 1).payload(),
                      "a text longer than a cell holds " + std::to_string(r));
            EXPECT_EQ(copy.cell(r, 2), CellValue::from_float(static_cast<double>(i) / 4));
            // 18262 is the number of days from 1970-01-01 to 2020-01-01, since date_text counts
            // from the epoch. The query wraps at 1000, so row 1994 is 18262 + 994.
            EXPECT_EQ(copy.cell(r, 3), CellValue::from_date_time(date_text(18262 + i % 1000)));
            // Booleans come back as text cells, not as integers.
            EXPECT_EQ(copy.cell(r, 4), CellValue::from_text(r % 2 == 0 ? "true" : "false"));
        }
    }
}

// Dates, timestamps and booleans read straight from the vectors are written as text in place:
// across many chunks, with nulls, before the common era and with fractions of a second, each
// reads as the engine's value texts say.
TEST_F(DuckDbSessionTest, DirectDateTimeAndBooleanColumnsReadAsTheirTexts) {
    auto s = session();
    auto result = s->execute(
        "SELECT CASE WHEN range % 5 = 0 THEN NULL ELSE DATE '0001-01-01' + (range * 997 - "
        "800000)::INTEGER END AS d, make_timestamp(range * 123456789013 - 62135596800000000) AS "
        "ts, "
        "'1970-01-01 00:00:00+00'::TIMESTAMPTZ + to_microseconds(range * 7) AS tz, range % 3 = 0 "
        "AS b "
        "FROM range(9000)",
        {});
    ASSERT_TRUE(result && result->first_rows()) << (result ? "" : result.error().display());
    const driver::ResultSet& rows = *result->first_rows();
    ASSERT_EQ(rows.row_count(), 9000u);
    // Every row is compared, not a sample, because each text is written in place and a wrong
    // length or offset could spoil a single row.
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto i = static_cast<std::int64_t>(r);
        SCOPED_TRACE(r);
        // 719162 is the number of days from 0001-01-01 to 1970-01-01, which turns the query's
        // start date into epoch days. The offset stays negative up to row 802 (802 * 997 = 799594,
        // less than 800000), so those dates lie before the common era; row 803 is the first past
        // it.
        ASSERT_EQ(rows.cell(r, 0),
                  r % 5 == 0 ? CellValue::null()
                             : CellValue::from_date_time(date_text(-719162 + i * 997 - 800000)));
        // The constant is 0001-01-01 00:00:00 in microseconds before the epoch. Row 1 adds
        // 123456789013 microseconds, which is 34 h 17 min 36.789013 s, so the fraction uses all
        // six digits. The false asks for a text without a time zone.
        ASSERT_EQ(rows.cell(r, 1), CellValue::from_date_time(timestamp_text(
                                       i * 123456789013 - 62135596800000000, false)));
        // Row r lies 7 * r microseconds after the epoch. Even the last row reaches just 62993, so
        // these values differ in the fraction alone and test its leading zeros.
        ASSERT_EQ(rows.cell(r, 2), CellValue::from_date_time(timestamp_text(i * 7, true)));
        ASSERT_EQ(rows.cell(r, 3), CellValue::from_text(r % 3 == 0 ? "true" : "false"));
    }
}

TEST_F(DuckDbSessionTest, ParametersBindByPositionAndCountMustMatch) {
    auto s = session();
    struct Case {
        std::string sql;
        std::vector<CellValue> params;
        std::string error;  // empty: succeeds
    };
    // 18446744073709551615 is the largest unsigned 64-bit value and does not fit a signed one. In
    // the mismatch cases the number after Got need not be how many values were passed: four values
    // for two placeholders are reported as 3, the position of the first one too many.
    const Case cases[] = {
        {"SELECT $1::UBIGINT", {CellValue::from_uint(18446744073709551615ULL)}, ""},
        {"SELECT 1", {}, ""},
        {"SELECT ?, ?",
         {},
         "Query failed: Wrong number of parameters passed to query. Got 0, needed 2"},
        {"SELECT ?, ?",
         {CellValue::from_int(1)},
         "Query failed: Wrong number of parameters passed to query. Got 1, needed 2"},
        {"SELECT ?, ?",
         {CellValue::from_int(1), CellValue::from_int(2), CellValue::from_int(3),
          CellValue::from_int(4)},
         "Query failed: Wrong number of parameters passed to query. Got 3, needed 2"},
        {"SELECT 1",
         {CellValue::from_int(1)},
         "Query failed: Wrong number of parameters passed to query. Got 1, needed 0"},
    };
    for (const Case& c : cases) {
        // One session serves all cases, so a refused bind must not disturb the statements after
        // it.
        auto result = s->execute_with_params(c.sql, c.params, {});
        if (c.error.empty()) {
            EXPECT_TRUE(result) << c.sql << ": " << result.error().display();
        } else {
            ASSERT_FALSE(result) << c.sql;
            EXPECT_EQ(result.error().display(), c.error);
        }
    }
    // Accepting the value is not enough: it must also come back as the same unsigned cell, not
    // wrapped to -1 or rounded to a double.
    auto uint = s->execute_with_params("SELECT $1::UBIGINT",
                                       {CellValue::from_uint(18446744073709551615ULL)}, {});
    EXPECT_EQ(uint->first_rows()->cell(0, 0), CellValue::from_uint(18446744073709551615ULL));
    auto empty = s->execute_with_params("SELECT $1 IS NULL, $1", {CellValue::from_text("")}, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->first_rows()->cell(0, 0), CellValue::from_text("false"));
}

TEST_F(DuckDbSessionTest, ReadOnlySessionCannotWriteAndSessionStateCarriesOver) {
    run("CREATE TABLE t (id INTEGER)");
    auto ro = session(true);
    // The table exists already, so the refusal can come from the read-only mode and not from a
    // missing name; the error text is checked for that.
    auto write = ro->execute("INSERT INTO t VALUES (1)", {});
    ASSERT_FALSE(write);
    EXPECT_NE(write.error().display().find("read-only"), std::string::npos)
        << write.error().display();
    auto rw = session();
    // A temp table belongs to one connection in DuckDB. The next statement finds scratch only if
    // the session keeps the same connection from one execute to the next.
    ASSERT_TRUE(rw->execute("CREATE TEMP TABLE scratch AS SELECT 1 AS x", {}));
    auto read = rw->execute("SELECT x FROM scratch", {});
    ASSERT_TRUE(read) << read.error().display();
}

TEST_F(DuckDbSessionTest, ReadOnlySessionCannotBeLiftedByItsText) {
    run("CREATE TABLE t (id INTEGER)");
    auto ro = session(true);
    ASSERT_TRUE(ro);
    // Read-only runs happen inside a transaction that is rolled back afterwards. A text able to
    // end that transaction, or to start its own, could put a later write outside it, so each of
    // these must be refused.
    for (const char* text : {"COMMIT; INSERT INTO t VALUES (1)",
                             "ROLLBACK; INSERT INTO t VALUES (1)", "BEGIN TRANSACTION", "ABORT"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ro->execute(text, {}));
        // The plain INSERT after each text checks that the refused text left nothing behind that
        // would let a second call write.
        EXPECT_FALSE(ro->execute("INSERT INTO t VALUES (1)", {}));
    }
    // The count is taken through another, writable session, which sees what was really committed.
    auto read = session()->execute("SELECT count(*) FROM t", {});
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read->first_cell(), CellValue::from_int(0));
}

// A PIVOT of found values inside another statement runs as DuckDB's own transaction around an
// enum type and the statement: the answer is the statement's, not that of the closing COMMIT.
TEST_F(DuckDbSessionTest, StatementHoldingAPivotOfFoundValuesAnswersForItself) {
    run("CREATE TABLE t (a VARCHAR, b INTEGER); INSERT INTO t VALUES ('x', 1), ('y', 2)");
    auto s = session();
    struct Counted {
        std::string sql;
        std::uint64_t affected;
    };
    // Each count is the statement's own. A pivot on a gives one row, so p gets 1. In q the second
    // pivot, on b, groups by a and gives a row each for x and y, so the cross join makes 1 * 2 =
    // 2. The COPY starts with blanks and a comment and ends in a semicolon, so it must be
    // recognised despite both.
    const Counted counted[] = {
        {"CREATE TABLE p AS PIVOT t ON a USING sum(b)", 1},
        {"CREATE TABLE q AS SELECT * FROM (PIVOT t ON a USING sum(b)), (PIVOT t ON b USING "
         "count(*))",
         2},
        {"INSERT INTO t SELECT 'z', x FROM (PIVOT t ON a USING sum(b))", 1},
        {"UPDATE t SET b = b + 10 WHERE a IN (SELECT 'x' FROM (PIVOT t ON a USING sum(b)))", 1},
        {"  -- c\nCOPY (PIVOT t ON a USING sum(b)) TO '" + (folder_ / "p.csv").string() + "';", 1},
    };
    // Held in a lambda because the same statements run twice, inside a transaction and outside.
    // Each pass changes t and creates p and q, so a second pass needs the first one undone.
    const auto run_counted = [&] {
        for (const Counted& c : counted) {
            SCOPED_TRACE(c.sql);
            auto result = s->execute(c.sql, {});
            ASSERT_TRUE(result) << result.error().display();
            const auto* affected = std::get_if<AffectedRows>(&result->statements.front());
            ASSERT_TRUE(affected);
            EXPECT_EQ(affected->count, c.affected);
        }
    };
    struct Rows {
        std::string sql;
        std::string column;  // the first column's name
        std::string first;   // the first cell's text; empty: not compared
    };
    // The 11 depends on run_counted having gone first: its UPDATE raises x from 1 to 11, and the
    // pivot here inserts that sum. RETURNING must hand back this row, not the outcome of the
    // surrounding statements.
    const Rows rows[] = {
        {"INSERT INTO t SELECT 'w', x FROM (PIVOT t ON a USING sum(b)) RETURNING b", "b", "11"},
        {"EXPLAIN PIVOT t ON a USING sum(b)", "explain_key", ""},
    };
    const auto run_rows = [&] {
        for (const Rows& c : rows) {
            SCOPED_TRACE(c.sql);
            auto result = s->execute(c.sql, {});
            ASSERT_TRUE(result) << result.error().display();
            const auto* set = result->first_rows();
            ASSERT_TRUE(set);
            ASSERT_FALSE(set->columns().empty());
            EXPECT_EQ(set->columns().front().name, c.column);
            ASSERT_GT(set->row_count(), 0U);
            if (!c.first.empty()) {
                EXPECT_EQ(driver::cell_display_text(set->cell(0, 0)), c.first);
            }
        }
    };
    {
        // Inside the user's own transaction DuckDB wraps the statement in SETs instead.
        SCOPED_TRACE("in a transaction");
        // These fatal checks guard the second pass: without the ROLLBACK, p and q would still
        // exist and their CREATE TABLE would fail.
        ASSERT_TRUE(s->execute("BEGIN TRANSACTION", {}));
        run_counted();
        run_rows();
        ASSERT_TRUE(s->execute("ROLLBACK", {}));
    }
    // The rollback restored t to its two seed rows, so the same expected numbers hold again, this
    // time with DuckDB opening and closing the transaction.
    run_counted();
    run_rows();
    // p was filled before the later INSERT and UPDATE touched t, so y still shows its seed value
    // 2.
    auto pivoted = s->execute("SELECT x, y FROM p", {});
    ASSERT_TRUE(pivoted) << pivoted.error().display();
    EXPECT_EQ(driver::cell_display_text(pivoted->first_rows()->cell(0, 1)), "2");
    // The closing COMMIT ran: no transaction is left open.
    EXPECT_TRUE(s->execute("BEGIN TRANSACTION", {}));
    EXPECT_TRUE(s->execute("ROLLBACK", {}));
}

// A session that only reads rows runs a PIVOT of values it finds (DuckDB adds an enum type of
// them before the query) and nothing else in that shape: a statement of its own, written or
// hidden, before the query is refused before it runs.
TEST_F(DuckDbSessionTest, RowsOnlySessionRunsPivotsOfFoundValuesAndNothingBeforeThem) {
    // The second x row makes the pivot add something up: x is 1 + 3 = 4 and y is 2, as checked
    // below.
    run("CREATE TABLE t (a VARCHAR, b INTEGER); INSERT INTO t VALUES ('x', 1), ('y', 2), ('x', 3)");
    SessionOptions options;
    options.read_only = true;
    options.rows_only = true;
    auto opened = driver_->open_session(options);
    ASSERT_TRUE(opened) << opened.error().display();
    // A reference into the session owned by opened, so opened must stay alive and unmoved until
    // the end of the test.
    auto& reader = **opened;
    // The shapes differ in where the pivot stands: in a subquery, after a bare FROM, as the whole
    // statement, in a WITH, and nested in another pivot, which needs more than one enum type.
    for (const char* text :
         {"SELECT * FROM (PIVOT t ON a USING sum(b))", "FROM (PIVOT t ON a USING sum(b))",
          "PIVOT t ON a USING sum(b);", "WITH p AS (PIVOT t ON a USING sum(b)) SELECT x, y FROM p",
          "SELECT * FROM (PIVOT (SELECT * FROM (PIVOT t ON a USING sum(b))) ON x USING "
          "count(*))"}) {
        SCOPED_TRACE(text);
        auto read = reader.execute(text, {});
        ASSERT_TRUE(read) << read.error().display();
        ASSERT_TRUE(read->first_rows());
    }
    auto pivoted = reader.execute("SELECT x, y FROM (PIVOT t ON a USING sum(b))", {});
    ASSERT_TRUE(pivoted) << pivoted.error().display();
    EXPECT_EQ(driver::cell_display_text(pivoted->first_rows()->cell(0, 0)), "4");
    EXPECT_EQ(driver::cell_display_text(pivoted->first_rows()->cell(0, 1)), "2");
    // The hand-written CREATE TYPE looks much like what DuckDB adds by itself, and the last text
    // holds the word PIVOT in a string literal alone. So neither the shape of the leading
    // statement nor the mere word may open the way. Two plain queries in one text are refused as
    // well.
    for (const char* text :
         {"CREATE TEMP TABLE z AS SELECT 1; SELECT * FROM (PIVOT t ON a USING sum(b))",
          "CREATE TEMP TYPE e AS ENUM (SELECT a FROM t); SELECT * FROM (PIVOT t ON a USING sum(b))",
          "SELECT 1; SELECT * FROM (PIVOT t ON a USING sum(b))",
          "INSERT INTO t VALUES ('z', 9); PIVOT t ON a USING sum(b)",
          "SELECT * FROM (PIVOT t ON a USING sum(b)); SELECT * FROM (PIVOT t ON a USING sum(b))",
          "SELECT 'PIVOT', * FROM t; SELECT 1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(reader.execute(text, {}));
    }
    // Still the three seed rows, so the INSERT placed before a pivot was refused before it ran,
    // not after.
    auto count = session()->execute("SELECT count(*) FROM t", {});
    ASSERT_TRUE(count);
    EXPECT_EQ(*count->first_cell(), CellValue::from_int(3));
    auto temps =
        session()->execute("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'z'", {});
    ASSERT_TRUE(temps);
    EXPECT_EQ(*temps->first_cell(), CellValue::from_int(0));
}

TEST_F(DuckDbSessionTest, CommitOfAFailedTransactionIsReportedAsRolledBack) {
    run("CREATE TABLE t (id INTEGER)");
    // The report must not hinge on one spelling: lower case, a trailing semicolon and the END
    // synonym are commits too.
    for (const char* commit : {"COMMIT", "commit;", "END TRANSACTION"}) {
        SCOPED_TRACE(commit);
        auto s = session();
        ASSERT_TRUE(s->execute("BEGIN TRANSACTION", {}));
        ASSERT_TRUE(s->execute("INSERT INTO t VALUES (1)", {}));
        // An error inside an explicit transaction makes DuckDB abort it, so nothing from the
        // INSERT above can be committed any more.
        EXPECT_FALSE(s->execute("SELECT error('boom')", {}));
        // The commit has to fail visibly here; a plain success would tell the user that the insert
        // was kept.
        auto committed = s->execute(commit, {});
        ASSERT_FALSE(committed);
        EXPECT_NE(committed.error().display().find("rolled it back"), std::string::npos)
            << committed.error().display();
        EXPECT_TRUE(s->execute("SELECT 1", {}));  // the transaction is over
    }
    // The counterpart: a transaction without a failure commits normally. The final count of 1 is
    // this row alone, which also shows that the three earlier inserts of id 1 are gone.
    auto s = session();
    ASSERT_TRUE(s->execute("BEGIN TRANSACTION", {}));
    ASSERT_TRUE(s->execute("INSERT INTO t VALUES (2)", {}));
    ASSERT_TRUE(s->execute("COMMIT", {}));
    auto read = s->execute("SELECT count(*) FROM t", {});
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read->first_cell(), CellValue::from_int(1));
}

TEST_F(DuckDbSessionTest, CancelStopsALongStatementFromAnotherThread) {
    auto s = session();
    auto handle = s->cancel_handle();
    handle->cancel();  // a cancel before the run is wiped by it
    ASSERT_TRUE(s->execute("SELECT 1", {}));
    // As a cancel that comes before the run is wiped, a single early call could be lost and the
    // query would go on. The helper therefore repeats it until ended() is called. The handle is
    // captured by reference and outlives the helper, being declared first.
    velmo::test::CancelUntilEnded canceller([&] { handle->cancel(); });
    // A range of 10^12 rows cannot finish within a test run, so the statement can end in time only
    // through the cancel.
    auto result = s->execute(
        "SELECT count(*) FROM range(1000000000000) a, range(1000) b WHERE a.range % 7 = b.range",
        {});
    // The cancelling must stop before anything else runs on the session, or a late cancel could
    // hit the SELECT 1 below.
    canceller.ended();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_cancelled()) << result.error().display();
    EXPECT_TRUE(s->execute("SELECT 1", {}));
}

// DuckDB's error texts follow the session's settings; what the driver decides on a failure
// follows the type the engine gives it, so it holds when the texts are JSON.
TEST_F(DuckDbSessionTest, FailuresAreReadByTheirTypeWhateverTheirText) {
    run("CREATE TABLE t (id INTEGER)");
    auto s = session();
    ASSERT_TRUE(s->execute("SET errors_as_json = true", {}));
    // Confirms first that the setting took effect; without that the checks below would pass on
    // ordinary texts and prove nothing about JSON ones.
    auto json = s->execute("SELECT error('boom')", {});
    ASSERT_FALSE(json);
    EXPECT_NE(json.error().display().find("\"exception_type\""), std::string::npos)
        << json.error().display();

    // The same failed-commit report as with plain texts, now with the engine's error written as
    // JSON.
    ASSERT_TRUE(s->execute("BEGIN TRANSACTION", {}));
    ASSERT_TRUE(s->execute("INSERT INTO t VALUES (1)", {}));
    EXPECT_FALSE(s->execute("SELECT error('boom')", {}));
    auto committed = s->execute("COMMIT", {});
    ASSERT_FALSE(committed);
    EXPECT_NE(committed.error().display().find("rolled it back"), std::string::npos)
        << committed.error().display();

    // A running statement that the engine reports interrupted is cancelled, though no cancel of
    // a session asked for it.
    auto connection = driver_->connection();
    ASSERT_TRUE(connection) << connection.error().display();
    // This connection is not the session's, so it is given the setting itself.
    ASSERT_TRUE(run_batch((*connection)->get(), "SET errors_as_json = true"));
    auto prepared = prepare(
        (*connection)->get(),
        "SELECT count(*) FROM range(1000000000000) a, range(1000) b WHERE a.range % 7 = b.range");
    ASSERT_TRUE(prepared) << prepared.error().display();
    // The interrupt goes straight to the engine's connection, past the session's cancel handle, so
    // no cancel request is on record when the statement stops.
    const auto interrupt = (*connection)->interrupt_handle();
    velmo::test::CancelUntilEnded canceller([&] { interrupt->interrupt(); });
    // Declared outside the calls because the rows are streamed from it: it has to live until
    // collect_rows is done.
    ResultHandle result;
    auto started = bind_and_stream(prepared->get(), {}, result);
    // The interrupt may land while the statement starts or while its rows are read. Both outcomes
    // are folded into one value, so the check holds wherever it strikes.
    auto stopped = started ? collect_rows(result.get(), 100)
                           : DbResult<ResultSet>(std::unexpected(started.error()));
    // Ended before the checks, which may return early, and before the connection is let go.
    canceller.ended();
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is_cancelled()) << stopped.error().display();
}

// DuckDB stops the other threads of a statement when one of them fails: on several threads the
// failure reported is the statement's own, never a cancel nobody asked for, whichever way the
// rows are read. This reaches the closed-answer text DuckDB wraps the failure in; the rarer bare
// interrupt cannot be brought about at will (see UnaskedInterruptIsNoCancel).
TEST_F(DuckDbSessionTest, AFailureOnOneOfSeveralThreadsIsReportedAsItself) {
    // With a single thread there would be no other threads to stop, and the case under test could
    // not arise.
    run("SET threads = 8");
    // One value out of five million is not a number. It sits at row 4000000, so other threads are
    // likely to be at work when its cast fails.
    run("CREATE TABLE t AS SELECT i, CASE WHEN i = 4000000 THEN 'x' ELSE i::VARCHAR END AS s "
        "FROM range(5000000) AS r(i)");
    // A view lets stream_rows, which is given a name and not a query, run the failing cast.
    run("CREATE VIEW v AS SELECT i, s::INTEGER AS n FROM t");
    constexpr std::string_view kCast =
        "Query failed: Conversion Error: Could not convert string 'x' to INT32";
    // The cast fails once in a filter and once in the output. The error() cases fail on each row
    // from 3000000 on, so several threads can fail at about the same time, over a stored table and
    // over a generated range.
    const std::pair<std::string, std::string_view> cases[] = {
        {"SELECT i FROM t WHERE s::INTEGER > 0", kCast},
        {"SELECT s::INTEGER FROM t", kCast},
        {"SELECT CASE WHEN i < 3000000 THEN i ELSE error('late') END FROM t",
         "Query failed: Invalid Input Error: late"},
        {"SELECT CASE WHEN i < 3000000 THEN i ELSE error('late') END FROM range(4000000) AS r(i)",
         "Query failed: Invalid Input Error: late"},
    };
    // Now and then DuckDB hands back only the stop of its threads, with no failure to report:
    // then the stop is said as such, never as a cancel.
    constexpr std::string_view kStopped =
        "Query failed: DuckDB stopped the statement when one of its threads failed";
    // Compares beginnings, since DuckDB may add more after the message itself.
    const auto is_own = [&](const DbError& error, std::string_view own) {
        const std::string text = error.display();
        return text.starts_with(own) || text.starts_with(kStopped);
    };
    auto s = session();
    // A fatal check inside a lambda leaves the lambda alone, not the test, so one wrong case does
    // not hide the others.
    const auto expect_own = [&](const DbResult<QueryResult>& result, std::string_view own,
                                const std::string& what) {
        ASSERT_FALSE(result) << what;
        EXPECT_FALSE(result.error().is_cancelled()) << what;
        EXPECT_TRUE(is_own(result.error(), own)) << what << ": " << result.error().display();
    };
    // Which thread fails first, and what the others are doing then, changes from run to run; the
    // rounds give the timing several chances.
    for (int round = 0; round < 5; ++round) {
        for (const auto& [sql, own] : cases) {
            expect_own(s->execute(sql, {}), own, sql);
            expect_own(driver_->execute(std::nullopt, sql, RunOptions::kNoRowLimit), own,
                       "one-off " + sql);
        }
        // Streaming is the third way to read rows, after a session and a one-off run, and must
        // report the failed cast in the same manner.
        auto streamed = driver_->stream_rows("main", "v", {}, 100000,
                                             [](const driver::ResultSet&) { return false; });
        ASSERT_FALSE(streamed);
        EXPECT_FALSE(streamed.error().is_cancelled());
        EXPECT_TRUE(is_own(streamed.error(), kCast)) << streamed.error().display();
    }
    EXPECT_TRUE(s->execute("SELECT 1", {}));
}

// A statement stopped without a cancel reports the stop of DuckDB's threads, never "Query
// cancelled"; every other failure is told as it came.
TEST(DuckDbUnaskedInterrupt, UnaskedInterruptIsNoCancel) {
    // Calls the mapping directly, since the bare interrupt depends on timing. A cancelled error
    // becomes an ordinary query failure with a fixed text, whose opening words are also kStopped
    // in the test above; the two must be changed together.
    const driver::DbError stopped = unasked_interrupt_failure(driver::DbError::cancelled());
    EXPECT_FALSE(stopped.is_cancelled());
    EXPECT_EQ(stopped.display(),
              "Query failed: DuckDB stopped the statement when one of its threads failed, and did "
              "not report that thread's error");
    // An error that is not a cancel passes through unchanged.
    const driver::DbError own = unasked_interrupt_failure(driver::DbError::query("late"));
    EXPECT_EQ(own.display(), driver::DbError::query("late").display());
}

// A failing read of a text whose earlier statements wrote runs once: its writes are not repeated
// and its sequence does not advance again.
TEST_F(DuckDbSessionTest, AFailingReadRunsItsTextOnce) {
    // Several threads bring about the failure in which the engine may report a stop and not the
    // cause. That is where running the text again would be tempting, and where it would repeat the
    // writes.
    run("SET threads = 8");
    run("CREATE TABLE c (n INTEGER)");
    run("INSERT INTO c VALUES (0)");
    run("CREATE SEQUENCE q");
    run("CREATE TABLE t AS SELECT i, CASE WHEN i = 4000000 THEN 'x' ELSE i::VARCHAR END AS s "
        "FROM range(5000000) AS r(i)");
    auto s = session();
    for (int round = 1; round <= 5; ++round) {
        // No transaction is open, so the UPDATE commits by itself and stays even though the last
        // SELECT then fails on the 'x'.
        auto failed = s->execute(
            "SELECT 1; UPDATE c SET n = n + 1; SELECT nextval('q'), s::INTEGER FROM t", {});
        ASSERT_FALSE(failed);
        EXPECT_FALSE(failed.error().is_cancelled()) << failed.error().display();
        auto n = s->execute("SELECT n FROM c", {});
        ASSERT_TRUE(n && n->first_cell());
        // After round k the counter must be exactly k. Running the text a second time would
        // already give 2 in round 1, and undoing the UPDATE would give 0.
        EXPECT_EQ(*n->first_cell(), CellValue::from_int(round));
    }
}

TEST_F(DuckDbSessionTest, OpenSessionSwitchesDatabase) {
    driver::SessionOptions main;
    main.database = "";
    ASSERT_TRUE(driver_->open_session(main));
    driver::SessionOptions missing;
    missing.database = "no_such_db";
    // An unknown database must fail when the session is opened, not at its first statement.
    EXPECT_FALSE(driver_->open_session(missing));
}

// The whole message, path included, since the tests compare it for equality and not by a fragment.
std::string locked_text(const std::filesystem::path& path) {
    return "Connection failed: The DuckDB file is locked by another process (close the other "
           "program, e.g. the duckdb CLI, and retry): " +
           path.string();
}

// Keeps the lock's outcome apart from the open's. If the child could not take its lock, the result
// of the open says nothing about locking, so callers check held first.
struct LockedOpen {
    bool held = false;  // the other process took its lock
    DbResult<std::shared_ptr<DuckDbDriver>> opened;
};

// Opens the file while a child process holds an fcntl lock of type `lock` on it.
LockedOpen open_while_locked(const std::filesystem::path& path, short lock_type, bool read_only) {
    // The child sends one byte, y or n, over the first pipe once it has tried the lock. The second
    // carries no data: the parent's close of it is the signal to let go.
    int locked[2];
    int release[2];
    if (::pipe(locked) != 0 || ::pipe(release) != 0)
        return {false, std::unexpected(DbError::other("pipe"))};
    // A separate process is needed because fcntl locks belong to a process: one taken here would
    // not conflict with the driver's own.
    const pid_t holder = ::fork();
    if (holder < 0) return {false, std::unexpected(DbError::other("fork"))};
    if (holder == 0) {
        ::close(release[1]);  // or the read below never sees the parent's close
        // A write lock requires a descriptor open for writing and a read lock one open for
        // reading, so the mode follows the lock type.
        const int fd = ::open(path.c_str(), lock_type == F_WRLCK ? O_RDWR : O_RDONLY);
        // Zeroed, so that start and length are 0; a length of 0 reaches to the end of the file,
        // which locks all of it.
        struct flock lock {};
        lock.l_type = lock_type;
        lock.l_whence = SEEK_SET;
        // F_SETLK does not wait: if the lock cannot be had, the answer is n at once and the parent
        // is not left hanging.
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(locked[1], &ok, 1);
        // Blocks until the parent closes its end, and so keeps the lock until the open has been
        // tried. The child then leaves through _exit, which skips the destructors and exit
        // handlers inherited from the test process.
        char done;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(locked[1]);
    // Starts as n. With the parent's copy of the write end closed, a child that dies without
    // answering gives end of file here, not an endless wait.
    char ok = 'n';
    const bool answered = ::read(locked[0], &ok, 1) == 1;
    ::close(locked[0]);
    // The child has answered by now and is still waiting, so a lock it took is in force during
    // this open. The pipe is closed afterwards, which lets the child go.
    LockedOpen result{answered && ok == 'y', DuckDbDriver::create(path, read_only)};
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    // The child has been waited for, so its lock is gone and the next call can lock the same file
    // afresh.
    return result;
}

TEST(DuckDbOpen, MissingCorruptAndLockedFilesFailClearly) {
    // Owns the folder on disk, so it must outlive the reference below and each path built from it.
    const storage::testing::TempFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    auto missing = DuckDbDriver::create(folder / "absent.duckdb", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Connection failed: DuckDB file does not exist: " +
                                             (folder / "absent.duckdb").string());
    // DuckDB itself creates a database at a path that does not exist; the refusal must come early
    // enough that no file appears.
    EXPECT_FALSE(std::filesystem::exists(folder / "absent.duckdb"));

    // What is no file is refused at once: the engine would wait on a FIFO for ever.
    const auto fifo = folder / "fifo.duckdb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reasons differ in form: the two special files are named by file name alone, the
    // directory by its full path.
    const std::pair<std::filesystem::path, std::string> refused[] = {
        {fifo, "fifo.duckdb is not a regular file"},
        {folder, folder.string() + ": Is a directory"},
        {"/dev/zero", "zero is not a regular file"},
    };
    for (const auto& [path, reason] : refused) {
        auto opened = DuckDbDriver::create(path, false);
        ASSERT_FALSE(opened) << path;
        EXPECT_EQ(opened.error().display(),
                  "Connection failed: Cannot open DuckDB file " + path.string() + ": " + reason);
    }

    const auto corrupt = folder / "corrupt.duckdb";
    // The stream is a temporary, closed at the end of this statement, so all 8192 bytes are in the
    // file before it is opened.
    std::ofstream(corrupt) << std::string(8192, 'x');
    auto opened = DuckDbDriver::create(corrupt, false);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is_connection()) << opened.error().display();

    // Another process holding the file's lock is named as such, with the file's path.
    const auto held = folder / "held.duckdb";
    // Made through the engine's own C interface, so the file is a valid database and the lock is
    // the one obstacle. It is closed before the child is forked, so that this process holds
    // nothing on it.
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(held.c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    auto blocked = open_while_locked(held, F_WRLCK, false);
    // Without the lock the open would have succeeded, and the next check would blame the driver
    // for it.
    ASSERT_TRUE(blocked.held);
    ASSERT_FALSE(blocked.opened);
    // The message ends with the file's path.
    EXPECT_EQ(blocked.opened.error().display(), locked_text(held));
}

TEST(DuckDbOpen, FileThatIsNoDatabaseIsRefusedAndLeftAsItWas) {
    const storage::testing::TempFolder scratch;
    for (const bool read_only : {false, true}) {
        for (const auto& file : test::not_database_files()) {
            // Written anew for each mode, so the second round does not depend on what the first
            // left.
            const auto path = test::write_not_database(scratch.path(), file);
            // Read after the writing and before the open, so a change made by the driver can be
            // told from the test's own.
            const auto written = std::filesystem::last_write_time(path);
            auto opened = DuckDbDriver::create(path, read_only);
            ASSERT_FALSE(opened) << file.name;
            EXPECT_NE(opened.error().display().find("not a valid DuckDB database file"),
                      std::string::npos)
                << opened.error().display();
            test::expect_untouched(path, file, written);
        }
    }
}

// The locked-file text names a lock that the open conflicts with, and no other: a read-only open
// shares a reader's lock and fails on what it finds in the file.
TEST(DuckDbOpen, OnlyAConflictingLockOfAnotherProcessIsNamed) {
    const storage::testing::TempFolder scratch;
    const auto held = scratch.path() / "held.duckdb";
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(held.c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    const auto corrupt = scratch.path() / "corrupt.duckdb";
    std::ofstream(corrupt) << std::string(8192, 'x');
    struct Case {
        std::filesystem::path path;
        short lock;
        bool read_only;
        bool named_locked;
    };
    // A write lock conflicts with both kinds of open, and a read lock with a read-write open,
    // which wants a write lock itself. With both a conflicting lock and bad content, the lock is
    // what gets named. In the last case the two readers share the file, so the error must be about
    // its content.
    const Case cases[] = {
        {held, F_WRLCK, true, true},
        {held, F_RDLCK, false, true},
        {corrupt, F_WRLCK, true, true},
        {corrupt, F_RDLCK, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + (c.lock == F_WRLCK ? " write" : " read") +
                     (c.read_only ? " lock, read-only open" : " lock, read-write open"));
        auto tried = open_while_locked(c.path, c.lock, c.read_only);
        ASSERT_TRUE(tried.held);
        ASSERT_FALSE(tried.opened);
        EXPECT_TRUE(tried.opened.error().is_connection()) << tried.opened.error().display();
        // Comparing the equality with the flag tests both directions: the locked text must appear
        // where a lock conflicts and must not appear where it does not.
        EXPECT_EQ(tried.opened.error().display() == locked_text(c.path), c.named_locked)
            << tried.opened.error().display();
    }
}

// Each answer carries the statement's own time: rows, counts, bound values, read-only runs (whose
// transaction and rollback stay out of it).
TEST_F(DuckDbSessionTest, AnswersCarryTheStatementsOwnTime) {
    run("CREATE TABLE t(a INTEGER)");
    auto writer = session();
    auto reader = session(true);
    // Both sessions are used inside lambdas below, so a failed open has to end the test here.
    ASSERT_TRUE(writer && reader);
    // Goes first so that the bound select that follows has a row with a = 1 to find.
    test::expect_own_time([&] { return writer->execute("INSERT INTO t VALUES (1)", {}); },
                          "insert");
    test::expect_own_time(
        [&] {
            return writer->execute_with_params("SELECT a FROM t WHERE a = ?",
                                               {CellValue::from_int(1)}, {});
        },
        "bound select");
    test::expect_own_time([&] { return reader->execute("SELECT count(*) FROM t", {}); },
                          "read-only select");
}

// DuckDB reads a statement's text up to its first NUL byte: one holding a NUL is refused, and no
// part of it runs, through a session (read-only too) and the driver.
TEST_F(DuckDbSessionTest, AStatementHoldingANulIsRefusedAndNoPartOfItRuns) {
    run("CREATE TABLE t (id INTEGER)");
    run("INSERT INTO t VALUES (1), (2), (3)");
    auto writer = session();
    auto reader = session(true);
    ASSERT_TRUE(writer && reader);
    using namespace std::string_literals;
    // The s suffix builds each string with its full length; from a plain literal it would stop at
    // the NUL, and the driver would be sent a complete, valid statement. Cut there, the first text
    // becomes DELETE FROM t and would empty the table.
    for (const std::string& sql :
         {"DELETE FROM t\0 WHERE id = 1"s, "SELECT count(*) FROM t\0 WHERE id = 1"s}) {
        SCOPED_TRACE(sql);
        for (QuerySession* on : {writer.get(), reader.get()}) {
            auto refused = on->execute(sql, {});
            ASSERT_FALSE(refused) << "a part of it ran";
            EXPECT_NE(refused.error().display().find("NUL"), std::string::npos)
                << refused.error().display();
        }
        // The same text through the driver without a session, which has to refuse it too.
        auto pooled = driver_->execute(std::nullopt, sql, 10);
        ASSERT_FALSE(pooled) << "a part of it ran";
        // All three rows must still be there, which rules out a DELETE that ran up to the NUL
        // before the text was refused.
        EXPECT_EQ(driver::cell_display_text(query("SELECT count(*) FROM t").cell(0, 0)), "3");
    }
}

}  // namespace
}  // namespace velmo::db::duckdb
