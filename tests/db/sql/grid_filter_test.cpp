/*
 * Checks how grid filters, sorting and paging become SQL with bound parameters for each dialect.
 * Most tests go through build_page_sql or build_count_sql, which place the condition from
 * build_filter after WHERE, so the text and the parameter list are checked together. The order of
 * the parameters must follow the placeholders: filter values first, then limit and offset. The
 * later tests cover column types whose comparison needs a converted value or expression.
 */
#include "db/sql/grid_filter.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/driver/sql_dialect.h"
#include "db/sql/render.h"

namespace velmo::db::sql {
namespace {

using driver::CellValue;
using driver::FilterCondition;
using driver::FilterOperator;
using driver::GridQuery;
using driver::SortDirection;
using driver::SortSpec;

CellValue text(std::string_view t) {
    return CellValue::from_text(t);
}
CellValue integer(std::int64_t v) {
    return CellValue::from_int(v);
}

// The struct's own order is column, values, operator, unlike the parameters here. The column type
// is left unset, so these conditions get no treatment by type; the FLOAT and BIT tests build
// theirs directly.
FilterCondition cond(std::string column, FilterOperator op, std::vector<CellValue> values) {
    return FilterCondition{std::move(column), std::move(values), op};
}

TEST(PageSql, RendersTheFilteredSortedPagePerDialect) {
    // Mixes a text search, a two-value range and a sort, so one page uses five parameters.
    const GridQuery query{{cond("name", FilterOperator::Contains, {text("x")}),
                           cond("age", FilterOperator::Between, {integer(18), integer(30)})},
                          SortSpec{"id", SortDirection::Descending}};
    struct Case {
        std::uint8_t dialect;
        std::string sql;
    };
    // PostgreSQL and DuckDB number their placeholders and search the lowered text of the column;
    // MySQL and SQLite use plain question marks and the bare column. BETWEEN is in parentheses
    // because its own AND stands beside the one joining the conditions.
    const Case cases[] = {
        {driver::kDialectPostgres,
         "SELECT * FROM \"public\".\"people\" WHERE LOWER(CAST(\"name\" AS TEXT)) LIKE $1 ESCAPE "
         "'!' "
         "AND (\"age\" BETWEEN $2 AND $3) ORDER BY \"id\" DESC LIMIT $4 OFFSET $5"},
        {driver::kDialectDuckDb,
         "SELECT * FROM \"public\".\"people\" WHERE LOWER(CAST(\"name\" AS TEXT)) LIKE $1 ESCAPE "
         "'!' "
         "AND (\"age\" BETWEEN $2 AND $3) ORDER BY \"id\" DESC LIMIT $4 OFFSET $5"},
        {driver::kDialectMySql,
         "SELECT * FROM `public`.`people` WHERE `name` LIKE ? ESCAPE '!' AND (`age` BETWEEN ? AND "
         "?) "
         "ORDER BY `id` DESC LIMIT ? OFFSET ?"},
        {driver::kDialectSqlite,
         "SELECT * FROM \"public\".\"people\" WHERE \"name\" LIKE ? ESCAPE '!' AND (\"age\" "
         "BETWEEN ? "
         "AND ?) ORDER BY \"id\" DESC LIMIT ? OFFSET ?"},
    };
    for (const auto& c : cases) {
        const auto page = build_page_sql(c.dialect, "public", "people", query, 51, 100);
        ASSERT_TRUE(page.has_value()) << page.error().display();
        EXPECT_EQ(page->sql, c.sql);
        // The same list for each dialect, in placeholder order: pattern, lower bound, upper bound,
        // then 51 as limit and 100 as offset. Limit and offset are bound as unsigned values.
        const std::vector<CellValue> values = {text("%x%"), integer(18), integer(30),
                                               CellValue::from_uint(51), CellValue::from_uint(100)};
        EXPECT_EQ(page->params, values) << int(c.dialect);
    }
}

TEST(CountSql, HasTheFilterButNoOrder) {
    // The sort is given on purpose: it cannot change a count, so the statement must leave it out.
    const GridQuery query{{cond("a", FilterOperator::Eq, {integer(1)})},
                          SortSpec{"a", SortDirection::Ascending}};
    const auto count = build_count_sql(driver::kDialectPostgres, "s", "t", query);
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->sql, "SELECT COUNT(*) FROM \"s\".\"t\" WHERE \"a\" = $1");
    // A query without conditions gives no WHERE at all.
    const auto plain = build_count_sql(driver::kDialectSqlServer, "dbo", "t", GridQuery{});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->sql, "SELECT COUNT(*) FROM \"dbo\".\"t\"");
}

