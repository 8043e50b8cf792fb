/*
 * Feeds short SQL texts to three checks and compares each answer with a table. Every text is
 * tokenized for a dialect first, so the dialect and the quoting decide what counts as a word, a
 * quoted name or a variable. The account check takes the upper-cased word list made from the
 * tokens; the other two take the tokens themselves.
 */
#include "db/sql_split/write_guard.h"

#include <gtest/gtest.h>

namespace velmo::db::guard {
namespace {

constexpr std::uint8_t kMySql = 0, kPostgres = 1, kSqlServer = 5;

struct Case {
    std::string_view text;
    bool expected;
};

// GRANT SELECT ON t TO USER is false because TO, not a verb, stands before USER. A parenthesis or
// quotes between the two words change nothing.
TEST(CreatesAccount, NeedsAVerbDirectlyBeforeAnAccountWord) {
    const Case cases[] = {
        {"CREATE USER bob", true},
        {"alter role x", true},
        {"DROP LOGIN x", true},
        {"CREATE \"user\" bob", true},
        {"CREATE (USER", true},
        {"CREATE TABLE users (id int)", false},
        {"GRANT SELECT ON t TO USER", false},
        {"CREATE", false},
    };
    for (const Case& c : cases) {
        const auto tokens = tokenize(kPostgres, c.text);
        EXPECT_EQ(creates_account(upper_word_list(tokens)), c.expected) << c.text;
    }
}

// An opening parenthesis must follow the word, so EXEC sp_who is no match, and [EXEC] in brackets
// is a name, not the keyword.
TEST(HasExecuteCall, IsDynamicSql) {
    const Case cases[] = {
        {"EXEC('DROP TABLE t')", true}, {"exec ('x')", true},
        {"EXECUTE(@sql)", true},        {"EXEC sp_who", false},
        {"EXECUTE IMMEDIATE x", false}, {"PREPARE p; EXECUTE p", false},
        {"SELECT [EXEC]('x')", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_execute_call(tokenize(kSqlServer, c.text)), c.expected) << c.text;
    }
}

// RETURNING id lies outside the filter and does not count as its column, and OR 1 = 1 outweighs id
// = 5. No WHERE at all gives false, an empty one true.
TEST(WhereHasNoColumn, FindsFiltersThatCannotNarrow) {
    const Case cases[] = {
        {"DELETE FROM t WHERE 1=1", true},
        {"UPDATE t SET a=1 WHERE true", true},
        {"DELETE FROM t WHERE $1 = $1", true},
        {"DELETE FROM t WHERE id = 5 OR 1 = 1", true},
        {"DELETE FROM t WHERE id = 5", false},
        {"DELETE FROM t WHERE \"id\" = 5", false},
        {"DELETE FROM t WHERE now() > '2020-01-01'", true},
        {"DELETE FROM t WHERE x IS NULL", false},
        {"UPDATE t SET a=1 WHERE 1=1 RETURNING id", true},
        {"DELETE FROM t WHERE NOT NULL IS UNKNOWN", true},
        {"DELETE FROM t", false},
        {"DELETE FROM t WHERE", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(where_has_no_column(tokenize(kPostgres, c.text)), c.expected) << c.text;
    }
    // A variable there; PostgreSQL's @v is the absolute value of the column v.
    EXPECT_TRUE(where_has_no_column(tokenize(kMySql, "DELETE FROM t WHERE @v = 1")));
    EXPECT_TRUE(where_has_no_column(tokenize(kSqlServer, "DELETE FROM t WHERE @v = 1")));
    EXPECT_FALSE(where_has_no_column(tokenize(kPostgres, "DELETE FROM t WHERE @v = 1")));
}

}  // namespace
}  // namespace velmo::db::guard
