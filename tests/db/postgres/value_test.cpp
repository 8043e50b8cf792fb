/*
 * Checks how PostgreSQL's binary values become cells and text, and how cells become parameter
 * text. The ServerTextTest cases need a live server: they select an expression beside the server's
 * own text of it and compare the two, so that the server is the reference. The ValueText cases
 * need none and call the functions of the value namespace directly, with hand-made bytes or
 * numbers that a server would hardly send. Where output depends on session settings, the test
 * opens a session, sets them there and sends its queries through that same session.
 */
#include "db/postgres/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using driver::CellKind;
using driver::CellValue;
using value::TypeMap;

// Takes int rather than char, so that 0xff can stand in a braced list without a narrowing error.
// Zero bytes are kept too, where a string built from a literal would stop at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// The server's own text output is the reference for every type without a typed cell.
class ServerTextTest : public testing::DriverTest {};

TEST_F(ServerTextTest, BinaryValuesReadAsTheServerPrintsThem) {
    // The array of strings mixes NULL with the text 'null': the first prints bare and the second
    // in quotes, as does the empty string. '[0:1]={7,8}' must keep its bounds, because the lower
    // one is not 1. In '-1 mon +1 day' the plus sign has to be printed, since a negative part
    // precedes it.
    const std::vector<std::string> expressions = {
        "12.34::numeric(10,4)", "(-0.5)::numeric(5,2)", "10000::numeric", "'NaN'::numeric",
        "'Infinity'::numeric", "'-Infinity'::numeric", "0.00000001::numeric",
        "123456789012345678901234567890.123::numeric",
        // Scales past the stored digits, a lone fraction, and one too long for the short path.
        "1.5::numeric(20,10)", "(-0.0001)::numeric", "99999999.99::numeric(10,2)",
        "repeat('9', 150)::numeric + 0.5", "interval '1 year 2 mons 3 days 04:05:06.789'",
        "interval '1 mon -1 days'", "interval '-1 mon +1 day'", "interval '-90 seconds'",
        "interval '0'", "interval '-13 mons'", "interval '-1 day +1 hour'", "ARRAY[[1,2],[3,4]]",
        "'[0:1]={7,8}'::int[]", "ARRAY['a','b c',NULL,'','null','q\"\\\\']", "ARRAY[true,false]",
        "ARRAY[1e15,1e14,0.00001]::float8[]", "ARRAY[0.1::float4, 1e6::float4, 1e-5::float4]",
        "'{}'::int[]", "int4range(1,10)", "numrange(NULL,5,'(]')", "'empty'::int4range",
        "tsrange('2024-03-01 12:00', NULL)", "'{[1,3),[5,7)}'::int4multirange", "'10.0.0.1'::inet",
        "'10.0.0.1'::cidr", "'10.0.0.0/8'::inet", "'::1'::inet", "'2001:db8::ff00:42:8329'::inet",
        "'::ffff:1.2.3.4'::inet", "'2001:db8:0:0:1:0:0:1'::inet",
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "B'10110'", "B'101'::varbit",
        "'{\"a\": [1, 2]}'::jsonb", "'{\"a\":1}'::json", "point(1.5, -2)", "'x'::\"char\"",
        "ARRAY['x', '', '\\200']::\"char\"[]", "'text'::name", "'<a/>'::xml", "'padded'::char(8)",
        "ARRAY[date '2024-02-29', NULL]", "ARRAY[interval '1 day']", "'(1,2)'::point"};
    for (const std::string& expression : expressions) {
        SCOPED_TRACE(expression);
        const auto result = run("SELECT " + expression + ", format('%s', " + expression + ")");
        const auto* rows = result.first_rows();
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->row_count(), 1u);
        const CellValue& cell = rows->cell(0, 0);
        // The kind is checked first, since comparing payloads would mean little for a cell that
        // holds a number.
        ASSERT_TRUE(cell.holds_text()) << driver::cell_kind_name(cell.kind());
        EXPECT_EQ(cell.payload(), rows->cell(0, 1).payload());
    }
}

