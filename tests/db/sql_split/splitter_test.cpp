#include "db/sql_split/splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::db::sql_split {
namespace {

constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kDuckDb = 3, kClickHouse = 4,
                       kSqlServer = 5;

std::vector<std::string> texts(std::string_view text, const SplitResult& result) {
    std::vector<std::string> out;
    for (const ByteRange& r : result.statements)
        out.emplace_back(text.substr(r.start, r.end - r.start));
    return out;
}

struct SplitCase {
    std::uint8_t dialect;
    std::string_view text;
    std::vector<std::string> statements;
    std::string delimiter = ";";
};

// Where the engines themselves end a statement: PostgreSQL never inside parentheses, SQLite's
// trigger body only at END right after a semicolon, whatever columns are named begin or end.
TEST(SplitStatements, EndsStatementsWhereTheEngineDoes) {
    const SplitCase cases[] = {
        {kPostgres,
         "CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO a VALUES (1); INSERT INTO b VALUES "
         "(2)); SELECT 1",
         {"CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO a VALUES (1); INSERT INTO b VALUES "
          "(2))",
          "SELECT 1"}},
        {kPostgres, "SELECT (1; SELECT 2", {"SELECT (1; SELECT 2"}},
        {kPostgres, "SELECT ')'; SELECT (2)", {"SELECT ')'", "SELECT (2)"}},
        {kPostgres, "SELECT 1); SELECT 2", {"SELECT 1)", "SELECT 2"}},
        {kPostgres, "SELECT \"(\"; SELECT 2 -- (\n", {"SELECT \"(\"", "SELECT 2 -- ("}},
        // MySQL and SQLite cut at every top-level semicolon, as their clients do.
        {kMySql, "SELECT (1; SELECT 2)", {"SELECT (1", "SELECT 2)"}},
        {kSqlite,
         "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET begin = 1, end = 2; UPDATE t SET "
         "end = begin; END; SELECT 1",
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET begin = 1, end = 2; UPDATE t SET "
          "end = begin; END",
          "SELECT 1"}},
        {kSqlite,
         "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT end FROM t; END /* c */ ; SELECT 2",
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT end FROM t; END /* c */", "SELECT 2"}},
        {kSqlite,
         "CREATE TRIGGER tr BEFORE DELETE ON t BEGIN SELECT 'END;'; END; SELECT 3",
         {"CREATE TRIGGER tr BEFORE DELETE ON t BEGIN SELECT 'END;'; END", "SELECT 3"}},
        {kSqlite,
         "CREATE TABLE t(begin, end); SELECT end FROM t",
         {"CREATE TABLE t(begin, end)", "SELECT end FROM t"}},
    };
    for (const SplitCase& c : cases) {
        const SplitResult result = split_statements(c.dialect, c.text, ";", true);
        EXPECT_EQ(texts(c.text, result), c.statements) << c.text;
    }
}

TEST(SplitStatements, FinalSplitPerDialect) {
    const SplitCase cases[] = {
        {kPostgres, "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        {kPostgres, " SELECT 1 ;\n\n SELECT 2 ; ", {"SELECT 1", "SELECT 2"}},
        {kPostgres, "SELECT 1;;;", {"SELECT 1"}},
        {kPostgres, "-- only a comment\n;/* and another */", {}},
        {kPostgres, "-- lead\nSELECT 1", {"-- lead\nSELECT 1"}},
        {kPostgres, "", {}},
        // Semicolons inside strings, names, comments and dollar quotes.
        {kPostgres,
         "SELECT ';', \"a;b\" /* ; */ -- ;\n; SELECT 2",
         {"SELECT ';', \"a;b\" /* ; */ -- ;", "SELECT 2"}},
        {kPostgres,
         "DO $$ BEGIN RAISE NOTICE 'a;b'; END $$; SELECT 1",
         {"DO $$ BEGIN RAISE NOTICE 'a;b'; END $$", "SELECT 1"}},
        {kDuckDb, "SELECT $t$;$t$; SELECT 2", {"SELECT $t$;$t$", "SELECT 2"}},
        {kMySql, "SELECT 'a\\';b'; SELECT 2", {"SELECT 'a\\';b'", "SELECT 2"}},
        {kPostgres, "SELECT 'a\\'; SELECT 2", {"SELECT 'a\\'", "SELECT 2"}},
        {kPostgres, "SELECT E'a\\';b'; SELECT 2", {"SELECT E'a\\';b'", "SELECT 2"}},
        {kSqlite, "SELECT [a;b], `c;d`; SELECT 2", {"SELECT [a;b], `c;d`", "SELECT 2"}},
        {kClickHouse, "SELECT `a\\`;b`; SELECT 2 # ;\n", {"SELECT `a\\`;b`", "SELECT 2 # ;"}},
        {kMySql, "SELECT 1 --;\n; SELECT 2", {"SELECT 1 --", "SELECT 2"}},
        {kMySql, "SELECT 1 -- ;\n; SELECT 2", {"SELECT 1 -- ;", "SELECT 2"}},
        {kPostgres,
         "SELECT 1 /* a /* ; */ ; */; SELECT 2",
         {"SELECT 1 /* a /* ; */ ; */", "SELECT 2"}},
        {kMySql, "SELECT 1 /* a /* */ ; */", {"SELECT 1 /* a /* */", "*/"}},
        // A MySQL versioned comment is content even on its own.
        {kMySql, "/*!40101 SET NAMES utf8 */;", {"/*!40101 SET NAMES utf8 */"}},
        {kPostgres, "/*!40101 SET NAMES utf8 */;", {}},
        {kMySql, "#a! not versioned\n;", {}},
        // DELIMITER lines in the MySQL family.
        {kMySql,
         "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END$$\nDELIMITER ;\nSELECT "
         "3;",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "SELECT 3"}},
        {kMySql, "delimiter //\nSELECT 1//\nSELECT 2//", {"SELECT 1", "SELECT 2"}, "//"},
        {kMySql, "SELECT 1; DELIMITER $$\nSELECT 2", {"SELECT 1", "DELIMITER $$\nSELECT 2"}},
        {kMySql, "SELECT 1\nDELIMITER $$\n;", {"SELECT 1\nDELIMITER $$"}},
        {kSqlite, "DELIMITER //\nSELECT 1;", {"DELIMITER //\nSELECT 1"}},
        // It skips a vertical tab as a blank: what follows on the next line is still a command.
        {kMySql, "DELIMITER d\v\nDELIMITER c\nSELECT 1c", {"SELECT 1"}, "c"},
        {kMySql, "\vDELIMITER $$\nSELECT 1$$", {"SELECT 1"}, "$$"},
        // Trigger and function bodies that hold the delimiter.
        {kSqlite,
         "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE u SET n = n + 1; DELETE FROM v; END; "
         "SELECT 1",
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE u SET n = n + 1; DELETE FROM v; END",
          "SELECT 1"}},
        {kSqlite,
         "create temp trigger tr after delete on t begin select case when 1 then 2 end; end; "
         "select 1",
         {"create temp trigger tr after delete on t begin select case when 1 then 2 end; end",
          "select 1"}},
        {kSqlite, "BEGIN; SELECT 1; END;", {"BEGIN", "SELECT 1", "END"}},
        {kPostgres,
         "CREATE OR REPLACE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END; "
         "SELECT 2",
         {"CREATE OR REPLACE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END",
          "SELECT 2"}},
        {kPostgres,
         "CREATE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC INSERT INTO t VALUES (1); END; CALL p()",
         {"CREATE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC INSERT INTO t VALUES (1); END",
          "CALL p()"}},
        // "@" is an operator there: "@CASE" is no name, and the CASE's END closes no body.
        {kPostgres,
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT @CASE WHEN true THEN -1 "
         "END; SELECT 2; END; SELECT 3",
         {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT @CASE WHEN true THEN "
          "-1 "
          "END; SELECT 2; END",
          "SELECT 3"}},
        {kClickHouse,
         "CREATE FUNCTION f AS (x) -> x; SELECT 1",
         {"CREATE FUNCTION f AS (x) -> x", "SELECT 1"}},
        {kMySql,
         "CREATE PROCEDURE p() BEGIN SELECT 1; END",
         {"CREATE PROCEDURE p() BEGIN SELECT 1", "END"}},
    };
    for (const SplitCase& c : cases) {
        const SplitResult result = split_statements(c.dialect, c.text, ";", true);
        EXPECT_EQ(texts(c.text, result), c.statements)
            << "dialect " << int(c.dialect) << ": " << c.text;
        EXPECT_EQ(result.delimiter, c.delimiter) << c.text;
    }
}

