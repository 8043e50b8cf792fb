/*
 * Checks the gate that lets one reading statement through and refuses the rest with a kind and a
 * detail. Tables of SQL text, tagged with a dialect number, go through check_read_only_query:
 * refusals are compared by expect_refused, accepted texts by their trimmed statement and query
 * kind or simply by passing. The helpers beneath the gate are tested on token lists: counting
 * T-SQL statements and finding the statement an EXPLAIN explains. The last test runs the gate
 * beside statement_risks on text wrapped in MySQL client commands.
 */
#include "db/sql_split/read_only_check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "db/sql_split/change_check.h"

namespace velmo::db::sql_split {
namespace {

constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kDuckDb = 3, kClickHouse = 4,
                       kSqlServer = 5;
using V = ReadOnlyViolation::Kind;

// One text that must be refused, with the exact answer expected. A row may leave out detail, but
// the comparison is still made: the error's detail must then be empty.
struct RejectCase {
    std::uint8_t dialect;
    // A view, so the row does not own its text; the rows use string literals, which live as long
    // as the program. A text with a zero byte inside needs a view built with an explicit length.
    std::string_view text;
    V kind;
    // For a refused function this is its bare name in lower case: both PG_SLEEP  (10) and
    // pg_catalog.pg_sleep(10) give "pg_sleep". Other kinds carry a phrase or a reason. It owns its
    // string because some rows build the text at run time.
    std::string detail = {};
};

// Taking a span lets tables of different lengths share one loop, down to a table with a single
// row.
void expect_refused(std::span<const RejectCase> cases) {
    for (const RejectCase& c : cases) {
        const auto result = check_read_only_query(c.dialect, c.text);
        // An allowed text has no error to read, so the row is recorded as a failure and skipped
        // before error() is touched; the rows after it still run.
        if (result.has_value()) {
            ADD_FAILURE() << "dialect " << int(c.dialect) << " allowed: " << c.text;
            continue;
        }
        // The kind is an enum, so code() puts a readable name of what was really returned into the
        // message.
        EXPECT_EQ(result.error().kind, c.kind) << c.text << " gave " << result.error().code();
        EXPECT_EQ(result.error().detail, c.detail) << c.text;
    }
}

// Covers writes, stacked statements, locks, waits, file and network functions, and reads hidden
// behind quoting or comments. The expected kind also fixes which check answers first: "SELECT 1;
// DELETE FROM t" is MultipleStatements, not NotReadOnly, because the second statement is noticed
// before its verb matters.
TEST(CheckReadOnlyQuery, RefusesWhatCanChangeTheServer) {
    // Small changes of form move a row to another kind. WAITFOR after "SELECT 1" starts a second
    // T-SQL statement, while inside parentheses it is a ForbiddenStatement. OPENROWSET written
    // plainly is NotReadOnly, but in brackets it is reported as a ForbiddenFunction. SELECT INTO
    // is NotReadOnly for a PostgreSQL table and SelectInto for a MySQL variable.
    const RejectCase cases[] = {
        {kPostgres, "", V::EmptyStatement},
        {kPostgres, " ; ", V::EmptyStatement},
        {kPostgres, "-- SELECT 1", V::EmptyStatement},
        {kPostgres, "SELECT 1; SELECT 2", V::MultipleStatements},
        {kPostgres, "SELECT 1; DELETE FROM t", V::MultipleStatements},
        // T-SQL: the batch's second query is a statement of its own, whatever it reads.
        {kSqlServer, "SELECT 1; SELECT 2", V::MultipleStatements},
        {kSqlServer, "SELECT a FROM t SELECT b FROM u", V::MultipleStatements},
        {kMySql, "SELECT 1; /* hide */ DROP TABLE t", V::MultipleStatements},
        {kPostgres, "DELETE FROM t", V::NotReadOnly},
        {kPostgres, "UPDATE t SET a = 1", V::NotReadOnly},
        {kPostgres, "((((", V::NotReadOnly},
        {kPostgres, "CALL p()", V::NotReadOnly},
        {kPostgres, "BEGIN", V::NotReadOnly},
        {kSqlite, "PRAGMA journal_mode", V::NotReadOnly},
        {kPostgres, "WITH x AS (DELETE FROM t RETURNING *) SELECT * FROM x", V::NotReadOnly},
        {kPostgres, "WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", V::NotReadOnly},
        {kPostgres, "WITH x AS (SELECT 1) UPDATE t SET a = 1", V::NotReadOnly},
        {kPostgres, "WITH x AS (SELECT 1) MERGE INTO t USING x ON true WHEN MATCHED THEN DELETE",
         V::NotReadOnly},
        {kSqlServer, "WITH x AS (SELECT 1) DELETE FROM x", V::NotReadOnly},
        // Comment tricks: MySQL runs the inside of a versioned comment.
        {kMySql, "SELECT 1 /*!50000 INTO OUTFILE '/tmp/x' */", V::NotReadOnly},
        {kMySql, "SELECT /*!50000 SLEEP(5) */ 1", V::ForbiddenFunction, "sleep"},
        {kMySql, "SELECT 1 --\nINTO @x", V::SelectInto},
        {kMySql, "SELECT 1 /*! ; DROP TABLE t */", V::MultipleStatements},
        {kMySql, "SELECT 1 /*!50000 ; SHUTDOWN */", V::MultipleStatements},
        {kPostgres, "SELECT * INTO t2 FROM t", V::NotReadOnly},
        {kMySql, "SELECT a INTO @x FROM t", V::SelectInto},
        {kMySql, "SELECT * FROM t LOCK IN SHARE MODE", V::LockingRead},
        {kPostgres, "SELECT * FROM t FOR UPDATE", V::LockingRead},
        {kPostgres, "SELECT * FROM t FOR NO KEY UPDATE", V::LockingRead},
        {kPostgres, "SELECT * FROM t FOR KEY SHARE", V::LockingRead},
        {kPostgres, "select * from t for share", V::LockingRead},
        {kPostgres, "SELECT * FROM t FOR /* hidden */ UPDATE", V::LockingRead},
        {kMySql, "SELECT * FROM t FOR/*!*/UPDATE", V::LockingRead},
        {kSqlServer, "SELECT * FROM [OPENROWSET]('SQLNCLI', 'x', 'SELECT 1')", V::ForbiddenFunction,
         "openrowset"},
        {kClickHouse, "SELECT * FROM `url`('http://x', CSV)", V::ForbiddenFunction, "url"},
        {kSqlServer, "SELECT * FROM t WITH (UPDLOCK)", V::LockingRead},
        {kSqlServer, "SELECT * FROM t WITH (holdlock)", V::LockingRead},
        {kSqlServer, "SELECT 1 WHERE 1 IN (WAITFOR DELAY '00:00:05')", V::ForbiddenStatement,
         "WAITFOR"},
        {kSqlServer, "SELECT 1 WAITFOR DELAY '00:00:05'", V::MultipleStatements},
        {kPostgres, "SELECT NEXT VALUE FOR s", V::ForbiddenStatement,
         "NEXT VALUE FOR (advances a sequence)"},
        {kPostgres, "EXPLAIN ANALYZE SELECT 1", V::ExplainAnalyze},
        {kPostgres, "EXPLAIN (ANALYSE) SELECT 1", V::ExplainAnalyze},
        {kPostgres, "EXPLAIN ANALYZE WITH x AS (SELECT 1) SELECT * FROM x", V::ExplainAnalyze},
        {kPostgres, "SELECT pg_sleep(10)", V::ForbiddenFunction, "pg_sleep"},
        {kPostgres, "SELECT pg_catalog.pg_sleep(10)", V::ForbiddenFunction, "pg_sleep"},
        {kPostgres, "SELECT \"pg_sleep\"(10)", V::ForbiddenFunction, "pg_sleep"},
        {kPostgres, "SELECT PG_SLEEP  (10)", V::ForbiddenFunction, "pg_sleep"},
        {kPostgres, "SELECT pg_read_file('/etc/passwd')", V::ForbiddenFunction, "pg_read_file"},
        {kPostgres, "SELECT * FROM dblink('x', 'DELETE FROM t') AS r(a int)", V::ForbiddenFunction,
         "dblink"},
        {kPostgres, "SELECT nextval('s')", V::ForbiddenFunction, "nextval"},
        {kMySql, "SELECT benchmark(1000000, md5('x'))", V::ForbiddenFunction, "benchmark"},
        {kSqlite, "SELECT sleep(1)", V::ForbiddenFunction, "sleep"},
        {kSqlite, "SELECT load_extension('x')", V::ForbiddenFunction, "load_extension"},
        {kMySql, "SELECT load_file('/etc/passwd')", V::ForbiddenFunction, "load_file"},
        {kDuckDb, "SELECT * FROM read_csv('f.csv')", V::ForbiddenFunction, "read_csv"},
        {kDuckDb, "SELECT * FROM 'data.csv'", V::ExternalAccess},
        {kDuckDb, "SELECT * FROM \"logs/2024.json\"", V::ExternalAccess},
        {kClickHouse, "SELECT * FROM url('http://x', CSV)", V::ForbiddenFunction, "url"},
        {kClickHouse, "SELECT * FROM s3Cluster('c', 'x')", V::ForbiddenFunction, "s3cluster"},
        {kClickHouse, "SELECT * FROM fileCluster('c', '/etc/hostname', 'TSV', 'a String')",
         V::ForbiddenFunction, "filecluster"},
        {kClickHouse, "SELECT * FROM paimonLocal('/var/lib')", V::ForbiddenFunction, "paimonlocal"},
        {kClickHouse, "SELECT * FROM `ytsaurus`('http://x', '//t', 'a Int8', 'k')",
         V::ForbiddenFunction, "ytsaurus"},
        {kClickHouse, "SELECT 1 SETTINGS max_threads = 1", V::SettingsNotAllowed},
        {kSqlServer, "SELECT * FROM OPENROWSET('SQLNCLI', 'x', 'SELECT 1')", V::NotReadOnly},
        {kSqlServer, "SELECT * FROM \"openquery\"(s, 'x')", V::ForbiddenFunction, "openquery"},
        {kSqlServer, "SELECT master.dbo.xp_dirtree('c:\\')", V::ForbiddenFunction, "xp_dirtree"},
        {kPostgres, "SELECT U&'\\0041'", V::UnicodeEscape},
        {kPostgres, "SELECT * FROM U&\"t\"", V::UnicodeEscape},
        {kMySql, "SELECT u&'x'", V::UnicodeEscape},
        {kPostgres, "SHOW ALL; SELECT 1", V::MultipleStatements},
        // T-SQL needs no separator between statements.
        {kSqlServer, "SELECT 1 PRINT 'x'", V::MultipleStatements},
        {kSqlServer, "SELECT 1 GOTO x", V::MultipleStatements},
        {kSqlServer, "SELECT 1 IF EXISTS x", V::MultipleStatements},
    };
    expect_refused(cases);
}

// The transaction log's readers hand out the rows of every table the log touched, past the
// tables' own privileges: refused in each form the server reads as the same call.
TEST(CheckReadOnlyQuery, RefusesReadsOfTheTransactionLog) {
    const RejectCase cases[] = {
        {kSqlServer, "SELECT * FROM fn_dblog(NULL, NULL)", V::ForbiddenFunction, "fn_dblog"},
        {kSqlServer, "SELECT [RowLog Contents 0] FROM sys.fn_dblog(NULL, NULL)",
         V::ForbiddenFunction, "fn_dblog"},
        {kSqlServer, "SELECT * FROM master.sys.FN_DBLOG(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog"},
        {kSqlServer, "SELECT * FROM [sys].[fn_dblog](NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog"},
        {kSqlServer, "SELECT * FROM sys.\"fn_dblog\"(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog"},
        {kSqlServer, "SELECT * FROM sys./**/fn_dblog/* x */(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog"},
        {kSqlServer, "SELECT * FROM sys.fn_dblog --\n(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog"},
        {kSqlServer,
         "SELECT * FROM sys.fn_full_dblog(NULL, NULL, DB_ID(), NULL, NULL, NULL, "
         "NULL, NULL)",
         V::ForbiddenFunction, "fn_full_dblog"},
        {kSqlServer, "SELECT * FROM [fn_dump_dblog](NULL, NULL, 'DISK', 1, 'x.bak')",
         V::ForbiddenFunction, "fn_dump_dblog"},
        // The In-Memory OLTP log's readers hand out the records of memory-optimised tables.
        {kSqlServer, "SELECT * FROM fn_dblog_xtp(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys.fn_dblog_xtp(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog_xtp"},
        {kSqlServer, "SELECT * FROM master.sys.FN_DBLOG_XTP(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog_xtp"},
        {kSqlServer, "SELECT * FROM [sys].[fn_dblog_xtp](NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys.\"fn_dblog_xtp\"(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys./**/fn_dblog_xtp/* x */(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys.fn_dblog_xtp --\n(NULL, NULL)", V::ForbiddenFunction,
         "fn_dblog_xtp"},
        {kSqlServer, "SELECT * FROM fn_dump_dblog_xtp(NULL, NULL, 'DISK', 1, 'x.bak')",
         V::ForbiddenFunction, "fn_dump_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys.fn_dump_dblog_xtp(NULL, NULL, 'DISK', 1, 'x.bak')",
         V::ForbiddenFunction, "fn_dump_dblog_xtp"},
        {kSqlServer, "SELECT * FROM master.sys.FN_DUMP_DBLOG_XTP(NULL, NULL, 'DISK', 1, 'x')",
         V::ForbiddenFunction, "fn_dump_dblog_xtp"},
        {kSqlServer, "SELECT * FROM [sys].[fn_dump_dblog_xtp](NULL, NULL, 'DISK', 1, 'x')",
         V::ForbiddenFunction, "fn_dump_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys.\"fn_dump_dblog_xtp\"(NULL, NULL, 'DISK', 1, 'x')",
         V::ForbiddenFunction, "fn_dump_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys./**/fn_dump_dblog_xtp/* x */(NULL, NULL, 'DISK', 1, 'x')",
         V::ForbiddenFunction, "fn_dump_dblog_xtp"},
        {kSqlServer, "SELECT * FROM sys.fn_dump_dblog_xtp --\n(NULL, NULL, 'DISK', 1, 'x')",
         V::ForbiddenFunction, "fn_dump_dblog_xtp"},
        {kPostgres, "SELECT * FROM pg_get_wal_block_info('0/0', '0/FFFFFFFF')",
         V::ForbiddenFunction, "pg_get_wal_block_info"},
        {kPostgres, "SELECT block_data FROM public.pg_get_wal_block_info('0/0', '0/FFFFFFFF')",
         V::ForbiddenFunction, "pg_get_wal_block_info"},
        {kPostgres, "SELECT * FROM \"public\".\"pg_get_wal_block_info\"('0/0', '0/1')",
         V::ForbiddenFunction, "pg_get_wal_block_info"},
        {kPostgres, "SELECT * FROM PG_GET_WAL_BLOCK_INFO /* x */ ('0/0', '0/1', true)",
         V::ForbiddenFunction, "pg_get_wal_block_info"},
        {kPostgres, "SELECT * FROM pg_get_wal_block_info --\n('0/0', '0/1')", V::ForbiddenFunction,
         "pg_get_wal_block_info"},
        // Their descriptions carry the payloads of logical messages.
        {kPostgres, "SELECT description FROM pg_get_wal_records_info('0/0', '0/1')",
         V::ForbiddenFunction, "pg_get_wal_records_info"},
        {kPostgres, "SELECT * FROM walinspect.\"pg_get_wal_record_info\"('0/0')",
         V::ForbiddenFunction, "pg_get_wal_record_info"},
        {kPostgres, "SELECT * FROM pg_get_wal_records_info_till_end_of_wal('0/0')",
         V::ForbiddenFunction, "pg_get_wal_records_info_till_end_of_wal"},
    };
    // The texts that pass afterwards mark the limits of the match. pg_get_wal_replay_pause_state()
    // shares a prefix with refused functions, so whole names are compared, and fn_dblog without a
    // parenthesis is just a column.
    expect_refused(cases);
    // The log's counts name no row; the names as columns still read.
    for (const auto& [dialect, text] : std::initializer_list<std::pair<std::uint8_t, const char*>>{
             {kPostgres, "SELECT * FROM pg_get_wal_stats('0/0', '0/1')"},
             {kPostgres, "SELECT pg_get_wal_replay_pause_state()"},
             {kPostgres, "SELECT fn_dblog FROM t"},
             {kSqlServer, "SELECT [fn_dblog] FROM t"}})
        EXPECT_TRUE(check_read_only_query(dialect, text).has_value()) << text;
}

// SQL Server pads names with blanks when it compares them, so a delimited name with trailing
// blanks calls the listed function; leading blanks and other servers' names keep them.
TEST(CheckReadOnlyQuery, SqlServerReadsTrailingBlanksOfADelimitedNameAsTheServerDoes) {
    // The names are not all SQL Server's own: sleep and benchmark are checked here too, so the
    // trailing-blank rule has to hold for the forbidden list at large and not just for the log
    // readers.
    for (const std::string_view name :
         {"openrowset", "opendatasource", "openquery", "fn_xe_file_target_read_file",
          "fn_trace_gettable", "dm_os_enumerate_filesystem", "dm_os_file_exists", "fn_dump_dblog",
          "fn_dblog", "fn_full_dblog", "fn_dblog_xtp", "fn_dump_dblog_xtp", "xp_cmdshell",
          "fn_get_audit_file_v2", "sleep", "benchmark"}) {
        // A string copy lets the name be joined with + to the literals of the query texts.
        const std::string n(name);
        // Gives each name one trailing blank, three, one inside double quotes, and none. The last
        // form is the control: it has to be refused in the same way. The braced list keeps its
        // strings until the loop ends, so binding them by reference is fine.
        for (const std::string& text :
             {"SELECT * FROM [" + n + " ](NULL, NULL)", "SELECT * FROM [sys].[" + n + "   ](1)",
              "SELECT * FROM sys.\"" + n + " \"(NULL)", "SELECT * FROM [" + n + "](NULL)"}) {
            const auto verdict = check_read_only_query(kSqlServer, text);
            // ASSERT rather than EXPECT, because the lines after it read the error. A single
            // allowed text therefore ends the whole test, and the names after it are not tried.
            ASSERT_FALSE(verdict.has_value()) << text;
            EXPECT_EQ(verdict.error().kind, V::ForbiddenFunction) << text;
            // The reported name has lost its blanks: "[fn_dblog   ](1)" must give "fn_dblog", the
            // name as listed.
            EXPECT_EQ(verdict.error().detail, n) << text;
        }
    }
    // Three near misses that must pass: a padded name used as a column, a name with a leading
    // blank, and a padded name in PostgreSQL, where "pg_sleep " is a different function from
    // pg_sleep.
    for (const auto& [dialect, text] : std::initializer_list<std::pair<std::uint8_t, const char*>>{
             {kSqlServer, "SELECT [fn_dblog ] FROM t"},
             {kSqlServer, "SELECT * FROM [ fn_dblog](NULL, NULL)"},
             {kPostgres, "SELECT * FROM \"pg_sleep \"(1)"}})
        EXPECT_TRUE(check_read_only_query(dialect, text).has_value()) << text;
}

// One text that must pass, with the statement handed back and the kind it is given.
struct AcceptCase {
    std::uint8_t dialect;
    std::string_view text;
    // The text expected back after trimming, compared byte for byte. "SELECT 1;" and "SELECT
    // 1\nGO" both become "SELECT 1", but a trailing comment stays: "SELECT 1 -- ; DROP TABLE t"
    // comes back whole.
    std::string_view statement;
    // Follows the leading keyword: SHOW, DESCRIBE or DESC, and EXPLAIN have kinds of their own,
    // while SELECT, WITH, VALUES, TABLE and ClickHouse's EXISTS share Query.
    QueryKind kind;
};

// Mostly near misses of the refusals, to keep the gate from matching bare words. A semicolon in a
// string or comment splits nothing, a quoted "into" is a column, and "analyze" after EXPLAIN
// SELECT is a column too.
TEST(CheckReadOnlyQuery, AcceptsOneReadingStatement) {
    // In "menu&'x'" the u belongs to the name menu, so there is no U& escape. "SELECT 1 SETTINGS"
    // passes because no setting follows the word, whereas "SETTINGS max_threads = 1" is refused.
    // WITH (NOLOCK) takes no lock, unlike the UPDLOCK and HOLDLOCK hints.
    const AcceptCase cases[] = {
        {kPostgres, "SELECT 1;", "SELECT 1", QueryKind::Query},
        {kPostgres, "  \n SELECT 1 \n", "SELECT 1", QueryKind::Query},
        {kPostgres, "(SELECT 1)", "(SELECT 1)", QueryKind::Query},
        {kPostgres, "WITH x AS (SELECT 1) SELECT * FROM x", "WITH x AS (SELECT 1) SELECT * FROM x",
         QueryKind::Query},
        {kPostgres, "VALUES (1)", "VALUES (1)", QueryKind::Query},
        {kPostgres, "TABLE t", "TABLE t", QueryKind::Query},
        {kPostgres, "SELECT ';DELETE FROM t'", "SELECT ';DELETE FROM t'", QueryKind::Query},
        {kPostgres, "SELECT \"into\" FROM t", "SELECT \"into\" FROM t", QueryKind::Query},
        {kPostgres, "SELECT 1 -- ; DROP TABLE t", "SELECT 1 -- ; DROP TABLE t", QueryKind::Query},
        {kPostgres, "SELECT menu&'x'", "SELECT menu&'x'", QueryKind::Query},
        {kPostgres, "SHOW search_path", "SHOW search_path", QueryKind::Show},
        {kMySql, "DESCRIBE t", "DESCRIBE t", QueryKind::Describe},
        {kMySql, "DESC t", "DESC t", QueryKind::Describe},
        {kPostgres, "EXPLAIN SELECT 1", "EXPLAIN SELECT 1", QueryKind::Explain},
        {kPostgres, "EXPLAIN SELECT analyze FROM t", "EXPLAIN SELECT analyze FROM t",
         QueryKind::Explain},
        {kClickHouse, "EXISTS TABLE t", "EXISTS TABLE t", QueryKind::Query},
        {kClickHouse, "SELECT 1 SETTINGS", "SELECT 1 SETTINGS", QueryKind::Query},
        {kSqlServer, "SELECT * FROM t WITH (NOLOCK)", "SELECT * FROM t WITH (NOLOCK)",
         QueryKind::Query},
        {kSqlServer, "SELECT 1\nGO", "SELECT 1", QueryKind::Query},
        {kDuckDb, "SELECT 'a.csv'", "SELECT 'a.csv'", QueryKind::Query},
        {kDuckDb, "SELECT * FROM \"orders\"", "SELECT * FROM \"orders\"", QueryKind::Query},
        {kSqlite, "SELECT [into] FROM t", "SELECT [into] FROM t", QueryKind::Query},
        {kMySql, "SELECT 1 /* ; DROP TABLE t */", "SELECT 1 /* ; DROP TABLE t */",
         QueryKind::Query},
        {kMySql, "SELECT ';' /*!40000 , 2 */", "SELECT ';' /*!40000 , 2 */", QueryKind::Query},
    };
    for (const AcceptCase& c : cases) {
        const auto result = check_read_only_query(c.dialect, c.text);
        // The message reads error() only when the assertion fails, that is, only when there is an
        // error. The assertion also guards the two lines that look into the result.
        ASSERT_TRUE(result.has_value()) << c.text << " gave " << result.error().code();
        EXPECT_EQ(result->statement, c.statement);
        EXPECT_EQ(result->kind, c.kind) << c.text;
    }
    // The text that passes for ClickHouse above is refused for PostgreSQL, so the list of reading
    // verbs depends on the dialect.
    EXPECT_FALSE(check_read_only_query(kPostgres, "EXISTS TABLE t").has_value());
}

// The statement is trimmed only of what its server skips: in PostgreSQL, SQLite and the MySQL
// family a no-break space glued to INTO makes one name with it, so the query reads and is passed
// whole.
TEST(CheckReadOnlyQuery, KeepsWhiteSpaceTheServerReadsAsPartOfAName) {
    // The bytes are UTF-8 spaces outside ASCII: U+00A0, U+3000 and U+202F. In the first row the
    // ordinary blank at the end is trimmed but the no-break space before it stays. Trimming that
    // as well would leave a bare INTO, a different statement from the one the server reads. The
    // \xD8 in the same row is not valid UTF-8, so the check must also cope with broken text.
    const AcceptCase accepted[] = {
        {kPostgres, "SELECT \xD8VARS WHERE  INTO\xC2\xA0 ", "SELECT \xD8VARS WHERE  INTO\xC2\xA0",
         QueryKind::Query},
        {kPostgres, "SELECT 1 INTO\xC2\xA0", "SELECT 1 INTO\xC2\xA0", QueryKind::Query},
        {kMySql, "SELECT 1 INTO\xE3\x80\x80;", "SELECT 1 INTO\xE3\x80\x80", QueryKind::Query},
        {kSqlite, "SELECT 1 INTO\xE2\x80\xAF", "SELECT 1 INTO\xE2\x80\xAF", QueryKind::Query},
    };
    for (const AcceptCase& c : accepted) {
        const auto result = check_read_only_query(c.dialect, c.text);
        // Stops the test before the result is looked into, since a refused text has no statement
        // or kind.
        ASSERT_TRUE(result.has_value()) << c.text << " gave " << result.error().code();
        EXPECT_EQ(result->statement, c.statement);
        EXPECT_EQ(result->kind, c.kind) << c.text;
    }
    // A name alone after the semicolon is a statement of its own to PostgreSQL.
    const RejectCase refused[] = {
        {kPostgres, "SELECT 1;\xC2\xA0", V::MultipleStatements},
    };
    expect_refused(refused);
}

// Explaining compiles or plans the statement, and SQLite sets a flag PRAGMA while it compiles
// one: an EXPLAIN (or a DESCRIBE used as one) passes only when what it explains passes as a
// query by itself, in every engine's EXPLAIN forms.
TEST(CheckReadOnlyQuery, ExplainsOnlyWhatWouldPassAlone) {
    // The kind comes from the explained statement, not from EXPLAIN: a pg_sleep inside gives
    // ForbiddenFunction, and the rows whose inner text contains INTO, such as VACUUM INTO or
    // INSERT INTO, give SelectInto. A bare EXPLAIN has nothing to judge and is refused, and so is
    // an EXPLAIN of an EXPLAIN, even over a plain SELECT 1.
    const RejectCase refused[] = {
        {kSqlite, "EXPLAIN PRAGMA query_only = 0", V::NotReadOnly},
        {kSqlite, "EXPLAIN QUERY PLAN PRAGMA writable_schema = 1", V::NotReadOnly},
        {kSqlite, "explain pragma main.query_only(0)", V::NotReadOnly},
        {kSqlite, "EXPLAIN ATTACH 'x.db' AS x", V::NotReadOnly},
        {kSqlite, "EXPLAIN VACUUM INTO '/tmp/x'", V::SelectInto},
        {kSqlite, "EXPLAIN DELETE FROM t", V::NotReadOnly},
        {kSqlite, "EXPLAIN", V::NotReadOnly},
        {kPostgres, "EXPLAIN DELETE FROM t", V::NotReadOnly},
        {kPostgres, "EXPLAIN (FORMAT JSON) UPDATE t SET a = 1", V::NotReadOnly},
        {kPostgres, "EXPLAIN VERBOSE EXECUTE p", V::NotReadOnly},
        {kPostgres, "EXPLAIN SELECT pg_sleep(1)", V::ForbiddenFunction, "pg_sleep"},
        {kMySql, "EXPLAIN FORMAT=JSON DELETE FROM t", V::NotReadOnly},
        {kMySql, "DESCRIBE UPDATE t SET a = 1", V::NotReadOnly},
        {kMySql, "DESC FORMAT = TREE REPLACE INTO t VALUES (1)", V::SelectInto},
        {kMySql, "EXPLAIN FOR CONNECTION 5", V::NotReadOnly},
        {kDuckDb, "EXPLAIN PRAGMA enable_profiling", V::NotReadOnly},
        {kDuckDb, "EXPLAIN SET threads = 1", V::NotReadOnly},
        {kDuckDb, "EXPLAIN ATTACH 'x.db'", V::NotReadOnly},
        {kDuckDb, "EXPLAIN COPY t TO 'x.csv'", V::NotReadOnly},
        {kDuckDb, "DESCRIBE PRAGMA enable_profiling", V::NotReadOnly},
        {kClickHouse, "EXPLAIN AST ALTER TABLE t DELETE WHERE 1", V::NotReadOnly},
        {kClickHouse, "EXPLAIN PIPELINE header = 1 INSERT INTO t SELECT 1", V::SelectInto},
        {kClickHouse, "EXPLAIN QUERY TREE SYSTEM SHUTDOWN", V::NotReadOnly},
        {kClickHouse, "EXPLAIN SYNTAX EXPLAIN SELECT 1", V::NotReadOnly},
    };
    expect_refused(refused);
    // However deep, an explain of explains is refused without going down them.
    std::string deep;
    // Builds 1,600,000 characters of nested EXPLAIN. A check that called itself once per level
    // could run out of stack here, so the depth of the input must not become the depth of the
    // calls.
    for (int i = 0; i < 200000; ++i) deep += "EXPLAIN ";
    // The innermost statement is a harmless SELECT 1, so the refusal can only come from the
    // nesting.
    EXPECT_FALSE(check_read_only_query(kPostgres, deep + "SELECT 1"));
    // Each engine's options have to be stepped over to reach the explained query: a list in
    // parentheses, FORMAT=JSON, QUERY PLAN, QUERY TREE, or "PLAN header = 1, actions = 1".
    // Stopping too early would take an option word for the statement and refuse these. DESCRIBE
    // passes both before a query and before a table name.
    for (const auto& [dialect, text] :
         std::initializer_list<std::pair<std::uint8_t, std::string_view>>{
             {kSqlite, "EXPLAIN QUERY PLAN SELECT * FROM t"},
             {kSqlite, "EXPLAIN SELECT 1"},
             {kPostgres, "EXPLAIN (FORMAT JSON, COSTS off) SELECT 1"},
             {kPostgres, "EXPLAIN VERBOSE (SELECT 1)"},
             {kMySql, "EXPLAIN FORMAT=JSON SELECT 1"},
             {kMySql, "DESCRIBE SELECT * FROM t"},
             {kMySql, "EXPLAIN EXTENDED SELECT 1"},
             {kDuckDb, "EXPLAIN SELECT 42"},
             {kDuckDb, "DESCRIBE SELECT 1 AS a"},
             {kClickHouse, "EXPLAIN SELECT 1"},
             {kClickHouse, "EXPLAIN PLAN header = 1, actions = 1 SELECT 1"},
             {kClickHouse, "EXPLAIN QUERY TREE WITH x AS (SELECT 1) SELECT * FROM x"},
             {kClickHouse, "DESCRIBE TABLE t"}}) {
        EXPECT_TRUE(check_read_only_query(dialect, text).has_value()) << text;
    }
}

// Tests the counter and the gate on the same texts, so that a word dropped from the list of
// statement starts shows up in both.
TEST(CheckReadOnlyQuery, SqlServerAdministrationWordsStartStatements) {
    // Each would otherwise hide a second statement behind a harmless first one.
    for (const std::string_view text :
         {"SELECT 1 DBCC FREEPROCCACHE", "SELECT 1 SHUTDOWN", "SELECT 1 KILL 52",
          "SELECT 1 BACKUP DATABASE d TO DISK = 'x'", "SELECT 1 RECONFIGURE"}) {
        // The counter works on tokens, not on text, and these must come from the SQL Server
        // reading for brackets, quotes and comments to be cut as that server cuts them.
        const auto tokens = guard::tokenize(kSqlServer, text);
        // The leading SELECT is one start and the administration word the other, although no
        // semicolon stands between them.
        EXPECT_EQ(count_tsql_statements(tokens), 2u) << text;
        EXPECT_FALSE(check_read_only_query(kSqlServer, text).has_value()) << text;
    }
}

// A T-SQL batch and the number of statements it should be counted as; no validity is implied, as
// "x y z" with a count of 0 shows.
struct CountCase {
    std::string_view text;
    std::size_t count;
};

// T-SQL allows statements to follow each other without a separator, so a second one can only be
// found by the words that start it. Words inside parentheses do not count: in "IF (SELECT 1) = 1
// SELECT 2" the first SELECT is part of the condition and the second is the body of the IF, which
// makes one statement.
TEST(CountTsqlStatements, CountsStatementStartsAtDepthZero) {
    // Many words either start a statement or continue one, and the table pairs both uses. SET
    // after UPDATE t is a clause, but SET ROWCOUNT after the WHERE is a new statement. ADD counts
    // only when the following words complete a form such as ADD COUNTER SIGNATURE, so "ADD counter
    // int" is a column. FETCH NEXT after OFFSET is paging, END closes a CASE unless CONVERSATION
    // follows, and the SELECT of an INSERT, a cursor or a UNION adds nothing.
    const CountCase cases[] = {
        {"SELECT 1 SELECT 2", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 SELECT a INTO u FROM t", 2},
        {"DELETE FROM t WHERE id = 1 SET ROWCOUNT 1", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 SET IDENTITY_INSERT t ON", 2},
        {"DECLARE @x int SET @x = 1", 2},
        {"INSERT INTO t VALUES (1) SELECT 2", 2},
        {"INSERT INTO t SELECT 1 SELECT 2", 2},
        {"IF 1 = 1 SELECT 1 SELECT a INTO u FROM t", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 DISABLE TRIGGER ALL ON t", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 ENABLE TRIGGER tr ON t", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 WRITETEXT t.b @p 'x'", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 UPDATETEXT t.b @p 0 NULL 'x'", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 RECEIVE * FROM q", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 SEND ON CONVERSATION @h", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 END CONVERSATION @h", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 MOVE CONVERSATION @h TO @g", 2},
        {"UPDATE t SET a = 1 WHERE id = 1 FETCH NEXT FROM c", 2},
        {"SELECT 1 ADD SIGNATURE TO p BY CERTIFICATE c", 2},
        {"SELECT 1 ADD COUNTER SIGNATURE TO p BY CERTIFICATE c", 2},
        {"SELECT 1 ADD SENSITIVITY CLASSIFICATION TO t.a WITH (LABEL = 'x')", 2},
        {"ALTER TABLE t ADD b int", 1},
        {"ALTER TABLE t ADD b int, c int", 1},
        // Columns named as the words of those statements.
        {"ALTER TABLE t ADD counter int", 1},
        {"ALTER TABLE t ADD signature int", 1},
        {"ALTER TABLE t ADD sensitivity int, counter int", 1},
        {"CREATE TABLE u (a int) ADD SIGNATURE TO p BY CERTIFICATE c", 2},
        {"ALTER TABLE t ADD b int ADD SENSITIVITY CLASSIFICATION TO t.b WITH (LABEL = 'x')", 2},
        {"CREATE TABLE u (a int) ADD SENSITIVITY CLASSIFICATION TO u.a WITH (LABEL = 'x')", 2},
        {"CREATE TABLE u (a int) ADD COUNTER SIGNATURE TO p BY CERTIFICATE c", 2},
        {"CREATE EVENT SESSION s ON SERVER ADD EVENT a, ADD EVENT b ADD TARGET t", 1},
        {"ALTER ROLE r ADD MEMBER u", 1},
        {"CREATE EVENT SESSION s ON SERVER ADD EVENT sqlserver.error_reported", 1},
        {"SELECT a FROM t ORDER BY a OFFSET 1 ROWS FETCH NEXT 1 ROWS ONLY", 1},
        {"ALTER TABLE t DISABLE TRIGGER ALL", 1},
        {"ALTER INDEX i ON t DISABLE", 1},
        {"UPDATE t SET a = CASE WHEN b = 1 THEN 2 END WHERE id = 1", 1},
        {"INSERT INTO t (a) SELECT 1 UNION ALL SELECT 2 EXCEPT SELECT 3", 1},
        {"DECLARE c CURSOR FOR SELECT a FROM t", 1},
        {"ALTER DATABASE CURRENT SET RECOVERY SIMPLE", 1},
        {"CREATE TABLE t (a int REFERENCES u ON DELETE SET NULL ON UPDATE SET DEFAULT)", 1},
        {"MERGE t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a = 1", 1},
        {"SELECT 1 PRINT 'x'", 2},
        {"MERGE t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a = 1 WHEN NOT MATCHED THEN "
         "INSERT (a) VALUES (1)",
         1},
        {"CREATE OR ALTER PROCEDURE p AS BEGIN SELECT 1 DELETE FROM t END", 1},
        {"IF (SELECT 1) = 1 SELECT 2", 1},
        {"INSERT INTO t SELECT * FROM u", 1},
        {"INSERT INTO t VALUES (1) INSERT INTO t VALUES (2)", 2},
        {"UPDATE t SET a = 1", 1},
        {"x y z", 0},
        {"", 0},
    };
    // A worked row: in "INSERT INTO t SELECT 1 SELECT 2" the INSERT is the first statement and
    // takes the first SELECT as its source, so only the second SELECT adds to the count, giving 2.
    for (const CountCase& c : cases) {
        EXPECT_EQ(count_tsql_statements(guard::tokenize(kSqlServer, c.text)), c.count) << c.text;
    }
}

// The result is a position in the token list, not a byte offset.
TEST(ExplainTargetIndex, PointsAtTheExplainedStatement) {
    // The tokens are EXPLAIN 0, ( 1, ANALYZE 2, ) 3 and SELECT 4; blanks take no place in the
    // count. The target is found even though ANALYZE is among the options: refusing it is the
    // gate's task, not this helper's.
    EXPECT_EQ(explain_target_index(guard::tokenize(kPostgres, "EXPLAIN (ANALYZE) SELECT 1")), 4u);
    // Here ANALYZE is taken as an option, which leaves nothing to explain. Callers have to handle
    // the empty result, as a bare EXPLAIN or one cut short produces it.
    EXPECT_EQ(explain_target_index(guard::tokenize(kPostgres, "EXPLAIN ANALYZE")), std::nullopt);
}

// Fixes the exact wording of codes and messages, so a change to either has to be made here as
// well.
TEST(ReadOnlyViolation, CodesAndMessages) {
    // Each row pairs a violation with its code and its message. Only the ForbiddenStatement and
    // ForbiddenFunction rows carry a detail, and it is worked into the message: "WAITFOR" becomes
    // "WAITFOR is not allowed", while a function name is put between backquotes.
    const std::pair<ReadOnlyViolation, std::pair<std::string_view, std::string_view>> cases[] = {
        {{V::EmptyStatement, {}}, {"EMPTY_STATEMENT", "empty statement"}},
        {{V::MultipleStatements, {}},
         {"MULTIPLE_STATEMENTS", "only one statement per call is allowed"}},
        {{V::NotReadOnly, {}},
         {"NOT_READ_ONLY",
          "only read-only queries are allowed (SELECT, WITH, SHOW, DESCRIBE, EXPLAIN)"}},
        {{V::SelectInto, {}}, {"SELECT_INTO", "SELECT ... INTO is not allowed"}},
        {{V::LockingRead, {}},
         {"LOCKING_READ",
          "locking reads (FOR UPDATE / FOR SHARE / LOCK IN SHARE MODE / lock hints) are not "
          "allowed"}},
        {{V::ForbiddenStatement, "WAITFOR"}, {"FORBIDDEN_STATEMENT", "WAITFOR is not allowed"}},
        {{V::ExplainAnalyze, {}},
         {"EXPLAIN_ANALYZE",
          "EXPLAIN ANALYZE executes the statement; use EXPLAIN without ANALYZE"}},
        {{V::ForbiddenFunction, "pg_read_file"},
         {"FORBIDDEN_FUNCTION", "function `pg_read_file` is not allowed"}},
        {{V::ExternalAccess, {}},
         {"EXTERNAL_ACCESS", "reading files or external sources is not allowed"}},
        {{V::SettingsNotAllowed, {}},
         {"SETTINGS_NOT_ALLOWED", "the SETTINGS clause is not allowed"}},
        {{V::UnicodeEscape, {}},
         {"UNICODE_ESCAPE", "Unicode escapes (U&'...' / U&\"...\") are not allowed"}},
    };
    for (const auto& [violation, expected] : cases) {
        EXPECT_EQ(violation.code(), expected.first);
        EXPECT_EQ(violation.message(), expected.second);
    }
}

}  // namespace
}  // namespace velmo::db::sql_split

namespace velmo::db::sql_split {
namespace {

// Statements the servers run as writes, file access or waits although they read as queries: an
// EXPLAIN option written as a quoted name, MariaDB's executable comments, functions that change
// indexes or wait for replication, and a DuckDB DESCRIBE of a file.
TEST(CheckReadOnlyQuery, ReadsLineEndsAsTheServerDoes) {
    // PostgreSQL and DuckDB end a line comment at a bare carriage return, so what follows "--\r"
    // is live code. The string rows turn on similar details: after E'a' and a newline, the next
    // literal continues the escape string, so '\'' is complete and pg_read_file is a call. Read as
    // a plain string, it would end at the backslash and the next quote would swallow the call.
    const RejectCase cases[] = {
        {kPostgres, "SELECT 1 --\r, pg_read_file('/etc/passwd')", V::ForbiddenFunction,
         "pg_read_file"},
        {kPostgres, "SELECT 1 --\r, pg_terminate_backend(42)", V::ForbiddenFunction,
         "pg_terminate_backend"},
        {kPostgres, "SELECT 1 --\r; DELETE FROM t", V::MultipleStatements},
        {kDuckDb, "SELECT 1 --\r; ROLLBACK; INSERT INTO t VALUES (1)", V::MultipleStatements},
        {kDuckDb, "SELECT 1 --\r, glob('/etc/*')", V::ForbiddenFunction, "glob"},
        {kPostgres, "SELECT E'a' \n '\\'', pg_read_file('x') -- '", V::ForbiddenFunction,
         "pg_read_file"},
        {kPostgres, "SELECT @E'\\'', pg_sleep(9) -- '", V::ForbiddenFunction, "pg_sleep"},
        {kPostgres, "SELECT @$$'$$::text, pg_sleep(9) -- '", V::ForbiddenFunction, "pg_sleep"},
        {kDuckDb, "SELECT @$$'$$::text, glob('/etc/*') -- '", V::ForbiddenFunction, "glob"},
    };
    // The rows starting with @ check that an operator directly before E'...' or $$...$$ does not
    // hide the start of the string. The lone quote inside $$'$$ is text, so the function call
    // after it is still seen as code.
    expect_refused(cases);
}

// Where servers or their versions read a text differently, no single reading can vouch for it, so
// it is refused as Unreadable with the reason in detail. A row that already shows something
// forbidden gets that more precise kind instead.
TEST(CheckReadOnlyQuery, RefusesWhatItCannotReadForCertain) {
    const RejectCase cases[] = {
        {kPostgres, std::string_view("SELECT 1\0, pg_sleep(1)", 21), V::Unreadable, "a NUL byte"},
        {kSqlite, std::string_view("SELECT 1;\0DELETE FROM t", 22), V::Unreadable, "a NUL byte"},
        {kPostgres, "SELECT 1 \v+ 1", V::Unreadable,
         "a control character outside a string or comment"},
        {kSqlServer, "SELECT 1 \f+ 1", V::Unreadable,
         "a control character outside a string or comment"},
        {kMySql, "SELECT 1 -- a\r, load_file('x')", V::Unreadable,
         "a line end inside a line comment that servers do not all read as one"},
        {kSqlServer, "SELECT 1 -- a\r, 2", V::Unreadable,
         "a line end inside a line comment that servers do not all read as one"},
        {kPostgres, "SELECT 1 -- a\v, 2", V::Unreadable,
         "a line end inside a line comment that servers do not all read as one"},
        {kSqlite, "SELECT 1 -- a\xE2\x80\xA8, 2", V::Unreadable,
         "a line end inside a line comment that servers do not all read as one"},
        {kMySql, "SELECT 1 /*!99999 ' */ , load_file('/etc/passwd') -- '", V::Unreadable,
         "an executable comment (/*! ... */)"},
        {kMySql, "SELECT 1 /*M!100000 , 2 */", V::Unreadable, "an executable comment (/*! ... */)"},
        {kClickHouse, "SELECT 1 /* /* */ , 2 */", V::Unreadable,
         "a comment opened inside a comment"},
        {kClickHouse, "SELECT 1 /* /* */ , file('x') */", V::ForbiddenFunction, "file"},
        {kClickHouse, "SELECT $$'$$, 1 -- '", V::Unreadable, "a dollar sign outside a string"},
        // Old servers have no # comments, new ones only "# " and "#!": "#x;" ends a statement.
        {kClickHouse, "SELECT 1 #x; DROP TABLE t", V::Unreadable,
         "a # comment, which ClickHouse servers read differently"},
        {kClickHouse, "SELECT 1 # x", V::Unreadable,
         "a # comment, which ClickHouse servers read differently"},
        {kClickHouse, "SELECT 1; /* a", V::Unreadable, "a comment that does not end"},
        // What follows the statement goes to the server too.
        {kMySql, "SELECT 1; -- x\rDROP TABLE t", V::Unreadable,
         "a line end inside a line comment that servers do not all read as one"},
        {kClickHouse, "SELECT 1; #x", V::Unreadable,
         "a # comment, which ClickHouse servers read differently"},
        {kSqlite, "SELECT 1 /*", V::Unreadable, "a comment that does not end"},
        {kDuckDb, "SELECT 1; /* /* */", V::Unreadable, "a comment that does not end"},
        {kClickHouse, "SELECT `fi\\q`(1)", V::Unreadable,
         "an escape in a quoted name that cannot be read"},
        {kClickHouse, "SELECT `fi\\x6`(1)", V::Unreadable,
         "an escape in a quoted name that cannot be read"},
        {kClickHouse, "SELECT file\xC2\xA0('x')", V::ForbiddenFunction, "file"},
        {kDuckDb, "SELECT glob\xC2\xA0('/etc/*')", V::ForbiddenFunction, "glob"},
        {kDuckDb,
         "SELECT a\xC2\xA0"
         "b",
         V::Unreadable, "a non-ASCII character outside a string or quoted name"},
        {kSqlite, "SELECT $a(--) , load_extension('x')", V::Unreadable,
         "a parameter with a bracketed suffix"},
        {kSqlite, "SELECT :b('x) , 1", V::Unreadable, "a parameter with a bracketed suffix"},
    };
    // A lone "\r" in the same place is refused above, whereas "\r\n" passes, since the newline
    // ends the comment on every server. Unknown escapes matter only in names: 'x\q' is just a
    // string, but a quoted name has to be decoded before it can be compared with the forbidden
    // functions, and `a\x62c` decodes cleanly to abc.
    expect_refused(cases);
    // What the servers read alike passes: CR LF line ends, non-ASCII names where they are names.
    for (const auto& [dialect, text] :
         std::initializer_list<std::pair<std::uint8_t, std::string_view>>{
             {kMySql, "SELECT 1 -- a\r\n+ 1"},
             {kSqlServer, "SELECT 1 -- a\r\n+ 1"},
             {kPostgres, "SELECT 1 -- a\r\n+ 1"},
             {kPostgres, "SELECT größe FROM t"},
             {kDuckDb, "SELECT 'größe\xC2\xA0' AS \"x\xC2\xA0\" -- \xC2\xA0"},
             {kClickHouse, "SELECT `a\\x62c`, 'x\\q' FROM t"},
             {kMySql, "SELECT 1 /*+ hint */"},
         })
        EXPECT_TRUE(check_read_only_query(dialect, text)) << text;
}

// A quoted name is decoded first and then looked up, so an escape cannot make a listed function
// look like another one. The detail reports the decoded name.
TEST(CheckReadOnlyQuery, ComparesNamesAfterTheServersUnescaping) {
    // The doubled backslash is C++ notation; the server gets a single one. An escape takes exactly
    // two hex digits: in `fi\x6ce` the 6c is the letter l and the e after it is ordinary text,
    // which gives file. Likewise `u\x72l` gives url and `sle\x65p` gives sleep.
    const RejectCase cases[] = {
        {kClickHouse, "SELECT * FROM `fi\\x6ce`('/etc/passwd', 'LineAsString')",
         V::ForbiddenFunction, "file"},
        {kClickHouse, "SELECT * FROM \"fi\\x6ce\"('x', 'CSV', 'a String')", V::ForbiddenFunction,
         "file"},
        {kClickHouse, "SELECT * FROM `u\\x72l`('http://127.0.0.1/', 'CSV', 'a String')",
         V::ForbiddenFunction, "url"},
        {kClickHouse, "SELECT `sle\\x65p`(3)", V::ForbiddenFunction, "sleep"},
        {kClickHouse, "SELECT \"sl\\x65ep\"(1)", V::ForbiddenFunction, "sleep"},
        {kPostgres, "SELECT \"pg_sleep\"(1)", V::ForbiddenFunction, "pg_sleep"},
        {kMySql, "SELECT `load_file`('/etc/passwd')", V::ForbiddenFunction, "load_file"},
    };
    expect_refused(cases);
}

// The account tables are refused even for a plain SELECT, because reading them is already the
// harm. Both the table names and the SHOW commands that print the same data are covered.
TEST(CheckReadOnlyQuery, RefusesReadsOfStoredCredentials) {
    // Builds the full expected detail from the one part that varies, so the rows list only the
    // table or command that should be named.
    const auto refused = [](std::string_view what) {
        return fmt::format("reading password hashes and stored credentials ({})", what);
    };
    // The label is normalised, however the text is written. PostgreSQL and SQL Server rows report
    // the bare table name, without its schema, quotes, comments or trailing blanks. MySQL tables
    // keep their database, so `mysql` . `global_priv` becomes mysql.global_priv. SHOW commands are
    // reported in capitals, even when typed as "show create user root".
    const RejectCase cases[] = {
        {kPostgres, "SELECT rolpassword FROM pg_authid", V::ForbiddenStatement,
         refused("pg_authid")},
        {kPostgres, "SELECT * FROM pg_catalog . \"pg_authid\"", V::ForbiddenStatement,
         refused("pg_authid")},
        {kPostgres, "SELECT passwd FROM pg_shadow", V::ForbiddenStatement, refused("pg_shadow")},
        {kPostgres, "TABLE pg_user_mappings", V::ForbiddenStatement, refused("pg_user_mappings")},
        {kPostgres, "SELECT umoptions FROM pg_catalog.pg_user_mapping", V::ForbiddenStatement,
         refused("pg_user_mapping")},
        {kPostgres, "SELECT * FROM information_schema.user_mapping_options", V::ForbiddenStatement,
         refused("user_mapping_options")},
        // A subscription's connection string keeps its password as typed.
        {kPostgres, "SELECT subconninfo FROM pg_subscription", V::ForbiddenStatement,
         refused("pg_subscription")},
        {kPostgres, "SELECT subconninfo FROM pg_catalog.pg_subscription", V::ForbiddenStatement,
         refused("pg_subscription")},
        {kPostgres, "SELECT s.subconninfo FROM \"pg_catalog\".\"pg_subscription\" s",
         V::ForbiddenStatement, refused("pg_subscription")},
        {kPostgres, "SELECT subconninfo FROM pg_catalog /* x */ . -- y\n pg_subscription",
         V::ForbiddenStatement, refused("pg_subscription")},
        {kMySql, "SELECT authentication_string FROM mysql.user", V::ForbiddenStatement,
         refused("mysql.user")},
        {kMySql, "SELECT * FROM `mysql` . `global_priv`", V::ForbiddenStatement,
         refused("mysql.global_priv")},
        {kMySql, "SELECT * FROM mysql.servers", V::ForbiddenStatement, refused("mysql.servers")},
        {kMySql, "SHOW GRANTS FOR root", V::ForbiddenStatement, refused("SHOW GRANTS")},
        {kMySql, "show create user root", V::ForbiddenStatement, refused("SHOW CREATE USER")},
        {kClickHouse, "SHOW CREATE USER default", V::ForbiddenStatement,
         refused("SHOW CREATE USER")},
        {kSqlServer, "SELECT password_hash FROM sys.sql_logins", V::ForbiddenStatement,
         refused("sql_logins")},
        // SQL Server drops the trailing blanks of a name when it compares it.
        {kSqlServer, "SELECT password_hash FROM sys.[sql_logins ]", V::ForbiddenStatement,
         refused("sql_logins")},
        {kSqlServer, "SELECT * FROM \"syslogins  \"", V::ForbiddenStatement, refused("syslogins")},
    };
    // The optional third argument is the current database, which decides what an unqualified name
    // means. With "shop" selected, user is no account table, and in that query it is only a
    // column.
    expect_refused(cases);
    // Unqualified names count only where they resolve to the account tables.
    EXPECT_TRUE(check_read_only_query(kMySql, "SELECT user FROM t", "shop"));
    // With "mysql" as the current database, the bare name user is the account table mysql.user, so
    // the same word is now refused.
    EXPECT_FALSE(check_read_only_query(kMySql, "SELECT * FROM user", "mysql"));
    // The current database is compared without regard to case: "MySQL" has to work like "mysql".
    EXPECT_FALSE(check_read_only_query(kMySql, "SELECT * FROM global_priv", "MySQL"));
    // The pg_roles view shows role names but blanks out the password, so it stays readable where
    // pg_authid does not.
    EXPECT_TRUE(check_read_only_query(kPostgres, "SELECT rolname FROM pg_roles"));
}

// DuckDB opens a file when a string or a quoted name stands where a table is expected. The check
// therefore has to know the table positions beyond FROM, including those of PIVOT, UNPIVOT,
// SUMMARIZE and DESCRIBE.
TEST(CheckReadOnlyQuery, RefusesDuckDbFilesInEveryTablePosition) {
    // Position decides for strings: 'a.csv' in a select list is plain text and passes elsewhere,
    // while 'x.csv' after UNPIVOT is a file. A quoted name is judged by its look, so "/etc/passwd"
    // is refused although it has no extension, and "orders" remains a table.
    const RejectCase cases[] = {
        {kDuckDb, "SELECT * FROM (PIVOT 'file.tsv' ON a USING count(*))", V::ExternalAccess},
        {kDuckDb, "SELECT * FROM (UNPIVOT 'x.csv' ON COLUMNS(*))", V::ExternalAccess},
        {kDuckDb, "SELECT * FROM (PIVOT \"/etc/passwd\" ON a)", V::ExternalAccess},
        {kDuckDb, "SELECT * FROM (SUMMARIZE '/etc/passwd')", V::ExternalAccess},
        {kDuckDb, "DESCRIBE 'x.parquet'", V::ExternalAccess},
    };
    expect_refused(cases);
}

// Each text begins like a read but would execute, write, lock, wait or open a file.
TEST(CheckReadOnlyQuery, RefusesWritesDressedAsReads) {
    const RejectCase cases[] = {
        {kPostgres, R"(EXPLAIN ("analyze" true) DELETE FROM t)", V::ExplainAnalyze},
        {kPostgres, R"(EXPLAIN ("analyse") SELECT 1)", V::ExplainAnalyze},
        {kPostgres, R"(EXPLAIN (FORMAT JSON, "analyze" on) UPDATE t SET a = 1)", V::ExplainAnalyze},
        {kPostgres, R"(EXPLAIN (analyze 1) DELETE FROM t)", V::NotReadOnly},
        {kPostgres, "EXPLAIN /* x */ (ANALYZE) SELECT 1", V::ExplainAnalyze},
        {kMySql, "SELECT 1 /*M! , SLEEP(5) */", V::ForbiddenFunction, "sleep"},
        {kMySql, "SELECT 1 /*M!100000 , SLEEP(5) */", V::ForbiddenFunction, "sleep"},
        {kMySql, "SELECT * FROM t /*M!100000 INTO OUTFILE '/tmp/x' */", V::NotReadOnly},
        {kMySql, "SELECT 1 /*M! ; DELETE FROM t */", V::MultipleStatements},
        {kMySql, "SELECT * FROM t /*m! FOR UPDATE */", V::LockingRead},
        {kPostgres, "SELECT brin_summarize_new_values('i')", V::ForbiddenFunction,
         "brin_summarize_new_values"},
        {kPostgres, "SELECT brin_summarize_range('i', 0)", V::ForbiddenFunction,
         "brin_summarize_range"},
        {kPostgres, "SELECT pg_catalog.brin_desummarize_range('i', 0)", V::ForbiddenFunction,
         "brin_desummarize_range"},
        {kPostgres, "SELECT gin_clean_pending_list('i')", V::ForbiddenFunction,
         "gin_clean_pending_list"},
        {kPostgres, "SELECT \"gin_clean_pending_list\"('i')", V::ForbiddenFunction,
         "gin_clean_pending_list"},
        {kMySql, "SELECT MASTER_GTID_WAIT('0-1-100', 10)", V::ForbiddenFunction,
         "master_gtid_wait"},
        {kMySql, "SELECT master_pos_wait('log', 4)", V::ForbiddenFunction, "master_pos_wait"},
        {kMySql, "SELECT WAIT_FOR_EXECUTED_GTID_SET('x')", V::ForbiddenFunction,
         "wait_for_executed_gtid_set"},
        {kDuckDb, "DESCRIBE 'data.csv'", V::ExternalAccess},
        {kDuckDb, "DESC \"logs/2024.json\"", V::ExternalAccess},
        {kDuckDb, "describe 's3://bucket/x.parquet'", V::ExternalAccess},
        {kDuckDb, "SHOW 'data.csv'", V::ExternalAccess},
        {kDuckDb, "DESCRIBE (SELECT * FROM 'f.csv')", V::ExternalAccess},
    };
    expect_refused(cases);
    // Names alike stay readable.
    for (const auto& [dialect, text] :
         std::initializer_list<std::pair<std::uint8_t, std::string_view>>{
             {kPostgres, R"(SELECT "analyze" FROM t)"},
             {kPostgres, R"(EXPLAIN SELECT "analyze" FROM t)"},
             {kDuckDb, "DESCRIBE orders"},
             {kDuckDb, "DESCRIBE \"orders\""},
             {kMySql, "SELECT 1 /* M! not code */"},
         })
        EXPECT_TRUE(check_read_only_query(dialect, text).has_value()) << text;
}

// Where the split follows the MariaDB client on a DELIMITER reading that another client, character
// set or line limit may take otherwise, or hides a line's text from the checks, both checks refuse
// the text around a statement they would take alone; certain readings still pass.
TEST(SafetyChecks, RefuseDelimiterReadingsOtherClientsMayTakeOtherwise) {
    // The delimiter is only three characters long, but its line comes to 262, so this row is about
    // the length of the line and not that of the delimiter.
    const std::string long_line = "DELIMITER" + std::string(250, ' ') + "abc\n";
    // Text placed directly before and after a statement. Nothing is inserted at the joins, so a
    // needed newline or blank must be part of the strings: {"DELIMITER $$\n", "$$"} around SELECT
    // 1 gives "DELIMITER $$\nSELECT 1$$".
    struct Around {
        std::string before;
        std::string after;
    };
    // Either side may be empty. A row with only a before part shows that a doubtful DELIMITER line
    // is enough for a refusal, even if the new delimiter is never used afterwards.
    const Around doubtful[] = {
        // Text after the delimiter, which the client ignores and the server would get.
        {"", ";\nDELIMITER ; DROP TABLE t;\n"},
        {"DELIMITER ; DROP TABLE t;\n", ""},
        {"DELIMITER $$ -- note\n", "$$"},
        // Quoting the clients read differently.
        {"DELIMITER `a\\b`\n", ""},
        {"DELIMITER 'a''b'\n", "a'b"},
        {"DELIMITER 'ab\n", ""},
        {"DELIMITER a\\b\n", "ab"},
        // A delimiter that is not ASCII: its reading depends on the client's character set.
        {"DELIMITER \xF0\x9F\x98\x80\n", "\xF0\x9F\x98\x80"},
        {"DELIMITER a\u00e9\n", "a\u00e9"},
        // The client's limits, \g, \d and /*M!.
        {"DELIMITER abcdefghijklmnopqrst\n", "abcdefghijklmnopqrst"},
        {long_line, "abc"},
        {"DELIMITER x \\g\n", ""},
        {"\\d $$\n", "$$"},
        {"/*M!100000 DROP TABLE t, */\nDELIMITER ;\n", ""},
        {"", " \\g DELETE FROM t"},
        {"", " \\G DELETE FROM t"},
        {"/*!40101 ", " \\g DELETE FROM t */"},
        // Refused commands the client drops.
        {"DELIMITER \t\n", ""},
        {"DELIMITER x'\\\\\n", ""},
    };
    // Both statements pass their own check when nothing surrounds them, so a refusal in the first
    // loop can only be caused by the added text.
    const std::string read = "SELECT 1";
    // An UPDATE, because statement_risks judges writes, which the read-only check turns away on
    // their own. Its WHERE clause limits it to one row.
    const std::string write = "UPDATE t SET a = 1 WHERE id = 1";
    for (const Around& a : doubtful) {
        // Only the refusal is asserted, not its kind, as the rows are refused for different
        // reasons.
        EXPECT_FALSE(check_read_only_query(kMySql, a.before + read + a.after).has_value())
            << a.before + read + a.after;
        // The same surroundings go around the write, so the two checks cannot drift apart in how
        // they read client commands.
        EXPECT_FALSE(statement_risks(kMySql, a.before + write + a.after).has_value())
            << a.before + write + a.after;
    }
    // Readings the clients share: a plain delimiter, CR LF after it, the command in lower case, a
    // quoted delimiter containing a blank, and \N, which is SQL's NULL and not a client command,
    // unlike the \g and \G refused above.
    const Around certain[] = {
        {"DELIMITER $$\n", "$$"},
        {"DELIMITER $$\r\n", "$$\n"},
        {"delimiter //\n", "//\nDELIMITER ;\n"},
        {"DELIMITER 'a b'\n", "a b"},
        {"", " AND \\N IS NULL"},
    };
    // The counterpart of the first loop: it keeps the refusals from growing until ordinary scripts
    // with a DELIMITER line are turned away too.
    for (const Around& a : certain) {
        EXPECT_TRUE(check_read_only_query(kMySql, a.before + read + a.after).has_value())
            << a.before + read + a.after;
        // A value here means the text could be read and judged; it says nothing about which risks
        // were found.
        EXPECT_TRUE(statement_risks(kMySql, a.before + write + a.after).has_value())
            << a.before + write + a.after;
    }
}

}  // namespace
}  // namespace velmo::db::sql_split
