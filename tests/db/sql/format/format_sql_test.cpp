/*
 * Checks the SQL formatter by comparing complete output for short statements in several dialects,
 * since the dialect decides which quotes, comments and operators are recognised. Dollar-quoted
 * bodies take a path of their own: protect_dollar_bodies finds them before layout, and they must
 * come back byte for byte. Scripts with DELIMITER lines are refused rather than formatted, so
 * callers have to test the result before reading it.
 */
#include "db/sql/format/format_sql.h"

#include <gtest/gtest.h>

namespace velmo::db::sql::format {
namespace {

constexpr driver::SqlDialect My = 0, Pg = 1, Ms = 5;

TEST(FormatSql, RefusesDelimiterScripts) {
    // A line that begins with the word is enough, in any case and after blanks. No word end is
    // needed, so "delimiters x" is refused as well.
    for (std::string_view text : {"DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END //",
                                  "SELECT 1;\n   delimiter;\n", "\tDeLiMiTeR $$", "delimiters x"})
        EXPECT_FALSE(format_sql(text, My)) << text;
    // Within a line, behind a comment mark or inside a string, the word does not count. Empty text
    // is accepted and gives empty text.
    for (std::string_view text : {"-- set the delimiter later\nSELECT 1", "SELECT 'delimiter'", ""})
        EXPECT_TRUE(format_sql(text, My)) << text;
    EXPECT_EQ(*format_sql("", Pg), "");
}

TEST(FormatSql, LaysOutClausesListsAndConditions) {
    struct Case {
        driver::SqlDialect dialect;
        std::string_view in, out;
    };
    // Short parentheses stay on one line, as in "id IN (1, 2, 3)", but a subquery is opened up and
    // indented. Whatever follows a line comment must start on a new line, or it would become part
    // of the comment.
    const Case cases[] = {
        {My, "select a, b from t where x = 1 and y = 2 order by a",
         "SELECT\n  a,\n  b\nFROM\n  t\nWHERE\n  x = 1\n  AND y = 2\nORDER BY\n  a"},
        {Pg, "select * from orders o join customers c on o.customer_id = c.id",
         "SELECT\n  *\nFROM\n  orders o\n  JOIN customers c ON o.customer_id = c.id"},
        {Pg, "select count(*), x::int from t where id in (1, 2, 3)",
         "SELECT\n  count(*),\n  x::int\nFROM\n  t\nWHERE\n  id IN (1, 2, 3)"},
        {My, "select 1; select 2", "SELECT\n  1;\n\nSELECT\n  2"},
        {Pg, "select * from (select id from t) x",
         "SELECT\n  *\nFROM\n  (\n    SELECT\n      id\n    FROM\n      t\n  ) x"},
        {Pg, "select a -- note\nfrom t", "SELECT\n  a -- note\nFROM\n  t"},
        {My, "select a from `order` # c\nwhere b", "SELECT\n  a\nFROM\n  `order` # c\nWHERE\n  b"},
        {Ms, "select top 5 [a b] from [t]", "SELECT\n  TOP 5 [a b]\nFROM\n  [t]"},
        {My, "select * from comment where user = 1",  // a table named like a keyword keeps its case
         "SELECT\n  *\nFROM\n  comment\nWHERE\n  user = 1"},
        {Pg, "select case when a then 1 else 2 end from t",
         "SELECT\n  CASE WHEN a THEN 1 ELSE 2 END\nFROM\n  t"},
    };
    for (const auto& c : cases) {
        const auto out = format_sql(c.in, c.dialect);
        // Stops the test before a refused result is dereferenced.
        ASSERT_TRUE(out) << c.in;
        EXPECT_EQ(*out, c.out) << c.in;
    }
}

TEST(FormatSql, KeepsWhatChangesMeaningWhenSpacedApart) {
    struct Case {
        driver::SqlDialect dialect;
        std::string_view in, out;
    };
    // A prefix such as E, N or _utf8 must stay against its string, or it would read as a name. In
    // "a - -1" the blank between the minus signs must survive, because two adjacent dashes start a
    // comment. "x =- 1" still means x = -1: PostgreSQL does not take =- as one operator.
    const Case cases[] = {
        {Pg, "select E'a\\'b', x from t", "SELECT\n  E'a\\'b',\n  x\nFROM\n  t"},
        {Ms, "select N'x'", "SELECT\n  N'x'"},
        {My, "select a<=>b, _utf8'x'", "SELECT\n  a <=> b,\n  _utf8'x'"},
        {Pg, "select x=-1, j->>'k', j #>> '{a}'", "SELECT\n  x =- 1,\n  j ->> 'k',\n  j #>> '{a}'"},
        {Pg, "select a - -1", "SELECT\n  a - - 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(*format_sql(c.in, c.dialect), c.out) << c.in;
}

TEST(FormatSql, LongBlocksBreakOverLines) {
    // The same kind of call as count(*), which stays on one line elsewhere; here the arguments are
    // too long for that, so each gets its own line.
    const auto out = *format_sql(
        "select coalesce(first_long_column_name, second_long_column_name, third_long_column_name) "
        "from t",
        Pg);
    EXPECT_EQ(out,
              "SELECT\n  coalesce(\n    first_long_column_name,\n    second_long_column_name,\n"
              "    third_long_column_name\n  )\nFROM\n  t");
}

TEST(FormatSql, DollarBodiesComeBackUnchanged) {
    const std::string body = "$$\nBEGIN\n  select   1;\n    RETURN NEW;\nEND;\n$$";
    // The $$ inside must not end the body, since only the matching $fn$ does.
    const std::string tagged = "$fn$ select 'x' $$ $fn$";
    const auto out = *format_sql("create function f() returns int as " + body +
                                     " language plpgsql; select " + tagged + " as t",
                                 Pg);
    EXPECT_NE(out.find(body), std::string::npos) << out;
    EXPECT_NE(out.find(tagged), std::string::npos) << out;
    // The text around the bodies is still formatted: keywords are raised and the second statement
    // starts after an empty line.
    EXPECT_NE(out.find("LANGUAGE plpgsql;\n\nSELECT"), std::string::npos) << out;
}

TEST(FormatSql, DollarScanRespectsParametersIdentifiersStringsAndComments) {
    struct Case {
        std::string_view text;
        std::size_t bodies;
    };
    // A dollar sign opens a body only where a token can start: not in $1, not inside the name
    // a$b$, and not in a string or comment. An unclosed body still counts as one.
    const Case cases[] = {
        {"select $1, $2", 0},       {"select a$b$ from t", 0}, {"select '$$' from t", 0},
        {"select 1 -- $$\n, 2", 0}, {"select /* $$ */ 1", 0},  {"select $$a$$, $t$b$t$", 2},
        {"select $$ open", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protect_dollar_bodies(c.text).bodies.size(), c.bodies) << c.text;
    // The same text in MySQL reaches the printer without protection.
    EXPECT_NE(format_sql("select $$a$$", My)->find("$$a$$"), std::string::npos);
}

TEST(FormatSql, PlaceholderNeverCollidesWithTheUsersText) {
    const std::string text = "select '__velmo_dollar_body_0__', $$x$$";
    const auto out = *format_sql(text, Pg);
    EXPECT_NE(out.find("'__velmo_dollar_body_0__'"), std::string::npos) << out;
    EXPECT_NE(out.find("$$x$$"), std::string::npos) << out;
}

}  // namespace
}  // namespace velmo::db::sql::format
