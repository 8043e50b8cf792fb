/*
 * Follows statement parameters from recognition to execution-ready text. Scanning finds the
 * markers of a dialect with their spans; binding looks up a value for each, rewrites the markers
 * into the driver's placeholders and returns the values in order. Prompt collection scans a whole
 * run of statements and uses the same keys that binding later looks up, so both must agree on the
 * per-statement prefix. The remaining tests cover how entered text becomes a typed value and how
 * bound values are written back as literals.
 */
#include "db/sql/param_binding.h"

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "db/sql/param_scan.h"

namespace velmo::db::sql_params {
namespace {

using driver::CellKind;
using driver::CellValue;

// Keeps the order and any repeats of the scan, so the table below also checks that markers are
// reported from left to right.
std::vector<std::string> names(const std::vector<SqlParam>& params) {
    std::vector<std::string> out;
    for (const auto& p : params) out.push_back(p.name);
    return out;
}

TEST(FindParams, RecognisesTheMarkersOfEachDialect) {
    struct Case {
        std::uint8_t dialect;
        std::string sql;
        std::vector<std::string> names;
    };
    // Strings, quoted identifiers, comments and dollar-quoted bodies hide markers, and so do the
    // :: cast and array slices such as arr[:n]. In SQLite a bare ? is counted apart from numbered
    // ones, so "?, ?3, ?" yields ?1, ?3, ?2. SQL Server leaves @c alone, since that is its own
    // variable syntax. ClickHouse accepts only {name:type}: a line break, a semicolon or an
    // unbalanced parenthesis in the type disqualifies it, but a closing brace inside quotes, as in
    // Enum('a}' = 1), does not end it.
    const Case cases[] = {
        {driver::kDialectPostgres, "SELECT 1", {}},
        {driver::kDialectPostgres, "SELECT ':a', \"$1\" -- :b $2\n /* ${c} */", {}},
        {driver::kDialectPostgres,
         "SELECT x::int, :a FROM t WHERE y = $2 AND z = ${region}",
         {"a", "$2", "region"}},
        {driver::kDialectPostgres, "SELECT arr[1:2], arr[:n] FROM t WHERE a = :b", {"b"}},
        {driver::kDialectPostgres,
         "CREATE FUNCTION f() RETURNS int AS $$ SELECT :x, $1 $$ LANGUAGE sql",
         {}},
        {driver::kDialectPostgres, "SELECT a$1, t.:x, $", {}},
        // "@" is an operator there, never the end of a name before a marker.
        {driver::kDialectPostgres, "SELECT @$1, 1@:x", {"$1", "x"}},
        {driver::kDialectDuckDb, "SELECT @$1", {"$1"}},
        {driver::kDialectMySql, "SELECT ? , ?, ':no' FROM t WHERE a = :a", {"?1", "?2", "a"}},
        {driver::kDialectMySql, "SELECT `?` , \"?\"", {}},
        {driver::kDialectSqlite,
         "SELECT ?, ?3, ?, $name, @other, :third",
         {"?1", "?3", "?2", "name", "other", "third"}},
        {driver::kDialectSqlite, "SELECT a$b, x@y, $", {}},
        {driver::kDialectSqlServer, "SELECT :a, ?, ${b}, @c, $1", {"a", "b"}},
        {driver::kDialectSqlServer, "SELECT [:a], ':b'", {}},
        {driver::kDialectDuckDb, "SELECT $1, :n, list[1:2]", {"$1", "n"}},
        {driver::kDialectClickHouse,
         "SELECT {region:String}, {n: Array(UInt8) }, :x, ${y}",
         {"region", "n"}},
        {driver::kDialectClickHouse,
         "SELECT {a:}, {b:  }, {c:Str\ning}, {d:S;x}, {e:Tuple(a))}",
         {}},
        {driver::kDialectClickHouse, "SELECT {m:Enum('a}' = 1)}", {"m"}},
        {driver::kDialectClickHouse, "SELECT '{x:String}'", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(find_params(c.dialect, c.sql)), c.names) << c.sql;
    }
}

TEST(FindParams, ReportsSpansKindsAndClickHouseTypes) {
    const auto params =
        find_params(driver::kDialectClickHouse, "WHERE a = { n : Tuple(String, UInt8) }");
    ASSERT_EQ(params.size(), 0u);  // a blank before the name is not a marker
    const auto typed =
        find_params(driver::kDialectClickHouse, "WHERE a = {n: Tuple(String, UInt8) }");
    ASSERT_EQ(typed.size(), 1u);
    // The blanks around the type are dropped, while the one inside it stays.
    EXPECT_EQ(typed[0].clickhouse_type, "Tuple(String, UInt8)");
    // Offsets count from zero and the end is exclusive: ten characters precede the brace and the
    // marker is 26 long, giving 10 and 36.
    EXPECT_EQ(typed[0].start, 10u);
    EXPECT_EQ(typed[0].end, 36u);

    // A digit after the question mark makes it numbered, a bare one is positional. The third
    // marker's span includes its colon, so :a covers 5 to 7.
    const auto sqlite = find_params(driver::kDialectSqlite, "?7 ? :a");
    ASSERT_EQ(sqlite.size(), 3u);
    EXPECT_EQ(sqlite[0].kind, ParamKind::Numbered);
    EXPECT_EQ(sqlite[1].kind, ParamKind::Positional);
    EXPECT_EQ(sqlite[2].kind, ParamKind::Named);
    EXPECT_EQ(sqlite[2].start, 5u);
    EXPECT_EQ(sqlite[2].end, 7u);
}

TEST(DistinctParams, KeepsFirstAppearanceAndItsType) {
    // The name a appears twice with different types; the first type, UInt8, wins and the later
    // Int64 is ignored.
    const auto params = find_params(driver::kDialectClickHouse, "{a:UInt8} {b:String} {a:Int64}");
    const auto distinct = distinct_params(params);
    ASSERT_EQ(distinct.size(), 2u);
    EXPECT_EQ(distinct[0].first, "a");
    EXPECT_EQ(distinct[0].second, "UInt8");
    EXPECT_EQ(distinct[1].first, "b");
}

struct BindCase {
    std::uint8_t dialect;
    std::string sql;
    ParamValues values;
    std::string bound_sql;
    // Listed in placeholder order, so the position in this list is what a numbered placeholder
    // refers to.
    std::vector<ParamBinding> bindings;
};

TEST(BindParameters, RewritesMarkersIntoPlaceholders) {
    // Named markers are numbered by first appearance and a repeat reuses its number, so ":a, :b,
    // :a" becomes "$1, $2, $1" with two bindings. MySQL's ? carries no number, so a repeated :a
    // must be bound twice. PostgreSQL's own $n keep their numbers, and a gap is filled: a lone $2
    // still needs a first binding, which gets no value. SQLite's ?3 and ?1 are renumbered to ?1
    // and ?2. ClickHouse text stays unchanged.
    const BindCase cases[] = {
        {driver::kDialectPostgres,
         "SELECT $2, $1",
         {{"$1", "one"}, {"$2", "two"}},
         "SELECT $2, $1",
         {{"$1", "one"}, {"$2", "two"}}},
        {driver::kDialectPostgres,
         "SELECT $2",
         {{"$2", "two"}},
         "SELECT $2",
         {{"$1", std::nullopt}, {"$2", "two"}}},
        {driver::kDialectPostgres,
         "SELECT :a, :b, :a",
         {{"a", "A"}, {"b", "B"}},
         "SELECT $1, $2, $1",
         {{"a", "A"}, {"b", "B"}}},
        {driver::kDialectDuckDb,
         "SELECT ${x} || ${x}",
         {{"x", "X"}},
         "SELECT $1 || $1",
         {{"x", "X"}}},
        {driver::kDialectMySql,
         "SELECT ?, ?",
         {{"?1", "1"}, {"?2", "2"}},
         "SELECT ?, ?",
         {{"?1", "1"}, {"?2", "2"}}},
        {driver::kDialectMySql,
         "SELECT :a, :a",
         {{"a", "v"}},
         "SELECT ?, ?",
         {{"a", "v"}, {"a", "v"}}},
        {driver::kDialectSqlite,
         "SELECT ?3, ?1, ?3",
         {{"?3", "c"}, {"?1", "a"}},
         "SELECT ?1, ?2, ?1",
         {{"?3", "c"}, {"?1", "a"}}},
        {driver::kDialectSqlite,
         "SELECT :a, $b, @a",
         {{"a", "1"}, {"b", "2"}},
         "SELECT ?1, ?2, ?1",
         {{"a", "1"}, {"b", "2"}}},
        {driver::kDialectSqlServer,
         "SELECT :a, :b, :a WHERE x = '?'",
         {{"a", "1"}, {"b", std::nullopt}},
         "SELECT @P1, @P2, @P1 WHERE x = '?'",
         {{"a", "1"}, {"b", std::nullopt}}},
        {driver::kDialectClickHouse,
         "SELECT {a:UInt8}, {b:String}, {a:UInt8}",
         {{"a", "1"}, {"b", "x"}},
         "SELECT {a:UInt8}, {b:String}, {a:UInt8}",
         {{"a", "1"}, {"b", "x"}}},
    };
    for (const auto& c : cases) {
        // The 1 and 0 are the number of statements in the run and the index of this one.
        const auto result = bind_parameters(c.dialect, 1, 0, c.sql, c.values);
        ASSERT_TRUE(result.has_value()) << c.sql << ": " << result.error().display();
        // The result has two layers: the outer one reports an error, the inner one is empty when
        // there was nothing to bind.
        ASSERT_TRUE(result->has_value()) << c.sql;
        EXPECT_EQ((*result)->sql, c.bound_sql) << c.sql;
        EXPECT_EQ((*result)->bindings, c.bindings) << c.sql;
    }
}

TEST(BindParameters, LeavesStatementsWithoutMarkersAlone) {
    for (const std::string sql : {"SELECT 1", "SELECT ':a' -- $1", "SELECT '?'"}) {
        const auto result = bind_parameters(driver::kDialectMySql, 1, 0, sql, {});
        ASSERT_TRUE(result.has_value());
        // Having no markers is not an error, so the outer result succeeds and only the inner one
        // is empty.
        EXPECT_FALSE(result->has_value()) << sql;
    }
}

TEST(BindParameters, RefusesMixingAndMissingValues) {
    struct Case {
        std::uint8_t dialect;
        std::string sql;
        ParamValues values;
        std::string error;
    };
    // The mixing rows supply no values, yet expect the mixing message, so that check must run
    // before values are looked up. Numbered markers count as one of the styles: ?1 beside a bare ?
    // and :a beside $1 are both refused.
    const Case cases[] = {
        {driver::kDialectSqlite,
         "SELECT ?1, ?",
         {},
         "Cannot mix named parameters and ? parameters in the same statement"},
        {driver::kDialectMySql,
         "SELECT :a, ?",
         {},
         "Cannot mix named parameters and ? parameters in the same statement"},
        {driver::kDialectPostgres,
         "SELECT :a, $1",
         {},
         "Cannot mix named parameters and ? parameters in the same statement"},
        {driver::kDialectPostgres, "SELECT :a", {{"b", "x"}}, "Parameter a has no value"},
        {driver::kDialectMySql, "SELECT ?, ?", {{"?1", "x"}}, "Parameter ?2 has no value"},
        {driver::kDialectPostgres, "SELECT $1", {}, "Parameter $1 has no value"},
        {driver::kDialectClickHouse, "SELECT {a:String}", {}, "Parameter a has no value"},
    };
    for (const auto& c : cases) {
        const auto result = bind_parameters(c.dialect, 1, 0, c.sql, c.values);
        ASSERT_FALSE(result.has_value()) << c.sql;
        EXPECT_EQ(result.error().display(), c.error) << c.sql;
    }
}

TEST(BindParameters, UsesPerStatementKeysForPositionalMarkersInARun) {
    // With two statements each first ? would have the same key, so positional keys get the
    // zero-based statement index as a prefix. Named keys have none, so one value serves the whole
    // run.
    const ParamValues values{{"0:?1", "first"}, {"1:?1", "second"}, {"name", "shared"}};
    const auto first = bind_parameters(driver::kDialectMySql, 2, 0, "SELECT ?", values);
    const auto second = bind_parameters(driver::kDialectMySql, 2, 1, "SELECT ?", values);
    ASSERT_TRUE(first && *first && second && *second);
    EXPECT_EQ((*first)->bindings[0].value, "first");
    EXPECT_EQ((*second)->bindings[0].value, "second");
    const auto named = bind_parameters(driver::kDialectMySql, 2, 1, "SELECT :name", values);
    ASSERT_TRUE(named && *named);
    EXPECT_EQ((*named)->bindings[0].value, "shared");
}

TEST(BindParameters, IgnoresAbsurdlyHighNumbers) {
    // The number is too large for any integer type. Treating it as a real position would mean
    // filling every gap below it, so it is skipped and only $1 is bound.
    const auto result = bind_parameters(driver::kDialectPostgres, 1, 0,
                                        "SELECT $1, $99999999999999999999999", {{"$1", "a"}});
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->bindings.size(), 1u);
}

TEST(CollectPrompts, LabelsPerStatementKeysWithTheStatementNumber) {
    const auto prompts =
        collect_prompts(driver::kDialectMySql, {"SELECT ?, :city", "SELECT ?, :city"});
    // Keys use the zero-based index while labels count from one, so 0:?1 is shown as statement 1.
    // The shared name city is asked for once, at its first appearance.
    const std::vector<ParamPrompt> expected = {
        {"0:?1", "?1 (statement 1)", std::nullopt},
        {"city", "city", std::nullopt},
        {"1:?1", "?1 (statement 2)", std::nullopt},
    };
    EXPECT_EQ(prompts, expected);
    const auto single = collect_prompts(driver::kDialectClickHouse, {"SELECT {n:UInt8}"});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].key, "n");
    EXPECT_EQ(single[0].clickhouse_type, "UInt8");
}

