/*
 * Drives the check that decides whether one SQL text may run as a write through AI access, for six
 * dialects. Tables of dialect and text go through statement_risks(), which returns either a
 * rejection with a kind and a detail, or the trimmed statement with its class and two flags for
 * its reach. Refused statements come first, then writes to account tables, then texts whose
 * meaning depends on how a server reads comments and white space, and then accepted writes. The
 * last two tests cover the wording of rejections and the search for procedure names in a word
 * list.
 */
#include "db/sql_split/change_check.h"

#include <gtest/gtest.h>

#include <span>

namespace velmo::db::sql_split {
namespace {

// The check takes the dialect as a plain number, so these values have to agree with the ones it
// uses. A wrong one would test a text under another server's rules.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kDuckDb = 3, kClickHouse = 4,
                       kSqlServer = 5;
using R = ChangeRejection::Kind;

// One text that must be refused, with the reason expected.
struct RejectCase {
    std::uint8_t dialect;
    std::string_view text;
    R kind;
    // Compared even when a case leaves it out, so such a case also asserts that the rejection
    // carries no detail.
    std::string detail = {};
};

// Reports each wrong case and carries on, so one run shows all the failures of a table.
void expect_refused(std::span<const RejectCase> cases) {
    for (const RejectCase& c : cases) {
        const auto result = statement_risks(c.dialect, c.text);
        // An accepted text has no error to read, so the loop has to move on before the comparisons
        // below.
        if (result.has_value()) {
            // The dialect is cast to int because a std::uint8_t would be printed as a character.
            ADD_FAILURE() << "dialect " << int(c.dialect) << " accepted: " << c.text;
            continue;
        }
        EXPECT_EQ(result.error().kind, c.kind) << c.text << " gave " << result.error().code();
        EXPECT_EQ(result.error().detail, c.detail) << c.text;
    }
}

// A text can offend in more than one way, and the table fixes which reason is reported. On SQL
// Server, UPDATE t SET a = 1 CREATE USER u holds two statements but is refused for managing users,
// and a CREATE TABLE followed by ADD SIGNATURE is refused for changing privileges. Changing the
// order of the checks can therefore fail cases here even if the same texts stay refused.
TEST(StatementRisks, RefusesWhatAiAccessMustNotRun) {
    const RejectCase cases[] = {
        {kPostgres, "", R::EmptyStatement},
        {kPostgres, "INSERT INTO t VALUES (1); DELETE FROM t", R::MultipleStatements},
        {kSqlServer, "INSERT INTO t VALUES (1) INSERT INTO t VALUES (2)", R::MultipleStatements},
        {kSqlServer, "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", R::MultipleStatements},
        // A SELECT or SET after a write is the batch's next statement.
        {kSqlServer, "UPDATE t SET a = 1 WHERE id = 1 SELECT a INTO u FROM t",
         R::MultipleStatements},
        {kSqlServer, "DELETE FROM t WHERE id = 1 SET ROWCOUNT 1", R::MultipleStatements},
        // An ALTER TABLE takes one action; a second DROP, ALTER or SET is the next statement.
        {kSqlServer, "ALTER TABLE t DROP COLUMN x DROP TABLE u", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP COLUMN x ALTER TABLE u DROP COLUMN y",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ALTER COLUMN x int DELETE FROM u", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ALTER COLUMN x int ALTER COLUMN y int", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ADD x int DROP TABLE u", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ADD x int SET ROWCOUNT 1", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE [s].[t] DROP COLUMN x SET ROWCOUNT 1", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP COLUMN x UPDATE u SET a = 1", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP COLUMN x IF EXISTS (SELECT 1) DELETE FROM u",
         R::MultipleStatements},
        {kSqlServer, "DROP TABLE IF EXISTS t DELETE FROM u", R::MultipleStatements},
        {kSqlServer,
         "ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u (b) ON DELETE CASCADE "
         "DELETE FROM u",
         R::MultipleStatements},
        // ENABLE or DISABLE TRIGGER is an ALTER TABLE's action only right after the table name.
        {kSqlServer, "ALTER TABLE t DROP COLUMN x DISABLE TRIGGER ALL ON u", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ALTER COLUMN x int DISABLE TRIGGER ALL ON ALL SERVER",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP CONSTRAINT IF EXISTS c DISABLE TRIGGER ALL ON DATABASE",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP COLUMN x /**/ DISABLE /**/ TRIGGER ALL ON ALL SERVER",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP COLUMN x ENABLE TRIGGER tr ON u", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ADD x int DISABLE TRIGGER ALL ON u", R::MultipleStatements},
        {kSqlServer, "ALTER INDEX ix ON t REBUILD DISABLE TRIGGER ALL ON u", R::MultipleStatements},
        // An ALTER takes one SET; a later one is a session statement of its own.
        {kSqlServer, "ALTER INDEX ix ON t REBUILD SET ROWCOUNT 1", R::MultipleStatements},
        {kSqlServer, "ALTER INDEX ix ON t SET (ALLOW_ROW_LOCKS = ON) SET XACT_ABORT OFF",
         R::MultipleStatements},
        {kSqlServer, "ALTER DATABASE CURRENT SET ANSI_NULLS ON SET ROWCOUNT 1",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t SET (LOCK_ESCALATION = AUTO) SET ROWCOUNT 1",
         R::MultipleStatements},
        // A bracketed query after a complete ALTER or DROP is a statement of its own.
        {kSqlServer, "ALTER TABLE t DROP COLUMN x (SELECT name FROM sys.objects)",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP CONSTRAINT IF EXISTS c (SELECT name FROM sys.objects)",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ALTER COLUMN x int ((WITH c AS (SELECT 1 a) SELECT a FROM c))",
         R::MultipleStatements},
        {kSqlServer, "DROP TABLE IF EXISTS t (SELECT name FROM sys.objects)",
         R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ADD x int NULL (SELECT 1)", R::MultipleStatements},
        // IF EXISTS belongs to a DROP only right after the kind of object it drops.
        {kSqlServer, "DROP TABLE t IF EXISTS u", R::MultipleStatements},
        {kSqlServer, "DROP TABLE IF EXISTS t IF EXISTS u", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t ADD x int IF EXISTS u", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP COLUMN x IF EXISTS y", R::MultipleStatements},
        // DROP ROWGUIDCOL and its kin belong only to an ALTER COLUMN.
        {kSqlServer, "ALTER TABLE t ADD x int DROP ROWGUIDCOL", R::MultipleStatements},
        {kSqlServer, "ALTER TABLE t DROP COLUMN x DROP PERSISTED", R::MultipleStatements},
        {kSqlServer, "ALTER INDEX ix ON t REBUILD DROP MASKED", R::MultipleStatements},
        // ON a filegroup, then a DELETE of a table named no.
        {kSqlServer,
         "ALTER TABLE t ADD c int REFERENCES u (b), CONSTRAINT pk PRIMARY KEY (c) ON [fg] "
         "DELETE no",
         R::MultipleStatements},
        {kMySql, "UPDATE t SET a = 1 WHERE id = 1 /*!; DROP TABLE t */", R::MultipleStatements},
        {kPostgres, "SELECT * FROM t", R::NotAWrite},
        {kPostgres, "BEGIN", R::SessionStatement},
        {kPostgres, "COMMIT", R::SessionStatement},
        {kMySql, "USE other", R::SessionStatement},
        {kMySql, "LOCK TABLES t WRITE", R::SessionStatement},
        {kMySql, "UNLOCK TABLES", R::SessionStatement},
        {kPostgres, "UPDATE t SET a = U&'\\0041'", R::UnicodeEscape},
        {kPostgres, "DO $$ BEGIN DELETE FROM t; END $$", R::ForbiddenStatement,
         "anonymous code blocks (DO)"},
        {kMySql, "SET GLOBAL max_connections = 1", R::ForbiddenStatement,
         "changing server or account settings"},
        {kMySql, "SET PASSWORD = 'x'", R::ForbiddenStatement,
         "changing server or account settings"},
        {kPostgres, "SET ROLE admin", R::ForbiddenStatement, "changing server or account settings"},
        {kPostgres, "GRANT SELECT ON t TO u", R::ForbiddenStatement, "changing privileges"},
        {kPostgres, "ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO u", R::ForbiddenStatement,
         "changing privileges"},
        {kPostgres, "COPY t FROM '/etc/passwd'", R::ForbiddenStatement,
         "server administration or file access"},
        {kSqlite, "ATTACH DATABASE '/tmp/x' AS x", R::ForbiddenStatement,
         "server administration or file access"},
        {kSqlite, "PRAGMA journal_mode = DELETE", R::ForbiddenStatement,
         "server administration or file access"},
        {kMySql, "LOAD DATA INFILE '/x' INTO TABLE t", R::ForbiddenStatement,
         "server administration or file access"},
        {kDuckDb, "INSTALL httpfs", R::ForbiddenStatement, "server administration or file access"},
        {kClickHouse, "SYSTEM RELOAD DICTIONARIES", R::ForbiddenStatement, "server administration"},
        {kMySql, "STOP REPLICA", R::ForbiddenStatement, "controlling replication"},
        {kMySql, "START SLAVE", R::ForbiddenStatement, "controlling replication"},
        {kMySql, "RENAME USER a TO b", R::ForbiddenStatement, "managing users and roles"},
        {kPostgres, "CREATE USER bob", R::ForbiddenStatement, "managing users and roles"},
        {kPostgres, "DROP ROLE r", R::ForbiddenStatement, "managing users and roles"},
        {kSqlServer, "ALTER LOGIN x WITH PASSWORD = 'y'", R::ForbiddenStatement,
         "managing users and roles"},
        {kPostgres, "CREATE \"user\" bob", R::ForbiddenStatement, "managing users and roles"},
        // Impersonation, ownership, credentials and outside transaction control, in every form
        // the server reads.
        {kSqlServer, "EXECUTE AS LOGIN = 'sa'", R::ForbiddenStatement,
         "changing server or account settings"},
        {kSqlServer, "exec  as user = N'dbo'", R::ForbiddenStatement,
         "changing server or account settings"},
        {kSqlServer, "EXECUTE /* x */ AS\nUSER = 'dbo'", R::ForbiddenStatement,
         "changing server or account settings"},
        {kSqlServer, "REVERT", R::ForbiddenStatement, "changing server or account settings"},
        {kSqlServer, "SETUSER 'dbo'", R::ForbiddenStatement, "changing server or account settings"},
        {kSqlServer, "CREATE PROCEDURE p WITH EXECUTE AS OWNER AS DELETE FROM t",
         R::ForbiddenStatement, "changing server or account settings"},
        {kSqlServer, "ADD SIGNATURE TO p BY CERTIFICATE c", R::ForbiddenStatement,
         "changing privileges"},
        {kSqlServer, "add counter signature to p by asymmetric key k", R::ForbiddenStatement,
         "changing privileges"},
        {kSqlServer, "DROP SIGNATURE FROM p BY CERTIFICATE c", R::ForbiddenStatement,
         "changing privileges"},
        {kSqlServer, "ALTER TABLE t ADD b int ADD SIGNATURE TO p BY CERTIFICATE c",
         R::ForbiddenStatement, "changing privileges"},
        {kSqlServer, "CREATE TABLE u (a int) ADD SIGNATURE TO p BY CERTIFICATE c",
         R::ForbiddenStatement, "changing privileges"},
        {kSqlServer, "CREATE APPLICATION ROLE r WITH PASSWORD = 'x'", R::ForbiddenStatement,
         "managing users and roles"},
        {kSqlServer, "ALTER APPLICATION ROLE r WITH PASSWORD = 'y'", R::ForbiddenStatement,
         "managing users and roles"},
        {kSqlServer, "ALTER AUTHORIZATION ON SCHEMA::s TO u", R::ForbiddenStatement,
         "changing privileges"},
        {kSqlServer, "CREATE CREDENTIAL c WITH IDENTITY = 'u', SECRET = 'p'", R::ForbiddenStatement,
         "external data sources and credentials"},
        {kSqlServer, "CREATE DATABASE SCOPED CREDENTIAL c WITH IDENTITY = 'u'",
         R::ForbiddenStatement, "external data sources and credentials"},
        {kPostgres, "REASSIGN OWNED BY a TO b", R::ForbiddenStatement, "changing privileges"},
        {kPostgres, "DROP OWNED BY a", R::ForbiddenStatement, "changing privileges"},
        {kPostgres, "ALTER TABLE t OWNER TO bob", R::ForbiddenStatement, "changing privileges"},
        {kPostgres, "alter schema s owner\tto \"bob\"", R::ForbiddenStatement,
         "changing privileges"},
        {kPostgres, "ALTER DATABASE d OWNER TO CURRENT_USER", R::ForbiddenStatement,
         "changing privileges"},
        {kPostgres, "SECURITY LABEL ON TABLE t IS 'x'", R::ForbiddenStatement,
         "changing privileges"},
        {kMySql, "XA START 'x'", R::SessionStatement},
        {kMySql, "xa commit 'x'", R::SessionStatement},
        {kMySql, "CREATE OR REPLACE USER bob", R::ForbiddenStatement, "managing users and roles"},
        {kMySql, "create or replace role r", R::ForbiddenStatement, "managing users and roles"},
        {kPostgres, "CREATE SERVER s FOREIGN DATA WRAPPER w", R::ForbiddenStatement,
         "external data sources and credentials"},
        {kDuckDb, "CREATE OR REPLACE SECRET s (TYPE s3)", R::ForbiddenStatement,
         "external data sources and credentials"},
        {kDuckDb, "CREATE TEMPORARY SECRET s (TYPE s3)", R::ForbiddenStatement,
         "external data sources and credentials"},
        {kPostgres, "CREATE EXTENSION dblink", R::ForbiddenStatement, "loading extensions"},
        {kPostgres, "DROP DATABASE d", R::ForbiddenStatement, "dropping a database or schema"},
        {kPostgres, "DROP SCHEMA s CASCADE", R::ForbiddenStatement,
         "dropping a database or schema"},
        {kPostgres, "ALTER SYSTEM SET work_mem = '1GB'", R::ForbiddenStatement,
         "changing server configuration"},
        {kMySql, "SELECT * FROM t INTO OUTFILE '/tmp/x'", R::ForbiddenStatement,
         "writing files on the server"},
        {kMySql, "SELECT a FROM t /*!INTO*/ DUMPFILE '/tmp/x'", R::ForbiddenStatement,
         "writing files on the server"},
        {kSqlite, "VACUUM INTO '/tmp/copy.db'", R::ForbiddenStatement, "writing database files"},
        {kMySql, "INSTALL PLUGIN p SONAME 'x.so'", R::ForbiddenStatement,
         "server administration or file access"},
        {kMySql, "CREATE FUNCTION f RETURNS STRING SONAME 'udf.so'", R::ForbiddenStatement,
         "loading server code"},
        {kPostgres, "CREATE FUNCTION f() RETURNS int AS 'x' LANGUAGE C", R::ForbiddenStatement,
         "loading server code"},
        {kPostgres, "CREATE FUNCTION f() RETURNS int AS $$x$$ LANGUAGE plpython3u",
         R::ForbiddenStatement, "loading server code"},
        {kSqlServer, "EXEC xp_cmdshell 'dir'", R::ForbiddenStatement,
         "XP_CMDSHELL (extended stored procedure)"},
        {kSqlServer, "EXEC master.dbo.xp_cmdshell 'dir'", R::ForbiddenStatement,
         "MASTER.DBO.XP_CMDSHELL (extended stored procedure)"},
        {kSqlServer, "EXEC sp_addlogin 'x'", R::ForbiddenStatement,
         "SP_ADDLOGIN (system stored procedure)"},
        {kSqlServer, "EXEC('DROP TABLE t')", R::ForbiddenStatement, "dynamic SQL"},
        {kSqlServer, "execute (@sql)", R::ForbiddenStatement, "dynamic SQL"},
        {kSqlServer, "UPDATE t SET backup = 1", R::ForbiddenStatement,
         "BACKUP (server administration)"},
        {kSqlServer, "INSERT INTO t SELECT 1 DBCC FREEPROCCACHE", R::ForbiddenStatement,
         "DBCC (server administration)"},
        {kSqlServer, "UPDATE t SET a = 1 SHUTDOWN", R::ForbiddenStatement,
         "SHUTDOWN (server administration)"},
        {kSqlServer, "INSERT INTO t SELECT * FROM OPENROWSET('x', 'y', 'z')", R::ForbiddenStatement,
         "OPENROWSET (server administration)"},
        {kSqlServer, "UPDATE t SET a = 1 CREATE USER u", R::ForbiddenStatement,
         "managing users and roles"},
        {kPostgres, "INSERT INTO t SELECT pg_sleep(1)", R::ForbiddenFunction, "pg_sleep"},
        {kMySql, "UPDATE t SET a = /*!sleep*/(5)", R::ForbiddenFunction, "sleep"},
        {kDuckDb, "INSERT INTO t SELECT * FROM 'x.parquet'", R::ExternalAccess},
        {kDuckDb, "INSERT INTO t SELECT * FROM read_parquet('x')", R::ForbiddenFunction,
         "read_parquet"},
    };
    for (const RejectCase& c : cases) {
        const auto result = statement_risks(c.dialect, c.text);
        // Unlike expect_refused(), this loop ends the test at the first text that is accepted, so
        // the error read below is known to exist.
        ASSERT_FALSE(result.has_value()) << "dialect " << int(c.dialect) << ": " << c.text;
        EXPECT_EQ(result.error().kind, c.kind) << c.text << " gave " << result.error().message();
        EXPECT_EQ(result.error().detail, c.detail) << c.text;
    }
}

// A write to the server's own account tables can do what GRANT does, so it gets the same kind and
// detail. The table has to be recognised however it is written: with quotes, as in
// `mysql`.`global_priv`, with blanks around the dot, as in mysql . db, or in other letter case, as
// in MySQL.Roles_Mapping.
TEST(StatementRisks, WritesToTheAccountAndPrivilegeTablesAreRefusedLikeGrant) {
    struct Case {
        std::uint8_t dialect;
        std::string_view text;
        std::string_view database;  // where unqualified names resolve
    };
    // The write may also sit inside a WITH: one PostgreSQL case updates pg_namespace there, while
    // its main statement is an ordinary INSERT into t. The last two cases name no database in the
    // text. There the third field places global_priv and user in the mysql database, and its
    // letter case does not matter.
    const Case refused[] = {
        {kPostgres, "UPDATE pg_authid SET rolsuper = true WHERE rolname = 'app'", ""},
        {kPostgres, "UPDATE pg_catalog.pg_authid SET rolsuper = true WHERE rolname = 'app'", ""},
        {kPostgres, "UPDATE \"pg_catalog\".\"pg_authid\" SET rolsuper = true WHERE oid = 1", ""},
        {kPostgres, "INSERT INTO pg_auth_members VALUES (1, 2, 3, false)", ""},
        {kPostgres, "UPDATE pg_class SET relacl = NULL WHERE relname = 't'", ""},
        {kPostgres,
         "WITH x AS (UPDATE pg_namespace SET nspacl = NULL WHERE oid = 1 RETURNING 1) "
         "INSERT INTO t SELECT 1 FROM x",
         ""},
        {kPostgres, "DELETE FROM pg_default_acl WHERE true", ""},
        {kMySql, "UPDATE mysql.user SET Super_priv = 'Y' WHERE User = 'app'", ""},
        {kMySql, "UPDATE `mysql`.`global_priv` SET Priv = '{}' WHERE User = 'app'", ""},
        {kMySql, "UPDATE mysql . db SET Insert_priv = 'Y' WHERE User = 'app'", ""},
        {kMySql, "INSERT INTO mysql.tables_priv (Host, Db, User) VALUES ('%', 'd', 'u')", ""},
        {kMySql, "REPLACE INTO MySQL.Roles_Mapping VALUES ('%', 'u', 'admin', 'Y')", ""},
        {kMySql, "DELETE FROM `mysql`.proxies_priv WHERE 1 = 1", ""},
        {kMySql, "UPDATE global_priv SET Priv = '{}' WHERE User = 'app'", "mysql"},
        {kMySql, "UPDATE user SET Super_priv = 'Y' WHERE User = 'app'", "MySQL"},
    };
    for (const Case& c : refused) {
        // The current database matters only for names without a qualifier. The tests that call
        // with two arguments leave it at its default.
        const auto result = statement_risks(c.dialect, c.text, c.database);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error().kind, R::ForbiddenStatement) << c.text;
        EXPECT_EQ(result.error().detail, "changing privileges") << c.text;
    }
    // A write to pg_settings is set_config in table form, and so is a view made over it.
    for (const std::string_view text :
         {"UPDATE pg_settings SET setting = 'off' WHERE name = 'standard_conforming_strings'",
          "UPDATE pg_catalog . \"pg_settings\" SET setting = 'off' WHERE name = 'x'",
          "WITH s AS (UPDATE PG_CATALOG.PG_SETTINGS SET setting = 'off' WHERE name = 'x') "
          "DELETE FROM t WHERE id = 1",
          "CREATE VIEW v AS SELECT * FROM pg_settings",
          "CREATE RULE r AS ON INSERT TO t DO ALSO UPDATE pg_settings SET setting = 'off'"}) {
        const auto result = statement_risks(kPostgres, text);
        ASSERT_FALSE(result.has_value()) << text;
        // The detail is the one for settings and not the one for privileges, so the two groups of
        // system tables have to be kept apart.
        EXPECT_EQ(result.error().detail, "changing server or account settings") << text;
    }
    // Tables of the user's own that only share a name stay ordinary writes.
    const Case accepted[] = {
        {kMySql, "UPDATE user SET name = 'x' WHERE id = 1", "shop"},
        {kMySql, "UPDATE shop.user SET name = 'x' WHERE id = 1", ""},
        {kPostgres, "UPDATE users SET name = 'x' WHERE id = 1", ""},
        {kPostgres, "UPDATE t SET note = 'pg_authid' WHERE id = 1", ""},
        {kSqlite, "UPDATE pg_authid SET a = 1 WHERE id = 1", ""},
    };
    // The same table name passes or fails by where it resolves: user is an ordinary table in shop
    // but the account table in mysql. A name inside a string is only data, and pg_authid means
    // nothing special to SQLite.
    for (const Case& c : accepted)
        EXPECT_TRUE(statement_risks(c.dialect, c.text, c.database).has_value()) << c.text;
}

// One write that must be accepted, with the reach and class expected. The two flags are separate
// answers: CREATE TABLE is not limited to rows but touches no whole table, so it has true and
// false.
struct AcceptCase {
    std::uint8_t dialect;
    std::string_view text;
    // False for an INSERT and for a change with a WHERE that really filters. True without such a
    // filter, and also for statements where rows are not the measure, such as DO 1 or an EXEC.
    bool not_row_limited;
    // True if the change can reach everything in an existing table: an UPDATE or DELETE whose
    // filter is absent or always true, and also a DROP or ALTER.
    bool whole_table;
    // CREATE, ALTER and DROP count as Schema in the table below, and the rest as Write, including
    // EXEC sp_rename.
    StatementClass statement_class;
};

// The check and the server have to agree on where a comment ends, or text taken for a comment
// would run unseen. PostgreSQL and DuckDB end a -- comment at a carriage return, so in "WHERE id =
// 5 --\r; DELETE FROM t" the DELETE is a second statement.
TEST(StatementRisks, ReadsTheTextAsTheServerDoes) {
    const RejectCase cases[] = {
        {kPostgres, "UPDATE t SET a = 1 WHERE id = 5 --\r; DELETE FROM t", R::MultipleStatements},
        {kDuckDb, "DELETE FROM t WHERE id = 5 --\r; ROLLBACK; DELETE FROM t",
         R::MultipleStatements},
        {kPostgres, "UPDATE t SET a = 1 --\r, b = pg_read_file('x')", R::ForbiddenFunction,
         "pg_read_file"},
        {kClickHouse, "INSERT INTO t SELECT * FROM `fi\\x6ce`('x', 'CSV', 'a String')",
         R::ForbiddenFunction, "file"},
        {kMySql, "UPDATE t SET a = 1 /*!99999 ' */, b = load_file('x') -- '", R::Unreadable,
         "an executable comment (/*! ... */)"},
        {kMySql, "UPDATE t SET a = 1 -- x\r, b = 2", R::Unreadable,
         "a line end inside a line comment that servers do not all read as one"},
        {kClickHouse, "ALTER TABLE t DELETE WHERE a = 1 #x; DROP TABLE u", R::Unreadable,
         "a # comment, which ClickHouse servers read differently"},
        {kClickHouse, "TRUNCATE TABLE t /* ; DROP TABLE u", R::Unreadable,
         "a comment that does not end"},
        {kPostgres, "DELETE FROM t WHERE a = 1 /* /* */ ; DROP TABLE u", R::Unreadable,
         "a comment that does not end"},
        {kPostgres, "INSERT INTO t SELECT rolname, rolpassword FROM pg_authid",
         R::ForbiddenStatement, "changing privileges"},
        {kMySql, "INSERT INTO t SELECT user, authentication_string FROM mysql . user",
         R::ForbiddenStatement, "changing privileges"},
        {kPostgres, "INSERT INTO t SELECT * FROM information_schema.user_mapping_options",
         R::ForbiddenStatement,
         "reading password hashes and stored credentials (user_mapping_options)"},
        {kDuckDb, "INSERT INTO t SELECT * FROM (PIVOT 'f.tsv' ON a)", R::ExternalAccess},
    };
    expect_refused(cases);
    // The filter after a carriage return is code: the change is seen with its whole reach.
    const auto widened =
        statement_risks(kPostgres, "UPDATE t SET a = 1 WHERE id = 5 --\r OR 1 = 1");
    ASSERT_TRUE(widened);
    // The filter the server sees is id = 5 OR 1 = 1, which holds for each row. Taking the end of
    // the text for a comment would report a change limited to one id.
    EXPECT_TRUE(widened->whole_table);
}

// The statement keeps the white space its server reads as part of a name: "INTO\u00a0" is a name
// to PostgreSQL, SQLite and the MySQL family, so no SELECT ... INTO passes as a write. DuckDB,
// ClickHouse and SQL Server get the space with the statement, where the check cannot read it.
TEST(StatementRisks, KeepsWhiteSpaceTheServerReadsAsPartOfAName) {
    // Shared by the three dialects that refuse the character itself. The other cases are refused
    // for what the extra name does to the statement.
    const std::string non_ascii = "a non-ASCII character outside a string or quoted name";
    // The bytes are UTF-8 for spaces outside ASCII: \xC2\xA0 is the no-break space, \xE2\x80\xAF
    // the narrow one and \xE3\x80\x80 the ideographic space. On PostgreSQL the one after the
    // semicolon is a name and so starts a second statement, which trimming would hide. The first
    // text also holds a lone \xD8, which is not valid UTF-8, so the check has to cope with broken
    // input.
    const RejectCase cases[] = {
        {kPostgres, "SELECT \xD8VARS WHERE  INTO\xC2\xA0 ", R::NotAWrite},
        {kPostgres, "SELECT 1 INTO\xC2\xA0", R::NotAWrite},
        {kMySql, "SELECT 1 INTO\xE3\x80\x80;", R::NotAWrite},
        {kSqlite, "SELECT 1 INTO\xE2\x80\xAF", R::NotAWrite},
        {kPostgres, "DELETE FROM t WHERE id = 1;\xC2\xA0", R::MultipleStatements},
        {kDuckDb, "DELETE FROM t\xC2\xA0", R::Unreadable, non_ascii},
        {kClickHouse, "ALTER TABLE t DELETE WHERE id = 1 \xC2\xA0", R::Unreadable, non_ascii},
        {kSqlServer, "DELETE FROM t WHERE id = 1\xE3\x80\x80", R::Unreadable, non_ascii},
    };
    expect_refused(cases);
    // What the server skips goes: ASCII blanks, and a piece of DuckDB's Unicode spaces alone.
    const std::pair<std::uint8_t, std::string_view> trimmed[] = {
        {kMySql, "\vDELETE FROM t WHERE id = 1\v\f"},
        {kDuckDb, "DELETE FROM t WHERE id = 1;\xC2\xA0\xE3\x80\x80"},
    };
    // DuckDB's spaces are dropped here because they stand alone after the semicolon. Directly
    // after the table name, in the table above, the same \xC2\xA0 makes the text unreadable.
    for (const auto& [dialect, text] : trimmed) {
        const auto result = statement_risks(dialect, text);
        ASSERT_TRUE(result.has_value()) << text << " gave " << result.error().code();
        // The result holds the statement without the outer blanks and without the semicolon, so
        // both texts come down to the same string.
        EXPECT_EQ(result->statement, "DELETE FROM t WHERE id = 1") << text;
    }
}

// A filter counts only if it can exclude rows. WHERE 1 = 1 and WHERE id = 5 OR 1 = 1 are reported
// just like no WHERE at all, with both flags set.
TEST(StatementRisks, AcceptsOneWriteWithItsReach) {
    // Many cases look like ones refused above and guard against refusing too much. The semicolon
    // inside the trigger's BEGIN ... END does not split it, and GRANT ALL; DROP DATABASE x inside
    // a string is data. In ClickHouse, system after INSERT INTO is a table and not the SYSTEM
    // command. ON DELETE CASCADE, ON DELETE SET NULL and a list such as COLUMN x, COLUMN y belong
    // to their one ALTER TABLE, although they repeat words that can start a statement.
    const AcceptCase cases[] = {
        {kPostgres, "UPDATE t SET a = 1 WHERE id = 5", false, false, StatementClass::Write},
        {kPostgres, "UPDATE t SET a = 1", true, true, StatementClass::Write},
        {kPostgres, "DELETE FROM t WHERE 1 = 1", true, true, StatementClass::Write},
        {kPostgres, "DELETE FROM t WHERE id = 5 OR 1 = 1", true, true, StatementClass::Write},
        {kPostgres, "DELETE FROM t WHERE \"id\" = 5;", false, false, StatementClass::Write},
        {kPostgres, "INSERT INTO t VALUES (1)", false, false, StatementClass::Write},
        {kPostgres, "WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", false, false,
         StatementClass::Write},
        {kPostgres, "CREATE TABLE t (id int)", true, false, StatementClass::Schema},
        {kPostgres, "CREATE INDEX i ON t (a)", true, false, StatementClass::Schema},
        {kPostgres, "DROP TABLE t", true, true, StatementClass::Schema},
        {kMySql, "DO 1", true, false, StatementClass::Write},
        {kClickHouse, "INSERT INTO system VALUES (1)", false, false, StatementClass::Write},
        {kSqlServer, "EXEC sp_rename 'a', 'b'", true, false, StatementClass::Write},
        {kSqlite, "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM u WHERE id = 1; END", true,
         false, StatementClass::Schema},
        {kSqlServer, "UPDATE t SET a = 1 WHERE id = 1; ", false, false, StatementClass::Write},
        {kMySql, "UPDATE t SET note = 'GRANT ALL; DROP DATABASE x' WHERE id = 1", false, false,
         StatementClass::Write},
        // A column named owner renamed is no change of owner.
        {kPostgres, "ALTER TABLE t RENAME COLUMN owner TO holder", true, true,
         StatementClass::Schema},
        {kPostgres, "ALTER TABLE t RENAME owner TO holder", true, true, StatementClass::Schema},
        {kSqlServer, "UPDATE t SET note = 'EXECUTE AS' WHERE id = 1", false, false,
         StatementClass::Write},
        // Columns named as the words of the signature statements.
        {kSqlServer, "ALTER TABLE t ADD counter int", true, true, StatementClass::Schema},
        {kSqlServer, "ALTER TABLE t ADD signature int", true, true, StatementClass::Schema},
        // One ALTER TABLE action, in the forms the structure editor and a person write.
        {kSqlServer, "ALTER TABLE t DROP COLUMN x", true, true, StatementClass::Schema},
        {kSqlServer, "alter table dbo.t drop column x, y", true, true, StatementClass::Schema},
        {kSqlServer, "ALTER TABLE [s].[t] DROP CONSTRAINT IF EXISTS [ck]", true, true,
         StatementClass::Schema},
        {kSqlServer, "ALTER TABLE [s].t DROP COLUMN IF EXISTS x", true, true,
         StatementClass::Schema},
        {kSqlServer, "ALTER TABLE t ALTER COLUMN x nvarchar(20) NOT NULL", true, true,
         StatementClass::Schema},
        {kSqlServer, "ALTER TABLE [t] ALTER COLUMN [x] DROP ROWGUIDCOL", true, true,
         StatementClass::Schema},
        {kSqlServer, "ALTER TABLE t ADD x int NULL DEFAULT 0", true, true, StatementClass::Schema},
        {kSqlServer,
         "ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u (b) ON DELETE CASCADE ON "
         "UPDATE NO ACTION",
         true, true, StatementClass::Schema},
        {kSqlServer,
         "ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u (b) ON DELETE SET NULL", true,
         true, StatementClass::Schema},
        {kSqlServer, "ALTER TABLE t SET (LOCK_ESCALATION = AUTO)", true, true,
         StatementClass::Schema},
        {kSqlServer, "DROP TABLE IF EXISTS t", true, true, StatementClass::Schema},
        {kSqlServer, "ALTER TABLE t DROP COLUMN IF EXISTS x, COLUMN IF EXISTS y", true, true,
         StatementClass::Schema},
        {kSqlServer, "ALTER TABLE t DROP CONSTRAINT c, CONSTRAINT IF EXISTS d", true, true,
         StatementClass::Schema},
        {kSqlServer, "ALTER TABLE t ENABLE TRIGGER ALL", true, true, StatementClass::Schema},
        {kSqlServer, "ALTER TABLE dbo.t DISABLE TRIGGER tr", true, true, StatementClass::Schema},
        {kSqlServer, "ALTER DATABASE CURRENT SET ANSI_NULLS ON, ANSI_WARNINGS ON", true, true,
         StatementClass::Schema},
        {kSqlServer, "ALTER INDEX ix ON t SET (ALLOW_ROW_LOCKS = ON)", true, true,
         StatementClass::Schema},
    };
    for (const AcceptCase& c : cases) {
        const auto result = statement_risks(c.dialect, c.text);
        // Has to be an ASSERT, since the three comparisons below read the accepted result.
        ASSERT_TRUE(result.has_value()) << c.text << " gave " << result.error().message();
        EXPECT_EQ(result->not_row_limited, c.not_row_limited) << c.text;
        EXPECT_EQ(result->whole_table, c.whole_table) << c.text;
        EXPECT_EQ(result->statement_class, c.statement_class) << c.text;
    }
    // The blank before the semicolon goes as well, so trimming takes place on both sides of it.
    EXPECT_EQ(statement_risks(kPostgres, " DELETE FROM t WHERE id = 1 ;")->statement,
              "DELETE FROM t WHERE id = 1");
}

// The code is a fixed identifier and the message is a sentence. The detail goes into the message
// for forbidden statements and functions, so "sleep" gives: function `sleep` is not allowed. The
// other kinds here have a fixed sentence and an empty detail.
TEST(ChangeRejection, CodesAndMessages) {
    // The bytes \xE2\x80\xA6 in the session message are the UTF-8 form of the ellipsis, written as
    // escapes so that the comparison does not depend on the source encoding.
    const std::pair<ChangeRejection, std::pair<std::string_view, std::string_view>> cases[] = {
        {{R::EmptyStatement, {}}, {"EMPTY_STATEMENT", "empty statement"}},
        {{R::MultipleStatements, {}}, {"MULTIPLE_STATEMENTS", "submit one statement per entry"}},
        {{R::NotAWrite, {}}, {"NOT_A_WRITE", "this is a read-only query; use run_select instead"}},
        {{R::SessionStatement, {}},
         {"SESSION_STATEMENT",
          "transaction and session statements (BEGIN, COMMIT, SET, USE \xE2\x80\xA6) are managed "
          "by Velmo"}},
        {{R::ForbiddenStatement, "dynamic SQL"},
         {"FORBIDDEN_STATEMENT", "dynamic SQL is never allowed through AI access"}},
        {{R::ForbiddenFunction, "sleep"},
         {"FORBIDDEN_FUNCTION", "function `sleep` is not allowed"}},
        {{R::ExternalAccess, {}},
         {"EXTERNAL_ACCESS", "reading files or external sources is not allowed"}},
        {{R::UnicodeEscape, {}},
         {"UNICODE_ESCAPE", "Unicode escapes (U&'...' / U&\"...\") are not allowed"}},
    };
    for (const auto& [rejection, expected] : cases) {
        EXPECT_EQ(rejection.code(), expected.first);
        EXPECT_EQ(rejection.message(), expected.second);
    }
}

// Only the part after the last dot is tested for the prefix, so qualifiers cannot hide a
// procedure. MASTER..SP_WHO has an empty middle part and is still found through SP_WHO.
TEST(FindSystemProcedureWords, ComparesTheLastNamePart) {
    const std::vector<std::string> words = {"EXEC", "DBO.SP_RENAME", "X", "MASTER..SP_WHO", "XP_Y"};
    // DBO.SP_RENAME stands earlier in the list but is passed over, since renaming is permitted.
    // The word found is returned whole, with its qualifiers, and not just its last part.
    EXPECT_EQ(find_sp_word(words), "MASTER..SP_WHO");
    EXPECT_EQ(find_xp_word(words), "XP_Y");
    // The exception for SP_RENAME holds without a qualifier too, which agrees with EXEC sp_rename
    // being accepted above.
    EXPECT_EQ(find_sp_word(std::vector<std::string>{"SP_RENAME"}), std::nullopt);
    // The prefix has to start the name part. MYXP_A contains XP_ only in the middle, so it does
    // not count.
    EXPECT_EQ(find_xp_word(std::vector<std::string>{"MYXP_A"}), std::nullopt);
}

}  // namespace
}  // namespace velmo::db::sql_split
