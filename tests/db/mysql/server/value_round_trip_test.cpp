// Every MariaDB type, read by the table read and by a query,
// written back by Duplicate, Copy as INSERT and the SQL export, compared by the server.

#include "db/value_round_trip.h"

#include "mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

using velmo::testing::RoundTripCase;

// Adds no members of its own: the connection, the database name and the name generator used below
// come from MariaDbTest, and the empty subclass gives these cases a suite name of their own in the
// test output. State that several tests here should share would go into this class.
class MariaDbRoundTrip : public MariaDbTest {};

// Equal values and the same bytes; NULL-safe.
constexpr const char* kDiffers =
    "NOT ({a} <=> {b}) OR NOT (CAST({a} AS BINARY) <=> CAST({b} AS BINARY))";

// Runs in three steps: list the cases, describe to the shared engine how a MariaDB table is made,
// and hand both over. The predicate in each case is SQL over the placeholders {a} and {b}, and it
// is true when the two values differ. With kDiffers, two NULLs pass, since NULL <=> NULL is 1,
// while NULL against 0 counts as a difference. The binary half catches what a collation forgives:
// 'a ' and 'a' compare equal under a padding collation, but their bytes do not.
TEST_F(MariaDbRoundTrip, EveryTypeComesBackAsItWent) {
    // The values are SQL expressions, not plain texts, so strings carry their own quotes, and NULL
    // and 'NULL' are different cases. Backslashes pass two readers: four in the C++ source are two
    // in the SQL text and one in the stored value. What counts is the value the column stores, not
    // the literal: 9007199254740993 is 2^53 + 1, which a double cannot hold, so the column has
    // 9007199254740992. BIT 53 is the byte 0x35, which taken as text would be the digit 5. Where a
    // shape has an SRID, the predicate compares it separately, because equal shapes can carry
    // different SRIDs.
    const std::vector<RoundTripCase> cases = {
        {"tinyint", {"-128", "127"}, kDiffers},
        {"tinyint unsigned", {"0", "255"}, kDiffers},
        {"tinyint(1)", {"0", "1", "-5"}, kDiffers},
        {"smallint", {"-32768", "32767"}, kDiffers},
        {"mediumint unsigned", {"16777215"}, kDiffers},
        {"int", {"-2147483648", "2147483647"}, kDiffers},
        {"bigint", {"-9223372036854775808", "9223372036854775807"}, kDiffers},
        {"bigint unsigned", {"18446744073709551615"}, kDiffers},
        {"decimal(65,30)",
         {"-12345678901234567890123456789012345.123456789012345678901234567890",
          "0.000000000000000000000000000001"},
         kDiffers},
        {"decimal(5,2)", {"-0.05", "999.99"}, kDiffers},
        {"float",
         {"16777216", "123456.7890625", "3.4028234663852886e38", "1.401298464324817e-45", "0.1",
          "-1.5"},
         kDiffers},
        {"double",
         {"0.1", "0.30000000000000004", "1.7976931348623157e308", "5e-324",
          "-2.2250738585072014e-308", "1e16", "123456789012345680"},
         kDiffers},
        {"bit(1)", {"b'0'", "b'1'"}, kDiffers},
        // The files write every BIT value as bytes, also those that are valid UTF-8 text.
        {"bit(10)", {"b'1010101010'", "b'0'"}, kDiffers},
        {"date", {"'1000-01-01'", "'9999-12-31'", "'0000-00-00'", "'2024-00-00'"}, kDiffers},
        {"datetime",
         {"'2024-01-01 00:00:00'", "'0000-00-00 00:00:00'", "'9999-12-31 23:59:59'"},
         kDiffers},
        {"datetime(6)", {"'2024-01-01 00:00:00.000000'", "'2024-01-01 00:00:00.000001'"}, kDiffers},
        {"timestamp", {"'2024-01-01 00:00:00'", "'2038-01-19 03:14:07'"}, kDiffers},
        {"time", {"'-838:59:59'", "'838:59:59'", "'00:00:00'"}, kDiffers},
        {"time(3)", {"'-00:00:00.001'", "'12:00:00.500'"}, kDiffers},
        // The CSV field is "0000": "0" would be read as the year 2000.
        {"year", {"0000", "1901", "2155", "2000", "1999"}, kDiffers},
        {"varchar(100) CHARACTER SET utf8mb4",
         {"''", "'it''s'", "'back\\\\slash'", "'nul \\0 and ctrl-z \\Z'", "'ünï©ødé 😀'",
          "'tab\\tnew\\nline'"},
         kDiffers},
        // A text that reads like a byte literal stays that text: only spatial columns read 0x.
        {"varchar(10) CHARACTER SET utf8mb4", {"'0x41'", "'0x'"}, kDiffers},
        {"char(5)", {"'ab'", "''"}, kDiffers},
        {"text CHARACTER SET utf8mb4", {"REPEAT('x''\\\\😀', 1000)"}, kDiffers},
        {"varchar(20) CHARACTER SET latin1", {"'caf\xc3\xa9'"}, kDiffers},
        {"binary(4)", {"X'00FF'", "X'00000000'"}, kDiffers},
        {"varbinary(10)", {"X''", "X'00FF5C27'"}, kDiffers},
        {"blob", {"X'00FF'", "UNHEX(REPEAT('00FF7F80', 500))"}, kDiffers},
        {"enum('a','it''s','')", {"'a'", "'it''s'", "''"}, kDiffers},
        {"set('a','b','c')", {"''", "'a,c'"}, kDiffers},
        {"json", {"'{\"a\": [1, 2.50], \"b\": \"\\\\u00e9\"}'"}, kDiffers},
        {"inet6", {"'::ffff:1.2.3.4'", "'2001:db8::1'"}, kDiffers},
        {"uuid", {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}, kDiffers},
        {"bit(64)",
         {"b'1111111111111111111111111111111111111111111111111111111111111111'", "b'1'", "0", "53",
          "9223372036854775808", "18446744073709551615"},
         kDiffers},
        {"bit(8)", {"b'10000000'", "b'00000000'", "1", "53"}, kDiffers},
        {"decimal(65,0)",
         {"-99999999999999999999999999999999999999999999999999999999999999999"},
         kDiffers},
        {"decimal(65,30)", {"0", "-0.000000000000000000000000000001"}, kDiffers},
        {"double", {"-0e0", "4.9406564584124654e-324", "9007199254740993"}, kDiffers},
        {"float", {"-0e0", "1e-40"}, kDiffers},
        {"datetime(6)",
         {"'0000-00-00 00:00:00.000000'", "'9999-12-31 23:59:59.999999'",
          "'2024-02-00 10:00:00.5'"},
         kDiffers},
        {"timestamp(6) NULL", {"'0000-00-00 00:00:00'", "'1970-01-01 00:00:01.000001'"}, kDiffers},
        {"time(6)", {"'-838:59:58.999999'", "'100:00:00.000001'", "'-00:00:00.5'"}, kDiffers},
        {"date", {"'0000-01-00'", "'0001-01-01'"}, kDiffers},
        {"binary(8)", {"X'0000000000000000'", "X'FF00'", "X'5C00270022'"}, kDiffers},
        {"varbinary(10)", {"X'000000'", "X'5C'", "X'E29C'"}, kDiffers},
        {"tinyblob", {"X'00'", "X'5C6E'"}, kDiffers},
        {"json",
         {"'{\"e\": \"😀\", \"s\": \"\\\\ud83d\\\\ude00\", \"q\": \"\\\\\\\"\"}'",
          "'[1e308, -0, 0.1]'", "'\"\\\\u0000\"'"},
         kDiffers},
        {"varchar(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
         {"'😀😁'", "'a '", "' '"},
         kDiffers},
        {"enum('😀','x y','')", {"'😀'", "'x y'"}, kDiffers},
        {"set('a','b','😀')", {"'😀'", "'a,😀'"}, kDiffers},
        {"mediumint", {"-8388608", "8388607"}, kDiffers},
        // NULL apart from the empty text and from zero.
        {"int", {"NULL", "0"}, kDiffers},
        {"varchar(10) CHARACTER SET utf8mb4", {"NULL", "''", "'NULL'"}, kDiffers},
        {"date", {"NULL", "'0000-00-00'"}, kDiffers},
        {"int unsigned", {"4294967295"}, kDiffers},
        {"smallint unsigned zerofill", {"7", "65535"}, kDiffers},
        {"decimal(10,2) unsigned", {"12345678.90"}, kDiffers},
        // The CSV field is the value's bytes as the server stores them, read back as those bytes.
        {"point", {"POINT(1.5, -2)"}, "NOT ST_Equals({a}, {b})"},
        {"geometry",
         {"ST_GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))', 4326)", "POINT(0, 0)"},
         "NOT ST_Equals({a}, {b}) OR ST_SRID({a}) <> ST_SRID({b})"},
        {"linestring", {"LINESTRING(POINT(0, 0), POINT(1, 1))"}, "NOT ST_Equals({a}, {b})"},
        {"varchar(40) CHARACTER SET utf8mb4",
         {"'cr\\rlf\\r\\n'", "'\\r'", "'\"dq\"'", "' lead'", "'trail '", "'\\\\N'", "'a\\\\'",
          "'\\t'", "'0x00'", "'\\'\\''"},
         kDiffers},
        {"tinytext CHARACTER SET latin1", {"'\xc3\xbf\xc3\xa9'", "'\\r\\n'"}, kDiffers},
        {"mediumblob", {"X'0D0A'", "X'0D'", "X'22'", "X'FF'", "X'2C0A'"}, kDiffers},
        {"json",
         {"'{\"n\": 12345678901234567890123}'", "'null'", "'\"text\"'", "'{\"k\": \"\\\\r\\\\n\"}'",
          "'[]'"},
         kDiffers},
        {"datetime(6)", {"'1899-12-31 23:59:59.999999'", "'1000-01-01 00:00:00.000001'"}, kDiffers},
        {"date", {"'1582-10-10'", "'1899-12-31'"}, kDiffers},
        {"timestamp(6) NULL", {"'2038-01-19 03:14:07.999999'", "NULL"}, kDiffers},
        {"enum('a,b','',' x')", {"'a,b'", "''", "' x'"}, kDiffers},
        {"inet4", {"'0.0.0.0'", "'255.255.255.255'"}, kDiffers},
        {"double", {"-1e-320", "2.2250738585072014e-308", "-1.7976931348623157e308"}, kDiffers},
        {"float", {"3.4028234e38", "-3.4028234e38", "1.1754944e-38"}, kDiffers},
        {"year", {"NULL", "1970"}, kDiffers},
        {"bit(2)", {"b'00'", "b'11'", "NULL"}, kDiffers},
        {"geometrycollection",
         {"ST_GeomFromText('GEOMETRYCOLLECTION EMPTY')"},
         "ST_AsText({a}) <> ST_AsText({b})"},
        {"multipolygon",
         {"ST_GeomFromText('MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))', 3857)"},
         "NOT ST_Equals({a}, {b}) OR ST_SRID({a}) <> ST_SRID({b})"},
    };
    // The arguments go in by position, and the two database names have the same type, so the
    // compiler would not notice if they changed places. Both are the fixture's database here,
    // which gives the engine one database in both roles. The driver is dereferenced, so the
    // fixture must have set driver_ before the test body starts.
    velmo::testing::RoundTripEngine engine{*driver_, server_.database, server_.database,
                                           [](const std::string& name, const std::string& type) {
                                               // Puts the type text of a case unchanged after the
                                               // column name, so it may bring its own CHARACTER
                                               // SET, COLLATE or value list. For the type year and
                                               // the name t the result is CREATE TABLE t (id int
                                               // PRIMARY KEY, v year NULL). The closing NULL
                                               // matters for timestamp, which can otherwise be NOT
                                               // NULL by default, depending on a server setting.
                                               // The table name is not quoted here, so it must
                                               // arrive in a form that SQL accepts as it stands.
                                               return "CREATE TABLE " + name +
                                                      " (id int PRIMARY KEY, v " + type + " NULL)";
                                           },
                                           unique_name("rt")};
    // The test body has no assertion of its own, so whatever fails is reported from this call. To
    // cover another type or value, add an entry to the list above; the engine needs a change only
    // if the table needs another shape than id and v.
    velmo::testing::expect_round_trip(engine, cases);
}

}  // namespace
}  // namespace velmo::db::mysql::testing
