#include "db/sql/sql_literal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "db/sql/clickhouse_float_literal.h"

namespace velmo::db::sql {
namespace {

using driver::CellValue;

constexpr driver::SqlDialect kMy = driver::kDialectMySql;
constexpr driver::SqlDialect kPg = driver::kDialectPostgres;
constexpr driver::SqlDialect kLite = driver::kDialectSqlite;
constexpr driver::SqlDialect kDuck = driver::kDialectDuckDb;
constexpr driver::SqlDialect kCh = driver::kDialectClickHouse;
constexpr driver::SqlDialect kMs = driver::kDialectSqlServer;

struct Case {
    const char* what;
    CellValue value;
    // MySQL, PostgreSQL, SQLite, DuckDB, ClickHouse, SQL Server
    std::array<std::string, 6> literal;
};

TEST(SqlLiteral, EveryVariantInEveryDialect) {
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"null", CellValue::null(), {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}},
        {"smallest int",
         CellValue::from_int(std::numeric_limits<std::int64_t>::min()),
         {"-9223372036854775808", "-9223372036854775808", "-9223372036854775808",
          "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"}},
        {"largest uint",
         CellValue::from_uint(std::numeric_limits<std::uint64_t>::max()),
         {"18446744073709551615", "18446744073709551615", "18446744073709551615",
          "18446744073709551615", "18446744073709551615", "18446744073709551615"}},
        {"one", CellValue::from_float(1.0), {"1.0", "1.0", "1.0", "1.0", "1.0", "1.0"}},
        {"1e16", CellValue::from_float(1e16), {"1e16", "1e16", "1e16", "1e16", "1e16", "1e16"}},
        {"1e15",
         CellValue::from_float(1e15),
         {"1000000000000000.0", "1000000000000000.0", "1000000000000000.0", "1000000000000000.0",
          "1000000000000000.0", "1000000000000000.0"}},
        {"2.5e20",
         CellValue::from_float(2.5e20),
         {"2.5e20", "2.5e20", "2.5e20", "2.5e20", "2.5e20", "2.5e20"}},
        {"1e-5", CellValue::from_float(0.00001), {"1e-5", "1e-5", "1e-5", "1e-5", "1e-5", "1e-5"}},
        {"1e-4",
         CellValue::from_float(0.0001),
         {"0.0001", "0.0001", "0.0001", "0.0001", "0.0001", "0.0001"}},
        {"-1.5e-7",
         CellValue::from_float(-1.5e-7),
         {"-1.5e-7", "-1.5e-7", "-1.5e-7", "-1.5e-7", "-1.5e-7", "-1.5e-7"}},
        // A decimal -0.0 is 0: the dialects that read it as a decimal get a float form.
        {"minus zero",
         CellValue::from_float(-0.0),
         {"-0e0", "'-0'::float8", "-0.0", "'-0.0'::DOUBLE", "-0.0", "-0e0"}},
        {"+inf",
         CellValue::from_float(inf),
         {"NULL", "'Infinity'", "9e999", "'inf'::DOUBLE", "inf", "NULL"}},
        {"-inf",
         CellValue::from_float(-inf),
         {"NULL", "'-Infinity'", "-9e999", "'-inf'::DOUBLE", "-inf", "NULL"}},
        {"nan",
         CellValue::from_float(std::nan("")),
         {"NULL", "'NaN'", "NULL", "'nan'::DOUBLE", "nan", "NULL"}},
        {"-nan",
         CellValue::from_float(-std::nan("")),
         {"NULL", "'NaN'", "NULL", "-'nan'::DOUBLE", "nan", "NULL"}},
        {"empty text", CellValue::from_text(""), {"''", "''", "''", "''", "''", "N''"}},
        {"empty date", CellValue::from_date_time(""), {"''", "''", "''", "''", "''", "''"}},
        {"quote",
         CellValue::from_text("O'Brien"),
         {"'O''Brien'", "'O''Brien'", "'O''Brien'", "'O''Brien'", "'O\\'Brien'", "N'O''Brien'"}},
        // MySQL: a backslash has no form that holds in both escape modes but hex.
        {"backslash n",
         CellValue::from_text("\\n"),
         {"_utf8mb4 X'5C6E'", "'\\n'", "'\\n'", "'\\n'", "'\\\\n'", "N'\\n'"}},
        {"line feed and tab",
         CellValue::from_text("a\nb\tc"),
         {"'a\nb\tc'", "'a\nb\tc'", "'a\nb\tc'", "'a\nb\tc'", "'a\\nb\\tc'", "N'a\nb\tc'"}},
        {"nul",
         CellValue::from_text(std::string_view("a\0b", 3)),
         {"_utf8mb4 X'610062'", std::string("'a\0b'", 5), "CAST(X'610062' AS TEXT)",
          "decode(from_hex('610062'))", "'a\\0b'", std::string("N'a\0b'", 6)}},
        {"ctrl-z and cr",
         CellValue::from_text("\x1a\r"),
         {"'\x1a\r'", "'\x1a\r'", "replace('\x1a^', '^', char(13))", "'\x1a\r'", "'\x1a\\r'",
          "N'\x1a\r'"}},
        // The sqlite3 and mariadb clients drop a return before a line feed inside a literal.
        {"cr lf",
         CellValue::from_text("a\r\nb"),
         {"_utf8mb4 X'610D0A62'", "'a\r\nb'", "replace('a^\nb', '^', char(13))", "'a\r\nb'",
          "'a\\r\\nb'", "N'a\r\nb'"}},
        {"non-latin",
         CellValue::from_text("Grüße 東京"),
         {"'Grüße 東京'", "'Grüße 東京'", "'Grüße 東京'", "'Grüße 東京'", "'Grüße 東京'",
          "N'Grüße 東京'"}},
        {"date",
         CellValue::from_date_time("2024-05-01 10:00:00"),
         {"'2024-05-01 10:00:00'", "'2024-05-01 10:00:00'", "'2024-05-01 10:00:00'",
          "'2024-05-01 10:00:00'", "'2024-05-01 10:00:00'", "'2024-05-01 10:00:00'"}},
        {"document",
         CellValue::from_bson("{ a: 'x' }"),
         {"'{ a: ''x'' }'", "'{ a: ''x'' }'", "'{ a: ''x'' }'", "'{ a: ''x'' }'",
          "'{ a: \\'x\\' }'", "N'{ a: ''x'' }'"}},
        {"bytes",
         CellValue::from_bytes(std::string_view("\x00\xab\x0f", 3)),
         {"X'00AB0F'", "'\\x00ab0f'", "X'00AB0F'", "from_hex('00AB0F')", "'\\x00\\xAB\\x0F'",
          "0x00AB0F"}},
        {"empty bytes",
         CellValue::from_bytes(std::string_view()),
         {"X''", "'\\x'", "X''", "from_hex('')", "''", "0x"}},
    };
    const driver::SqlDialect dialects[] = {kMy, kPg, kLite, kDuck, kCh, kMs};
    for (const auto& c : cases)
        for (std::size_t d = 0; d < 6; ++d)
            EXPECT_EQ(sql_literal_text(dialects[d], c.value), c.literal[d])
                << c.what << " in dialect " << int(dialects[d]);
}