// A statement loses at its ends only what its server skips between tokens. PostgreSQL, SQLite and
// the MySQL family read white space beyond ASCII as part of a name ("INTO\u00a0" is no INTO),
// PostgreSQL before 16 and SQLite refuse a vertical tab, ClickHouse versions differ on Unicode
// spaces, and SQL Server's reading of them and of a form feed is not certain: all of these stay.
// DuckDB drops a vertical tab at the ends too, and a piece of only Unicode white space is none.
TEST(SplitStatements, TrimsOnlyWhatTheServerSkips) {
    const SplitCase cases[] = {
        {kPostgres,
         "SELECT \xD8VARS WHERE  INTO\xC2\xA0 ",
         {"SELECT \xD8VARS WHERE  INTO\xC2\xA0"}},
        {kPostgres, "\xE3\x80\x80SELECT 1\xC2\xA0;", {"\xE3\x80\x80SELECT 1\xC2\xA0"}},
        {kPostgres, "SELECT 1;\xC2\xA0", {"SELECT 1", "\xC2\xA0"}},
        {kPostgres, "\f SELECT 1 \t\r\n;", {"SELECT 1"}},
        {kPostgres, "SELECT 1\v;", {"SELECT 1\v"}},
        {kSqlite, "SELECT 1\v;", {"SELECT 1\v"}},
        {kSqlite, "SELECT x\xE2\x80\xA8\f", {"SELECT x\xE2\x80\xA8"}},
        {kMySql, "\vSELECT 1 INTO\xC2\xA0\v\f;", {"SELECT 1 INTO\xC2\xA0"}},
        {kDuckDb, "SELECT 1;\xC2\xA0 \xE3\x80\x80\xE2\x80\x8A", {"SELECT 1"}},
        {kDuckDb, "SELECT 1 INTO\xC2\xA0;", {"SELECT 1 INTO\xC2\xA0"}},
        {kDuckDb, "SELECT 1;\xE2\x80\xA8;\xC2\x85\v\xE1\x9A\x80", {"SELECT 1"}},
        {kDuckDb, "\vSELECT 1\v", {"SELECT 1"}},
        {kDuckDb, "SELECT 1\xE2\x80\xA8;", {"SELECT 1\xE2\x80\xA8"}},
        {kClickHouse, "\vSELECT 1\v;\xC2\xA0", {"SELECT 1", "\xC2\xA0"}},
        {kSqlServer, "SELECT 1\f\nGO\nSELECT 2 \xC2\xA0\n", {"SELECT 1\f", "SELECT 2 \xC2\xA0"}},
        // The GO line is the client's and never sent: white space around GO leaves it a separator.
        {kSqlServer, "SELECT 1\nGO\xC2\xA0\nSELECT 2", {"SELECT 1", "SELECT 2"}},
    };
    for (const SplitCase& c : cases) {
        const SplitResult result = split_statements(c.dialect, c.text, ";", true);
        EXPECT_EQ(texts(c.text, result), c.statements)
            << "dialect " << int(c.dialect) << ": " << c.text;
    }
}

