#include "db/sql/param_binding.h"

#include <gtest/gtest.h>

#include "db/sql/param_scan.h"

namespace velmo::db::sql_params {
namespace {

using driver::CellKind;
using driver::CellValue;

constexpr std::uint8_t kMySql = 0;
constexpr std::uint8_t kPostgres = 1;
constexpr std::uint8_t kSqlite = 2;
constexpr std::uint8_t kDuckDb = 3;
constexpr std::uint8_t kClickHouse = 4;
constexpr std::uint8_t kSqlServer = 5;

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
    const Case cases[] = {
        {kPostgres, "SELECT 1", {}},
        {kPostgres, "SELECT ':a', \"$1\" -- :b $2\n /* ${c} */", {}},
        {kPostgres,
         "SELECT x::int, :a FROM t WHERE y = $2 AND z = ${region}",
         {"a", "$2", "region"}},
        {kPostgres, "SELECT arr[1:2], arr[:n] FROM t WHERE a = :b", {"b"}},
        {kPostgres, "CREATE FUNCTION f() RETURNS int AS $$ SELECT :x, $1 $$ LANGUAGE sql", {}},
        {kPostgres, "SELECT a$1, t.:x, $", {}},
        {kMySql, "SELECT ? , ?, ':no' FROM t WHERE a = :a", {"?1", "?2", "a"}},
        {kMySql, "SELECT `?` , \"?\"", {}},
        {kSqlite,
         "SELECT ?, ?3, ?, $name, @other, :third",
         {"?1", "?3", "?2", "name", "other", "third"}},
        {kSqlite, "SELECT a$b, x@y, $", {}},
        {kSqlServer, "SELECT :a, ?, ${b}, @c, $1", {"a", "b"}},
        {kSqlServer, "SELECT [:a], ':b'", {}},
        {kDuckDb, "SELECT $1, :n, list[1:2]", {"$1", "n"}},
        {kClickHouse, "SELECT {region:String}, {n: Array(UInt8) }, :x, ${y}", {"region", "n"}},
        {kClickHouse, "SELECT {a:}, {b:  }, {c:Str\ning}, {d:S;x}, {e:Tuple(a))}", {}},
        {kClickHouse, "SELECT {m:Enum('a}' = 1)}", {"m"}},
        {kClickHouse, "SELECT '{x:String}'", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(find_params(c.dialect, c.sql)), c.names) << c.sql;
    }
}

TEST(FindParams, ReportsSpansKindsAndClickHouseTypes) {
    const auto params = find_params(kClickHouse, "WHERE a = { n : Tuple(String, UInt8) }");
    ASSERT_EQ(params.size(), 0u);  // a blank before the name is not a marker
    const auto typed = find_params(kClickHouse, "WHERE a = {n: Tuple(String, UInt8) }");
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].clickhouse_type, "Tuple(String, UInt8)");
    EXPECT_EQ(typed[0].start, 10u);
    EXPECT_EQ(typed[0].end, 36u);

    const auto sqlite = find_params(kSqlite, "?7 ? :a");
    ASSERT_EQ(sqlite.size(), 3u);
    EXPECT_EQ(sqlite[0].kind, ParamKind::Numbered);
    EXPECT_EQ(sqlite[1].kind, ParamKind::Positional);
    EXPECT_EQ(sqlite[2].kind, ParamKind::Named);
    EXPECT_EQ(sqlite[2].start, 5u);
    EXPECT_EQ(sqlite[2].end, 7u);
}

TEST(DistinctParams, KeepsFirstAppearanceAndItsType) {
    const auto params = find_params(kClickHouse, "{a:UInt8} {b:String} {a:Int64}");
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
    std::vector<ParamBinding> bindings;
};

TEST(BindParameters, RewritesMarkersIntoPlaceholders) {
    const BindCase cases[] = {
        {kPostgres,
         "SELECT $2, $1",
         {{"$1", "one"}, {"$2", "two"}},
         "SELECT $2, $1",
         {{"$1", "one"}, {"$2", "two"}}},
        {kPostgres,
         "SELECT $2",
         {{"$2", "two"}},
         "SELECT $2",
         {{"$1", std::nullopt}, {"$2", "two"}}},
        {kPostgres,
         "SELECT :a, :b, :a",
         {{"a", "A"}, {"b", "B"}},
         "SELECT $1, $2, $1",
         {{"a", "A"}, {"b", "B"}}},
        {kDuckDb, "SELECT ${x} || ${x}", {{"x", "X"}}, "SELECT $1 || $1", {{"x", "X"}}},
        {kMySql,
         "SELECT ?, ?",
         {{"?1", "1"}, {"?2", "2"}},
         "SELECT ?, ?",
         {{"?1", "1"}, {"?2", "2"}}},
        {kMySql, "SELECT :a, :a", {{"a", "v"}}, "SELECT ?, ?", {{"a", "v"}, {"a", "v"}}},
        {kSqlite,
         "SELECT ?3, ?1, ?3",
         {{"?3", "c"}, {"?1", "a"}},
         "SELECT ?1, ?2, ?1",
         {{"?3", "c"}, {"?1", "a"}}},
        {kSqlite,
         "SELECT :a, $b, @a",
         {{"a", "1"}, {"b", "2"}},
         "SELECT ?1, ?2, ?1",
         {{"a", "1"}, {"b", "2"}}},
        {kSqlServer,
         "SELECT :a, :b, :a WHERE x = '?'",
         {{"a", "1"}, {"b", std::nullopt}},
         "SELECT @P1, @P2, @P1 WHERE x = '?'",
         {{"a", "1"}, {"b", std::nullopt}}},
        {kClickHouse,
         "SELECT {a:UInt8}, {b:String}, {a:UInt8}",
         {{"a", "1"}, {"b", "x"}},
         "SELECT {a:UInt8}, {b:String}, {a:UInt8}",
         {{"a", "1"}, {"b", "x"}}},
    };
    for (const auto& c : cases) {
        const auto result = bind_parameters(c.dialect, 1, 0, c.sql, c.values);
        ASSERT_TRUE(result.has_value()) << c.sql << ": " << result.error().display();
        ASSERT_TRUE(result->has_value()) << c.sql;
        EXPECT_EQ((*result)->sql, c.bound_sql) << c.sql;
        EXPECT_EQ((*result)->bindings, c.bindings) << c.sql;
    }
}

