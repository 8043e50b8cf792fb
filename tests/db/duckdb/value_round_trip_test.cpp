// Every DuckDB type, nested ones with blobs inside, read and written back by Duplicate, Copy as
// INSERT and the SQL export, then compared with its original by the engine.

#include "db/value_round_trip.h"

#include <fmt/ranges.h>

#include "db/duckdb/arrow_reader.h"
#include "db/sql_split/splitter.h"
#include "duckdb_fixture.h"

namespace velmo::db::duckdb::testing {
namespace {

using velmo::testing::RoundTripCase;

class DuckDbRoundTrip : public DuckDbFixture {};

// Equal values with the same text, which tells -0 from 0 and keeps a TIMETZ's offset.
constexpr const char* kDiffers =
    "{a} IS DISTINCT FROM {b} OR {a}::VARCHAR IS DISTINCT FROM {b}::VARCHAR";

// Each case gives a column type, SQL expressions for its values and a predicate that is true when
// the original {a} and the copy {b} differ. The values are SQL source, so quotes are doubled for
// SQL and backslashes are doubled once more for C++.
TEST_F(DuckDbRoundTrip, EveryTypeComesBackAsItWent) {
    // Both types have to exist before a case names them. The label with a quote in it makes the
    // written statements escape enum values too.
    run("CREATE TYPE mood AS ENUM ('sad', 'it''s ok')");
    // An alias of JSON under a name of its own, used by the jj[] case to check that a list of an
    // aliased type comes back as well as a list of JSON itself.
    run("CREATE TYPE jj AS JSON");
    // Many values sit where a shortcut would lose something. 18446744073709551616 is one past 64
    // bits, '00000000011'::BIT has leading zeros that a number would drop, and the two 02:30:00
    // stamps with +02 and +01 are 00:30 and 01:30 in UTC. The UNION case needs its own predicate:
    // num 2 and str '2' both cast to the text 2, so only union_tag tells them apart. A type may be
    // listed several times with further values.
    const std::vector<RoundTripCase> cases = {
        {"BOOLEAN", {"true", "false"}, kDiffers},
        {"TINYINT", {"-128", "127"}, kDiffers},
        {"SMALLINT", {"-32768", "32767"}, kDiffers},
        {"INTEGER", {"-2147483648", "2147483647"}, kDiffers},
        {"BIGINT", {"-9223372036854775808", "9223372036854775807"}, kDiffers},
        {"HUGEINT",
         {"-170141183460469231731687303715884105728", "170141183460469231731687303715884105727"},
         kDiffers},
        {"UTINYINT", {"255"}, kDiffers},
        {"UBIGINT", {"18446744073709551615"}, kDiffers},
        {"UHUGEINT", {"340282366920938463463374607431768211455"}, kDiffers},
        {"FLOAT",
         {"'-0.0'", "'nan'", "'inf'", "'-inf'", "0.1", "3.4028235e38", "16777217"},
         kDiffers},
        {"DOUBLE",
         {"'-0.0'", "'nan'", "'inf'", "'-inf'", "0.1", "0.30000000000000004",
          "1.7976931348623157e308", "5e-324", "123456789012345680"},
         kDiffers},
        {"DECIMAL(18,3)", {"-0.050", "999999999999999.999"}, kDiffers},
        {"DECIMAL(38,10)", {"-1234567890123456789012345678.0123456789"}, kDiffers},
        {"VARCHAR",
         {"''", "'it''s'", "'back\\slash'", "'ünï©ødé 😀'", "'NULL'", "'[1, 2]'"},
         kDiffers},
        {"BLOB", {"''::BLOB", "'\\x00\\xFF\\x5C\\x27'::BLOB", "'plain'::BLOB"}, kDiffers},
        {"DATE",
         {"'infinity'", "'-infinity'", "'0001-01-01'", "'2000-02-29'", "'0001-01-01 (BC)'",
          "'0002-12-31 (BC)'", "'9999-12-31'", "'10000-01-01'"},
         kDiffers},
        {"TIME", {"'00:00:00'", "'23:59:59.999999'"}, kDiffers},
        {"TIMETZ", {"'12:34:56+05:45'", "'00:00:00-15:59'", "'23:59:59.000001+00'"}, kDiffers},
        {"TIMESTAMP",
         {"'infinity'", "'-infinity'", "'2024-01-01 00:00:00.123456'", "'0001-01-01 00:00:00'",
          "'0001-12-31 (BC) 23:59:59.999999'", "'10000-01-01 00:00:00'"},
         kDiffers},
        {"TIMESTAMP_S", {"'2024-01-01 00:00:01'"}, kDiffers},
        {"TIMESTAMP_MS", {"'2024-01-01 00:00:00.123'"}, kDiffers},
        {"TIMESTAMP_NS",
         {"'2024-01-01 00:00:00.123456789'", "'1969-12-31 23:59:59.999999999'"},
         kDiffers},
        // Both sides of a repeated hour when daylight saving time ends.
        {"TIMESTAMPTZ",
         {"'2024-10-27 02:30:00+02'", "'2024-10-27 02:30:00+01'", "'infinity'"},
         kDiffers},
        {"INTERVAL",
         {"INTERVAL '1 year 2 months 3 days 04:05:06.789'", "INTERVAL '-1 microsecond'",
          "INTERVAL '1 month -1 day'"},
         kDiffers},
        {"UUID", {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}, kDiffers},
        {"BIT", {"'101010'::BIT", "'1'::BIT", "'00000000011'::BIT"}, kDiffers},
        {"mood", {"'sad'", "'it''s ok'"}, kDiffers},
        {"JSON", {"'{\"a\": [1, 2.50]}'"}, kDiffers},
        {"DECIMAL(38,0)",
         {"99999999999999999999999999999999999999", "-99999999999999999999999999999999999999"},
         kDiffers},
        {"DECIMAL(38,38)",
         {"'0.99999999999999999999999999999999999999'",
          "'-0.00000000000000000000000000000000000001'"},
         kDiffers},
        {"DECIMAL(4,1)", {"-0.5", "999.9"}, kDiffers},
        {"USMALLINT", {"65535"}, kDiffers},
        {"UINTEGER", {"4294967295"}, kDiffers},
        {"UUID",
         {"'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
          "'7fffffff-ffff-ffff-ffff-ffffffffffff'", "'80000000-0000-0000-0000-000000000000'"},
         kDiffers},
        {"DATE", {"'0044-03-15 (BC)'", "'5877642-06-25'"}, kDiffers},
        {"TIMESTAMP", {"'0044-03-15 (BC) 12:00:00'", "'294247-01-10 04:00:54.775806'"}, kDiffers},
        {"TIMESTAMP_NS",
         {"'1677-09-22 00:00:00.000000001'", "'2262-04-11 23:47:16.854775806'"},
         kDiffers},
        {"TIMESTAMP_S", {"'1960-01-01 00:00:00'"}, kDiffers},
        {"TIMESTAMPTZ",
         {"'2000-01-01 00:00:00.000001+14'", "'0044-03-15 (BC) 12:00:00+00'"},
         kDiffers},
        {"TIME", {"'24:00:00'"}, kDiffers},
        {"INTERVAL",
         {"INTERVAL '2147483647 months'", "INTERVAL '-2147483647 days'", "INTERVAL '1000000 hours'",
          "to_microseconds(-1)"},
         kDiffers},
        {"HUGEINT", {"0", "-1", "18446744073709551616", "-18446744073709551616"}, kDiffers},
        {"UHUGEINT", {"18446744073709551616", "0"}, kDiffers},
        {"FLOAT[]", {"[-0.0, 'nan', 1.4e-45]::FLOAT[]"}, kDiffers},
        {"VARCHAR[]", {"['\"', '''', '\\', ' lead', 'trail ', NULL]"}, kDiffers},
        {"MAP(VARCHAR, VARCHAR)",
         {"MAP {'k': NULL, '': 'e', 'a''b': '=', 'x=y': 'a, b'}"},
         kDiffers},
        {"MAP(INTEGER, INTEGER[])", {"MAP {1: [1, NULL], 2: NULL}"}, kDiffers},
        {"STRUCT(a INTEGER, b VARCHAR)",
         {"{'a': NULL, 'b': NULL}", "NULL", "{'a': 1, 'b': 'NULL'}"},
         kDiffers},
        {"STRUCT(\"it's\" INTEGER, \"a b\" VARCHAR)", {"{'it''s': 1, 'a b': 'x'}"}, kDiffers},
        {"HUGEINT[]",
         {"[-170141183460469231731687303715884105728, 170141183460469231731687303715884105727]"},
         kDiffers},
        {"DECIMAL(38,10)[]",
         {"[-1234567890123456789012345678.0123456789, 0.0000000001]"},
         kDiffers},
        {"UUID[]", {"['ffffffff-ffff-ffff-ffff-ffffffffffff'::UUID, NULL]"}, kDiffers},
        {"INTERVAL[]", {"[INTERVAL '1 month -1 day', INTERVAL '-1 microsecond']"}, kDiffers},
        {"DATE[]", {"['infinity'::DATE, '0044-03-15 (BC)'::DATE]"}, kDiffers},
        {"mood[]", {"['it''s ok', NULL]::mood[]"}, kDiffers},
        {"BLOB", {"'\\x00'::BLOB", "'\\x00\\x00'::BLOB", "'a\\x00b'::BLOB"}, kDiffers},
        {"VARCHAR", {"'\\x00 not a blob'", "chr(0)", "'line\r\nend'"}, kDiffers},
        {"INTEGER[]", {"[]", "[1, NULL, 3]"}, kDiffers},
        // NULL apart from the empty text and from zero.
        {"INTEGER", {"NULL", "0"}, kDiffers},
        {"VARCHAR", {"NULL", "''", "'NULL'"}, kDiffers},
        {"VARCHAR[]",
         {"['a b', NULL, 'NULL', '', 'it''s', 'back\\slash', '[x]', 'a, b', '{k}']"},
         kDiffers},
        {"BLOB[]", {"['\\x00\\xFF'::BLOB, 'a,b'::BLOB, '\\x5C\\x27'::BLOB, NULL]"}, kDiffers},
        {"DOUBLE[]", {"['nan'::DOUBLE, 'inf'::DOUBLE, 0.1, 1e300]"}, kDiffers},
        {"INTEGER[][]", {"[[1, 2], NULL, []]"}, kDiffers},
        {"INTEGER[2]", {"[1, 2]::INTEGER[2]"}, kDiffers},
        {"STRUCT(a BLOB, b VARCHAR, \"c d\" INTEGER)",
         {"{'a': '\\x00\\xFF'::BLOB, 'b': 'x, y', 'c d': NULL}"},
         kDiffers},
        {"STRUCT(t TIMESTAMPTZ, d DATE, i INTERVAL, u UUID)",
         {"{'t': TIMESTAMPTZ '2024-10-27 02:30:00+01', 'd': DATE '2024-01-01', 'i': INTERVAL 1 "
          "DAY, 'u': "
          "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'}"},
         kDiffers},
        {"MAP(VARCHAR, BLOB)", {"MAP {'k': '\\x00'::BLOB, 'a=b': 'x'::BLOB}"}, kDiffers},
        {"STRUCT(l BLOB[])[]", {"[{'l': ['\\x01'::BLOB]}, NULL]"}, kDiffers},
        {"TIMETZ[]", {"['12:34:56+05:45'::TIMETZ, '00:00:00-15:59'::TIMETZ, NULL]"}, kDiffers},
        {"BIT[]", {"['101010'::BIT, '1'::BIT, '00000000011'::BIT, NULL]"}, kDiffers},
        {"STRUCT(t TIMETZ, b BIT, n TIMESTAMP_NS)",
         {"{'t': '23:59:59.000001+00'::TIMETZ, 'b': '0001'::BIT, 'n': '2024-01-01 "
          "00:00:00.123456789'::TIMESTAMP_NS}"},
         kDiffers},
        {"MAP(BIT, TIMETZ)", {"MAP {'01'::BIT: '12:00:00+05:45'::TIMETZ}"}, kDiffers},
        {"STRUCT(l TIMETZ[], s STRUCT(b BIT))[]",
         {"[{'l': ['01:02:03-01:30'::TIMETZ], 's': {'b': '10'::BIT}}]"},
         kDiffers},
        {"VARCHAR",
         {"'cr' || chr(13) || 'x'", "chr(13)", "'\"dq\"'", "' lead'", "'trail '", "'\\N'",
          "'a' || chr(9) || 'b'", "'0x00'", "'\\x41'", "chr(65279) || 'bom'",
          "'😀' || chr(0) || '😀'"},
         kDiffers},
        {"JSON",
         {"'\"\\u0000\"'", "'null'", "'\"text\"'", "'12345678901234567890123'", "'[1e400]'",
          "'{\"k\": \"\\r\"}'", "'{}'"},
         kDiffers},
        {"ENUM('', 'a b', 'x''y')", {"''", "'a b'", "'x''y'"}, kDiffers},
        {"STRUCT(\"NULL\" VARCHAR)", {"{'NULL': 'NULL'}"}, kDiffers},
        {"VARCHAR[]", {"[chr(13), chr(10), chr(9), '\"', '''''']"}, kDiffers},
        {"MAP(VARCHAR, INTEGER)", {"MAP {}", "MAP {'': 1, 'NULL': NULL}"}, kDiffers},
        {"INTEGER[3]", {"[1, NULL, 3]::INTEGER[3]"}, kDiffers},
        {"TIMESTAMPTZ", {"'1899-12-31 23:59:59.999999+00'", "'-infinity'"}, kDiffers},
        {"TIMESTAMP_MS", {"'1899-12-31 23:59:59.999'", "'0001-01-01 00:00:00'"}, kDiffers},
        {"TIME", {"'00:00:00.000001'", "NULL"}, kDiffers},
        {"BLOB", {"'NULL'::BLOB", "'\\xEF\\xBB\\xBF'::BLOB", "'\\x0D\\x0A'::BLOB"}, kDiffers},
        {"BIGNUM[]",
         {"['-1'::BIGNUM, NULL, '99999999999999999999999999999999999999999'::BIGNUM]"},
         kDiffers},
        {"STRUCT(b BIGNUM)",
         {"{'b': '-99999999999999999999999999999999999999999'::BIGNUM}", "{'b': '0'::BIGNUM}"},
         kDiffers},
        {"MAP(BIGNUM, BIGNUM)",
         {"MAP {'-340282366920938463463374607431768211456'::BIGNUM: '65536'::BIGNUM}"},
         kDiffers},
        {"BIGNUM[][]", {"[['-128'::BIGNUM, '128'::BIGNUM], [], NULL]"}, kDiffers},
        {"BIGNUM",
         {"'-"
          "1797693134862315700000000000000000000000000000000000000000000000000000000000000000000000"
          "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "000000000000000000000000000000000000000'",
          "0", "-0", "-1", "255", "-256", "128", "-128", "-255", "65536", "-65536", "16777216",
          "-16777216", "-4294967296", "340282366920938463463374607431768211455",
          "'-' || repeat('9876543210', 40)", "repeat('1234567890', 50)"},
         kDiffers},
        // JSON under a list, struct, map or union: the read names its values as texts, which
        // the engine would parse as one JSON document were they written back as they read.
        {"JSON[]",
         {"['{\"a\": [1, 2.50]}', 'null', NULL, '\"it''s\"', '[1e400]']::JSON[]", "[]::JSON[]"},
         kDiffers},
        {"JSON[][]", {"[['1', NULL], NULL, []]::JSON[][]"}, kDiffers},
        {"JSON[2]", {"['{}', NULL]::JSON[2]"}, kDiffers},
        {"jj[]", {"['[1]', '\"x\"']::jj[]"}, kDiffers},
        {"STRUCT(l JSON[], \"json\" JSON, \"a b\" mood)",
         {"{'l': ['{\"k\": \"v\"}', NULL], 'json': '[true]', 'a b': 'it''s ok'}"},
         kDiffers},
        {"MAP(VARCHAR, JSON[])", {"MAP {'k': ['1', 'null']::JSON[], 'n': NULL}"}, kDiffers},
        {"MAP(JSON, INTEGER)", {"MAP {'[1]'::JSON: 1}"}, kDiffers},
        {"STRUCT(j JSON)[]", {"[{'j': '{\"a\": 1}'}, NULL]"}, kDiffers},
        {"STRUCT(e mood, b BIT, n BIGNUM)[]",
         {"[{'e': 'it''s ok', 'b': '0101'::BIT, 'n': '-99999999999999999999999'::BIGNUM}]"},
         kDiffers},
        // Names that would read as types were the type's text to name them bare.
        {"STRUCT(\"x JSON); DROP TABLE t; SELECT (1\" INTEGER)",
         {"{'x JSON); DROP TABLE t; SELECT (1': 1}"},
         kDiffers},
        {"STRUCT(\"raw json\" INTEGER, \"x JSON, y\" INTEGER)",
         {"{'raw json': 1, 'x JSON, y': 2}"},
         kDiffers},
        {"STRUCT(\"q\"\"uote json\" VARCHAR)", {"{'q\"uote json': 'x'}"}, kDiffers},
        // No CSV path: a field names no member (DuckDB reads the text "2" as the VARCHAR member),
        // so the export refuses it (below).
        {"UNION(num INTEGER, str VARCHAR)",
         {"union_value(num := 2)", "union_value(str := 'x')", "union_value(str := '2')"},
         "{a}::VARCHAR IS DISTINCT FROM {b}::VARCHAR OR union_tag({a}) IS DISTINCT FROM "
         "union_tag({b})",
         true,
         true,
         false},
    };
    // The driver, the place to work in and a way to create tables are handed over together, since
    // the helper is shared in the velmo::testing namespace while the CREATE TABLE text belongs to
    // this engine.
    velmo::testing::expect_round_trip({*driver_, std::string("main"), "main",
                                       [](const std::string& name, const std::string& type) {
                                           // The name and type go into the statement exactly as
                                           // given, so both must already be valid SQL. The key is
                                           // on id rather than v, because v has to accept NULL and
                                           // repeated values.
                                           return "CREATE TABLE " + name +
                                                  " (id INTEGER PRIMARY KEY, v " + type + ")";
                                       }},
                                      cases);
}

// A query result's struct fields named as a file's keys may be: Copy as INSERT and the SQL
// export write each row as one statement that runs, whatever the names hold.
TEST_F(DuckDbRoundTrip, AQueryResultsFieldNamesStayNamesInTheWrittenStatements) {
    // A struct's type and a value of it, by the names of its fields.
    const std::pair<std::string, std::string> cases[] = {
        {"\"x JSON); DROP TABLE named; SELECT (1\" INTEGER",
         "'x JSON); DROP TABLE named; SELECT (1': 1"},
        {"\"raw json\" INTEGER", "'raw json': 1"},
        {"\"x JSON, y\" INTEGER", "'x JSON, y': 1"},
        {"\"q\"\"uote json\" VARCHAR", "'q\"uote json': 'x'"},
    };
    // Each field list and value describe the same struct twice, once as a type with double-quoted
    // names and once as a literal with single-quoted ones. The names hold semicolons, commas,
    // brackets and the word json, all of which mean something in a type's text when left bare.
    for (const auto& [fields, value] : cases) {
        SCOPED_TRACE(fields);
        // Replacing the table gives each case its own struct type and an empty start, which the
        // count of two at the end relies on.
        run("CREATE OR REPLACE TABLE named (v STRUCT(" + fields + "))");
        // The value comes from a bare SELECT, not from the table, so the type used below is the
        // one the result reports and not the one declared here.
        const auto rows = query("SELECT {" + value + "} AS v");
        ASSERT_EQ(rows.row_count(), 1u);
        // This text is all that the copied INSERT learns about the struct. Were a field name left
        // unquoted in it, a cast built from it could end early or name another type.
        const std::string type = rows.columns()[0].type_name.value_or("");

        const std::vector<driver::ColumnValue> row = {{"v", rows.cell(0, 0)}};
        // First way, Copy as INSERT: a row edit gives a statement with its values kept apart, and
        // the next step writes them into the text using the column's type.
        const auto statement =
            sql::row_edit_statement(driver::kDialectDuckDb, "main", "named",
                                    driver::RowEdit::insert(row), false, std::nullopt);
        ASSERT_TRUE(statement) << statement.error().display();
        // Types are paired with columns by name, so v here has to match both the column in the row
        // above and the one in the table.
        const std::vector<std::pair<std::string, std::string>> types = {{"v", type}};
        const auto copied =
            sql_params::inline_typed_params(driver::kDialectDuckDb, *statement, types);
        ASSERT_TRUE(copied) << copied.error().display();

        // Second way, the SQL export: the batch takes its column names from the result, receives
        // the types, then the row, and writes nothing into the string until it is flushed.
        transfer::InsertBatch batch(driver::kDialectDuckDb, "named", transfer::column_names(rows),
                                    {}, 100);
        // Set before the row is added, so that the batch knows the struct's type when it has to
        // write the value.
        batch.set_column_types(transfer::column_types(rows));
        batch.add(rows.row(0));
        std::string exported;
        batch.flush_to(exported);

        for (const std::string& text : {*copied, exported}) {
            // The first case carries two semicolons inside a field name. If the name lost its
            // quotes, the splitter would see three statements, with DROP TABLE named as the
            // second. Exactly one piece shows that the semicolons stayed within the name.
            EXPECT_EQ(sql_split::split_statement_texts(driver::kDialectDuckDb, text).size(), 1u)
                << text;
            // Running the text proves more than its shape: the engine has to accept the type, the
            // names and the value together. Each of the two texts adds one row.
            run(text);
        }
        // Only rows equal to the original struct are counted, so 2 means that both ways stored the
        // right value. A row that went in altered would leave the count at 1 or 0.
        const auto stored = query("SELECT count(*) FILTER (WHERE v = {" + value + "}) FROM named");
        EXPECT_EQ(stored.cell(0, 0), driver::CellValue::from_int(2)) << type;
    }
}

// A UNION's member is no part of its CSV field: the export refuses the column, naming it and its
// type, and the file that was there stays as it was. NULLs and other columns go out as ever.
TEST_F(DuckDbRoundTrip, UnionsAreRefusedByTheCsvExport) {
    // Holds the target file, and stays in scope until the last export of the test has run.
    const storage::testing::TempFolder folder;
    const auto target = folder / "out.csv";
    {
        // The inner block closes the stream, so the old contents are on disk before the export
        // starts. Binary mode keeps the line end a single byte on every platform, which the exact
        // comparison below needs.
        std::ofstream old(target, std::ios::binary);
        old << "old contents\n";
    }
    transfer::ExportFormat format;
    format.csv.dialect = driver::kDialectDuckDb;
    // The export takes both by reference: progress is its to update, while cancel is constant and
    // false, so a cancelled outcome cannot be mistaken for the refusal.
    std::atomic<std::uint64_t> progress{0};
    const std::atomic<bool> cancel{false};
    run("CREATE TABLE u (id INTEGER, v UNION(num INTEGER, str VARCHAR))");
    // The first row can be exported and the second cannot. With ORDER BY id the refusal therefore
    // comes after a good row, which is where an export writing straight into the target would
    // already have destroyed the old file.
    run("INSERT INTO u VALUES (1, NULL), (2, union_value(num := 2))");
    const auto outcome = transfer::write_export(query("SELECT id, v FROM u ORDER BY id"), format,
                                                target, progress, cancel);
    // get_if yields null when the outcome is of another kind, so the assertion has to come before
    // the message is read.
    const auto* failed = std::get_if<transfer::outcome::Failed>(&outcome);
    ASSERT_TRUE(failed);
    // The whole sentence is compared, with the column's name and its type in the lower-case form
    // that the result reports. Rewording the message means changing it here too.
    EXPECT_EQ(
        failed->message,
        "The value of column v (union(num integer, str varchar)) cannot be written to a CSV file: "
        "no field says which member of the union it is");
    std::ifstream in(target, std::ios::binary);
    // Stream buffer iterators take every byte, white space included, so an added, missing or
    // changed byte would fail the comparison.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents\n");
    // Only NULLs: nothing to refuse.
    EXPECT_TRUE(std::holds_alternative<transfer::outcome::Done>(transfer::write_export(
        query("SELECT id, v FROM u WHERE v IS NULL"), format, target, progress, cancel)));
}

// What the reads hold: the offset of a TIMETZ, every nanosecond, a BIT's own digits, a BIGNUM's
// digits, nested values in the engine's own text and a union member in its own kind.
TEST_F(DuckDbRoundTrip, ReadsHoldTheWholeValue) {
    // These cases look at the cell itself, which a round trip cannot do: two mistakes that cancel
    // out would pass there. Note that '-0' as a BIGNUM reads as 0, and that union members differ
    // in kind, num 2 being an int cell and str '2' a text cell. In nested text the engine doubles
    // a backslash, so the byte 00 of a blob reads as two backslashes and x00.
    const std::vector<std::pair<std::string, driver::CellValue>> cases = {
        {"'12:34:56+05:45'::TIMETZ", driver::CellValue::from_date_time("12:34:56+05:45")},
        {"'00:00:00.5-15:59'::TIMETZ", driver::CellValue::from_date_time("00:00:00.5-15:59")},
        {"'2024-01-01 00:00:00.123456789'::TIMESTAMP_NS",
         driver::CellValue::from_date_time("2024-01-01 00:00:00.123456789")},
        {"'1969-12-31 23:59:59.999999999'::TIMESTAMP_NS",
         driver::CellValue::from_date_time("1969-12-31 23:59:59.999999999")},
        {"'101010'::BIT", driver::CellValue::from_text("101010")},
        {"'000000000011'::BIT", driver::CellValue::from_text("000000000011")},
        {"['\\x00\\xFF'::BLOB, 'a,b'::BLOB, '\\x5C'::BLOB]",
         driver::CellValue::from_text("['\\\\x00\\\\xFF', 'a,b', '\\\\x5C']")},
        {"{'a': '\\x01'::BLOB, 'b': 'it''s'}",
         driver::CellValue::from_text("{'a': '\\\\x01', 'b': 'it\\'s'}")},
        {"MAP {'k': 1}", driver::CellValue::from_text("{'k'=1}")},
        {"'-18446744073709551616'::BIGNUM", driver::CellValue::from_text("-18446744073709551616")},
        {"'0'::BIGNUM", driver::CellValue::from_text("0")},
        {"'-0'::BIGNUM", driver::CellValue::from_text("0")},
        {"'-256'::BIGNUM", driver::CellValue::from_text("-256")},
        {"'-' || repeat('9876543210', 40)::BIGNUM",
         driver::CellValue::from_text("-" +
                                      [] {
                                          std::string digits;
                                          // Forty times ten digits gives 400, the same as
                                          // repeat('9876543210', 40) in the SQL beside it and far
                                          // beyond any built-in integer.
                                          for (int i = 0; i < 40; ++i) digits += "9876543210";
                                          return digits;
                                      }())},
        {"union_value(num := 2)::UNION(num INTEGER, str VARCHAR)", driver::CellValue::from_int(2)},
        {"union_value(str := '2')::UNION(num INTEGER, str VARCHAR)",
         driver::CellValue::from_text("2")},
    };
    for (const auto& [expression, want] : cases) {
        const auto rows = query("SELECT " + expression);
        // The expression goes into the message because all cases share these lines. A missing row
        // ends the test before the cell is touched.
        ASSERT_EQ(rows.row_count(), 1u) << expression;
        EXPECT_EQ(rows.cell(0, 0), want)
            << expression << " read as " << driver::cell_display_text(rows.cell(0, 0));
    }
}

// A BIGNUM's stored bytes: a header of sign and byte count, then the magnitude, most
// significant byte first, every byte inverted when negative. Bytes whose header does not count
// them are not read as a number.
TEST(BigNumText, ReadsTheStoredBytesOrNothing) {
    // The header is three bytes, with the top bit set for zero and above. 80 00 02 01 00 counts
    // two bytes, 01 00, giving 256; inverted, 7F FF FD FE FF is the same with a minus sign. The
    // refused ones count two bytes but hold one, count one but hold two, count none, or are empty.
    // 00 00 01 01 has a clear top bit, so its header is inverted and counts 8'388'606 bytes where
    // one follows. Lengths are passed explicitly because a zero byte would otherwise end the
    // string.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {std::string("\x80\x00\x01\x00", 4), "0"},
        {std::string("\x80\x00\x01\x01", 4), "1"},
        {std::string("\x7F\xFF\xFE\xFE", 4), "-1"},
        {std::string("\x80\x00\x02\x01\x00", 5), "256"},
        {std::string("\x7F\xFF\xFD\xFE\xFF", 5), "-256"},
        {std::string("\x80\x00\x09\x01\x00\x00\x00\x00\x00\x00\x00\x00", 12),
         "18446744073709551616"},
        {std::string("\x80\x00\x04\x3B\x9A\xCA\x00", 7), "1000000000"},
        {std::string("\x80\x00\x02\x01", 4), std::nullopt},
        {std::string("\x80\x00\x01\x01\x00", 5), std::nullopt},
        {std::string("\x00\x00\x01\x01", 4), std::nullopt},
        {std::string("\x80\x00\x00", 3), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [stored, want] : cases) {
        // The stored bytes are mostly unprintable, so a failure shows them in hex. Going through
        // unsigned char makes the byte 80 print as 80 and not as a negative number.
        SCOPED_TRACE(fmt::format(
            "{:02x}", fmt::join(std::vector<unsigned char>(stored.begin(), stored.end()), " ")));
        // Both sides are optionals, so a refused input has to give no value at all; an empty text
        // or 0 would not count as equal.
        EXPECT_EQ(big_num_text(stored), want);
    }
}

}  // namespace
}  // namespace velmo::db::duckdb::testing