// A key stored without a value means NULL was chosen, which must stay distinct from an absent key,
// the case that binding reports as missing.
TEST(LookupValue, KeyWithoutValueBindsNull) {
    const auto found = lookup_value({{"a", std::nullopt}}, 1, 0, "a");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->value, std::nullopt);
    EXPECT_FALSE(lookup_value({}, 1, 0, "a").has_value());
}

TEST(TypedValue, KeepsTextUnlessTheNumberRendersExactly) {
    EXPECT_TRUE(typed_value(std::nullopt).is_null());
    struct Case {
        std::string text;
        CellKind kind;
    };
    // Text becomes a number only if that number prints back as the same characters. 007, +5, 2.50
    // and 1e3 would lose their spelling and stay text. -0 is a float because an integer has no
    // negative zero. 9223372036854775808 is one above the signed 64-bit maximum, so it falls to
    // float, which holds this power of two exactly.
    const Case cases[] = {
        {"42", CellKind::Int},
        {"-7", CellKind::Int},
        {"2.5", CellKind::Float},
        {"-0", CellKind::Float},
        {"0", CellKind::Int},
        {"007", CellKind::Text},
        {"+5", CellKind::Text},
        {"2.50", CellKind::Text},
        {"1.0", CellKind::Text},
        {"1e3", CellKind::Text},
        {"NaN", CellKind::Text},
        {"inf", CellKind::Text},
        {"", CellKind::Text},
        {"abc", CellKind::Text},
        {"9223372036854775808", CellKind::Float},
        {"0.1", CellKind::Float},
        {" 1", CellKind::Text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typed_value(c.text).kind(), c.kind) << c.text;
    }
    // The table compares kinds only, so two values are read back to show that sign and fraction
    // survive.
    EXPECT_EQ(typed_value(std::string("-7")).as_int(), -7);
    EXPECT_EQ(typed_value(std::string("2.5")).as_float(), 2.5);
}