TEST(BindParameters, LeavesStatementsWithoutMarkersAlone) {
    for (const std::string sql : {"SELECT 1", "SELECT ':a' -- $1", "SELECT '?'"}) {
        const auto result = bind_parameters(kMySql, 1, 0, sql, {});
        ASSERT_TRUE(result.has_value());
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
    const Case cases[] = {
        {kSqlite,
         "SELECT ?1, ?",
         {},
         "Cannot mix named parameters and ? parameters in the same statement"},
        {kMySql,
         "SELECT :a, ?",
         {},
         "Cannot mix named parameters and ? parameters in the same statement"},
        {kPostgres,
         "SELECT :a, $1",
         {},
         "Cannot mix named parameters and ? parameters in the same statement"},
        {kPostgres, "SELECT :a", {{"b", "x"}}, "Parameter a has no value"},
        {kMySql, "SELECT ?, ?", {{"?1", "x"}}, "Parameter ?2 has no value"},
        {kPostgres, "SELECT $1", {}, "Parameter $1 has no value"},
        {kClickHouse, "SELECT {a:String}", {}, "Parameter a has no value"},
    };
    for (const auto& c : cases) {
        const auto result = bind_parameters(c.dialect, 1, 0, c.sql, c.values);
        ASSERT_FALSE(result.has_value()) << c.sql;
        EXPECT_EQ(result.error().display(), c.error) << c.sql;
    }
}

TEST(BindParameters, UsesPerStatementKeysForPositionalMarkersInARun) {
    const ParamValues values{{"0:?1", "first"}, {"1:?1", "second"}, {"name", "shared"}};
    const auto first = bind_parameters(kMySql, 2, 0, "SELECT ?", values);
    const auto second = bind_parameters(kMySql, 2, 1, "SELECT ?", values);
    ASSERT_TRUE(first && *first && second && *second);
    EXPECT_EQ((*first)->bindings[0].value, "first");
    EXPECT_EQ((*second)->bindings[0].value, "second");
    const auto named = bind_parameters(kMySql, 2, 1, "SELECT :name", values);
    ASSERT_TRUE(named && *named);
    EXPECT_EQ((*named)->bindings[0].value, "shared");
}

TEST(BindParameters, IgnoresAbsurdlyHighNumbers) {
    const auto result =
        bind_parameters(kPostgres, 1, 0, "SELECT $1, $99999999999999999999999", {{"$1", "a"}});
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->bindings.size(), 1u);
}

TEST(CollectPrompts, LabelsPerStatementKeysWithTheStatementNumber) {
    const auto prompts = collect_prompts(kMySql, {"SELECT ?, :city", "SELECT ?, :city"});
    const std::vector<ParamPrompt> expected = {
        {"0:?1", "?1 (statement 1)", std::nullopt},
        {"city", "city", std::nullopt},
        {"1:?1", "?1 (statement 2)", std::nullopt},
    };
    EXPECT_EQ(prompts, expected);
    const auto single = collect_prompts(kClickHouse, {"SELECT {n:UInt8}"});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].key, "n");
    EXPECT_EQ(single[0].clickhouse_type, "UInt8");
}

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
    EXPECT_EQ(typed_value(std::string("-7")).as_int(), -7);
    EXPECT_EQ(typed_value(std::string("2.5")).as_float(), 2.5);
}

TEST(InlineParams, WritesValuesAsLiterals) {
    struct Case {
        std::uint8_t dialect;
        driver::SqlWithParams statement;
        std::string text;
    };
    const Case cases[] = {
        {kPostgres,
         {"SELECT $1, $0, $3, '?'", {CellValue::from_text("it's"), CellValue::from_int(2)}},
         "SELECT 'it''s', $0, $3, '?'"},
        {kPostgres,
         {"SELECT $2, $1", {CellValue::null(), CellValue::from_float(1.5)}},
         "SELECT 1.5, NULL"},
        {kMySql,
         {"SELECT ?, '?', ?, ?", {CellValue::from_int(1), CellValue::from_text("a\\b")}},
         "SELECT 1, '?', 'a\\\\b', ?"},
        {kSqlite,
         {"SELECT ?, \"a?\"", {CellValue::from_bytes(std::string_view("\x01\xff", 2))}},
         "SELECT X'01ff', \"a?\""},
        {kSqlServer,
         {"SELECT @P1, '@P1', @P2x, @P2", {CellValue::from_text("x"), CellValue::from_uint(9)}},
         "SELECT N'x', '@P1', @P2x, 9"},
        {kMySql, {"SELECT ?", {}}, "SELECT ?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inline_params(c.dialect, c.statement), c.text) << c.statement.sql;
    }
}

}  // namespace
}  // namespace velmo::db::sql_params