// The mysql client's DELIMITER command: the word and a space or tab at the start of a statement's
// first line, the delimiter up to the next space or between quotes, the rest of the line ignored;
// and a character of two or three bytes it passes whole, so no delimiter starts at or inside one.
TEST(SplitStatements, ReadsDelimiterCommandsAsTheClientDoes) {
    // The client reads the first 255 bytes of a command line, the blanks before it included.
    const std::string cut_line = "DELIMITER" + std::string(250, ' ') + "abc\nSELECT 1abc SELECT 2;";
    const std::string whole_line =
        "DELIMITER" + std::string(240, ' ') + "abc\nSELECT 1abc SELECT 2;";
    const std::string indented_line = std::string(10, ' ') + whole_line;
    const SplitCase cases[] = {
        {kMySql, cut_line, {"SELECT 1abc SELECT 2"}},
        {kMySql, whole_line, {"SELECT 1", "SELECT 2;"}, "abc"},
        {kMySql, indented_line, {"SELECT 1abc SELECT 2"}},
        // It keeps 15 bytes of the delimiter.
        {kMySql,
         "DELIMITER abcdefghijklmnopqrst\nSELECT 1abcdefghijklmnoSELECT 2abcdefghijklmnopqrst",
         {"SELECT 1", "SELECT 2", "pqrst"},
         "abcdefghijklmno"},
        // A line naming \g is SQL to it.
        {kMySql,
         "DELIMITER x \\g\nSELECT 1; DROP TABLE tx",
         {"DELIMITER x \\g\nSELECT 1", "DROP TABLE tx"}},
        // A /*M! comment is code, so a DELIMITER line after it is SQL.
        {kMySql,
         "/*M!100000 SELECT 5, */\nDELIMITER ; x\nSELECT 1;",
         {"/*M!100000 SELECT 5, */\nDELIMITER", "x\nSELECT 1"}},
        // A command without a delimiter or with a backslash in it is refused and dropped, so a
        // quote on its line opens no string.
        {kMySql, "DELIMITER \nSELECT 1;", {"SELECT 1"}},
        {kMySql, "DELIMITER \t\nSELECT 1;", {"SELECT 1"}},
        {kMySql, "DELIMITER \f\v\r\nSELECT 1;", {"SELECT 1"}},
        {kMySql, "DELIMITER a\\\\\nSELECT 1;", {"SELECT 1"}},
        {kMySql, "DELIMITER x'\\\\\nSELECT 1;\nSELECT '''';", {"SELECT 1", "SELECT ''''"}},
        // Between backquotes a backslash is a byte of the delimiter.
        {kMySql, "DELIMITER `a\\b`\nSELECT 1; SELECT 3 ab", {"SELECT 1", "SELECT 3 ab"}},
        {kMySql, "DELIMITER `a\\`b`\nSELECT 1; SELECT 3 a", {"SELECT 1", "SELECT 3 a"}},
        {kMySql, "DELIMITER\t$$\nSELECT 1$$", {"SELECT 1"}, "$$"},
        {kMySql, "DELIMITER \v\f$$\nSELECT 1$$", {"SELECT 1"}, "$$"},
        {kMySql, "DELIMITER\v$$\nSELECT 1$$", {"DELIMITER\v$$\nSELECT 1$$"}},
        {kMySql, "DELIMITER\f$$\nSELECT 1$$", {"DELIMITER\f$$\nSELECT 1$$"}},
        {kMySql, "DELIMITER\r$$\nSELECT 1$$", {"DELIMITER\r$$\nSELECT 1$$"}},
        // Only a space ends the delimiter; a carriage return before the line feed is no part of it.
        {kMySql, "DELIMITER $$\f\nSELECT 1$$\f SELECT 2", {"SELECT 1", "SELECT 2"}, "$$\f"},
        {kMySql, "DELIMITER $$\tx\nSELECT 1$$\tx", {"SELECT 1"}, "$$\tx"},
        {kMySql, "DELIMITER $$\r\nSELECT 1$$", {"SELECT 1"}, "$$"},
        {kMySql, "DELIMITER d\v\u00a0\nDELIMITER c\nSELECT 1c", {"SELECT 1"}, "c"},
        {kMySql, "DELIMITER $$ -- note\nSELECT 1$$", {"SELECT 1"}, "$$"},
        {kMySql, "DELIMITER $$ SELECT 3$$\nSELECT 2$$", {"SELECT 2"}, "$$"},
        // Quotes and backslashes.
        {kMySql, "DELIMITER 'a b' x\nSELECT 1a b SELECT 2", {"SELECT 1", "SELECT 2"}, "a b"},
        {kMySql, "DELIMITER `a b`\nSELECT 1a b SELECT 2", {"SELECT 1", "SELECT 2"}, "a b"},
        {kMySql, "DELIMITER 'a''b'\nSELECT 1a'b SELECT 2", {"SELECT 1", "SELECT 2"}, "a'b"},
        {kMySql, "DELIMITER 'a\\'b'\nSELECT 1a'b SELECT 2", {"SELECT 1", "SELECT 2"}, "a'b"},
        {kMySql, "DELIMITER a\\b\nSELECT 1ab SELECT 2", {"SELECT 1", "SELECT 2"}, "ab"},
        {kMySql, "DELIMITER a'b\nSELECT 1a'b SELECT 2", {"SELECT 1", "SELECT 2"}, "a'b"},
        {kMySql, "DELIMITER 'ab\nSELECT 1ab", {"DELIMITER 'ab\nSELECT 1ab"}},
        {kMySql, "DELIMITER ''\nSELECT 1;", {"DELIMITER ''\nSELECT 1"}},
        // Glued to a byte before it, or after white space that is not ASCII, it is no command.
        {kMySql, "xDELIMITER $$\nSELECT 1$$", {"xDELIMITER $$\nSELECT 1$$"}},
        {kMySql,
         "\xFC"
         "DELIMITER $$\nSELECT 1$$",
         {"\xFC"
          "DELIMITER $$\nSELECT 1$$"}},
        {kMySql, "\u00a0DELIMITER $$\nSELECT 1$$", {"\u00a0DELIMITER $$\nSELECT 1$$"}},
        {kMySql, "\u3000DELIMITER $$\nSELECT 1$$", {"\u3000DELIMITER $$\nSELECT 1$$"}},
        {kMySql,
         "SELECT 1;\u2028\nDELIMITER $$\nSELECT 2$$",
         {"SELECT 1", "\u2028\nDELIMITER $$\nSELECT 2$$"}},
        // After a comment: on the next line only.
        {kMySql, "/* c */ DELIMITER $$\nSELECT 1$$", {"/* c */ DELIMITER $$\nSELECT 1$$"}},
        {kMySql, "/* c */\nDELIMITER $$\nSELECT 1$$", {"SELECT 1"}, "$$"},
        {kMySql, "SELECT 1; # c\nDELIMITER $$\nSELECT 2$$", {"SELECT 1", "SELECT 2"}, "$$"},
        // Delimiters made of bytes that are not ASCII.
        {kMySql,
         "DELIMITER \xE2\nSELECT 1 \u202F SELECT 2\xE2\nSELECT 3",
         {"SELECT 1 \u202F SELECT 2", "SELECT 3"},
         "\xE2"},
        {kMySql, "DELIMITER \xE2\nSELECT 1 #\u202F\n\xE2", {"SELECT 1 #\u202F"}, "\xE2"},
        {kMySql,
         "DELIMITER \xA0\nSELECT 1\u00a0SELECT 2\xA0 SELECT 3",
         {"SELECT 1\u00a0SELECT 2", "SELECT 3"},
         "\xA0"},
        {kMySql,
         "DELIMITER \xE3\nSELECT 1\u3000\xE3SELECT 2",
         {"SELECT 1\u3000", "SELECT 2"},
         "\xE3"},
        {kMySql, "DELIMITER \xFC\nSELECT 1\xFC SELECT 2", {"SELECT 1", "SELECT 2"}, "\xFC"},
        {kMySql,
         "DELIMITER \xE2\x80\nSELECT 1\xE2\x80 SELECT 2\u202F SELECT 3",
         {"SELECT 1", "SELECT 2\u202F SELECT 3"},
         "\xE2\x80"},
        {kMySql, "DELIMITER \xED\nSELECT 1\xED\xA0\x80\xED", {"SELECT 1\xED\xA0\x80"}, "\xED"},
        {kMySql, "DELIMITER \xE0\nSELECT 1\xE0\x80\x80", {"SELECT 1", "\x80\x80"}, "\xE0"},
        // A four-byte sequence is four bytes to the client.
        {kMySql, "DELIMITER \xF0\nSELECT 1\U0001F600", {"SELECT 1", "\x9F\x98\x80"}, "\xF0"},
        {kMySql,
         "DELIMITER a\u00e9\nSELECT 1a\u00e9 SELECT 2",
         {"SELECT 1", "SELECT 2"},
         "a\u00e9"},
        {kMySql,
         "DELIMITER \u2028R\nSELECT 1\u2028RSELECT 2",
         {"SELECT 1\u2028RSELECT 2"},
         "\u2028R"},
    };
    for (const SplitCase& c : cases) {
        const SplitResult result = split_statements(c.dialect, c.text, ";", true);
        EXPECT_EQ(texts(c.text, result), c.statements) << c.text;
        EXPECT_EQ(result.delimiter, c.delimiter) << c.text;
    }
}

