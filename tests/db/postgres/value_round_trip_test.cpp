// Every type the driver decodes, read and written back by Duplicate, Copy as INSERT and the SQL
// export, then compared with its original by the server.

#include "db/value_round_trip.h"

#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using velmo::testing::RoundTripCase;

// Adds nothing to DriverTest, whose driver, schema, run and scalar the tests below use; it gives
// them a suite name of their own.
class PostgresRoundTrip : public testing::DriverTest {};

// The server's own text of both values: this tells -0 from 0 and works for types without "=".
constexpr const char* kTextDiffers = "({a})::text IS DISTINCT FROM ({b})::text";

// Creates the user types and extensions first, because the cases name them as column types, then
// hands the list to expect_round_trip. The comparison uses IS DISTINCT FROM, so a value that came
// back as NULL counts as a difference, where a plain <> would yield NULL and could pass unnoticed.
// Comparing text also catches changes that equality hides, such as numeric 1.50 turning into 1.5.
TEST_F(PostgresRoundTrip, EveryTypeComesBackAsItWent) {
    // The second label holds a quote, which the written INSERT has to double again.
    run("CREATE TYPE mood AS ENUM ('sad', 'it''s ok')");
    // The fields bring their own problems into one composite literal: text with commas and quotes,
    // bytes with a backslash form, and a float that may be -0.
    run("CREATE TYPE pair AS (t text, b bytea, f float8)");
    // A domain over numeric whose CHECK runs again on the way back, so a value that loses its sign
    // or turns into zero would be refused.
    run("CREATE DOMAIN positive AS numeric CHECK (VALUE > 0)");
    // The extensions' types go into the test's schema, so they can be named without a prefix where
    // the search path holds it. IF NOT EXISTS leaves an extension that is already installed in the
    // schema it has. lquery, used below, comes with ltree.
    for (const char* extension : {"hstore", "ltree", "citext"})
        run(std::string("CREATE EXTENSION IF NOT EXISTS ") + extension + " SCHEMA " +
            quoted(schema));
    // An entry has a column type, SQL expressions for its values and the comparison. The
    // expressions are pasted into SQL, so quotes and backslashes are escaped once for SQL and once
    // more for C++. Many values sit on a limit: 4294967295 is 2^32 - 1, too large for a signed
    // 32-bit number, and 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit one.
    // Others hold what a careless writer drops: the lower bound of '[0:1]={5,6}', the spaces and
    // repeated keys that json keeps, the text 'NULL' beside a real NULL. A type may appear more
    // than once.
    const std::vector<RoundTripCase> cases = {
        {"boolean", {"true", "false"}, kTextDiffers},
        {"smallint", {"-32768", "32767"}, kTextDiffers},
        {"integer", {"-2147483648", "2147483647"}, kTextDiffers},
        {"bigint", {"-9223372036854775808", "9223372036854775807"}, kTextDiffers},
        {"oid", {"0", "4294967295"}, kTextDiffers},
        {"xid", {"'10'", "'4294967295'"}, kTextDiffers},
        {"xid8", {"'10'", "'18446744073709551615'"}, kTextDiffers},
        {"cid", {"'7'"}, kTextDiffers},
        {"real",
         {"'-0'", "'NaN'", "'Infinity'", "'-Infinity'", "0.1", "3.4028235e38", "1.4e-45",
          "16777217"},
         kTextDiffers},
        {"double precision",
         {"'-0'", "'NaN'", "'Infinity'", "'-Infinity'", "0.1", "0.30000000000000004",
          "1.7976931348623157e308", "5e-324", "-2.2250738585072014e-308", "1e16",
          "123456789012345680"},
         kTextDiffers},
        {"numeric",
         {"'NaN'", "'Infinity'", "'-Infinity'", "-0.0500", "1e-30",
          "123456789012345678901234567890.123"},
         kTextDiffers},
        {"numeric(10,4)", {"0.0000", "-123456.7890"}, kTextDiffers},
        {"money", {"'-92233720368547758.08'", "'92233720368547758.07'", "'0.01'"}, kTextDiffers},
        {"text",
         {"''", "'it''s'", "E'back\\\\slash \\n new line\\ttab'", "'ünï©ødé 😀'", "'NULL'"},
         kTextDiffers},
        {"varchar(10)", {"'short'", "''"}, kTextDiffers},
        {"char(5)", {"'ab'", "'abcde'"}, kTextDiffers},
        {"name", {"'a name'"}, kTextDiffers},
        {"\"char\"", {"'x'", "''", "'\\200'"}, kTextDiffers},
        {"bytea", {"'\\x'", "'\\x00ff'", "decode(repeat('00ff7f80', 100), 'hex')"}, kTextDiffers},
        {"date",
         {"'infinity'", "'-infinity'", "'4713-01-01 BC'", "'5874897-12-31'", "'2000-02-29'"},
         kTextDiffers},
        {"time", {"'00:00:00'", "'24:00:00'", "'23:59:59.999999'"}, kTextDiffers},
        {"time(3)", {"'12:00:00.123'"}, kTextDiffers},
        {"timetz", {"'12:34:56+05:45'", "'00:00:00-15:59'", "'23:59:59.000001+00'"}, kTextDiffers},
        {"timestamp",
         {"'infinity'", "'-infinity'", "'4713-01-01 00:00:00 BC'", "'294276-12-31 23:59:59.999999'",
          "'2024-10-27 02:30:00'"},
         kTextDiffers},
        // Around a change of daylight saving time, both sides of the repeated hour.
        {"timestamptz",
         {"'2024-10-27 02:30:00+02'", "'2024-10-27 02:30:00+01'", "'2024-03-31 01:59:59.999999+00'",
          "'infinity'", "'1900-01-01 00:00:00+05:53:28'"},
         kTextDiffers},
        {"interval",
         {"'1 year 2 mons -3 days 04:05:06.789'", "'-178000000 years'", "'00:00:00.000001'",
          "'-00:00:00.000001'", "'1 day -1 microsecond'"},
         kTextDiffers},
        {"uuid", {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}, kTextDiffers},
        {"json", {"'{\"a\": [1, 2.50], \"b\": null}'", "'  [ ]  '"}, kTextDiffers},
        {"jsonb", {"'{\"a\": [1, 2.50], \"b\": \"\\u00e9\"}'"}, kTextDiffers},
        {"xml", {"'<a b=\"1\">x &amp; y</a>'"}, kTextDiffers},
        {"inet", {"'::ffff:1.2.3.4'", "'10.0.0.1/8'", "'2001:db8::1/64'"}, kTextDiffers},
        {"cidr", {"'10.0.0.0/8'", "'2001:db8::/32'"}, kTextDiffers},
        {"macaddr", {"'08:00:2b:01:02:03'"}, kTextDiffers},
        {"macaddr8", {"'08:00:2b:01:02:03:04:05'"}, kTextDiffers},
        {"bit(6)", {"B'101010'"}, kTextDiffers},
        {"varbit", {"B''", "B'1'", "B'101010101'"}, kTextDiffers},
        {"point", {"'(1.5,-0)'", "'(1e300,5e-324)'"}, kTextDiffers},
        {"line", {"'{1,-1,0.5}'"}, kTextDiffers},
        {"lseg", {"'[(0,0),(1,1)]'"}, kTextDiffers},
        {"box", {"'(1,1),(0,0)'"}, kTextDiffers},
        {"path", {"'[(0,0),(1,1),(2,0)]'", "'((0,0),(1,1))'"}, kTextDiffers},
        {"polygon", {"'((0,0),(1,1),(1,0))'"}, kTextDiffers},
        {"circle", {"'<(1,2),3.5>'"}, kTextDiffers},
        {"tsvector", {"$$'a':1A 'b' 'it''s':2,3B 'back\\slash':4C$$", "''"}, kTextDiffers},
        {"tsquery",
         {"$$!a & (b | c:*A) <2> d$$", "$$'it''s' <-> !(x & y)$$", "$$a & b & c | d$$",
          "$$(a | b) & (c | d)$$", "$$!(a <-> b)$$", "$$a <-> (b <-> c)$$"},
         kTextDiffers},
        {"pg_lsn", {"'0/0'", "'FFFFFFFF/FFFFFFFF'", "'16/B374D848'"}, kTextDiffers},
        {"regclass", {"'pg_class'::regclass"}, kTextDiffers},
        {"regtype", {"'integer'::regtype"}, kTextDiffers},
        {"jsonpath", {"'$.a[*] ? (@ > 1)'"}, kTextDiffers},
        {"pg_snapshot", {"'10:20:10,14,15'"}, kTextDiffers},
        {"int4range", {"'empty'", "'[1,5)'", "'(,3]'"}, kTextDiffers},
        {"numrange", {"'[1.5,2.5)'"}, kTextDiffers},
        {"tstzrange", {"'[2024-10-27 02:30:00+02,2024-10-27 02:30:00+01)'"}, kTextDiffers},
        {"daterange", {"'[2024-01-01,infinity)'"}, kTextDiffers},
        {"int4multirange", {"'{[1,3), [5,7)}'", "'{}'"}, kTextDiffers},
        {"integer[]", {"'{}'", "'{1,NULL,3}'", "'{{1,2},{3,4}}'", "'[0:1]={5,6}'"}, kTextDiffers},
        {"text[]",
         {"ARRAY['a b', NULL, 'NULL', '', 'it''s', 'back\\slash', '\"quoted\"', '{}']"},
         kTextDiffers},
        {"double precision[]", {"ARRAY['-0'::float8, 'NaN', 0.1]"}, kTextDiffers},
        {"bytea[]", {"ARRAY['\\x00'::bytea, '\\xff']"}, kTextDiffers},
        {"timestamptz[]", {"ARRAY['2024-10-27 02:30:00+01'::timestamptz]"}, kTextDiffers},
        {"mood", {"'sad'", "'it''s ok'"}, kTextDiffers},
        {"pair",
         {"ROW('a,b \"c\"', '\\x00ff', '-0')::pair", "ROW(NULL, NULL, NULL)::pair"},
         kTextDiffers},
        {"positive", {"1.50"}, kTextDiffers},
        {"hstore",
         {"$$a=>1, \"b c\"=>NULL, \"q\\\"uote\"=>\"back\\\\slash\"$$", "''"},
         kTextDiffers},
        {"ltree", {"'top.science.astronomy'", "''"}, kTextDiffers},
        {"lquery", {"'*.science.*'"}, kTextDiffers},
        {"citext", {"'MiXeD'"}, kTextDiffers},
        {"numeric",
         {"('0.' || repeat('0', 16000) || '1')::numeric",
          "(repeat('9', 1000) || '.' || repeat('9', 1000))::numeric", "'-0'", "'1e-16383'"},
         kTextDiffers},
        {"numeric[]", {"ARRAY['NaN', '-Infinity', '1.10', NULL]::numeric[]"}, kTextDiffers},
        {"text[]",
         {"'{{\"a\",NULL},{\"\\\\\\\"\",\"\"}}'", "'{{{\"x y\"}},{{NULL}}}'",
          "'[2:3]={\"{\",\"}\"}'"},
         kTextDiffers},
        {"jsonb",
         {"'\"\\ud83d\\ude00 \\u00e9 \\\\u0000\"'", "'{\"k\": 1e400}'",
          "'[1.000000000000000000001, -0]'", "'{\"\\u00e9\": \"\\t\"}'"},
         kTextDiffers},
        {"json", {"'\"\\ud83d\\ude00 \\u0000\"'", "'{\"a\":1,\"a\":2}'"}, kTextDiffers},
        {"bytea", {"'\\x00'", "'\\x5c0027'"}, kTextDiffers},
        {"timestamptz",
         {"'0044-03-15 12:00:00+00 BC'", "'4713-01-01 00:00:00+00 BC'", "'-infinity'",
          "'2000-01-01 00:00:00.000001+14'"},
         kTextDiffers},
        {"timestamp(0)", {"'2024-01-01 12:34:56'", "'0001-01-01 00:00:00 BC'"}, kTextDiffers},
        {"date", {"'0001-01-01 BC'", "'0044-03-15 BC'"}, kTextDiffers},
        {"interval",
         {"'-1 year -2 mons +3 days -04:05:06.000001'", "'2147483647 days'", "'-2147483648 mons'",
          "'2562047788:00:54.775807'"},
         kTextDiffers},
        {"interval day to second", {"'1 day 00:00:01.5'"}, kTextDiffers},
        {"varbit(20)", {"B'00000000000000000001'", "B'0'"}, kTextDiffers},
        {"mood[]", {"ARRAY['it''s ok', NULL, 'sad']::mood[]"}, kTextDiffers},
        {"pair[]",
         {"ARRAY[ROW('x', '\\x00', 'NaN')::pair, NULL, ROW('', NULL, '-Infinity')::pair]"},
         kTextDiffers},
        {"positive[]", {"ARRAY[1.5, 2]::positive[]"}, kTextDiffers},
        {"money", {"'-0.01'", "'1234567.89'"}, kTextDiffers},
        {"timetz", {"'24:00:00+00'", "'00:00:00+15:59'"}, kTextDiffers},
        {"uuid[]",
         {"ARRAY['00000000-0000-0000-0000-000000000000', "
          "'ffffffff-ffff-ffff-ffff-ffffffffffff']::uuid[]"},
         kTextDiffers},
        {"real[]", {"ARRAY['-0', 'Infinity', 1.4e-45]::real[]"}, kTextDiffers},
        {"interval[]", {"ARRAY['1 day -1 microsecond', NULL]::interval[]"}, kTextDiffers},
        {"jsonb[]", {"ARRAY['{\"a\": \"\\\"\"}', 'null']::jsonb[]"}, kTextDiffers},
        {"bit(3)[]", {"ARRAY[B'101', B'000']"}, kTextDiffers},
        {"text", {"E'\\x01\\x7f ctrl'", "repeat('é', 100000)"}, kTextDiffers},
    };
    // The schema is passed twice in the environment, followed by the function that builds the
    // CREATE TABLE statement for a case. The driver is passed by dereferencing the fixture's
    // pointer, so it must have been set up by then.
    velmo::testing::expect_round_trip({*driver, schema, schema,
                                       [](const std::string& name, const std::string& type) {
                                           // The table has a key of its own, id, beside the column
                                           // v under test, so a row can be addressed even when the
                                           // type of v has no equality, as with json or point.
                                           // Name and type go into the statement as they stand, so
                                           // a name that needs quotes must arrive with them.
                                           return "CREATE TABLE " + name +
                                                  " (id integer PRIMARY KEY, v " + type + ")";
                                       }},
                                      cases);
}

