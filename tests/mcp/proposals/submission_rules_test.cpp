/*
 * Checks the rules that decide whether a submitted change may run at once or must wait for
 * approval, along with two helpers around them. is_plain_insert judges a statement from its text
 * and dialect; approval_reason combines that with the row estimates and returns nothing when no
 * approval is needed. first_count reads a count out of a query result, and change_wait turns a
 * requested number of seconds into a bounded wait. All of it works on values built in the tests,
 * without a connection.
 */
#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "mcp/proposals/change_tools.h"
#include "mcp/proposals/submission.h"

namespace velmo::mcp::proposals {
namespace {

using db::driver::kDialectClickHouse;
using db::driver::kDialectMySql;
using db::driver::kDialectPostgres;
using db::driver::kDialectSqlite;
using db::driver::kDialectSqlServer;

// A plain insert may run without a row estimate, so a wrong true here would let a statement that
// changes or deletes existing rows through. A wrong false only costs an approval.
TEST(PlainInsert, OnlyInsertsThatCanOnlyAddRows) {
    struct Case {
        std::uint8_t dialect;
        std::string_view sql;
        bool plain;
    };
    // The dialect matters as much as the text: INSERT with a SELECT is plain for Postgres but not
    // for ClickHouse. Two ClickHouse rows differ only in backslashes. Once C++ has read the
    // literals, 'a\' -- b' has an escaped quote, so the dashes stay inside the string and the row
    // is plain; in 'a\\' -- ') the backslash itself is escaped, the string ends there and the
    // dashes start a comment, so it is refused.
    const Case cases[] = {
        {kDialectPostgres, "INSERT INTO t SELECT * FROM big", true},
        {kDialectPostgres, "insert into t values (1, 'update')", true},
        {kDialectPostgres, "INSERT INTO t VALUES (1) ON CONFLICT (id) DO UPDATE SET a = 2", false},
        // A comment between the two words still leaves an upsert.
        {kDialectPostgres, "INSERT INTO t VALUES (1) ON CONFLICT (id) DO /*x*/ UPDATE SET a = 2",
         false},
        {kDialectMySql, "INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 2", false},
        {kDialectMySql, "INSERT INTO t VALUES (1) ON DUPLICATE KEY -- x\n UPDATE a = 2", false},
        {kDialectMySql, "REPLACE INTO t VALUES (1)", false},
        {kDialectSqlite, "INSERT OR REPLACE INTO t VALUES (1)", false},
        // A comment that says INSERT does not make a DELETE an insert.
        {kDialectPostgres, "/* INSERT */ DELETE FROM t USING u WHERE t.id = u.id", false},
        {kDialectPostgres, "-- INSERT\nDELETE FROM t", false},
        // SQL Server: data changes used as the row source of an INSERT.
        {kDialectSqlServer,
         "INSERT INTO audit SELECT * FROM (DELETE FROM big OUTPUT deleted.* ) AS d", false},
        {kDialectSqlServer, "INSERT INTO t EXEC dbo.make_rows", false},
        {kDialectSqlServer, "INSERT INTO t EXECUTE dbo.make_rows", false},
        {kDialectPostgres, "WITH d AS (DELETE FROM big RETURNING *) INSERT INTO t SELECT * FROM d",
         false},
        // ClickHouse: only literal rows after VALUES; the rest the text cannot settle.
        {kDialectClickHouse, "insert into db.`t` (a, \"b\") values (1, -2.5e3, 'x\\'', NULL)",
         true},
        {kDialectClickHouse, "INSERT INTO t VALUES (1, 'a -- b', 'c /* d', 'e # f')", true},
        {kDialectClickHouse, "INSERT INTO t VALUES (1, 'a\\' -- b', 'c'' /* d')", true},
        {kDialectClickHouse, "INSERT INTO t VALUES (1, 'a') /* 'b' */", false},
        {kDialectClickHouse, "INSERT INTO t VALUES (1, 'a' # ')", false},
        {kDialectClickHouse, "INSERT INTO t VALUES (1, 'a\\\\' -- ')", false},
        {kDialectClickHouse, "INSERT INTO t VALUES (1) -- x", false},
        {kDialectClickHouse, "INSERT INTO t VALUES (now())", false},
        {kDialectClickHouse, "INSERT INTO t VALUES ((SELECT 1))", false},
        {kDialectClickHouse, "INSERT INTO t VALUES (1);", false},
        {kDialectClickHouse, "INSERT INTO t VALUES (1)\\G", false},
        {kDialectClickHouse, "INSERT INTO t VALUES", false},
        {kDialectClickHouse, "INSERT INTO t SETTINGS max_threads = 1 VALUES (1)", false},
        {kDialectClickHouse, "INSERT INTO t FORMAT Values (1)", false},
        {kDialectClickHouse, "INSERT INTO t SELECT * FROM url('http://x/', CSV, 'a UInt8')", false},
        {kDialectClickHouse, "INSERT INTO FUNCTION file('x.csv', CSV, 'a UInt8') VALUES (1)",
         false},
        {kDialectClickHouse, "WITH 1 AS x INSERT INTO t VALUES (1)", false},
    };
    // The SQL is printed on failure because the loop would otherwise not tell which case broke.
    for (const auto& c : cases) EXPECT_EQ(is_plain_insert(c.dialect, c.sql), c.plain) << c.sql;
}

TEST(ApprovalReason, RowCountsAndStatementsWithoutOne) {
    // Only the text is given for each statement; the estimates are passed separately and pair with
    // the statements by position.
    const auto stmt = [](std::string text) { return AcceptedStatement{std::move(text)}; };
    using E = std::vector<std::optional<std::uint64_t>>;
    const std::vector<AcceptedStatement> update{stmt("UPDATE t SET a = 1 WHERE id = 5")};
    // The limit is inclusive: 1000 rows still pass, 1001 need approval.
    EXPECT_EQ(approval_reason(update, E{1000}, kDialectPostgres), std::nullopt);
    EXPECT_EQ(approval_reason(update, E{1001}, kDialectPostgres),
              "needs approval: affects more than 1000 rows");
    EXPECT_EQ(approval_reason(update, E{std::nullopt}, kDialectPostgres),
              "could not estimate affected rows");
    // An empty list has nothing to approve and gives no reason.
    EXPECT_EQ(approval_reason({}, E{}, kDialectPostgres), std::nullopt);
    const std::vector<AcceptedStatement> inserts{stmt("INSERT INTO t SELECT * FROM big"),
                                                 stmt("INSERT INTO t VALUES (1)")};
    // Both inserts are plain, so their missing estimates are not held against them, even for the
    // one that copies a whole table.
    EXPECT_EQ(approval_reason(inserts, E{std::nullopt, std::nullopt}, kDialectPostgres),
              std::nullopt);
    // Over 1000 wins over an earlier statement that could not be estimated.
    const std::vector<AcceptedStatement> mixed{stmt("DELETE FROM t USING u WHERE t.a = u.a"),
                                               stmt("UPDATE t SET a = 1 WHERE b = 2")};
    // The scan therefore cannot stop at the first missing estimate: statement 1 has none, but the
    // 5000 of statement 2 decides the reason.
    EXPECT_EQ(approval_reason(mixed, E{std::nullopt, 5000}, kDialectPostgres),
              "needs approval: affects more than 1000 rows");
    const std::vector<AcceptedStatement> upsert{
        stmt("INSERT INTO t VALUES (1) ON CONFLICT (id) DO UPDATE SET a = 2")};
    // An upsert can change rows that already exist, so it is not plain and its missing estimate
    // counts as for an UPDATE.
    EXPECT_EQ(approval_reason(upsert, E{std::nullopt}, kDialectPostgres),
              "could not estimate affected rows");
    // A ClickHouse insert refused by the plain form says why.
    const std::vector<AcceptedStatement> unsettled{stmt("INSERT INTO t VALUES (1)"),
                                                   stmt("INSERT INTO t VALUES (now())")};
    // Statements are numbered from one in the message: the literal row at index 0 is accepted, and
    // now() at index 1 is reported as statement 2.
    EXPECT_EQ(approval_reason(unsettled, E{std::nullopt, std::nullopt}, kDialectClickHouse),
              "needs approval: statement 2 is an insert whose effect the text does not settle: "
              "only rows of plain literals after VALUES, with no settings, format, SELECT, "
              "function or comment outside its strings, run at once");
    const std::vector<AcceptedStatement> clickhouse_delete{stmt("DELETE FROM t WHERE id = 1")};
    // The longer ClickHouse message is kept for inserts; a DELETE without an estimate gets the
    // general reason.
    EXPECT_EQ(approval_reason(clickhouse_delete, E{std::nullopt}, kDialectClickHouse),
              "could not estimate affected rows");
}

TEST(FirstCount, ReadsOnlyAnUnsignedCount) {
    using db::driver::CellValue;
    using db::driver::QueryResult;
    // Wraps one cell as a result of one row and one column. The cell is moved in with push_back
    // because a braced list would copy it.
    const auto one = [](CellValue cell) {
        db::driver::ResultSet rows({db::driver::ResultColumn{"count", std::nullopt}});
        std::vector<CellValue> row;
        row.push_back(std::move(cell));
        rows.append_row(std::move(row));
        return QueryResult::of_rows(std::move(rows));
    };
    EXPECT_EQ(first_count(one(CellValue::from_int(42))), 42u);
    EXPECT_EQ(first_count(one(CellValue::from_uint(7))), 7u);
    // Text counts may have spaces around them and a leading plus sign, but need at least one
    // digit: a bare "+" below gives nothing.
    EXPECT_EQ(first_count(one(CellValue::from_text(" +12 "))), 12u);
    // This is the largest 64-bit unsigned value. One more, on the next check, must give no count
    // instead of wrapping round to 0, which would look like a change that touches no rows.
    EXPECT_EQ(first_count(one(CellValue::from_text("18446744073709551615"))),
              18446744073709551615ull);
    EXPECT_EQ(first_count(one(CellValue::from_text("18446744073709551616"))), std::nullopt);
    // Converted to unsigned, -1 would become a huge count, so negative values are refused both as
    // integers and as text.
    EXPECT_EQ(first_count(one(CellValue::from_int(-1))), std::nullopt);
    EXPECT_EQ(first_count(one(CellValue::from_text("-1"))), std::nullopt);
    EXPECT_EQ(first_count(one(CellValue::from_text("+"))), std::nullopt);
    // A float is refused even when it holds a whole number.
    EXPECT_EQ(first_count(one(CellValue::from_float(3.0))), std::nullopt);
    // An affected-row total is not a result set, so there is no first cell to read.
    EXPECT_EQ(first_count(QueryResult::of_affected(3)), std::nullopt);
}

TEST(ChangeWait, CappedAtSixtyAndThirtyByDefault) {
    using std::chrono::seconds;
    EXPECT_EQ(tools::change_wait(std::nullopt), seconds(30));
    // Zero is a real request not to wait and must stay distinct from a missing value, which gets
    // the default of 30 seconds. Larger requests are lowered to the cap, so 600 becomes 60,
    // instead of being refused.
    EXPECT_EQ(tools::change_wait(0), seconds(0));
    EXPECT_EQ(tools::change_wait(600), seconds(60));
}

}  // namespace
}  // namespace velmo::mcp::proposals
