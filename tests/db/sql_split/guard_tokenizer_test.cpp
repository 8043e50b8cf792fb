/*
 * Checks how SQL text is cut into guard tokens for a given dialect, and whether a token list names
 * a file where a table would stand. The token table flattens each result into one string through
 * render, so a row compares kinds, order and texts in a single step. The file table feeds the
 * output of tokenize, in the DuckDB dialect, straight into scan_clauses, so a change in how quotes
 * or prefixes are tokenized can fail those rows too. The tests share only the dialect numbers and
 * keep no state between rows.
 */
#include "db/sql_split/guard_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::db::guard {
namespace {

// Passed unchanged as the dialect argument of tokenize, so these values have to follow the
// numbering the tokenizer uses.
constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlite = 2, kDuckDb = 3, kClickHouse = 4,
                       kSqlServer = 5;

// W word, Q quoted name (as the server reads it), S string, U Unicode escape, ( ) , O other and
// X unreadable; texts after a colon.
std::string render(const std::vector<GuardToken>& tokens) {
    std::string out;
    for (const GuardToken& t : tokens) {
        // The separator goes in front of every token but the first, so an empty token list gives
        // "", which the rows for empty and blank-only text expect.
        if (!out.empty()) out += ' ';
        switch (t.kind) {
            case GuardTokenKind::Word:
                out += "W:" + std::string(t.text);
                break;
            case GuardTokenKind::QuotedIdent:
                // Uses the decoded name, not the slice of the text: "a""b" comes out as a"b, and
                // ClickHouse's `fi\x6ce` as file.
                out += "Q:" + t.name;
                break;
            case GuardTokenKind::StringLiteral:
                // The content is left out, so these rows prove where a string stands but not what
                // it holds. A prefix such as E or N is still visible as a word of its own in
                // front.
                out += "S";
                break;
            case GuardTokenKind::UnicodeEscapeLiteral:
                out += "U";
                break;
            case GuardTokenKind::OpenParen:
                out += "(";
                break;
            case GuardTokenKind::CloseParen:
                out += ")";
                break;
            case GuardTokenKind::Comma:
                out += ",";
                break;
            case GuardTokenKind::Other:
                out += "O";
                break;
            case GuardTokenKind::Unreadable:
                // For this kind the text is a message about what could not be read, not a piece of
                // the statement, so rewording a message breaks rows here.
                out += "X:" + std::string(t.text);
                break;
        }
    }
    return out;
}

// One statement with the exact render output expected for it. For example, "SELECT 1 --x" in MySQL
// gives two O tokens and W:x, since without a blank after them the dashes start no comment.
struct TokenizeCase {
    std::uint8_t dialect;
    std::string_view text;
    std::string_view tokens;
};

// Many rows repeat a text under another dialect to show where the readings part. "a@~@b" gives
// three O tokens in PostgreSQL, while MySQL keeps "@x" as one word. The bytes C2 A0 join the word
// in PostgreSQL, but DuckDB splits there and reports one X for each byte. In the rows that mix
// both, the X tokens come after the readable ones, wherever the odd character stood.
TEST(Tokenize, GuardTokensPerDialect) {
    const TokenizeCase cases[] = {
        {kMySql, "SELECT /*!50000 SLEEP(5) */ 1", "W:SELECT W:SLEEP ( W:5 ) W:1"},
        {kMySql, "SELECT /*!80000 SLEEP(5) */ 1",
         "W:SELECT W:SLEEP ( W:5 ) W:1 X:an executable comment (/*! ... */)"},
        {kMySql, "SELECT /*M!50000 SLEEP(5) */ 1",
         "W:SELECT W:SLEEP ( W:5 ) W:1 X:an executable comment (/*! ... */)"},
        {kPostgres, "SELECT /*!50000 SLEEP(5) */ 1", "W:SELECT W:1"},
        {kMySql, "SELECT 1 --x", "W:SELECT W:1 O O W:x"},
        {kMySql, "SELECT 1 -- x", "W:SELECT W:1"},
        {kMySql, "SELECT 1 # x\n, 2", "W:SELECT W:1 , W:2"},
        {kPostgres, "SELECT 1 # x", "W:SELECT W:1 O W:x"},
        {kPostgres, "U&'\\0041'", "W:U O U"},
        {kPostgres, "SELECT u&\"x\"", "W:SELECT W:u O U"},
        {kPostgres, "menu&'x'", "W:menu O S"},
        {kPostgres, "1U&'x'", "W:1U O S"},
        {kPostgres, "\"a\"\"b\"", "Q:a\"b"},
        {kSqlServer, "[dbo].[t]", "Q:dbo W:. Q:t"},
        {kSqlServer, "[a]]b]", "Q:a]b"},
        {kSqlite, "[a]]b]", "Q:a O W:b O"},
        {kClickHouse, "`fi\\x6ce` \"u\\x72l\" `a``b` `\\``", "Q:file Q:url Q:a`b Q:`"},
        {kClickHouse, "`a\\qb`", "X:an escape in a quoted name that cannot be read"},
        {kMySql, "`a``b` \"a\\\"b\"", "Q:a`b Q:a\"b"},
        {kPostgres, "x=-1", "W:x O O W:1"},
        {kPostgres, "E'a\\nb'", "W:E S"},
        {kSqlServer, "N'abc'", "W:N S"},
        {kPostgres, "$1 $q$ a $q$", "W:$1 S"},
        {kMySql, "\"abc\"", "Q:abc"},
        {kMySql, "`t`.`c`", "Q:t W:. Q:c"},
        {kClickHouse, "`t`", "Q:t"},
        {kSqlite, "[t]", "Q:t"},
        {kPostgres, "[t]", "O W:t O"},
        {kPostgres, "\"unterminated", "Q:unterminate"},
        {kPostgres, "\"caf\xC3\xA9", "Q:"},
        {kPostgres, "\"", "Q:"},
        {kPostgres, "a\vb", "W:a W:b X:a control character outside a string or comment"},
        {kPostgres, " \t\r\n", ""},
        {kPostgres, "a\fb\f", "W:a W:b"},
        {kSqlServer, "a\fb", "W:a W:b X:a control character outside a string or comment"},
        {kPostgres, "SELECT 1 --\r, 2", "W:SELECT W:1 , W:2"},
        {kMySql, "SELECT 1 --\r, 2",
         "W:SELECT W:1 X:a line end inside a line comment that servers do not all read as one"},
        {kClickHouse, "a$b", "W:a W:b X:a dollar sign outside a string"},
        {kDuckDb,
         "a\xC2\xA0"
         "b",
         "W:a W:b X:a non-ASCII character outside a string or quoted name X:a non-ASCII character "
         "outside a string or quoted name"},
        {kPostgres,
         "a\xC2\xA0"
         "b",
         "W:a\xC2\xA0"
         "b"},
        {kPostgres, "", ""},
        {kPostgres, "/* a /* b */ DROP */ SELECT", "W:SELECT"},
        {kMySql, "/* a /* b */ DROP */ SELECT", "W:DROP W:SELECT"},
        {kDuckDb, "f(a, 'b')", "W:f ( W:a , S )"},
        {kMySql, "pg_catalog.pg_read_file @@version @x 1.5",
         "W:pg_catalog.pg_read_file W:@@version W:@x W:1.5"},
        {kPostgres, "pg_catalog.pg_read_file @@version @x 1.5",
         "W:pg_catalog.pg_read_file O O W:version O W:x W:1.5"},
        {kPostgres, "a@~@b ops.@#@", "W:a O O O W:b W:ops. O O O"},
        {kDuckDb, "@nextval('s') a@b", "O W:nextval ( S ) W:a O W:b"},
        {kSqlServer, "@p @@rowcount", "W:@p W:@@rowcount"},
        {kSqlite, "@p", "W:@p"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The int cast matters
    // because a std::uint8_t would be streamed as a character, not a number.
    for (const TokenizeCase& c : cases) {
        EXPECT_EQ(render(tokenize(c.dialect, c.text)), c.tokens)
            << "dialect " << int(c.dialect) << ": " << c.text;
    }
}

// A DuckDB statement and whether a string or quoted name in a table position makes it read a file.
struct ScanCase {
    std::string_view text;
    bool reads_file;
};

// A table position opens after FROM, JOIN or TABLE, and a comma keeps it open: "FROM t,
// 'x.parquet'" is found. GROUP BY closes it, so the string after "GROUP BY a," is not. A
// parenthesis after FROM continues the position, while one after a function name or IN does not.
// Surplus closing parentheses at the start must not upset the tracking. A quoted name counts only
// when it looks like a path or ends in a known suffix in either case, so "orders" stays a table.
TEST(ScanClauses, FindsFilesInTablePositions) {
    const ScanCase cases[] = {
        {"SELECT * FROM 'data.csv'", true},
        {"SELECT * FROM \"logs/2024.json\"", true},
        {"SELECT * FROM \"orders\"", false},
        {"SELECT 'a.csv'", false},
        {"SELECT * FROM t, 'x.parquet'", true},
        {"SELECT * FROM t WHERE a IN ('x.csv')", false},
        {"SELECT * FROM (SELECT 1) s, 'f.csv'", true},
        {"SELECT * FROM ('f.csv')", true},
        {"SELECT * FROM read_csv('f.csv')", false},
        {"SELECT * FROM \"S3://bucket/data\"", true},
        {"SELECT * FROM \"C:\\data\\x\"", true},
        {"SELECT * FROM \"archive.GZ\"", true},
        {"SELECT * FROM a JOIN 'b.tsv' ON true", true},
        {"COPY (TABLE 'x.csv') TO 'y'", true},
        {"SELECT * FROM t GROUP BY a, 'x.csv'", false},
        {") ) SELECT * FROM t, 'x.csv'", true},
        {"SELECT * FROM t ON 'x'", false},
        // The suffixes DuckDB hands to an extension's reader, and its forms with a query.
        {"SELECT * FROM \"roads.shp\"", true},
        {"SELECT * FROM \"roads.GPKG\"", true},
        {"SELECT * FROM t, \"roads.fgb\"", true},
        {"SELECT * FROM \"x.parquet?v=1\"", true},
        {"SELECT * FROM \"x.ndjson?v=1\"", true},
        {"SELECT * FROM shapes", false},
        // A subquery's SELECT list is no table position; a file read inside it still is.
        {"SELECT * FROM (SELECT 'a' AS x) s", false},
        {"SELECT * FROM (SELECT * FROM 'x.csv') s", true},
        {"SELECT * FROM (FROM 'x.csv')", true},
        {"SELECT * FROM t, E'/data/x.csv'", true},
    };
    for (const ScanCase& c : cases) {
        // Going through tokenize instead of hand-built tokens also covers prefixed strings:
        // E'/data/x.csv' arrives as the word E and a string, and still has to be found.
        const std::vector<GuardToken> tokens = tokenize(kDuckDb, c.text);
        EXPECT_EQ(scan_clauses(tokens), c.reads_file) << c.text;
    }
}

}  // namespace
}  // namespace velmo::db::guard