TEST(BuildFilter, WritesEachOperator) {
    struct Case {
        std::uint8_t dialect;
        FilterCondition condition;
        // The text expected after WHERE for a condition standing alone, which is why BETWEEN and
        // Raw have no parentheses here.
        std::string where;
        // Stays empty where nothing is bound: the two NULL tests and Raw, whose text goes into the
        // statement itself.
        std::vector<CellValue> values;
    };
    // Eq with a null cell is still "= ?", not IS NULL. Contains escapes the wildcards in the
    // search text, so "100%_off" is bound as "%100!%!_off%", while Like passes the pattern through
    // and turns the number 42 into text. Raw is trimmed, Unicode spaces included, and gains a
    // newline when it holds a comment mark, so that a trailing comment cannot swallow what
    // follows. The mark counts even inside a string, as '#' does for MySQL.
    const Case cases[] = {
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Eq, {CellValue::null()}),
         "\"a\" = ?",
         {CellValue::null()}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Ne, {integer(1)}),
         "\"a\" <> ?",
         {integer(1)}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Lt, {CellValue::from_float(1.5)}),
         "\"a\" < ?",
         {CellValue::from_float(1.5)}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Le, {CellValue::from_uint(7)}),
         "\"a\" <= ?",
         {CellValue::from_uint(7)}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Gt, {CellValue::from_date_time("2024-01-01")}),
         "\"a\" > ?",
         {text("2024-01-01")}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Ge, {CellValue::from_bytes(std::string_view("\x00", 1))}),
         "\"a\" >= ?",
         {CellValue::from_bytes(std::string_view("\x00", 1))}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Contains, {text("100%_off")}),
         "\"a\" LIKE ? ESCAPE '!'",
         {text("%100!%!_off%")}},
        {driver::kDialectSqlServer,
         cond("a", FilterOperator::Contains, {text("[x]")}),
         "\"a\" LIKE @P1 ESCAPE '!'",
         {text("%![x]%")}},
        {driver::kDialectPostgres,
         cond("a", FilterOperator::Contains, {text("ABC Ä")}),
         "LOWER(CAST(\"a\" AS TEXT)) LIKE $1 ESCAPE '!'",
         {text("%abc ä%")}},
        {driver::kDialectMySql,
         cond("a", FilterOperator::Like, {text("a%_")}),
         "`a` LIKE ?",
         {text("a%_")}},
        {driver::kDialectMySql,
         cond("a", FilterOperator::Like, {integer(42)}),
         "`a` LIKE ?",
         {text("42")}},
        {driver::kDialectPostgres,
         cond("a", FilterOperator::Like, {text("x%")}),
         "CAST(\"a\" AS TEXT) LIKE $1",
         {text("x%")}},
        {driver::kDialectDuckDb,
         cond("a", FilterOperator::NotLike, {text("x%")}),
         "CAST(\"a\" AS TEXT) NOT LIKE $1",
         {text("x%")}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::In, {integer(1), text("b")}),
         "\"a\" IN (?, ?)",
         {integer(1), text("b")}},
        {driver::kDialectSqlite, cond("a", FilterOperator::IsNull, {}), "\"a\" IS NULL", {}},
        {driver::kDialectSqlite, cond("a", FilterOperator::IsNotNull, {}), "\"a\" IS NOT NULL", {}},
        {driver::kDialectSqlite,
         cond("a", FilterOperator::Between, {integer(1), integer(2)}),
         "\"a\" BETWEEN ? AND ?",
         {integer(1), integer(2)}},
        {driver::kDialectSqlite,
         cond("", FilterOperator::Raw, {text("  a = 1 OR b = 2\u3000")}),
         "a = 1 OR b = 2",
         {}},
        {driver::kDialectSqlite,
         cond("", FilterOperator::Raw, {text("a = 1 -- or b")}),
         "a = 1 -- or b\n",
         {}},
        {driver::kDialectMySql,
         cond("", FilterOperator::Raw, {text("a = '#' OR b")}),
         "a = '#' OR b\n",
         {}},
        {driver::kDialectSqlite,
         cond("we\"ird", FilterOperator::Eq, {text("1' OR '1'='1")}),
         "\"we\"\"ird\" = ?",
         {text("1' OR '1'='1")}},
    };
    for (const auto& c : cases) {
        // Goes through the count statement because it adds nothing after the condition, so the
        // rest of the text is the condition alone.
        const auto count =
            build_count_sql(c.dialect, "s", "t", GridQuery{{c.condition}, std::nullopt});
        ASSERT_TRUE(count.has_value()) << c.where << ": " << count.error().display();
        // Among the dialects in this table only MySQL quotes names with backticks.
        const std::string prefix = c.dialect == driver::kDialectMySql
                                       ? "SELECT COUNT(*) FROM `s`.`t` WHERE "
                                       : "SELECT COUNT(*) FROM \"s\".\"t\" WHERE ";
        EXPECT_EQ(count->sql, prefix + c.where);
        EXPECT_EQ(count->params, c.values) << c.where;
    }
}