// Readings another client, character set or line limit may take otherwise are noted for the
// safety checks, and so is text the client ignores after a delimiter; certain readings are not.
TEST(SplitStatements, NotesDelimiterReadingsOtherClientsMayTakeOtherwise) {
    const std::string long_line = "DELIMITER" + std::string(250, ' ') + "abc\nSELECT 1abc";
    const std::string doubtful[] = {
        "DELIMITER ; DROP TABLE t;\nSELECT 1",
        "DELIMITER $$ -- note\nSELECT 1$$",
        "DELIMITER `a\\b`\nSELECT 1",
        "DELIMITER 'a''b'\nSELECT 1a'b",
        "DELIMITER 'ab\nSELECT 1",
        "DELIMITER ''\nSELECT 1",
        "DELIMITER a\\b\nSELECT 1ab",
        "DELIMITER \xF0\x9F\x98\x80\nSELECT 1\xF0\x9F\x98\x80",
        "DELIMITER \xE2\nSELECT 1\xE2",
        "DELIMITER abcdefghijklmnopqrst\nSELECT 1abcdefghijklmnopqrst",
        long_line,
        "DELIMITER x \\g\nSELECT 1",
        "SELECT 1 \\d $$",
        "/*M!100000 SELECT 5 */ SELECT 1",
        "DELIMITER \t\nSELECT 1",
        // \g and \G end a statement for the client wherever they stand outside a string.
        "SELECT 1 \\g DELETE FROM t",
        "SELECT 1 \\G DELETE FROM t",
        "/*!40101 SELECT 1 \\g DELETE FROM t */",
    };
    for (const std::string& text : doubtful)
        EXPECT_FALSE(split_statements(kMySql, text, ";", true).doubt.empty()) << text;
    for (const std::string_view text :
         {"DELIMITER $$\nSELECT 1$$", "DELIMITER $$\r\nSELECT 1$$", "DELIMITER 'a b'\nSELECT 1a b",
          "/*!40101 SET x = 1 */; SELECT 1", "SELECT 'DELIMITER x \\g \\d'", "SELECT 1 /* \\d */",
          "SELECT \\N"}) {
        EXPECT_TRUE(split_statements(kMySql, text, ";", true).doubt.empty()) << text;
    }
    // Other dialects have no DELIMITER command.
    EXPECT_TRUE(split_statements(kPostgres, "DELIMITER ; x\nSELECT 1", ";", true).doubt.empty());
}

