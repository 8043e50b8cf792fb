// Values read from the old ClickHouse server over HTTP and written back by Duplicate, a grid
// edit, Copy as INSERT, the SQL export, a backup and the CSV export; zoned DateTime values are
// read and written in their column's zone.

#include "db/value_round_trip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/server/insert_script.h"
#include "db/clickhouse/statements.h"
#include "db/driver/query_session.h"
#include "db/sql/sql_literal.h"
#include "servers/test_servers.h"
#include "transfer/export_file.h"

namespace velmo::db::clickhouse {
namespace {

using velmo::testing::RoundTripCase;

// Nulls aside, the same value and the same text.
constexpr const char* kDiffers = "NOT ({a} = {b}) OR toString({a}) != toString({b})";
constexpr const char* kTextDiffers = "toString({a}) != toString({b})";

std::shared_ptr<ClickHouseDriver> open(const test_servers::ClickHouseServer& ch) {
    HttpClientSettings s;
    s.host = ch.host;
    s.port = static_cast<std::uint16_t>(ch.port);
    s.user = ch.user;
    s.password = ch.password;
    auto driver = ClickHouseDriver::connect(s, ch.database);
    EXPECT_TRUE(driver) << driver.error().display();
    return driver ? *driver : nullptr;
}

// The cases through every path, in MergeTree tables whose names start with `prefix`.
void expect_round_trip_on(ClickHouseDriver& driver, const test_servers::ClickHouseServer& ch,
                          const std::string& prefix, const std::vector<RoundTripCase>& cases) {
    velmo::testing::RoundTripEngine engine{driver,
                                           ch.database,
                                           ch.database,
                                           [](const std::string& name, const std::string& type) {
                                               return "CREATE TABLE " + name + " (id Int32, v " +
                                                      type + ") ENGINE = MergeTree ORDER BY id";
                                           },
                                           prefix + std::to_string(::getpid()) + "_",
                                           "ALL INNER JOIN"};
    velmo::testing::expect_round_trip(engine, cases);
}

TEST(ClickHouseRoundTrip, EveryTypeComesBackAsItWent) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const std::vector<RoundTripCase> cases = {
        // A zone east of the server's and one with daylight saving time; the server's own.
        {"DateTime('Asia/Kolkata')",
         {"toDateTime('2024-01-01 00:00:00', 'Asia/Kolkata')", "toDateTime(0, 'Asia/Kolkata')",
          "toDateTime('2024-06-30 23:59:59', 'Asia/Kolkata')"},
         kDiffers},
        {"DateTime('Europe/Berlin')",
         {"toDateTime('2024-03-31 01:59:59', 'Europe/Berlin')",
          "toDateTime('2024-03-31 03:00:00', 'Europe/Berlin')",
          "toDateTime('2024-10-27 01:59:59', 'Europe/Berlin')",
          "toDateTime('2024-10-27 03:00:00', 'Europe/Berlin')"},
         kDiffers},
        {"DateTime('America/St_Johns')",
         {"toDateTime('2024-01-01 12:00:00', 'America/St_Johns')"},
         kDiffers},
        {"Nullable(DateTime('Asia/Kolkata'))",
         {"NULL", "toDateTime('2024-01-01 05:30:00', 'Asia/Kolkata')"},
         "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR {a} != {b})"},
        {"DateTime",
         {"toDateTime('2024-01-01 00:00:00')", "toDateTime('2106-02-07 06:28:15')"},
         kDiffers},
        {"Date", {"toDate('1970-01-01')", "toDate('2105-12-31')"}, kDiffers},
        {"Int8", {"-128", "127"}, kDiffers},
        {"Int64", {"-9223372036854775808", "9223372036854775807"}, kDiffers},
        {"UInt64", {"18446744073709551615"}, kDiffers},
        {"Decimal(38,10)",
         {"toDecimal128('-1234567890123456789012345678.0123456789', 10)"},
         kDiffers},
        {"Decimal(9,9)", {"toDecimal32('-0.000000001', 9)"}, kDiffers},
        {"FixedString(4)", {"unhex('00000000')", "unhex('5C270022')"}, kDiffers},
        // This server's UPDATE pairs the value with the column in an if() that takes no Enum in
        // any form (literal, cast, materialized, number): it refuses the edit.
        {"Enum16('a' = -32768, '😀' = 32767)", {"'a'", "'😀'"}, kDiffers, true, true, true, false},
        {"Nullable(String)",
         {"NULL", "'NULL'", "'\\\\N'", "''"},
         "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR {a} != {b})"},
        {"Nullable(Float64)",
         {"NULL", "nan", "-0."},
         "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR toString({a}) != "
         "toString({b}))"},
        {"Array(Nullable(String))", {"[NULL, 'NULL', '', '\\\\N', 'a\\'b']", "[NULL]"}, kDiffers},
        // Nor an Array of Decimals in any form: "Illegal column Array(Decimal128)".
        {"Array(Decimal(38, 10))",
         {"[toDecimal128('-1.0000000001', 10)]"},
         kDiffers,
         true,
         true,
         true,
         false},
        {"UUID",
         {"toUUID('00000000-0000-0000-0000-000000000000')",
          "toUUID('ffffffff-ffff-ffff-ffff-ffffffffffff')"},
         kDiffers},
        {"Float32", {"toFloat32(nan)", "toFloat32(-inf)", "toFloat32(1e-45)"}, kTextDiffers},
        // Bytes that are not UTF-8 go back as escaped String literals. A CSV field reaches a
        // String column as text: the byte literal stays its text ("0xff00fe"). A FixedString's
        // values are all written as bytes, and read back so.
        {"String", {"unhex('FF00FE')", "unhex('C328')"}, kDiffers, true, true, false},
        {"FixedString(4)", {"unhex('00FF0000')", "'abcd'", "unhex('00000000')"}, kDiffers},
        {"Array(FixedString(2))",
         {"[toFixedString(unhex('0000'), 2), toFixedString(unhex('FF00'), 2)]"},
         kDiffers,
         true,
         true,
         false},
        {"Tuple(String, Array(String))",
         {"(unhex('FF'), [unhex('C328'), 'é'])"},
         kTextDiffers,
         true,
         true,
         false},
        {"Float32",
         {"toFloat32(0.1)", "toFloat32(16777217)", "toFloat32(-0.)", "toFloat32(1e38)"},
         kTextDiffers},
        {"Float64",
         {"0.1", "0.30000000000000004", "-0.", "1e308", "5e-324", "nan", "inf", "-inf"},
         kTextDiffers},
        {"Decimal(18,4)", {"toDecimal64('-12345678901234.5678', 4)"}, kDiffers},
        {"String",
         {"''", "'it\\'s'", "'back\\\\slash\\ttab\\nline'", "'\\0nul'", "'ünï©ødé'"},
         kDiffers},
        {"FixedString(4)", {"toFixedString('ab', 4)"}, kDiffers},
        {"UUID", {"toUUID('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11')"}, kDiffers},
        // No edit: the Enum16 case's reason.
        {"Enum8('a' = 1, 'it\\'s' = 2)", {"'a'", "'it\\'s'"}, kDiffers, true, true, true, false},
        // Composite values are written as their own literals: this server takes no quoted text
        // for them.
        {"Array(String)", {"['a', 'it\\'s', '', 'back\\\\slash', '[x]', 'a, b']", "[]"}, kDiffers},
        {"Array(Nullable(Int32))", {"[1, NULL, 3]"}, kDiffers},
        {"Array(Array(Float64))", {"[[0.1, -0., nan, inf], []]"}, kTextDiffers},
        {"Array(DateTime('Asia/Kolkata'))",
         {"[toDateTime('2024-01-01 00:00:00', 'Asia/Kolkata')]"},
         kDiffers},
        {"Tuple(String, Nullable(Int64), Array(UInt8))",
         {"('x\\'y', NULL, [1, 2])", "('', -9223372036854775808, [])", "('x', 5, [1])"},
         kTextDiffers},
        {"Tuple(String, Nullable(Int64))", {"('x', 5)", "('', NULL)"}, kTextDiffers},
        {"Tuple(Int8, Nullable(String))", {"(1, 'z')"}, kTextDiffers},
        {"String",
         {"'cr\\rx'", "'\\r'", "'\"dq\"'", "' lead'", "'trail '", "'a\\\\'", "'😀\\0😀'"},
         kDiffers},
        {"Decimal(38,38)",
         {"toDecimal128('0.99999999999999999999999999999999999999', 38)",
          "toDecimal128('-0.00000000000000000000000000000000000001', 38)"},
         kDiffers},
        {"Decimal(38,0)", {"toDecimal128('-99999999999999999999999999999999999999', 0)"}, kDiffers},
        {"Nullable(Decimal(38,10))",
         {"NULL", "CAST('1234567890123456789012345678.0123456789' AS Nullable(Decimal(38,10)))"},
         "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR {a} != {b})"},
        {"Nullable(FixedString(3))",
         {"NULL", "toFixedString(unhex('00FF0D'), 3)"},
         "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR {a} != {b})"},
        {"Array(Nullable(Float64))", {"[-0., NULL, 5e-324, 1e308]"}, kTextDiffers},
        {"Array(Enum8('a' = 1, '' = -128))", {"['a', '']"}, kDiffers},
        {"Array(Array(Nullable(String)))", {"[[NULL, '', '\\\\N', 'x\\ty\\n'], []]"}, kDiffers},
        {"Tuple(Tuple(Int8, String), Array(Tuple(UInt64, Nullable(String))))",
         {"((-128, 'a,b'), [(18446744073709551615, NULL)])"},
         kTextDiffers},
        {"UInt8", {"0", "255"}, kDiffers},
        {"UInt32", {"4294967295"}, kDiffers},
        {"Int16", {"-32768"}, kDiffers},
        {"Int32", {"-2147483648"}, kDiffers},
        {"Float32", {"toFloat32(3.4028235e38)"}, kTextDiffers},
        {"Nullable(UUID)",
         {"NULL", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
         "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR {a} != {b})"},
        {"Date", {"toDate('2000-02-29')", "toDate('2105-12-31')"}, kDiffers},
        {"DateTime('UTC')",
         {"toDateTime('1970-01-01 00:00:01', 'UTC')", "toDateTime('2106-02-07 06:28:15', 'UTC')"},
         kDiffers},
        {"DateTime('Pacific/Chatham')",
         {"toDateTime('2024-04-07 02:44:59', 'Pacific/Chatham')"},
         kDiffers},
        // No edit: as of an Array of Decimals, "Illegal column Array(UInt128)".
        {"Array(UUID)",
         {"[toUUID('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11')]"},
         kDiffers,
         true,
         true,
         true,
         false},
        // A NULL holds 0, which names no member: it is read as NULL. No edit: the Enum16 case's
        // reason, for a value; a NULL alone is no test of the edit.
        {"Nullable(Enum8('a' = 1, 'b' = 2))",
         {"NULL", "'a'", "'b'"},
         "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR {a} != {b})",
         true,
         true,
         true,
         false},
        {"Tuple(Decimal(18, 4), FixedString(2), Array(Nullable(String)))",
         {"(toDecimal64('-1.5', 4), toFixedString('ab', 2), ['x', NULL])"},
         kTextDiffers},
    };
    expect_round_trip_on(*driver, ch, "rt", cases);
}

// Floats go back bit for bit, the old server's inexact reading of float text aside: the
// extremes, subnormals, -0 and a table of random bit patterns.
TEST(ClickHouseRoundTrip, FloatsComeBackBitForBit) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const auto of_bits = [](std::string_view type, std::uint64_t bits, std::size_t size) {
        std::string hex;
        for (std::size_t i = 0; i < size; ++i)
            hex += fmt::format("{:02X}", (bits >> (8 * i)) & 0xFF);
        return fmt::format("reinterpretAs{}(unhex('{}'))", type, hex);
    };
    std::vector<std::string> doubles = {"-1.4238868980392226e-179",
                                        "1.7976931348623157e308",
                                        "-1.7976931348623157e308",
                                        "2.2250738585072014e-308",
                                        "2.225073858507201e-308",
                                        "5e-324",
                                        "-5e-324",
                                        "-0.",
                                        "0.1",
                                        "0.30000000000000004",
                                        "123456789012345680",
                                        "9007199254740993"};
    std::vector<std::string> floats = {
        "toFloat32(-5.7105553e-30)",       "toFloat32(-8.4969296e-38)",
        "toFloat32(2.1700548e24)",         "toFloat32(3.4028235e38)",
        "toFloat32(-3.4028235e38)",        of_bits("Float32", 0x00800000, 4),
        of_bits("Float32", 0x007FFFFF, 4), of_bits("Float32", 0x00000001, 4),
        of_bits("Float32", 0x80000000, 4)};
    std::mt19937_64 random(20270102);
    while (doubles.size() < 200) {
        const std::uint64_t bits = random();
        if ((bits >> 52 & 0x7FF) != 0x7FF) doubles.push_back(of_bits("Float64", bits, 8));
    }
    while (floats.size() < 200) {
        const auto bits = static_cast<std::uint32_t>(random());
        if ((bits >> 23 & 0xFF) != 0xFF) floats.push_back(of_bits("Float32", bits, 4));
    }
    // The same bytes: -0 is not 0.
    constexpr const char* kBitsDiffer = "reinterpretAsString({a}) != reinterpretAsString({b})";
    constexpr const char* kNullableBitsDiffer =
        "NOT (isNull({a}) AND isNull({b})) AND (isNull({a}) OR isNull({b}) OR "
        "reinterpretAsString(assumeNotNull({a})) != reinterpretAsString(assumeNotNull({b})))";
    // The CSV import's text the old server reads off for some Float64 values (the extremes, 1 in
    // 200 random values), at any depth.
    // Composite values: each float member as its bytes, a NaN as any NaN.
    constexpr const char* kMember = "if(isNaN(x), 'nan', hex(reinterpretAsString(x)))";
    constexpr const char* kNullableMember =
        "if(isNull(x), 'N', if(isNaN(assumeNotNull(x)), 'nan', "
        "hex(reinterpretAsString(assumeNotNull(x)))))";
    const auto members_differ = [](std::string_view mapped) {
        return fmt::format("toString({0}) != toString({1})",
                           fmt::format(fmt::runtime(mapped), "{a}"),
                           fmt::format(fmt::runtime(mapped), "{b}"));
    };
    const std::string array_differs =
        members_differ(fmt::format("arrayMap(x -> {}, {{}})", kMember));
    const std::string nullable_array_differs =
        members_differ(fmt::format("arrayMap(x -> {}, {{}})", kNullableMember));
    const std::string nested_differs =
        members_differ(fmt::format("arrayMap(y -> arrayMap(x -> {}, y), {{}})", kMember));
    const std::string tuple_differs = fmt::format(
        "tupleElement({{a}}, 1) != tupleElement({{b}}, 1) OR {}",
        members_differ(fmt::format(
            "arrayMap(x -> {}, [tupleElement({{0}}, 2), tupleElement({{0}}, 3)])", kMember)));
    // The edge values, then rows of ten random ones.
    // ±0, the smallest and largest subnormals, the smallest normal, ±max, nan and ±inf.
    std::string edges = "[";
    for (const std::uint64_t bits :
         {0x0ULL, 0x8000000000000000ULL, 0x1ULL, 0x8000000000000001ULL, 0x000FFFFFFFFFFFFFULL,
          0x0010000000000000ULL, 0x7FEFFFFFFFFFFFFFULL, 0xFFEFFFFFFFFFFFFFULL})
        edges += of_bits("Float64", bits, 8) + ", ";
    edges += "nan, inf, -inf]";
    std::string float_edges = "[NULL, ";
    for (const std::uint32_t bits :
         {0x0U, 0x80000000U, 0x1U, 0x007FFFFFU, 0x00800000U, 0x7F7FFFFFU, 0xFF7FFFFFU})
        float_edges += of_bits("Float32", bits, 4) + ", ";
    float_edges += "toFloat32(nan), toFloat32(inf), toFloat32(-inf)]";
    std::vector<std::string> arrays = {edges, "[]"};
    std::vector<std::string> nullable_arrays = {float_edges, "[NULL]"};
    std::vector<std::string> tuples, nested;
    for (std::size_t row = 0; row < 30; ++row) {
        std::string array = "[", nullable = "[";
        for (std::size_t i = 0; i < 10; ++i) {
            const std::size_t at = 12 + row * 6 + i % 6;
            array += (i ? ", " : "") + doubles[12 + (at + i * 7) % (doubles.size() - 12)];
            nullable += (i ? ", " : "") + (i % 4 == 3 ? std::string("NULL") : floats[at]);
        }
        arrays.push_back(array + "]");
        nullable_arrays.push_back(nullable + "]");
        tuples.push_back(
            fmt::format("('t{}', {}, {})", row, doubles[12 + row], doubles[100 + row]));
        nested.push_back(fmt::format("[[{}, {}], [], [{}]]", doubles[12 + row], doubles[60 + row],
                                     doubles[150 + row]));
    }
    tuples.push_back("('edge', " + of_bits("Float64", 0x1, 8) + ", " +
                     of_bits("Float64", 0xFFEFFFFFFFFFFFFFULL, 8) + ")");
    nested.push_back("[" + edges + ", []]");
    const std::vector<RoundTripCase> cases = {
        {"Float64", doubles, kBitsDiffer, true, true, false},
        {"Float32", floats, kBitsDiffer},
        {"Nullable(Float64)", {"NULL", doubles[0], doubles[5]}, kNullableBitsDiffer},
        {"Nullable(Float32)", {"NULL", floats[0], floats[7]}, kNullableBitsDiffer},
        {"Array(Float64)", arrays, array_differs, true, true, false},
        // The old server's TabSeparated reader takes no nan in a Nullable member.
        {"Array(Nullable(Float32))", nullable_arrays, nullable_array_differs, true, true, false},
        {"Tuple(String, Float64, Float64)", tuples, tuple_differs, true, true, false},
        {"Tuple(String, Float64)",
         // As calls: the server stores this literal with a bytes member wrongly.
         {"tuple('a', " + doubles[12] + ")", "tuple('b', " + doubles[13] + ")"},
         "tupleElement({a}, 1) != tupleElement({b}, 1) OR "
         "reinterpretAsString(tupleElement({a}, 2)) != reinterpretAsString(tupleElement({b}, 2))",
         true,
         true,
         false},
        {"Array(Array(Float64))", nested, nested_differs, true, true, false},
    };
    expect_round_trip_on(*driver, ch, "rtf", cases);
}

// A session on the test database in which the old server makes LowCardinality columns.
std::unique_ptr<driver::QuerySession> low_cardinality_session(
    ClickHouseDriver& driver, const test_servers::ClickHouseServer& ch) {
    auto session =
        driver.open_session(driver::SessionOptions{.database = ch.database, .keep_alive = {}});
    EXPECT_TRUE(session) << session.error().display();
    if (!session) return nullptr;
    auto allowed = (*session)->execute("SET allow_experimental_low_cardinality_type = 1", {});
    EXPECT_TRUE(allowed) << allowed.error().display();
    return std::move(*session);
}

void run_in(driver::QuerySession& session, const std::string& sql) {
    auto ran = session.execute(sql, {});
    EXPECT_TRUE(ran) << sql.substr(0, 300) << ": " << ran.error().display();
}

// The old server stores a float expression into a LowCardinality Float32 as garbage (0.1 as
// -1.08e-19, 1.5 as 0): a literal of such a value is its text, which it reads nearly right in
// VALUES (exactly where it parses the statement). A LowCardinality Float64 goes as its bytes,
// whose text it reads off in the last place for some values.
TEST(ClickHouseRoundTrip, LowCardinalityFloatsComeBackAsTheyWere) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const auto session = low_cardinality_session(*driver, ch);
    ASSERT_TRUE(session);
    const auto run = [&](const std::string& sql) { run_in(*session, sql); };
    const std::string table = "rtlc" + std::to_string(::getpid());
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"LowCardinality(Float32)", "0.1"},
        {"LowCardinality(Nullable(Float32))", "1.5"},
        {"LowCardinality(Float64)", "0.1"},
        {"LowCardinality(Nullable(Float64))", "-2.25"},
        {"LowCardinality(Float64)", "7.100912718085173e-19"},
        {"Array(LowCardinality(Float64))", "[7.100912718085173e-19,1.5]"},
        {"Array(LowCardinality(Float32))", "[0.1,1.5]"},
        {"Tuple(Float64, LowCardinality(Float32))", "(0.5,0.1)"},
    };
    run("DROP TABLE IF EXISTS " + table);
    std::string create = "CREATE TABLE " + table + " (id Int32";
    for (std::size_t c = 0; c < columns.size(); ++c)
        create += fmt::format(", c{} {}", c, columns[c].first);
    run(create + ") ENGINE = MergeTree ORDER BY id");
    // Row 1 as Copy as INSERT, the export and the backup write it; row 2 as an edit does.
    std::string literals = "INSERT INTO " + table + " VALUES (1";
    Statement edit;
    edit.sql = "INSERT INTO " + table + " VALUES (2";
    for (const auto& [type, text] : columns) {
        literals += ", ";
        // As a table's rows read: a scalar float as a float, a composite as its text.
        const auto value = type.starts_with("LowCardinality(")
                               ? driver::CellValue::from_float(std::stod(text))
                               : driver::CellValue::from_text(text);
        if (!sql::sql_literal_of_type(driver::kDialectClickHouse, value, type, literals, true))
            sql::sql_literal(driver::kDialectClickHouse, value, literals);
        edit.sql += ", " + edit.params.bind(driver::CellValue::from_text(text), type);
    }
    run(literals + ")");
    run(inline_params(edit, true) + ")");
    std::string selected = "SELECT id";
    for (std::size_t c = 0; c < columns.size(); ++c) selected += fmt::format(", toString(c{})", c);
    auto back = driver->execute(ch.database, selected + " FROM " + table + " ORDER BY id", 10);
    ASSERT_TRUE(back && back->first_rows()) << (back ? "no rows" : back.error().display());
    const auto& rows = *back->first_rows();
    ASSERT_EQ(rows.row_count(), 2u);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < columns.size(); ++c)
            EXPECT_EQ(driver::cell_display_text(rows.cell(r, c + 1)), columns[c].second)
                << "row " << r + 1 << " " << columns[c].first;
    run("DROP TABLE " + table);
}