// The text of a timestamptz depends on the session's time zone, so the setting and the queries
// must share one session. The expected offsets are then +00 whatever the server's default is.
TEST_F(ServerTextTest, DatesAndTimesInUtcAsTheServerPrintsThem) {
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE((*session)->execute("SET TIME ZONE 'UTC'", {}));
    // Timestamps travel as microseconds from 2000-01-01, so earlier ones are negative. '1999-12-31
    // 23:59:59.5+00' is -500000: splitting off the day must round down, giving the day before and
    // 23:59:59.5, where rounding toward zero would give day 0 and a negative time. There is no
    // year 0 either, so the day before 0001-01-01 is 0001-12-31 BC.
    const std::vector<std::string> expressions = {"date '2024-02-29'",
                                                  "date '0001-01-01' - 1",
                                                  "'infinity'::date",
                                                  "'-infinity'::date",
                                                  "time '08:30:00.5'",
                                                  "time '24:00'",
                                                  "timestamp '2024-03-01 12:00:00.25'",
                                                  "timestamptz '2024-03-01 12:00:00.25+00'",
                                                  "'infinity'::timestamptz",
                                                  "timestamptz '0044-03-15 12:00+00 BC'",
                                                  "timestamp '1900-01-01 00:00:00.000001'",
                                                  "timestamp '0001-01-01 00:00:00'",
                                                  "timestamp '9999-12-31 23:59:59.999999'",
                                                  "timestamp '10000-01-01 00:00:00.1'",
                                                  "timestamptz '1999-12-31 23:59:59.5+00'",
                                                  "timetz '10:00:00-02'",
                                                  "timetz '10:00:00+05:30:15'",
                                                  "timetz '10:00:00-03:30'",
                                                  "ARRAY[timestamptz '2024-03-01 12:00:00.25+00']"};
    for (const std::string& expression : expressions) {
        SCOPED_TRACE(expression);
        auto result =
            (*session)->execute("SELECT " + expression + ", format('%s', " + expression + ")", {});
        ASSERT_TRUE(result) << result.error().display();
        const auto* rows = result->first_rows();
        ASSERT_NE(rows, nullptr);
        // holds_text is true of date and time cells as well as plain text; the batch test below
        // expects the kind DateTime for such types.
        EXPECT_TRUE(rows->cell(0, 0).holds_text());
        EXPECT_EQ(rows->cell(0, 0).payload(), rows->cell(0, 1).payload());
    }
}

TEST_F(ServerTextTest, TypedCellsAndUserTypes) {
    run("CREATE TYPE " + table("mood") + " AS ENUM ('happy', 'sad')");
    run("CREATE DOMAIN " + table("positive") + " AS int4 CHECK (VALUE > 0)");
    run("CREATE TYPE " + table("pair") + " AS (a int4, b text)");
    // The columns are checked by position further down, so a new expression belongs at the end, or
    // the indexes after it have to move.
    const auto result =
        run("SELECT true, 7::int2, -8::int4, 9000000000::int8, 0.1::float4, 2.5::float8, "
            "'\\x00ff'::bytea, ''::bytea, ''::text, NULL::int4, 'sad'::" +
            table("mood") + ", 5::" + table("positive") + ", ROW(1, 'x y')::" + table("pair") +
            ", ARRAY['happy']::" + table("mood") + "[], '4000000000'::oid");
    const auto* rows = result.first_rows();
    ASSERT_NE(rows, nullptr);
    const auto row = rows->row(0);
    // A boolean becomes the text "true", not a number and not the server's own "t".
    EXPECT_EQ(row[0], CellValue::from_text("true"));
    EXPECT_EQ(row[1], CellValue::from_int(7));
    EXPECT_EQ(row[2], CellValue::from_int(-8));
    EXPECT_EQ(row[3], CellValue::from_int(9000000000));
    // The float4 has to arrive as the double 0.1 exactly. Widening its bits would give
    // 0.10000000149011612, so the value must go by its shortest decimal form.
    EXPECT_EQ(row[4], CellValue::from_float(0.1));
    EXPECT_EQ(row[5], CellValue::from_float(2.5));
    EXPECT_EQ(row[6], CellValue::from_bytes(bytes({0, 0xff})));
    // An empty bytea, an empty text and a NULL are three different cells; this line and the next
    // two keep them apart.
    EXPECT_EQ(row[7], CellValue::from_bytes(std::string_view()));
    EXPECT_EQ(row[8], CellValue::from_text(""));
    EXPECT_TRUE(row[9].is_null());
    EXPECT_EQ(row[10], CellValue::from_text("sad"));
    // A domain is read as its base type, so this is the integer 5 and not text.
    EXPECT_EQ(row[11], CellValue::from_int(5));
    // The quotes around x y belong to the composite's text form, which quotes a field with a space
    // in it.
    EXPECT_EQ(row[12], CellValue::from_text("(1,\"x y\")"));
    EXPECT_EQ(row[13], CellValue::from_text("{happy}"));
    // The value lies above 2147483647, so reading an oid as a signed 32-bit number would make it
    // negative.
    EXPECT_EQ(row[14], CellValue::from_int(4000000000));
    // The type was created under the name that table("mood") gives; the column reports the bare
    // "mood".
    EXPECT_EQ(rows->columns()[10].type_name, std::optional<std::string>("mood"));
    EXPECT_EQ(rows->columns()[0].type_name, std::optional<std::string>("bool"));
}