// The words that open a body elsewhere, used as a name, a parameter, a column or a label, open
// none: only PostgreSQL's BEGIN ATOMIC body holds a semicolon, and DuckDB has no such body.
TEST(SplitStatements, ABodyWordUsedAsANameOpensNoBody) {
    const auto split_two = [&](std::uint8_t dialect, const std::string& first) {
        const std::string text = first + "; DELETE FROM g";
        const auto got = texts(text, split_statements(dialect, text, ";", true));
        EXPECT_EQ(got, (std::vector<std::string>{first, "DELETE FROM g"}))
            << "dialect " << int(dialect) << ": " << text;
    };
    for (const std::string word : {"begin", "case", "loop", "do", "atomic", "declare", "if"}) {
        split_two(kDuckDb, "CREATE FUNCTION ai_f(x, " + word + ") AS x");
        split_two(kDuckDb, "CREATE MACRO ai_f(" + word + ") AS " + word);
        split_two(kDuckDb, "CREATE FUNCTION " + word + "(x) AS x");
        split_two(kDuckDb, "CREATE OR REPLACE FUNCTION f(x) AS TABLE SELECT 1 AS " + word);
        split_two(kDuckDb, "CREATE FUNCTION f() AS BEGIN");
        split_two(kPostgres, "CREATE FUNCTION ai_f(x int, " + word +
                                 " int) RETURNS int LANGUAGE sql RETURN x");
        split_two(kPostgres, "CREATE FUNCTION ai_f(" + word + " int) RETURNS int LANGUAGE sql " +
                                 "RETURN " + word);
        split_two(kPostgres,
                  "CREATE FUNCTION " + word + "() RETURNS TABLE (begin int) LANGUAGE sql RETURN 1");
        split_two(kPostgres, "CREATE PROCEDURE p(INOUT " + word + " int) LANGUAGE sql AS 'x'");
        split_two(kPostgres, "CREATE OR REPLACE FUNCTION f() RETURNS int LANGUAGE sql RETURN " +
                                 std::string("(SELECT 1 AS ") + word + ")");
        split_two(kSqlite, "CREATE TABLE " + word + "(begin, end)");
        split_two(kClickHouse, "CREATE FUNCTION " + word + " AS (begin) -> begin");
    }
    // A label or column that spells CASE or END inside a body changes nothing.
    for (const std::string inside :
         {"SELECT 1 AS case", "SELECT 1 case", "SELECT t. case FROM t", "SELECT 1 AS end",
          "SELECT t.end FROM t", "SELECT CASE WHEN true THEN 1 END",
          "SELECT (CASE WHEN true THEN 1 END) AS x"}) {
        split_two(kPostgres,
                  "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC " + inside + "; END");
        split_two(kPostgres,
                  "CREATE PROCEDURE p() BEGIN ATOMIC " + inside + "; " + inside + "; END");
    }
}