// The types read from their binary form show the server's own text.
TEST_F(PostgresRoundTrip, BinaryValuesReadAsTheServersText) {
    // The server's text is the expected value, so no printed form is written out here. The tsquery
    // entries cover the placing of parentheses: & binds tighter than |, so "a & b & c | d" needs
    // none, while "(a | b) & (c | d)" changes its meaning without them, and a phrase on the right
    // of <-> keeps its own. The two path entries differ in being open, with square brackets, or
    // closed, with round ones.
    const std::vector<std::string> values = {
        "'10'::xid8",
        "'7'::xid",
        "'16/B374D848'::pg_lsn",
        "'08:00:2b:01:02:03'::macaddr",
        "'08:00:2b:01:02:03:04:05'::macaddr8",
        "'(0,1)'::tid",
        "'{1,-1,0.5}'::line",
        "'[(0,0),(1,1)]'::lseg",
        "'(1,1),(0,0)'::box",
        "'[(0,0),(1,1),(2,0)]'::path",
        "'((0,0),(1,1))'::path",
        "'((0,0),(1,1),(1,0))'::polygon",
        "'<(1,2),3.5>'::circle",
        "$$'a':1A 'b' 'it''s':2,3B 'back\\slash':4C,5D$$::tsvector",
        "$$!a & (b | c:*A) <2> d$$::tsquery",
        "$$'it''s' <-> !(x & y)$$::tsquery",
        "$$a & b & c | d$$::tsquery",
        "$$(a | b) & (c | d)$$::tsquery",
        "$$!(a <-> b)$$::tsquery",
        "$$a <-> (b <-> c)$$::tsquery",
        "$$a:AB & b:*CD$$::tsquery",
        "'$.a[*] ? (@ > 1)'::jsonpath",
        "'10:20:10,14,15'::pg_snapshot",
        "'10:20:10,14,15'::txid_snapshot",
        "'pg_class'::regclass::oid::regclass",
    };
    for (const std::string& value : values) {
        // Both forms come from one query: the first column is decoded by the driver, the second is
        // already text made by the server.
        const auto result = run("SELECT " + value + ", (" + value + ")::text");
        // first_rows is dereferenced just below, so a result without rows has to end the test
        // here.
        ASSERT_TRUE(result.first_rows()) << value;
        const auto& rows = *result.first_rows();
        ASSERT_EQ(rows.row_count(), 1u) << value;
        // Both columns go through cell_display_text, so a difference comes from decoding the value
        // and not from the way cells are displayed.
        const std::string server = driver::cell_display_text(rows.cell(0, 1));
        // Object-identifier aliases are read as their number, which their input takes too.
        if (value.ends_with("regclass")) {
            // The server prints such a value as the name pg_class, so its text column cannot serve
            // as the reference. The number is asked for separately, through oid. The list's entry
            // ends in ::oid::regclass, which is what the suffix test matches.
            EXPECT_EQ(driver::cell_display_text(rows.cell(0, 0)),
                      scalar("SELECT 'pg_class'::regclass::oid::text"));
            continue;
        }
        // The value is added to the message because the loop goes on after a mismatch, and several
        // expressions may fail in one run.
        EXPECT_EQ(driver::cell_display_text(rows.cell(0, 0)), server) << value;
    }
}

}  // namespace
}  // namespace velmo::db::postgres