// Copy as INSERT, the SQL export and the backup write a LowCardinality Float32, alone or inside an
// Array or Tuple, so that the old server stores its bits: random ones, whose texts it reads off
// in the last place now and then, denormals, NaN and infinities, beside NULLs and texts. (A NaN's
// payload is not read: the grid holds every NaN as one.)
TEST(ClickHouseRoundTrip, LowCardinalityFloat32RowsWrittenAsInsertsComeBackBitForBit) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const auto session = low_cardinality_session(*driver, ch);
    ASSERT_TRUE(session);
    const auto run = [&](const std::string& sql) { run_in(*session, sql); };
    const std::string source = "rtlc32_" + std::to_string(::getpid());
    const std::string copy = source + "_copy";
    for (const std::string& table : {source, copy}) {
        run("DROP TABLE IF EXISTS " + table);
        run("CREATE TABLE " + table +
            " (id UInt32, f LowCardinality(Float32), nf LowCardinality(Nullable(Float32)), "
            "s String, a Array(LowCardinality(Float32)), t Tuple(Float64, "
            "LowCardinality(Float32))) ENGINE = MergeTree ORDER BY id");
    }
    run("INSERT INTO " + source +
        " SELECT id, f, if(id % 3 = 0, NULL, f), concat('it''s ', toString(id)), "
        "arrayFilter(x -> id % 4 != 0, [f, toFloat32(0.5)]), tuple(toFloat64(f) / 3, f) FROM "
        "(SELECT "
        "toUInt32(number) AS id, if(number < 6, [toFloat32(1e-45), toFloat32(-1e-40), "
        "toFloat32(nan), toFloat32(inf), toFloat32(0.1), toFloat32(3.4e38)][number + 1], "
        "reinterpretAsFloat32(reinterpretAsString(toUInt32(intHash32(number))))) AS f FROM "
        "system.numbers LIMIT 3000) WHERE NOT (isInfinite(f) OR isNaN(f)) OR id < 6");
    auto rows = driver->execute(ch.database, "SELECT * FROM " + source + " ORDER BY id",
                                driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(rows && rows->first_rows()) << (rows ? "no rows" : rows.error().display());
    const auto& read = *rows->first_rows();
    run_insert_script(read, copy, *driver, run);
    const auto bits = [&](const std::string& table) {
        auto back = driver->execute(ch.database,
                                    "SELECT concat(toString(id), ' ', "
                                    "toString(reinterpretAsUInt32(reinterpretAsString(f))), "
                                    "' ', if(isNull(nf), 'NULL', "
                                    "toString(reinterpretAsUInt32(reinterpretAsString("
                                    "assumeNotNull(nf))))), ' ', s, ' ', "
                                    "toString(arrayMap(x -> "
                                    "reinterpretAsUInt32(reinterpretAsString(x)), a)), ' ', "
                                    "toString(reinterpretAsUInt64(reinterpretAsString("
                                    "tupleElement(t, 1)))), ' ', "
                                    "toString(reinterpretAsUInt32(reinterpretAsString("
                                    "tupleElement(t, 2))))) FROM " +
                                        table + " ORDER BY id",
                                    driver::RunOptions::kNoRowLimit);
        EXPECT_TRUE(back && back->first_rows()) << (back ? "no rows" : back.error().display());
        std::vector<std::string> out;
        for (std::size_t r = 0; back && back->first_rows() && r < back->first_rows()->row_count();
             ++r)
            out.push_back(driver::cell_display_text(back->first_rows()->cell(r, 0)));
        return out;
    };
    const auto want = bits(source);
    EXPECT_GT(want.size(), 2000u);
    const auto got = bits(copy);
    ASSERT_EQ(got.size(), want.size());
    std::vector<std::string> differing;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i]) differing.push_back(want[i] + " came back as " + got[i]);
    EXPECT_EQ(differing, std::vector<std::string>{});
    for (const std::string& table : {source, copy}) run("DROP TABLE " + table);
}