// A value compared with its column, by the column's type as a result or the table's catalogue
// names it: single-precision floats as the double their column widens to, MySQL BIT values as
// numbers; other columns as sql_literal writes them.
TEST(SqlLiteral, ComparedLiteralsFollowTheColumnType) {
    const CellValue tenth = CellValue::from_float(0.1);
    const CellValue inf = CellValue::from_float(std::numeric_limits<double>::infinity());
    const struct {
        driver::SqlDialect dialect;
        const char* type;
        CellValue value;
        const char* literal;
    } cases[] = {
        {kMy, "float", tenth, "0.10000000149011612"},
        {kMy, "FLOAT(7,3) UNSIGNED", tenth, "0.10000000149011612"},
        {kMy, "double", tenth, "0.1"},
        {kMy, "floaty", tenth, "0.1"},
        {kMy, "bit(8)", CellValue::from_text("53"), "53"},
        {kMy, "BIT", CellValue::from_bytes(std::string_view("\xFF\x00", 2)), "0xFF00"},
        {kMy, "bit(1)", CellValue::from_bytes(""), "b''"},
        {kMy, "varchar(3)", CellValue::from_text("A"), "'A'"},
        {kPg, "real", tenth, "0.10000000149011612"},
        {kPg, "float4", CellValue::from_float(3.4e38), "3.3999999521443642e38"},
        {kPg, "real", inf, "'Infinity'"},
        {kPg, "double precision", tenth, "0.1"},
        {kDuck, "FLOAT", tenth, "0.10000000149011612"},
        {kDuck, "DOUBLE", tenth, "0.1"},
        {kCh, "LowCardinality(Nullable(Float32))", tenth, "0.10000000149011612"},
        {kCh, "Float64", tenth, "0.1"},
        {kMs, "real", tenth, "0.10000000149011612"},
        // A spatial text names its SRID, which a bare text would lose.
        {kMs, "geometry", CellValue::from_spatial_text("POINT (1 2)", 3857),
         "geometry::STGeomFromText(N'POINT (1 2)', 3857)"},
        {kMs, "Geography", CellValue::from_spatial_text("POINT (2 1)", 4269),
         "geography::STGeomFromText(N'POINT (2 1)', 4269)"},
        {kMs, "nvarchar", CellValue::from_spatial_text("POINT (2 1)", 4269), "N'POINT (2 1)'"},
        {kLite, "REAL", tenth, "0.1"},
        {kLite, "bit", CellValue::from_text("A"), "'A'"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(sql_compared_literal(c.dialect, c.value, c.type, out));
        EXPECT_EQ(out, c.literal) << c.type << " in dialect " << int(c.dialect);
    }
}

// A text staged in a MySQL BIT column is the number typed, as the commit stores it, in every
// form that writes or compares it; what the commit refuses has no literal.
TEST(SqlLiteral, BitTextsAreTheNumberTheCommitStores) {
    const struct {
        const char* type;
        const char* typed;
        std::optional<std::uint64_t> number;
    } cases[] = {
        {"bit(8)", "53", 53},
        {"bit(8)", " 255 ", 255},
        {"bit(8)", "b'101'", 5},
        {"bit(8)", "0x35", 53},
        {"bit(64)", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"BIT", "1", 1},
        {"bit(8)", "256", std::nullopt},
        {"bit", "2", std::nullopt},
        {"bit(64)", "18446744073709551616", std::nullopt},
        {"bit(8)", "-1", std::nullopt},
        {"bit(8)", "A", std::nullopt},
        {"bit(8)", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.typed);
        const CellValue typed = CellValue::from_text(c.typed);
        std::string out;
        EXPECT_EQ(sql_literal_of_type(kMy, typed, c.type, out), c.number.has_value());
        EXPECT_EQ(out, c.number ? std::to_string(*c.number) : "");
        // The comparison reads the number whatever the width: no row holds one past it.
        if (c.number) {
            EXPECT_EQ(compared_value(kMy, typed, c.type), CellValue::from_uint(*c.number));
        }
    }
    EXPECT_EQ(compared_value(kMy, CellValue::from_text("A"), "bit(8)"), CellValue::from_text("A"));
    EXPECT_EQ(compared_value(kMy, CellValue::from_bytes("5"), "bit(8)"), CellValue::from_uint(53));
    EXPECT_EQ(compared_value(kLite, CellValue::from_text("53"), "bit"), CellValue::from_text("53"));
}

// A BIT column is known by its type's name before its width or attributes, in any case and
// around blanks; a name only starting with "bit", or another engine's, is none.
TEST(SqlLiteral, BitColumnsAreKnownByTheirTypesName) {
    const std::pair<std::string_view, bool> types[] = {
        {"bit", true},        {"BIT(1)", true},    {"bit(64)", true}, {"Bit unsigned", true},
        {" bit(3)", true},    {"bit\t", true},     {"\tBIT", true},   {"bit\t(1)", false},
        {"bitx", false},      {"bi", false},       {"", false},       {"tinyint(1)", false},
        {"binary(8)", false}, {"\u00a0bit", true},  // a no-break space is trimmed as a blank
        {"varbit", false},
    };
    for (const auto& [type, bit] : types) EXPECT_EQ(is_mysql_bit_type(kMy, type), bit) << type;
    EXPECT_FALSE(is_mysql_bit_type(kLite, "bit"));
}

TEST(SqlLiteral, AppendsToWhatIsThere) {
    std::string out = "x = ";
    sql_literal(kPg, CellValue::from_int(7), out);
    EXPECT_EQ(out, "x = 7");
}

}  // namespace
}  // namespace velmo::db::sql