TEST(SplitStatements, SqlServerBatchesAtGoLines) {
    const SplitCase cases[] = {
        {kSqlServer, "SELECT 1; SELECT 2; SELECT 3", {"SELECT 1; SELECT 2; SELECT 3"}},
        {kSqlServer, "SELECT 1\nGO\nSELECT 2\ngo\n", {"SELECT 1", "SELECT 2"}},
        {kSqlServer, "SELECT 1\nGO 3\nSELECT 2", {"SELECT 1", "SELECT 1", "SELECT 1", "SELECT 2"}},
        {kSqlServer, "SELECT 1\n  Go  \t\r\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {kSqlServer, "SELECT 1\nGO -- done\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {kSqlServer, "SELECT 1\nGO 2 -- twice\n", {"SELECT 1", "SELECT 1"}},
        {kSqlServer, "SELECT 1\nGO 10000\n", std::vector<std::string>(10000, "SELECT 1")},
        {kSqlServer, "SELECT 1\nGO 0\nSELECT 2", {"SELECT 1\nGO 0\nSELECT 2"}},
        {kSqlServer, "SELECT 1\nGO 10001\nSELECT 2", {"SELECT 1\nGO 10001\nSELECT 2"}},
        {kSqlServer, "SELECT 1\nGO;\nSELECT 2", {"SELECT 1\nGO;\nSELECT 2"}},
        {kSqlServer, "SELECT 1\nGOTO label\nSELECT 2", {"SELECT 1\nGOTO label\nSELECT 2"}},
        {kSqlServer, "SELECT 1\nGO x\n", {"SELECT 1\nGO x"}},
        {kSqlServer, "-- note\nGO\nSELECT 1", {"SELECT 1"}},
        {kSqlServer, "SELECT 1\n-- c\nGO\nSELECT 2", {"SELECT 1\n-- c", "SELECT 2"}},
        {kSqlServer, "SELECT 1\n/* c */ GO\nSELECT 2", {"SELECT 1\n/* c */ GO\nSELECT 2"}},
        {kSqlServer, "SELECT '\nGO\n'\nGO", {"SELECT '\nGO\n'"}},
        {kSqlServer, "SELECT 1 /*\nGO\n*/\nGO", {"SELECT 1 /*\nGO\n*/"}},
        {kSqlServer, "GO\nGO\n", {}},
        {kSqlServer, "SELECT 1\nGO", {"SELECT 1"}},
    };
    for (const SplitCase& c : cases) {
        const SplitResult result = split_statements(c.dialect, c.text, ";", true);
        EXPECT_EQ(texts(c.text, result), c.statements) << c.text;
        EXPECT_EQ(result.delimiter, ";");
    }
}

struct PartialCase {
    std::uint8_t dialect;
    std::string_view text;
    std::vector<std::string> statements;
    std::size_t rest_start;
};

TEST(SplitStatements, UnfinishedRemainderIsLeftForTheNextChunk) {
    const PartialCase cases[] = {
        {kPostgres, "SELECT 1; SELECT 2", {"SELECT 1"}, 9},
        {kPostgres, "SELECT 1; SELECT 'a;", {"SELECT 1"}, 9},
        {kPostgres, "SELECT 1;", {"SELECT 1"}, 9},
        {kMySql, "SELECT 1;\nDELIMITER $$", {"SELECT 1"}, 9},
        {kSqlServer, "SELECT 1\nGO\nSELECT 2\nGO", {"SELECT 1"}, 11},
        {kSqlServer, "SELECT 1\nG", {}, 0},
    };
    for (const PartialCase& c : cases) {
        const SplitResult result = split_statements(c.dialect, c.text, ";", false);
        EXPECT_EQ(texts(c.text, result), c.statements) << c.text;
        EXPECT_EQ(result.rest_start, c.rest_start) << c.text;
    }
}

TEST(SplitStatements, DelimiterCommandWaitsForItsLineFeed) {
    const std::string_view text = "SELECT 1;\nDELIMITER $";
    const SplitResult partial = split_statements(kMySql, text, ";", false);
    EXPECT_EQ(partial.delimiter, ";");
    EXPECT_EQ(partial.rest_start, 9u);
    const SplitResult whole = split_statements(kMySql, text.substr(partial.rest_start), ";", true);
    EXPECT_EQ(whole.delimiter, "$");
    EXPECT_TRUE(whole.statements.empty());
}

TEST(SplitStatements, StartsWithTheDelimiterPassedIn) {
    const std::string_view text = "SELECT 1; SELECT 2$$ SELECT 3";
    const SplitResult result = split_statements(kMySql, text, "$$", true);
    EXPECT_EQ(texts(text, result), (std::vector<std::string>{"SELECT 1; SELECT 2", "SELECT 3"}));
    EXPECT_EQ(result.delimiter, "$$");
}

// The DELIMITER commands of a script are the lines its split takes as commands: one inside a
// comment, a string or a statement under way sets nothing.
TEST(DelimiterLines, AreTheCommandsTheSplitReads) {
    const struct {
        std::string_view text;
        std::vector<std::string> delimiters;
    } cases[] = {
        {"DELIMITER $$\nSELECT 1$$\n  delimiter ;\nSELECT 2;", {"$$", ";"}},
        {"/* a note\nDELIMITER //\n*/\nSELECT 1;", {}},
        {"SELECT 'a\nDELIMITER //\nb';\nSELECT 2;", {}},
        {"SELECT \"a\nDELIMITER //\nb\";", {}},
        {"SELECT `a\nDELIMITER //\nb`;", {}},
        {"SELECT 1\nDELIMITER //\n;", {}},
        {"-- DELIMITER //\n# DELIMITER //\nSELECT 1;\nDELIMITER //\nSELECT 2//", {"//"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        for (const auto& line : delimiter_lines(c.text)) got.push_back(line.delimiter);
        EXPECT_EQ(got, c.delimiters);
        EXPECT_EQ(split_statements(kMySql, c.text, ";", true).delimiter,
                  c.delimiters.empty() ? ";" : c.delimiters.back());
    }
    const std::string_view text = "DELIMITER $$\nSELECT 1$$";
    ASSERT_EQ(delimiter_lines(text).size(), 1u);
    EXPECT_EQ(delimiter_lines(text)[0].end, 12u);
}

TEST(SplitStatementTexts, SlicesTheInput) {
    const std::string_view text = "SELECT 1; SELECT 2;";
    const std::vector<std::string_view> got = split_statement_texts(kPostgres, text);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "SELECT 2");
    EXPECT_EQ(got[1].data(), text.data() + 10);
}

}  // namespace
}  // namespace velmo::db::sql_split