TEST(BuildFilter, GroupsBetweenAndRawOnlyAmongSeveral) {
    // AND binds tighter than OR. Joined without parentheses, this would read as a = 1 OR (b = 2
    // AND c IS NULL) and let in rows with a = 1 whatever c holds.
    const auto raw = cond("", FilterOperator::Raw, {text("a = 1 OR b = 2")});
    const auto alone =
        build_count_sql(driver::kDialectSqlite, "main", "t", GridQuery{{raw}, std::nullopt});
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->sql, "SELECT COUNT(*) FROM \"main\".\"t\" WHERE a = 1 OR b = 2");
    const auto joined =
        build_count_sql(driver::kDialectSqlite, "main", "t",
                        GridQuery{{raw, cond("c", FilterOperator::IsNull, {})}, std::nullopt});
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->sql,
              "SELECT COUNT(*) FROM \"main\".\"t\" WHERE (a = 1 OR b = 2) AND \"c\" IS NULL");
}

TEST(BuildFilter, RefusesBadConditionsInListOrder) {
    struct Case {
        std::uint8_t dialect;
        std::vector<FilterCondition> conditions;
        std::string error;
    };
    // The number of values is checked before the dialect: ClickHouse with one value for Eq reports
    // the missing support, with none it reports the count. In needs at least one value, Between
    // two, Raw one that is not blank. With two bad conditions the first in the list is reported.
    const Case cases[] = {
        {driver::kDialectSqlite,
         {cond("a", FilterOperator::IsNull, {integer(1)})},
         "Invalid data format: Filter condition IsNull has an incorrect number of values: 1"},
        {driver::kDialectSqlite,
         {cond("a", FilterOperator::In, {})},
         "Invalid data format: Filter condition In has an incorrect number of values: 0"},
        {driver::kDialectPostgres,
         {cond("a", FilterOperator::Between, {integer(1)})},
         "Invalid data format: Filter condition Between has an incorrect number of values: 1"},
        {driver::kDialectPostgres,
         {cond("a", FilterOperator::Raw, {})},
         "Invalid data format: Filter condition Raw has an incorrect number of values: 0"},
        {driver::kDialectSqlite,
         {cond("", FilterOperator::Raw, {text(" \t\n")})},
         "Invalid data format: Raw SQL condition is empty"},
        {driver::kDialectClickHouse,
         {cond("a", FilterOperator::Eq, {integer(1)})},
         "ClickHouse does not support generic filter statements"},
        {driver::kDialectClickHouse,
         {cond("a", FilterOperator::Eq, {})},
         "Invalid data format: Filter condition Eq has an incorrect number of values: 0"},
        {driver::kDialectSqlite,
         {cond("", FilterOperator::Raw, {text(" ")}), cond("a", FilterOperator::Eq, {})},
         "Invalid data format: Raw SQL condition is empty"},
    };
    for (const auto& c : cases) {
        const auto filter = build_filter(c.dialect, c.conditions);
        ASSERT_FALSE(filter.has_value()) << c.error;
        EXPECT_EQ(filter.error().display(), c.error);
        // The page builder must pass the same error on. Limit 1 and offset 0 are acceptable, which
        // leaves the filter as the only cause.
        const auto page =
            build_page_sql(c.dialect, "s", "t", GridQuery{c.conditions, std::nullopt}, 1, 0);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().display(), c.error);
    }
}

TEST(BuildFilter, EmptyListGivesNoConditionOnEveryDialect) {
    for (std::uint8_t dialect = 0; dialect <= 5; ++dialect) {
        // There are two layers: the outer one says whether building succeeded, the inner one
        // whether there is a condition. An empty list is a success without a condition.
        const auto filter = build_filter(dialect, {});
        // The cast makes the message show a number; a std::uint8_t would print as a character.
        ASSERT_TRUE(filter.has_value()) << int(dialect);
        EXPECT_FALSE(filter->has_value());
    }
}