// Every type decoded straight into the cells, its edge values and NULLs read in one batch of
// rows, each beside the server's own text of the same value in the session's settings.
TEST_F(ServerTextTest, EdgeValuesOfEveryDirectTypeInOneBatch) {
    run("CREATE TYPE " + table("mood") +
        " AS ENUM ('sad', 'it''s ok', 'a label longer than "
        "the inline room')");
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    // The reference text depends on these settings. With extra_float_digits at 1 the server prints
    // the shortest digits that identify a float, so parsing them gives the value back.
    for (const char* setting :
         {"SET TIME ZONE 'UTC'", "SET DateStyle = ISO", "SET IntervalStyle = postgres",
          "SET extra_float_digits = 1", "SET bytea_output = hex"})
        ASSERT_TRUE((*session)->execute(setting, {}));
    const std::string long_text = "'" + std::string(200, 'x') + "'";
    // Two bytes repeated 1100000 times make a text of 2200000 bytes.
    const std::string huge_text = "repeat('ab', 1100000)";  // past an arena piece of its own
    // The first {} in reference is replaced with the column name v, so a reference of its own must
    // contain one; without it, std::string::replace would throw on the position that find returns.
    struct Case {
        std::string type;
        CellKind kind;
        std::vector<std::string> values;
        std::string reference = "format('%s', {})";  // the server's text of the value `{}`
    };
    // Two types have a reference of their own. For bytea it is the hexadecimal text without a
    // prefix, which the hex function below rebuilds from the cell. For money it goes through
    // numeric, as the server's direct output carries a currency sign that depends on the locale.
    const std::vector<Case> cases = {
        {"boolean", CellKind::Text, {"true", "false"}},
        {"smallint", CellKind::Int, {"-32768", "32767", "0"}},
        {"integer", CellKind::Int, {"-2147483648", "2147483647"}},
        {"bigint", CellKind::Int, {"-9223372036854775808", "9223372036854775807"}},
        {"oid", CellKind::Int, {"0", "4294967295"}},
        {"xid", CellKind::Text, {"'0'", "'4294967295'"}},
        {"real",
         CellKind::Float,
         {"'-0'", "'NaN'", "'Infinity'", "'-Infinity'", "0.1", "1.4e-45", "3.4028235e38"}},
        {"double precision",
         CellKind::Float,
         {"'-0'", "'NaN'", "'Infinity'", "'-Infinity'", "0.1", "5e-324", "1.7976931348623157e308",
          "-2.2250738585072014e-308"}},
        {"numeric",
         CellKind::Text,
         {"'NaN'", "'Infinity'", "'-Infinity'", "0", "-0.0500", "1e-30",
          "123456789012345678901234567890.123"}},
        {"text",
         CellKind::Text,
         {"''", "'x'", "'ünï©ødé 😀'", "'NULL'", long_text, huge_text, "E'tab\\there'"}},
        {"varchar(300)", CellKind::Text, {"''", long_text}},
        {"char(5)", CellKind::Text, {"'ab'", "''"}},
        {"name", CellKind::Text, {"'a name'", "''"}},
        {"\"char\"", CellKind::Text, {"'x'", "''", "'\\200'", "'\\377'"}},
        {"json", CellKind::Text, {"'  [ ]  '", "'{\"a\": \"é\"}'"}},
        {"jsonb",
         CellKind::Text,
         {"'{}'", "'{\"a\": [1, 2.50], \"b\": \"é\"}'",
          "jsonb_build_object('k', " + long_text + ")"}},
        {"xml", CellKind::Text, {"'<a b=\"1\">x &amp; y</a>'", "''"}},
        {"bytea",
         CellKind::Bytes,
         {"'\\x'", "'\\x00'", "'\\x0000ff00'", "decode(repeat('00ff7f80', 1000), 'hex')"},
         "encode({}, 'hex')"},
        {"uuid",
         CellKind::Text,
         {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
          "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}},
        {"interval",
         CellKind::Text,
         {"'0'", "'-178000000 years'", "'178000000 years'", "'1 year 2 mons -3 days 04:05:06.789'",
          "'-00:00:00.000001'", "'1 day -1 microsecond'", "'-1 mon +1 day'",
          "'2562047788:00:54.775807'"}},
        {"timetz",
         CellKind::DateTime,
         {"'00:00:00-15:59'", "'23:59:59.999999+15:59'", "'12:34:56+05:45'", "'24:00:00+00'",
          "'10:00:00+05:30:15'"}},
        {"money",
         CellKind::Text,
         {"'-92233720368547758.08'", "'92233720368547758.07'", "'0.01'", "'-0.05'", "0"},
         "{}::numeric::text"},
        {table("mood"),
         CellKind::Text,
         {"'sad'", "'it''s ok'", "'a label longer than the inline room'"}},
        {"date",
         CellKind::DateTime,
         // Days repeated, after another day and after infinity, for the memo of the last day.
         {"'infinity'", "'-infinity'", "'4713-01-01 BC'", "'4713-01-01 BC'", "'2000-02-29'",
          "'2000-02-29'", "'4713-01-01 BC'", "'infinity'", "'2000-02-29'"}},
        {"time", CellKind::DateTime, {"'00:00:00'", "'24:00:00'", "'23:59:59.999999'"}},
        {"timestamp",
         CellKind::DateTime,
         {"'infinity'", "'-infinity'", "'4713-01-01 00:00:00 BC'", "'4713-01-01 23:59:59 BC'",
          "'294276-12-31 23:59:59.999999'", "'2024-03-01 00:00:00'", "'2024-03-01 23:59:59.5'",
          "'2024-02-29 23:59:59.999999'", "'2024-03-01 12:00:00'"}},
        {"timestamptz",
         CellKind::DateTime,
         {"'infinity'", "'2024-10-27 02:30:00+02'", "'2024-10-27 23:30:00+00'"}},
    };
    // The casts to unsigned char matter where char is signed: 0xff would shift to -1 and index
    // before the digits. The digits are lower case, as in the output of encode.
    const auto hex = [](std::string_view raw) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (char c : raw) {
            out += kDigits[static_cast<unsigned char>(c) >> 4];
            out += kDigits[static_cast<unsigned char>(c) & 0x0f];
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // NULLs before, between and after the values.
        std::string rows = "(NULL::" + c.type + ")";
        // For boolean the list becomes (NULL::boolean), ((true)::boolean), (NULL),
        // ((false)::boolean), (NULL). Values thus take the odd rows and NULLs the even ones, 1 + 2
        // * 2 = 5 rows for two values.
        for (const std::string& value : c.values)
            rows += ", ((" + value + ")::" + c.type + "), (NULL)";
        std::string reference = c.reference;
        reference.replace(reference.find("{}"), 2, "v");
        auto result = (*session)->execute(
            "SELECT v, " + reference + " FROM (VALUES " + rows + ") AS s(v)", {});
        ASSERT_TRUE(result) << result.error().display();
        const auto* read = result->first_rows();
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->row_count(), 1 + 2 * c.values.size());
        for (std::size_t r = 0; r < read->row_count(); ++r) {
            // Row 1 holds value 0 and row 3 value 1, so halving an odd row number gives the index
            // of its value.
            SCOPED_TRACE(r % 2 == 0 ? std::string("NULL") : c.values[r / 2]);
            const CellValue& cell = read->cell(r, 0);
            const CellValue& server = read->cell(r, 1);
            if (r % 2 == 0) {
                EXPECT_TRUE(cell.is_null());
                continue;
            }
            // A wrong kind ends the test, because the branches below read the cell as the kind the
            // case names.
            ASSERT_EQ(cell.kind(), c.kind);
            const std::string text(server.payload());
            switch (c.kind) {
                case CellKind::Int:
                    EXPECT_EQ(std::to_string(cell.as_int()), text);
                    break;
                case CellKind::Float: {
                    // strtod understands the server's NaN, Infinity and -0 as well as plain
                    // digits, so float values need no special handling here.
                    const double expected = std::strtod(text.c_str(), nullptr);
                    EXPECT_EQ(cell, CellValue::from_float(expected)) << text;
                    // -0 and 0 compare equal as numbers, so the sign is checked separately.
                    EXPECT_EQ(std::signbit(cell.as_float()), std::signbit(expected)) << text;
                    break;
                }
                case CellKind::Bytes:
                    EXPECT_EQ(hex(cell.payload()), text);
                    break;
                default:
                    if (c.type == "boolean") {
                        // The server's text is t or f, while the cell spells the word out.
                        EXPECT_EQ(cell.payload(), text == "t" ? "true" : "false");
                    } else {
                        EXPECT_EQ(cell.payload(), text);
                    }
                    break;
            }
        }
    }
}

// The TypeMap is left as constructed: the types used here must be known without loading anything
// from a server. The raw bytes are in network order, the highest byte first. value_text gives "t"
// for a true boolean, as the server prints it, where the driver's cell above says "true".
TEST(ValueText, FixedFormsWithoutServer) {
    const TypeMap types;
    struct Case {
        value::Oid oid;
        std::string raw;
        std::string text;
    };
    const std::vector<Case> cases = {
        {790, bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0x1d, 0xf3}), "-1234.05"},
        {790, bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfb}), "-0.05"},
        {16, bytes({1}), "t"},
        {26, bytes({0xff, 0xff, 0xff, 0xff}), "4294967295"},
        // An object-identifier alias travels as its number, which its input takes back.
        {2205, bytes({0, 0, 0x04, 0xeb}), "1259"},
        {5069, bytes({0, 0, 0, 0, 0, 0, 0, 10}), "10"},
        {3220, bytes({0, 0, 0, 0x16, 0xb3, 0x74, 0xd8, 0x48}), "16/B374D848"},
        // A type without a text form of its own: printable bytes as they are.
        {1033, "abcdef", "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto text = value::value_text(types, c.oid, c.raw);
        // The text is dereferenced on the next line, so an error must stop the test with its
        // message.
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(*text, c.text);
    }
}