// A composite column's text goes into the statement as it stands only when it is one value of
// literals; any other text (one that would end the value and add rows or calls) is refused by
// Copy as INSERT and reaches an edit as a quoted text the server reads as a value or refuses.
TEST(ClickHouseRoundTrip, CompositeTextsThatAreNotOneValueNeverBecomeStatementText) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const std::string table = "rt_composite_" + std::to_string(::getpid());
    const std::string name = "`" + ch.database + "`.`" + table + "`";
    ASSERT_TRUE(driver->execute(
        std::nullopt,
        "CREATE TABLE " + name + " (id Int32, v Array(String)) ENGINE = MergeTree ORDER BY id", 0));
    const std::vector<std::pair<std::string, std::string>> types = {{"id", "Int32"},
                                                                    {"v", "Array(String)"}};
    for (const std::string hostile :
         {"['a']), (99, ['b']", "['a'] , (99, ['b'])", "[sleep(3)]", "['a\\']), (99, ['x']",
          "['a']--", "['a'] FORMAT TSV", "[x]", "['a'", "['a']]", "[(1])", "", "plain text",
          "['a'];", "[1e5, file('x')]"}) {
        SCOPED_TRACE(hostile);
        const auto edit = driver::RowEdit::insert(
            {{"id", driver::CellValue::from_int(1)}, {"v", driver::CellValue::from_text(hostile)}});
        auto statement = db::sql::row_edit_statement(driver::kDialectClickHouse, ch.database, table,
                                                     edit, false, std::nullopt);
        ASSERT_TRUE(statement);
        const auto text =
            db::sql_params::inline_typed_params(driver::kDialectClickHouse, *statement, types);
        ASSERT_FALSE(text) << *text;
        EXPECT_EQ(text.error().display(),
                  "The value of column v (Array(String)) cannot be written back: it is not a value "
                  "of that type");
        // The driver's own edit sends it quoted: never a second row.
        (void)driver->apply_row_edits(ch.database, table, {edit}, {});
        auto extra = driver->execute(std::nullopt, "SELECT count() FROM " + name + " WHERE id != 1",
                                     driver::RunOptions::kNoRowLimit);
        ASSERT_TRUE(extra && extra->first_cell()) << (extra ? "no cell" : extra.error().display());
        EXPECT_EQ(driver::cell_display_text(*extra->first_cell()), "0");
    }
    for (const std::string fine : {"[]", "['a','it\\'s']", "['[x]', 'a, b', '\\\\']"}) {
        SCOPED_TRACE(fine);
        const auto edit = driver::RowEdit::insert(
            {{"id", driver::CellValue::from_int(2)}, {"v", driver::CellValue::from_text(fine)}});
        auto statement = db::sql::row_edit_statement(driver::kDialectClickHouse, ch.database, table,
                                                     edit, false, std::nullopt);
        ASSERT_TRUE(statement);
        const auto text =
            db::sql_params::inline_typed_params(driver::kDialectClickHouse, *statement, types);
        ASSERT_TRUE(text) << text.error().display();
        auto ran = driver->execute(std::nullopt, *text, 0);
        EXPECT_TRUE(ran) << *text << ": " << (ran ? "" : ran.error().display());
    }
    (void)driver->execute(std::nullopt, "DROP TABLE " + name, 0);
}