TEST(PageSql, RefusesOffsetsPastTheSignedRange) {
    // The largest signed 64-bit value, 9223372036854775807, is the last offset accepted. Held
    // unsigned, so that adding one below gives 9223372036854775808 instead of overflowing.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(build_page_sql(driver::kDialectSqlite, "main", "t", {}, 10, max).has_value());
    const auto refused = build_page_sql(driver::kDialectSqlite, "main", "t", {}, 10, max + 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "Query failed: Offset is too large: 9223372036854775808");
}

TEST(ContainsPattern, EscapesWildcardsAndTheEscapeCharacter) {
    // The escape character is doubled, a!b becoming a!!b; otherwise it would act on the character
    // after it. The bracket is left alone here.
    EXPECT_EQ(contains_pattern(driver::kDialectSqlite, "a!b%c_d[e]"), "%a!!b!%c!_d[e]%");
    // In SQL Server patterns a bracket opens a character set, so this dialect escapes it too.
    EXPECT_EQ(contains_pattern(driver::kDialectSqlServer, "a!b%c_d[e]"), "%a!!b!%c!_d![e]%");
    // An empty search text leaves only the two wildcards, which match any text but not NULL.
    EXPECT_EQ(contains_pattern(driver::kDialectMySql, ""), "%%");
}

}  // namespace
}  // namespace velmo::db::sql

namespace velmo::db::sql {
namespace {

// A MySQL-family FLOAT column meets a number typed as text as the double the column widens that
// number's float to; a text that is no number goes as typed, for the server to read.
TEST(CountSql, MySqlSingleFloatsMeetTypedNumbersAsTheirWidenedFloat) {
    // About 0.10000000149, not 0.1. Compared with the double 0.1, a FLOAT column holding 0.1 would
    // not be found.
    const double widened = static_cast<double>(0.1F);
    // The type is recognised in either case and with a length or UNSIGNED after it, and a typed
    // number may have blanks and a plus sign around it. "0.1abc" is not a number as a whole and
    // stays text, as does the empty string. For a double column the text is bound unchanged.
    const struct {
        std::string type;
        std::string typed;
        CellValue bound;
    } cases[] = {
        {"float", "0.1", CellValue::from_float(widened)},
        {"FLOAT(7,3) UNSIGNED", " +0.1\t", CellValue::from_float(widened)},
        {"float", "-0", CellValue::from_float(-0.0)},
        // Past the float range no value of the column meets it.
        {"float", "1e39", CellValue::from_float(1e39)},
        {"float", "0.1abc", CellValue::from_text("0.1abc")},
        {"float", "", CellValue::from_text("")},
        {"double", "0.1", CellValue::from_text("0.1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.typed);
        // The fourth field is the column type, which decides here whether the text is converted.
        const FilterCondition condition{
            "v", {CellValue::from_text(c.typed)}, FilterOperator::Eq, c.type};
        const auto count = build_count_sql(driver::kDialectMySql, "s", "t", {{condition}, {}});
        ASSERT_TRUE(count) << count.error().display();
        // The statement is the same for each case; only the bound value differs.
        EXPECT_EQ(count->sql, "SELECT COUNT(*) FROM `s`.`t` WHERE `v` = ?");
        EXPECT_EQ(count->params, std::vector<CellValue>{c.bound});
    }
}

// A MySQL BIT column is shown as its number, so the text filters match that number's digits,
// not the bytes the bare column compares as.
TEST(CountSql, MySqlBitTextFiltersMatchTheNumberShown) {
    // Take a bit(8) value of 53: its byte is 0x35, the character 5, so the bare column would not
    // match "5_". Adding 0 makes it the number 53, whose digits do match.
    const struct {
        FilterOperator op;
        const char* where;
        CellValue bound;
    } cases[] = {
        {FilterOperator::Contains, "(`b` + 0) LIKE ? ESCAPE '!'", text("%3%")},
        {FilterOperator::Like, "(`b` + 0) LIKE ?", text("5_")},
        {FilterOperator::NotLike, "(`b` + 0) NOT LIKE ?", text("5_")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Contains receives the bare digit and wraps it itself, giving "%3%"; the two Like
        // operators receive a finished pattern and bind it as it is.
        const FilterCondition condition{
            "b", {text(c.op == FilterOperator::Contains ? "3" : "5_")}, c.op, "bit(8)"};
        const auto count = build_count_sql(driver::kDialectMySql, "s", "t", {{condition}, {}});
        ASSERT_TRUE(count) << count.error().display();
        EXPECT_EQ(count->sql, std::string("SELECT COUNT(*) FROM `s`.`t` WHERE ") + c.where);
        EXPECT_EQ(count->params, std::vector<CellValue>{c.bound});
    }
}

}  // namespace
}  // namespace velmo::db::sql