// Covers two outcomes for bytes that do not fit their type. Fixed-size types with a typed cell,
// and times with a zone, give an error; other types give a cell with the hexadecimal text of the
// whole value, so one odd value does not make the result unreadable.
TEST(ValueText, MalformedValuesFailOrFallBackToHex) {
    const TypeMap types;
    // Too short for the fixed-size types: a clear error from decode_value.
    for (value::Oid oid : {16u, 21u, 23u, 20u, 26u, 700u, 701u, 1082u, 1114u}) {
        // One byte is too short for these types except 16, for which it is a complete value; that
        // one gets an empty view instead.
        auto cell = value::decode_value(types, oid, std::string_view("\x01", oid == 16 ? 0 : 1));
        ASSERT_FALSE(cell) << oid;
        EXPECT_EQ(cell.error().message, "Cannot decode Value (length too short)");
    }
    // Types without a typed cell fall back to the hexadecimal text of the whole value.
    struct Case {
        value::Oid oid;
        std::string raw;
    };
    const std::vector<Case> hex_cases = {
        {3802, bytes({2, '{', '}'})},          // jsonb of an unknown version
        {1033, bytes({0, 0, 0x04, 0xeb})},     // aclitem, which has no binary form we know
        {869, bytes({2, 32, 0, 3, 1, 2, 3})},  // inet with a three-byte address
        {1700, bytes({0, 1})},                 // numeric cut short
        {25, bytes({0xff, 0xfe})},             // text that is not UTF-8
        {3802, bytes({1, 0xff})},              // jsonb whose document is not UTF-8
        {2950, bytes({1, 2, 3})},              // uuid, interval and money cut short
        {1186, bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2})},
        {790, bytes({0, 0, 0, 1})},
        // Array headers no server sends, whose walk would take time and memory without bound:
        // seven dimensions, an empty dimension under a huge one, more elements than bytes.
        {1007, bytes({0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 0, 1, 0, 0, 0, 1})},
        {1007, bytes({0,    0,    0, 2, 0, 0, 0, 0, 0, 0, 0, 23, 0x7f, 0xff,
                      0xff, 0xff, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  0,    1})},
        {1007, bytes({0, 0, 0,    1,    0, 0, 0, 0, 0,    0,    0,    23,
                      0, 0, 0x03, 0xe8, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff})},
    };
    // A time zone offset past what the server keeps, the smallest 32-bit one among them.
    for (const std::string& zone : {bytes({0x80, 0, 0, 0}), bytes({0, 0, 0xe1, 0})}) {
        // Eight bytes of time come before the four of the zone. The length is right, so it is the
        // range of the offset that must be refused, and in decode_value too there is no
        // hexadecimal fallback.
        const std::string raw = bytes({0, 0, 0, 0, 0, 0, 0, 0}) + zone;
        EXPECT_FALSE(value::value_text(types, 1266, raw));
        EXPECT_FALSE(value::decode_value(types, 1266, raw));
    }
    // A time with a zone cut short.
    auto short_timetz = value::decode_value(types, 1266, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Nine bytes cover the time and one byte of the zone.
    ASSERT_FALSE(short_timetz);
    EXPECT_EQ(short_timetz.error().message, "Cannot decode Value (length too short)");
    for (const Case& c : hex_cases) {
        SCOPED_TRACE(c.oid);
        if (c.oid == 1007) {
            // The array walk itself has to refuse these headers. Checking decode_value alone would
            // not show it, since that turns the failure into hexadecimal text and succeeds.
            EXPECT_FALSE(value::value_text(types, c.oid, c.raw));
        }
        auto cell = value::decode_value(types, c.oid, c.raw);
        ASSERT_TRUE(cell) << cell.error().message;
        // The expected text is made from the whole raw value, so a fallback that dropped a version
        // byte or a header already read would fail.
        EXPECT_EQ(cell->payload(), value::bytea_text(c.raw));
    }
}