namespace velmo::db::sql {
namespace {

// SQLite keeps any bytes in a text: one that is not UTF-8 is written as those bytes cast to text,
// so a statement saved or copied as UTF-8 still stores the same text.
TEST(SqlLiteral, SqliteTextThatIsNotUtf8KeepsItsBytes) {
    EXPECT_EQ(sql_literal_text(driver::kDialectSqlite,
                               driver::CellValue::from_text(std::string_view("\xC3\x28", 2))),
              "CAST(X'C328' AS TEXT)");
    EXPECT_EQ(sql_literal_text(driver::kDialectSqlite, driver::CellValue::from_date_time("\xFF")),
              "CAST(X'FF' AS TEXT)");
    EXPECT_EQ(sql_literal_text(driver::kDialectSqlite, driver::CellValue::from_text("caf\xC3\xA9")),
              "'caf\xC3\xA9'");
}

}  // namespace
}  // namespace velmo::db::sql

namespace velmo::db::sql {
namespace {

// Floats as bytes walk the value's text along its type: each float member, at any depth and
// beside members of other types, becomes its bytes; texts that are no value of the type, or
// hold no float, have no such form. Only servers before 20.1 get it.
TEST(ClickHouseFloatBytes, EachFloatMemberBecomesItsBytes) {
    const auto f64 = [](const char* hex) {
        return std::string("reinterpretAsFloat64(unhex('") + hex + "'))";
    };
    struct Case {
        std::string_view type, text;
        std::optional<std::string> literal;
    };
    const Case cases[] = {
        {"Float64", "0.1", f64("9A9999999999B93F")},
        {"Float64", "-inf", f64("000000000000F0FF")},
        {"Nullable(Float32)", "-0", "toNullable(reinterpretAsFloat32(unhex('00000080')))"},
        {"Float32", "1e39", std::nullopt},  // out of range
        {"Float64", "0x10", std::nullopt},
        {"Float64", " 1.5 ", " " + f64("000000000000F83F") + " "},
        {"Array(Float64)", "[0.1, NULL]", "[" + f64("9A9999999999B93F") + ", NULL]"},
        {"Array(Float64)", "[]", std::nullopt},  // no float to write
        {"Array(Float64)", "[0.1", std::nullopt},
        {"Array(Float64)", "[0.1]]", std::nullopt},
        {"Tuple(a String, b Float64)", "('x,\\'(', 5e-324)",
         "tuple('x,\\'(', " + f64("0100000000000000") + ")"},
        {"Tuple(String, Enum8('a,b' = 1), Float64)", "('s', 'a,b', -0)",
         "tuple('s', 'a,b', " + f64("0000000000000080") + ")"},
        {"Array(Array(Nullable(Float64)))", "[[1],[],[NULL,2]]",
         "[[toNullable(" + f64("000000000000F03F") + ")],[],[NULL,toNullable(" +
             f64("0000000000000040") + ")]]"},
        {"Array(Tuple(UInt8, Array(String)))", "[(1, ['0.1'])]", std::nullopt},
        {"Map(String, Float64)", "{'k':1}", "{'k':" + f64("000000000000F03F") + "}"},
        {"Tuple(Float64)", "(1, 2)", std::nullopt},  // a member too many
        {"String", "0.1", std::nullopt},
        // The old server stores a float expression into a LowCardinality Float32 as garbage,
        // into a LowCardinality Float64 exactly.
        {"LowCardinality(Float32)", "0.1", std::nullopt},
        {"LowCardinality(Nullable(Float64))", "1.5", "toNullable(" + f64("000000000000F83F") + ")"},
        {"Array(LowCardinality(Float64))", "[1.5]", "[" + f64("000000000000F83F") + "]"},
        {"Array(LowCardinality(Float32))", "[0.1]", std::nullopt},
        {"Tuple(Float64, LowCardinality(Nullable(Float32)))", "(0.1, 1.5)", std::nullopt},
        // Beside a float, only literals: no call, sum or subquery.
        {"Tuple(Float64, Int32)", "(1.5, 1+sleep(3))", std::nullopt},
        {"Tuple(Float64, String)", "(1.5, currentUser())", std::nullopt},
        {"Tuple(Float64, Array(String))", "(1.5, [(SELECT 1)])", std::nullopt},
        {"Float64", "1+sleep(3)", std::nullopt},
        // A doubled quote stays inside its text; a number word holding a comment is no number.
        {"Tuple(Float64, String)", "(1.5, 'it''s, (')",
         "tuple(" + f64("000000000000F83F") + ", 'it''s, (')"},
        {"Tuple(Float64, Int64)", "(1.5, 1--1)", std::nullopt},
        {"Array(Float64)", "[1.5, 1e--5]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clickhouse_float_bytes_literal(c.type, c.text), c.literal)
            << c.type << " " << c.text;
    for (const auto& [version, inexact] :
         {std::pair{"18.16.1", true}, std::pair{"19.17.4.11", true}, std::pair{"20.1.2.4", false},
          std::pair{"24.3.1.2672", false}, std::pair{"", false}})
        EXPECT_EQ(clickhouse_reads_float_text_inexactly(version), inexact) << version;
    // The type a SELECT's value for such a column is written in: every LowCardinality wrapper
    // removed, an Enum's quoted names as they stand.
    for (const auto& [type, plain] : {
             std::pair{"LowCardinality(Float32)", "Float32"},
             std::pair{"LowCardinality(Nullable(Float32))", "Nullable(Float32)"},
             std::pair{"Array(LowCardinality(Float32))", "Array(Float32)"},
             std::pair{"Tuple(LowCardinality(String), Array(LowCardinality(Nullable(Float32))))",
                       "Tuple(String, Array(Nullable(Float32)))"},
             std::pair{"LowCardinality(Enum8('LowCardinality(' = 1, 'a)\\'' = 2))",
                       "Enum8('LowCardinality(' = 1, 'a)\\'' = 2)"},
             std::pair{"Float32", "Float32"},
         })
        EXPECT_EQ(clickhouse_without_low_cardinality(type), plain) << type;
}

}  // namespace
}  // namespace velmo::db::sql