// In the hour repeated when daylight saving time ends the shown local time names two instants:
// writing either back is refused, naming the column and type; the hours around it go back.
TEST(ClickHouseRoundTrip, TheRepeatedHourIsRefusedNotShifted) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const std::string table = "rt_repeated_" + std::to_string(::getpid());
    const std::string name = "`" + ch.database + "`.`" + table + "`";
    ASSERT_TRUE(driver->execute(
        std::nullopt,
        "CREATE TABLE " + name +
            " (id Int32, v DateTime('Europe/Berlin')) ENGINE = MergeTree ORDER BY id",
        0));
    // 02:30 summer time, 02:30 winter time, then 01:59:59 and 03:00:00 of the same night.
    ASSERT_TRUE(driver->execute(
        std::nullopt,
        "INSERT INTO " + name +
            " VALUES (1, 1729989000), (2, 1729992600), (3, 1729987199), (4, 1729994400)",
        0));
    driver::PageRequest page;
    page.page_size = 10;
    auto read = driver->fetch_rows(ch.database, table, page);
    ASSERT_TRUE(read && read->first_rows() && read->first_rows()->row_count() == 4);
    const auto& rows = *read->first_rows();
    EXPECT_EQ(rows.cell(0, 1).payload(), "2024-10-27 02:30:00");
    EXPECT_EQ(rows.cell(1, 1).payload(), "2024-10-27 02:30:00");
    for (std::size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const auto edit = driver::RowEdit::insert(
            {{"id", driver::CellValue::from_int(static_cast<std::int64_t>(10 + r))},
             {"v", rows.cell(r, 1)}});
        auto applied = driver->apply_row_edits(ch.database, table, {edit}, {});
        if (r < 2) {
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error().display(),
                      "The value of column v (DateTime('Europe/Berlin')) cannot be written back: "
                      "2024-10-27 "
                      "02:30:00 names two instants in its time zone (the hour repeated when "
                      "daylight saving "
                      "time ends)");
        } else {
            ASSERT_TRUE(applied) << applied.error().display();
        }
    }
    // Copy as INSERT and the exports ask the same of the server before they write a text.
    std::vector<driver::WrittenColumn> columns;
    for (const auto& column : rows.columns())
        columns.push_back({column.name, column.type_name.value_or("")});
    const auto ask = [&](std::size_t first, std::size_t count) {
        return driver->refuse_unreadable_texts(
            columns, count,
            [&](std::size_t row, std::size_t column) { return &rows.cell(first + row, column); });
    };
    const auto refused = ask(0, 4);
    ASSERT_TRUE(refused);
    EXPECT_EQ(
        refused->display(),
        "The value of column v (DateTime('Europe/Berlin')) cannot be written back: 2024-10-27 "
        "02:30:00 names two instants in its time zone (the hour repeated when daylight saving "
        "time ends)");
    EXPECT_FALSE(ask(2, 2)) << ask(2, 2)->display();
    // Each row is read once across the columns, so a held result decodes each of its ranges once
    // however many local time columns it has; the refusal is the same.
    const std::vector<driver::WrittenColumn> twice = {columns[0], columns[1], columns[1]};
    std::vector<std::size_t> visited;
    const auto refused_twice =
        driver->refuse_unreadable_texts(twice, 4, [&](std::size_t row, std::size_t column) {
            visited.push_back(row);
            return &rows.cell(row, std::min<std::size_t>(column, 1));
        });
    ASSERT_TRUE(refused_twice);
    EXPECT_EQ(refused_twice->display(), refused->display());
    EXPECT_EQ(visited, (std::vector<std::size_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    // The CSV and SQL exports fail with that text and leave the file that was there.
    const storage::testing::TempFolder folder;
    const auto target = folder / "out";
    {
        std::ofstream old(target, std::ios::binary);
        old << "old";
    }
    for (const auto kind : {transfer::FormatKind::Csv, transfer::FormatKind::Sql}) {
        transfer::ExportFormat format;
        format.kind = kind;
        format.sql.dialect = format.csv.dialect = driver::kDialectClickHouse;
        format.sql.table = table;
        std::atomic<std::uint64_t> progress{0};
        const std::atomic<bool> cancel{false};
        const auto outcome = transfer::write_export(rows, format, target, progress, cancel,
                                                    transfer::engine_rows_check(driver, format));
        const auto* failed = std::get_if<transfer::outcome::Failed>(&outcome);
        ASSERT_TRUE(failed) << static_cast<int>(kind);
        EXPECT_EQ(failed->message, refused->display());
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }
    auto copies = driver->execute(std::nullopt, "SELECT count() FROM " + name + " WHERE id >= 10",
                                  driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(copies && copies->first_cell());
    EXPECT_EQ(driver::cell_display_text(*copies->first_cell()), "2");
    auto kept = driver->execute(std::nullopt,
                                "SELECT count() FROM " + name +
                                    " WHERE id >= 10 AND toUnixTimestamp(v) IN "
                                    "(1729987199, 1729994400)",
                                driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(kept && kept->first_cell());
    EXPECT_EQ(driver::cell_display_text(*kept->first_cell()), "2");
    (void)driver->execute(std::nullopt, "DROP TABLE " + name, 0);
}

// A composite value's DateTime members are read in their own zone too: one in the repeated hour
// refuses the edit, Copy as INSERT and the exports of its value, naming its column; the same
// shapes holding the hours around it go back as the same instants.
TEST(ClickHouseRoundTrip, ARepeatedHourInsideACompositeIsRefusedNotShifted) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const std::string table = "rt_repeated_members_" + std::to_string(::getpid());
    const std::string name = "`" + ch.database + "`.`" + table + "`";
    struct Case {
        std::string column;
        std::string type;
        std::string repeated;  // row 1: holds 02:30 of the repeated hour
        std::string fine;      // row 2: 01:59:59 and 03:00:00 of the same night
        std::string instants;  // the value as instants, to compare
    };
    const auto at = [](const char* epoch) {
        return std::string("toDateTime(") + epoch + ", 'Europe/Berlin')";
    };
    const std::string berlin = "DateTime('Europe/Berlin')";
    const std::vector<Case> cases = {
        {"a", "Array(" + berlin + ")", "[" + at("1729987199") + ", " + at("1729992600") + "]",
         "[" + at("1729987199") + ", " + at("1729994400") + "]",
         "arrayMap(x -> toUnixTimestamp(x), a)"},
        {"t", "Tuple(String, Nullable(" + berlin + "))",
         "tuple('x', toNullable(" + at("1729992600") + "))",
         "tuple('x', toNullable(" + at("1729994400") + "))", "(t.1, toUnixTimestamp(t.2))"},
        {"n", "Array(Array(" + berlin + "))", "[[], [" + at("1729989000") + "]]",
         "[[" + at("1729987199") + "], []]",
         "arrayMap(y -> arrayMap(x -> toUnixTimestamp(x), y), n)"},
        {"s", "Array(Nullable(" + berlin + "))", "[NULL, toNullable(" + at("1729989000") + ")]",
         "[NULL, toNullable(" + at("1729994400") + ")]",
         "arrayMap(x -> ifNull(toUnixTimestamp(x), 0), s)"},
    };
    std::string columns_sql = "id Int32";
    std::string repeated_row = "1";
    std::string fine_row = "2";
    for (const Case& c : cases) {
        columns_sql += ", " + c.column + " " + c.type;
        repeated_row += ", " + c.repeated;
        fine_row += ", " + c.fine;
    }
    ASSERT_TRUE(driver->execute(
        std::nullopt,
        "CREATE TABLE " + name + " (" + columns_sql + ") ENGINE = MergeTree ORDER BY id", 0));
    for (const std::string& row : {repeated_row, fine_row}) {
        auto inserted = driver->execute(std::nullopt, "INSERT INTO " + name + " SELECT " + row, 0);
        ASSERT_TRUE(inserted) << inserted.error().display();
    }
    driver::PageRequest page;
    page.page_size = 10;
    auto read = driver->fetch_rows(ch.database, table, page);
    ASSERT_TRUE(read && read->first_rows() && read->first_rows()->row_count() == 2);
    const auto& rows = *read->first_rows();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& kase = cases[c];
        SCOPED_TRACE(kase.type);
        const std::size_t column = c + 1;
        const std::string refusal =
            "The value of column " + kase.column + " (" + kase.type +
            ") cannot be written back: 2024-10-27 02:30:00 names two instants in its time zone "
            "(the hour repeated when daylight saving time ends)";
        const std::vector<driver::WrittenColumn> written = {{"id", "Int32"},
                                                            {kase.column, kase.type}};
        const auto ask = [&](std::size_t row) {
            return driver->refuse_unreadable_texts(written, 1, [&](std::size_t, std::size_t at) {
                return &rows.cell(row, at == 0 ? 0 : column);
            });
        };
        const auto copy_to = [&](std::size_t row, std::int64_t id) {
            return driver->apply_row_edits(
                ch.database, table,
                {driver::RowEdit::insert({{"id", driver::CellValue::from_int(id)},
                                          {kase.column, rows.cell(row, column)}})},
                {});
        };
        const auto refused = ask(0);
        ASSERT_TRUE(refused) << driver::cell_display_text(rows.cell(0, column));
        EXPECT_EQ(refused->display(), refusal);
        auto edited = copy_to(0, 10);
        ASSERT_FALSE(edited);
        EXPECT_EQ(edited.error().display(), refusal);

        EXPECT_FALSE(ask(1)) << ask(1)->display();
        auto fine = copy_to(1, static_cast<std::int64_t>(20 + c));
        ASSERT_TRUE(fine) << fine.error().display();
        auto same = driver->execute(
            std::nullopt,
            fmt::format("SELECT count() FROM {0} WHERE id = {1} AND toString({2}) = "
                        "(SELECT toString({2}) FROM {0} WHERE id = 2)",
                        name, 20 + c, kase.instants),
            driver::RunOptions::kNoRowLimit);
        ASSERT_TRUE(same && same->first_cell()) << (same ? "no cell" : same.error().display());
        EXPECT_EQ(driver::cell_display_text(*same->first_cell()), "1");
    }
    // The exports ask the same before they write the whole row set.
    transfer::ExportFormat format;
    format.kind = transfer::FormatKind::Sql;
    format.sql.dialect = format.csv.dialect = driver::kDialectClickHouse;
    format.sql.table = table;
    const storage::testing::TempFolder folder;
    std::atomic<std::uint64_t> progress{0};
    const std::atomic<bool> cancel{false};
    const auto outcome = transfer::write_export(rows, format, folder / "out.sql", progress, cancel,
                                                transfer::engine_rows_check(driver, format));
    const auto* failed = std::get_if<transfer::outcome::Failed>(&outcome);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message,
              "The value of column a (Array(DateTime('Europe/Berlin'))) cannot be written back: "
              "2024-10-27 02:30:00 names two instants in its time zone (the hour repeated when "
              "daylight saving time ends)");
    auto copies = driver->execute(std::nullopt, "SELECT count() FROM " + name + " WHERE id >= 10",
                                  driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(copies && copies->first_cell());
    EXPECT_EQ(driver::cell_display_text(*copies->first_cell()), std::to_string(cases.size()));
    (void)driver->execute(std::nullopt, "DROP TABLE " + name, 0);
}

// A filter on the shown text of a zoned DateTime finds the row it was read from.
TEST(ClickHouseRoundTrip, FiltersOnAZonedDateTimeFindItsRow) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = open(ch);
    ASSERT_TRUE(driver);
    const std::string table = "rt_filter_" + std::to_string(::getpid());
    const std::string name = "`" + ch.database + "`.`" + table + "`";
    ASSERT_TRUE(driver->execute(
        std::nullopt,
        "CREATE TABLE " + name +
            " (id Int32, v DateTime('Asia/Kolkata')) ENGINE = MergeTree ORDER BY id",
        0));
    ASSERT_TRUE(driver->execute(std::nullopt,
                                "INSERT INTO " + name + " VALUES (1, '2024-01-01 00:00:00')", 0));
    driver::PageRequest page;
    page.page_size = 10;
    auto read = driver->fetch_rows(ch.database, table, page);
    ASSERT_TRUE(read && read->first_rows() && read->first_rows()->row_count() == 1);
    const driver::CellValue shown = read->first_rows()->cell(0, 1);
    EXPECT_EQ(shown.payload(), "2024-01-01 00:00:00");
    for (const auto op :
         {driver::FilterOperator::Eq, driver::FilterOperator::Le, driver::FilterOperator::Ge}) {
        auto count = driver->count_rows(ch.database, table, {{"v", {shown}, op}});
        ASSERT_TRUE(count) << count.error().display();
        EXPECT_EQ(*count, 1u) << static_cast<int>(op);
    }
    auto between = driver->count_rows(ch.database, table,
                                      {{"v", {shown, shown}, driver::FilterOperator::Between}});
    ASSERT_TRUE(between);
    EXPECT_EQ(*between, 1u);
    (void)driver->execute(std::nullopt, "DROP TABLE " + name, 0);
}

}  // namespace
}  // namespace velmo::db::clickhouse