TEST(InlineParams, WritesValuesAsLiterals) {
    struct Case {
        std::uint8_t dialect;
        driver::SqlWithParams statement;
        std::string text;
    };
    // Placeholders without a matching value, such as $0, $3 or a surplus ?, stay as written, as
    // does anything inside quotes. PostgreSQL picks by number, so "$2, $1" swaps the values. @P2x
    // is a longer name and not the second placeholder. MySQL text holding a backslash is written
    // as hex, a\b giving 615C62, so its meaning does not depend on how the server treats
    // backslashes.
    const Case cases[] = {
        {driver::kDialectPostgres,
         {"SELECT $1, $0, $3, '?'", {CellValue::from_text("it's"), CellValue::from_int(2)}},
         "SELECT 'it''s', $0, $3, '?'"},
        {driver::kDialectPostgres,
         {"SELECT $2, $1", {CellValue::null(), CellValue::from_float(1.5)}},
         "SELECT 1.5, NULL"},
        {driver::kDialectMySql,
         {"SELECT ?, '?', ?, ?", {CellValue::from_int(1), CellValue::from_text("a\\b")}},
         "SELECT 1, '?', _utf8mb4 X'615C62', ?"},
        {driver::kDialectSqlite,
         {"SELECT ?, \"a?\"", {CellValue::from_bytes(std::string_view("\x01\xff", 2))}},
         "SELECT X'01FF', \"a?\""},
        {driver::kDialectSqlServer,
         {"SELECT @P1, '@P1', @P2x, @P2", {CellValue::from_text("x"), CellValue::from_uint(9)}},
         "SELECT N'x', '@P1', @P2x, 9"},
        {driver::kDialectMySql, {"SELECT ?", {}}, "SELECT ?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inline_params(c.dialect, c.statement), c.text) << c.statement.sql;
    }
}

}  // namespace
}  // namespace velmo::db::sql_params