// Float text switches to an exponent at 1e15 for double precision, while 1e14 is still written
// out; on the small side 0.0001 stays plain and 0.00000015 becomes 1.5e-07.
TEST(ValueText, FloatAndParameterTexts) {
    struct Case {
        double value;
        std::string text;
    };
    const std::vector<Case> cases = {{1e15, "1e+15"},
                                     {1e14, "100000000000000"},
                                     {0.0001, "0.0001"},
                                     {0.00000015, "1.5e-07"},
                                     {-2.25e20, "-2.25e+20"},
                                     {1.0, "1"},
                                     {-0.0, "-0"},
                                     {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                     {std::numeric_limits<double>::infinity(), "Infinity"},
                                     {-std::numeric_limits<double>::infinity(), "-Infinity"}};
    for (const Case& c : cases) {
        EXPECT_EQ(value::float8_text(c.value), c.text);
        // A float sent as a parameter must read the same as its display text, including NaN, the
        // infinities and the sign of -0.
        EXPECT_EQ(value::param_text(CellValue::from_float(c.value)), c.text);
    }
    // Single precision switches earlier than double: 100000 is written out and 1000000 becomes
    // 1e+06.
    EXPECT_EQ(value::float4_text(1e6f), "1e+06");
    EXPECT_EQ(value::float4_text(100000.0f), "100000");
    // NULL gives no text at all, which keeps it apart from an empty string.
    EXPECT_EQ(value::param_text(CellValue::null()), std::nullopt);
    // The largest unsigned 64-bit number would come out as -1 if it passed through a signed one.
    EXPECT_EQ(value::param_text(CellValue::from_uint(18446744073709551615ull)),
              "18446744073709551615");
    EXPECT_EQ(value::param_text(CellValue::from_bytes(bytes({0, 0xab}))), "\\x00ab");
    EXPECT_EQ(value::param_text(CellValue::from_date_time("2024-03-01 12:00:00+00")),
              "2024-03-01 12:00:00+00");
}

TEST(ValueText, IntervalAndOffsetForms) {
    // The arguments are months, days and microseconds, which are kept apart. 14 months are 1 year
    // and 2 months; 14706.789 seconds are 4 hours (14400), 5 minutes (300) and 6.789 seconds.
    EXPECT_EQ(value::interval_text(14, 3, 14'706'789'000), "1 year 2 mons 3 days 04:05:06.789");
    // The smallest 64-bit number has no positive counterpart in its type, so negating it to print
    // the digits would overflow. Its last digit is 8, one beyond the largest positive value.
    EXPECT_EQ(value::interval_text(0, 0, std::numeric_limits<std::int64_t>::min()),
              "-2562047788:00:54.775808");
    EXPECT_EQ(value::utc_offset_text(-12600), "-03:30");
    EXPECT_EQ(value::utc_offset_text(19815), "+05:30:15");
    // The smallest 64-bit number stands for minus infinity, so it must be caught before any date
    // arithmetic.
    EXPECT_EQ(value::timestamp_text(std::numeric_limits<std::int64_t>::min(), true), "-infinity");
}

}  // namespace
}  // namespace velmo::db::postgres
