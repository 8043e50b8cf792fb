/*
 * Pins down how SQL text is classed, which statements count as dangerous, and how SHOWPLAN and
 * SET-scope switches are recognised. The classification and danger tests walk tables of dialect,
 * text and expected result, with each row checked by its own call and no state carried between
 * rows. The explain-mode test is different: it passes one flags object through a chain of calls,
 * so their order matters. The last test works on word lists that are already split, not on SQL
 * text.
 */
#include "db/sql_split/classifier.h"

#include <gtest/gtest.h>

namespace velmo::db::sql_split {
namespace {

// These numbers go to the classifier as raw bytes, so they must match its own dialect numbering. A
// mismatch would still compile and would quietly run rows under another dialect's rules.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kDuckDb = 3, kClickHouse = 4,
                       kSqlServer = 5;
using C = StatementClass;

struct ClassCase {
    std::uint8_t dialect;
    // The views point at string literals, which live for the whole program, so no row owns or
    // copies its text.
    std::string_view text;
    StatementClass expected;
};

// The leading word alone often does not decide. A text with no statement, empty or just comments,
// is Session, while an unknown word falls to Write: TRANSACTIONS must not match as a longer form
// of TRANSACTION. The dialect matters too, as END is Session for Postgres but Write for MySQL.
TEST(ClassifyStatement, ByLeadingKeywords) {
    const ClassCase cases[] = {
        {kPostgres, "", C::Session},
        {kMySql, "-- nothing\n/* here */", C::Session},
        {kPostgres, "select * from t", C::Read},
        {kPostgres, "(SELECT 1)", C::Read},
        {kPostgres, "SELECT * INTO t2 FROM t", C::Write},
        {kDuckDb, "SELECT * INTO t2 FROM t", C::Write},
        {kMySql, "SELECT * INTO @v FROM t", C::Read},
        {kMySql, "SELECT a INTO OUTFILE '/x' FROM t", C::Write},
        {kSqlite, "SELECT a INTO DUMPFILE '/x' FROM t", C::Write},
        {kPostgres, "SELECT (SELECT 1 INTO x)", C::Read},
        {kPostgres, "SELECT 'INTO' \"into\"", C::Read},
        {kPostgres, "EXPLAIN SELECT 1", C::Read},
        {kPostgres, "EXPLAIN ANALYZE DELETE FROM t", C::Write},
        {kPostgres, "EXPLAIN ANALYSE DELETE FROM t", C::Write},
        {kPostgres, "EXPLAIN (ANALYSE) INSERT INTO t VALUES (1)", C::Write},
        {kPostgres, "EXPLAIN (ANALYZE, FORMAT JSON) UPDATE t SET a = 1", C::Write},
        {kPostgres, "EXPLAIN ANALYZE SELECT 1", C::Read},
        {kPostgres, "EXPLAIN ANALYZE", C::Read},
        {kPostgres, "EXPLAIN DELETE FROM t", C::Read},
        // EXPLAIN ANALYZE runs the statement, so what it runs decides.
        {kPostgres, "EXPLAIN ANALYZE WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x",
         C::Write},
        {kPostgres, "EXPLAIN (ANALYZE) WITH x AS (SELECT 1) SELECT * FROM x", C::Read},
        {kPostgres, "EXPLAIN ANALYZE CREATE TABLE t2 AS SELECT * FROM t", C::Schema},
        {kPostgres, "EXPLAIN ANALYZE EXECUTE prepared_delete", C::Write},
        {kPostgres, "WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", C::Write},
        {kPostgres, "with x as (update t set a = 1 returning a) select * from x", C::Write},
        {kPostgres, "WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", C::Write},
        {kPostgres, "WITH x AS (SELECT 1) MERGE INTO t USING x ON true WHEN MATCHED THEN DELETE",
         C::Write},
        {kSqlite, "WITH x AS (SELECT 1) REPLACE INTO t SELECT * FROM x", C::Write},
        {kPostgres, "WITH x AS (SELECT 1) SELECT * FROM x", C::Read},
        {kPostgres, "WITH x AS (SELECT 1) SELECT * INTO t FROM x", C::Write},
        {kPostgres, "WITH x AS (SELECT 1)", C::Write},
        {kPostgres, "WITH \"delete\" AS (SELECT 1) SELECT * FROM \"delete\"", C::Read},
        {kMySql, "SET GLOBAL max_connections = 10", C::Write},
        {kMySql, "SET @x = 1, GLOBAL max_connections = 10", C::Write},
        {kMySql, "SET @x = 1, @@GLOBAL.max_connections = 10", C::Write},
        {kMySql, "SET @@global.sql_mode = ''", C::Write},
        {kMySql, "SET PASSWORD = 'x'", C::Write},
        {kMySql, "SET NAMES utf8mb4", C::Session},
        {kMySql, "SET", C::Session},
        {kPostgres, "SET search_path TO x", C::Session},
        {kPostgres, "END", C::Session},
        {kMySql, "END", C::Write},
        {kPostgres, "DISCARD ALL", C::Session},
        {kClickHouse, "DISCARD ALL", C::Write},
        {kClickHouse, "EXISTS TABLE t", C::Read},
        {kPostgres, "EXISTS TABLE t", C::Write},
        {kPostgres, "FETCH 10 FROM c", C::Read},
        {kMySql, "FETCH c INTO x", C::Write},
        {kSqlite, "PRAGMA journal_mode", C::Read},
        {kSqlite, "PRAGMA journal_mode = WAL", C::Write},
        {kSqlite, "PRAGMA foreign_keys(0)", C::Write},
        {kSqlite, "PRAGMA main.user_version(7)", C::Write},
        {kSqlite, "PRAGMA table_info(t)", C::Read},
        {kSqlite, "PRAGMA \"user_version\"(7)", C::Write},
        {kSqlite, "PRAGMA [main].[foreign_keys](0)", C::Write},
        {kSqlite, "PRAGMA main . user_version /* c */ (7)", C::Write},
        {kSqlite, "PRAGMA \"table_info\" (t)", C::Read},
        {kMySql, "SET STATEMENT max_statement_time = 1 FOR DELETE FROM t", C::Write},
        {kMySql, "SET STATEMENT max_statement_time = 1 FOR SELECT 1", C::Read},
        {kMySql, "SET @@GLOBAL . max_connections = 10", C::Write},
        {kMySql, "SET @@SESSION . sql_mode = ''", C::Session},
        {kDuckDb, "PRAGMA table_info(t)", C::Read},
        {kMySql, "PRAGMA journal_mode", C::Write},
        {kSqlite, "DETACH DATABASE x", C::Session},
        {kMySql, "DETACH x", C::Write},
        {kPostgres, "DROP TABLE t", C::Schema},
        {kMySql, "GRANT SELECT ON t TO u", C::Schema},
        {kPostgres, "VACUUM", C::Schema},
        {kPostgres, "BEGIN", C::Session},
        {kMySql, "USE db", C::Session},
        {kPostgres, "INSERT INTO t VALUES (1)", C::Write},
        {kPostgres, "DO $$ BEGIN END $$", C::Write},
        {kPostgres, "CALL p()", C::Write},
        {kPostgres, "LOCK TABLE t", C::Write},
        {kPostgres, "SHOW search_path", C::Read},
        {kPostgres, "AB", C::Write},
        {kPostgres, "TRANSACTIONS", C::Write},
        {kMySql, "/*!40000 DELETE FROM t */", C::Write},
        {kMySql, "/*M!100100 DELETE FROM t */", C::Write},
        {kMySql, "/*M! DROP TABLE t */", C::Schema},
        {kPostgres, "/*!40000 DELETE FROM t */ SELECT 1", C::Read},
        // DuckDB reads its Unicode spaces as blanks: the INSERT after one is a word of its own.
        {kDuckDb, "WITH a AS (SELECT 1)\xC2\xA0INSERT INTO t VALUES (1, 1)", C::Write},
        {kDuckDb, "SELECT\xE3\x80\x80*\xE2\x80\xAFINTO t2 FROM t", C::Write},
        {kDuckDb, "SELECT 1 AS \"a\xC2\xA0INTO\"", C::Read},
    };
    // EXPECT_EQ does not stop the test, so one run reports every failing row.
    for (const ClassCase& c : cases) {
        // The dialect is printed because some texts, such as DISCARD ALL, appear under two
        // dialects with different results. The cast to int is needed since a std::uint8_t would be
        // streamed as a character.
        EXPECT_EQ(classify_statement(c.dialect, c.text), c.expected)
            << "dialect " << int(c.dialect) << ": " << c.text;
    }
}

// T-SQL lets statements follow one another with no separator, so a harmless first word proves
// nothing: SELECT 1 SHUTDOWN must be Write. A procedure can also be run by its bare name at the
// start of a batch, which is why sp_help is Write.
TEST(ClassifyStatement, SqlServerLooksAtEveryWord) {
    // Brackets quote a name, so [delete] is a column and the SELECT stays Read. Control words such
    // as IF do not hide what they guard, and the DROP behind one still gives Schema.
    const ClassCase cases[] = {
        {kSqlServer, "", C::Session},
        {kSqlServer, "SET NOCOUNT ON", C::Session},
        {kSqlServer, "DECLARE @x int = (SELECT 1)", C::Read},
        {kSqlServer, "EXEC sp_who", C::Write},
        {kSqlServer, "SELECT name INTO #t FROM sys.tables", C::Write},
        {kSqlServer, "IF OBJECT_ID('t') IS NOT NULL DROP TABLE t", C::Schema},
        {kSqlServer, "sp_help", C::Write},
        {kSqlServer, "SELECT 1 DBCC FREEPROCCACHE", C::Write},
        {kSqlServer, "SELECT 1 SHUTDOWN", C::Write},
        {kSqlServer, "WITH x AS (SELECT 1) DELETE FROM x", C::Write},
        {kSqlServer, "SELECT [delete] FROM t", C::Read},
        {kSqlServer, "SELECT 1 WAITFOR DELAY '00:00:05'", C::Read},
        {kSqlServer, "BEGIN TRANSACTION", C::Session},
    };
    for (const ClassCase& c : cases) {
        EXPECT_EQ(classify_statement(c.dialect, c.text), c.expected) << c.text;
    }
}

struct DangerCase {
    std::uint8_t dialect;
    std::string_view text;
    // Not the same as being a Write: a plain INSERT changes data but is expected to be false here.
    bool dangerous;
};

// A WHERE counts only if it belongs to the UPDATE or DELETE itself. In SET a = (SELECT b FROM u
// WHERE u.id = t.id) the filter sits in the subquery, every row of t is still changed, and the
// result is true.
TEST(IsDangerous, WholesaleChangesNeedConfirmation) {
    // UPDATE and DELETE also occur as parts of other clauses, as in FOR UPDATE, ON DUPLICATE KEY
    // UPDATE and ON DELETE CASCADE, and these must not trigger. A routine body is stored, not run,
    // by its CREATE, so a bare DELETE inside one is false. Some literals below are split after a
    // hex escape because D and F are hex digits: joined, \xA0DELETE would be read as one overlong
    // escape.
    const DangerCase cases[] = {
        {kPostgres, "UPDATE t SET a = 1", true},
        {kPostgres, "DELETE FROM t", true},
        {kPostgres, "UPDATE t SET a = 1 WHERE id = 2", false},
        {kPostgres, "DELETE FROM t WHERE id IN (SELECT id FROM u)", false},
        {kPostgres, "UPDATE t SET a = (SELECT b FROM u WHERE u.id = t.id)", true},
        {kPostgres, "UPDATE t SET a = CASE WHEN b THEN 1 ELSE 2 END WHERE id = 1", true},
        {kMySql, "INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 1", false},
        {kPostgres, "CREATE TABLE c (id int REFERENCES p ON DELETE CASCADE)", false},
        {kPostgres, "CREATE FUNCTION f() RETURNS void AS 'DELETE FROM t' LANGUAGE sql", false},
        {kPostgres, "CREATE FUNCTION f() RETURNS void LANGUAGE sql BEGIN ATOMIC DELETE FROM t; END",
         false},
        {kPostgres, "DROP TABLE t", true},
        {kPostgres, "TRUNCATE t", true},
        {kPostgres, "SELECT * FROM t", false},
        {kPostgres, "SELECT * FROM t FOR UPDATE", false},
        {kPostgres, "VACUUM", true},
        {kPostgres, "WITH x AS (SELECT 1) MERGE INTO t USING x ON true WHEN MATCHED THEN DELETE",
         true},
        {kPostgres, "WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", true},
        {kPostgres, "INSERT INTO t VALUES (1)", false},
        {kPostgres, "BEGIN", false},
        {kSqlServer, "IF 1 = 1 DROP TABLE t", true},
        {kSqlServer, "sp_help", true},
        {kSqlServer, "UPDATE t SET a = 1", true},
        {kSqlServer, "UPDATE t SET a = 1 WHERE id = 1", false},
        {kSqlServer, "CREATE PROCEDURE p AS DELETE FROM t", false},
        // MariaDB runs what its executable comments hold.
        {kMySql, "UPDATE t SET a = 1 /*M! WHERE id = 1 */", false},
        {kMySql, "/*M!100100 DROP TABLE t */", true},
        {kMySql, "/*M! TRUNCATE t */", true},
        // DuckDB turns these Unicode spaces into blanks before it reads the statement.
        {kDuckDb,
         "WITH a AS (SELECT 1)\xC2\xA0"
         "DELETE FROM t",
         true},
        {kDuckDb, "WITH a AS (SELECT 1)\xE2\x80\x8AUPDATE t SET x = 9", true},
        {kDuckDb,
         "DELETE\xE3\x80\x80"
         "FROM t\xC2\xA0WHERE\xC2\xA0x = 1",
         false},
    };
    for (const DangerCase& c : cases) {
        EXPECT_EQ(is_dangerous(c.dialect, c.text), c.dangerous) << c.text;
    }
}

TEST(TrackExplainMode, FollowsSuccessfulSwitches) {
    ExplainModeFlags flags;
    // With false as the last argument, an ON must leave the flag unset; the same text with true
    // then sets it.
    track_explain_mode(flags, "SET SHOWPLAN_ALL ON", false);
    EXPECT_FALSE(flags.showplan_all);
    track_explain_mode(flags, "SET SHOWPLAN_ALL ON", true);
    EXPECT_TRUE(flags.showplan_all);
    // An unrelated statement must leave the mode as it was, since it lasts until it is switched
    // off.
    track_explain_mode(flags, "SELECT 1", true);
    EXPECT_TRUE(flags.showplan_all);
    // Here OFF clears the flag even though the last argument is false, unlike ON above. The text
    // also checks that lower case, doubled spaces and a no-break space do not prevent the match.
    track_explain_mode(flags, "set  showplan_all\u00A0 off", false);
    EXPECT_FALSE(flags.showplan_all);
    track_explain_mode(flags, "SET STATISTICS PROFILE ON", true);
    EXPECT_TRUE(flags.statistics_profile);
    track_explain_mode(flags, "set statistics profile off", true);
    EXPECT_FALSE(flags.statistics_profile);
}

TEST(MySqlSetIsGlobal, AnyItemReachingTheServer) {
    using Words = std::vector<std::string_view>;
    // The scope word is matched in any letter case.
    EXPECT_TRUE(mysql_set_is_global(Words{"SET", "persist_only", "x"}));
    // Here the scope is part of the variable's own word, so it has to be recognised as a prefix
    // before the dot.
    EXPECT_TRUE(mysql_set_is_global(Words{"SET", "@@PERSIST.x"}));
    // The first item is a user variable, so stopping after it would miss the GLOBAL that follows.
    EXPECT_TRUE(mysql_set_is_global(Words{"SET", "@x", "GLOBAL", "y"}));
    EXPECT_FALSE(mysql_set_is_global(Words{"SET", "@@session.x"}));
    // With nothing after SET there is no item to inspect, and the answer must come without reading
    // past the end of the list.
    EXPECT_FALSE(mysql_set_is_global(Words{"SET"}));
}

}  // namespace
}  // namespace velmo::db::sql_split
