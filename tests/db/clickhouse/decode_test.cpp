/*
 * Checks, without a server, how ClickHouse text becomes typed values: column type names are sorted
 * into categories, tab-separated fields turn into cells, and recorded response bodies are read row
 * by row up to their end or an error. Most tests walk a table of inputs with their expected
 * results and print the failing input. The stream tests share one helper that drains a body into
 * an outcome, keeping the rows read before a failure. Later tests cover picking clauses out of
 * CREATE statements and turning column rows into descriptions.
 */
#include "db/clickhouse/decode.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "db/clickhouse/recorded_body.h"
#include "db/clickhouse/result_reader.h"

namespace velmo::db::clickhouse {
namespace {

using decode::parse_column_type;
using driver::CellKind;
using driver::CellValue;

TEST(ClickHouseColumnTypes, CategoryAndNullableFollowTheUnwrappedBaseName) {
    struct Case {
        std::string_view text;
        TypeCategory category;
        bool nullable;
    };
    // Nullable and LowCardinality are peeled off in either order, and SimpleAggregateFunction
    // gives way to its argument type, so SimpleAggregateFunction(sum, Nullable(UInt64)) is a
    // nullable UnsignedInt. With no argument type, as in SimpleAggregateFunction(f), the category
    // is Other. Array(Nullable(Int32)) is not nullable, since the nulls belong to its elements.
    // Names are case-sensitive: int32 falls to Other.
    const Case cases[] = {
        {"Nullable(Int64)", TypeCategory::SignedInt, true},
        {"LowCardinality(Nullable(String))", TypeCategory::Text, true},
        {"Nullable(LowCardinality(String))", TypeCategory::Text, true},
        {"Nullable(Nothing)", TypeCategory::Other, true},
        {"DateTime64(3, 'Asia/Tokyo')", TypeCategory::DateTime, false},
        {"DateTime('UTC')", TypeCategory::DateTime, false},
        {"Decimal(38, 10)", TypeCategory::WideNumber, false},
        {"Decimal128(4)", TypeCategory::WideNumber, false},
        {"UInt256", TypeCategory::WideNumber, false},
        {"Array(Nullable(Int32))", TypeCategory::Structured, false},
        {"Map(String, UInt64)", TypeCategory::Structured, false},
        {"AggregateFunction(uniq, UInt64)", TypeCategory::AggregateState, false},
        {"SimpleAggregateFunction(max, DateTime)", TypeCategory::DateTime, false},
        {"SimpleAggregateFunction(sum, Nullable(UInt64))", TypeCategory::UnsignedInt, true},
        {"SimpleAggregateFunction(anyLast, Tuple(a String, b UInt8))", TypeCategory::Structured,
         false},
        {"SimpleAggregateFunction(f)", TypeCategory::Other, false},
        {"int32", TypeCategory::Other, false},
        {"nullable(Int8)", TypeCategory::Other, false},
        {"Nullable", TypeCategory::Other, false},
        {"", TypeCategory::Other, false},
        {"  Bool ", TypeCategory::Bool, false},
        {"Float32", TypeCategory::Float, false},
        {"BFloat16", TypeCategory::Float, false},
        {"Enum8('a' = 1)", TypeCategory::Other, false},
        {"UUID", TypeCategory::Other, false},
        {"FixedString(4)", TypeCategory::Text, false},
        {"Date32", TypeCategory::DateTime, false},
    };
    for (const Case& c : cases) {
        const ClickHouseColumnType type = parse_column_type(c.text);
        // The text stays exactly as given, even where the category needed trimming: "  Bool " is
        // still Bool but keeps its spaces here.
        EXPECT_EQ(type.text, c.text);
        EXPECT_EQ(type.category, c.category) << c.text;
        EXPECT_EQ(type.nullable, c.nullable) << c.text;
    }
}

// Each raw field (still escaped) with its column type, and the cell it must become.
TEST(ClickHouseFieldDecoding, EachCategoryGivesItsCell) {
    struct Case {
        std::string_view type;
        std::string_view raw;
        CellValue cell;
    };
    // A value that doesn't fit its type falls back to text and loses no digits:
    // 9223372036854775807 is the largest Int64, so 9223372036854775808 stays text. Only a whole
    // field of backslash and N is null; an escaped backslash before N is the two-character text,
    // and an empty field is empty text. Bytes that aren't UTF-8 stay bytes in a String, while in
    // an Int32 each of the two becomes a U+FFFD replacement character. Array text keeps its
    // escapes, as they are part of the literal.
    const Case cases[] = {
        {"String", "\\N", CellValue::null()},
        {"Int32", "\\N", CellValue::null()},
        {"String", "\\\\N", CellValue::from_text("\\N")},
        {"Int32", "", CellValue::from_text("")},
        {"String", "", CellValue::from_text("")},
        {"Int64", "-9223372036854775808", CellValue::from_int(INT64_MIN)},
        {"Int64", "9223372036854775808", CellValue::from_text("9223372036854775808")},
        {"UInt64", "18446744073709551615", CellValue::from_uint(UINT64_MAX)},
        {"UInt64", "18446744073709551616", CellValue::from_text("18446744073709551616")},
        {"Int128", "170141183460469231731687303715884105727",
         CellValue::from_text("170141183460469231731687303715884105727")},
        {"UInt8", "+5", CellValue::from_uint(5)},
        {"UInt8", "-1", CellValue::from_text("-1")},
        {"Int8", "+-1", CellValue::from_text("+-1")},
        {"Int8", "1 ", CellValue::from_text("1 ")},
        {"Bool", "true", CellValue::from_uint(1)},
        {"Bool", "0", CellValue::from_uint(0)},
        {"Bool", "TRUE", CellValue::from_text("TRUE")},
        {"Float64", "1e308", CellValue::from_float(1e308)},
        {"Float64", "1e309", CellValue::from_text("1e309")},
        // Not-a-number and the infinities are floats, which every write takes back.
        {"Float64", "nan", CellValue::from_float(std::numeric_limits<double>::quiet_NaN())},
        {"Float64", "-inf", CellValue::from_float(-std::numeric_limits<double>::infinity())},
        {"Nullable(Float32)", "0.5", CellValue::from_float(0.5)},
        {"String", "a\\tb", CellValue::from_text("a\tb")},
        {"Array(String)", "a\\tb", CellValue::from_text("a\\tb")},
        {"Array(String)", "['a','b\\'c']", CellValue::from_text("['a','b\\'c']")},
        {"String", "\xff\xfe", CellValue::from_bytes(std::string_view("\xff\xfe"))},
        {"Int32", "\xff\xfe", CellValue::from_text("\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"AggregateFunction(uniq, UInt64)", "abc", CellValue::from_bytes(std::string_view("abc"))},
        {"DateTime64(3)", "2024-05-01 13:45:00.123",
         CellValue::from_date_time("2024-05-01 13:45:00.123")},
        {"Date", "\xff", CellValue::from_bytes(std::string_view("\xff"))},
        {"Decimal(10, 2)", "12.50", CellValue::from_text("12.50")},
        {"UUID", "61f0c404-5cb3-11e7-907b-a6006ad3dba0",
         CellValue::from_text("61f0c404-5cb3-11e7-907b-a6006ad3dba0")},
        {"LowCardinality(String)", "it\\'s", CellValue::from_text("it's")},
    };
    // One scratch serves all the cases, so each result is compared before the next decode_field
    // call is handed the same scratch.
    decode::FieldScratch scratch;
    for (const Case& c : cases) {
        const ClickHouseColumnType type = parse_column_type(c.type);
        const CellValue got = decode::field_cell(decode::decode_field(type, c.raw, scratch));
        // The NaN case passes only if CellValue equality counts two NaN cells as equal, unlike
        // plain doubles.
        EXPECT_EQ(got, c.cell) << c.type << " " << c.raw;
        // Checked separately so that a text cell and a bytes cell with the same content can't pass
        // for each other, whatever equality compares.
        EXPECT_EQ(got.kind(), c.cell.kind()) << c.type << " " << c.raw;
    }
    // An absent value is null whatever the type's text rules say, whereas an empty string in the
    // table above is empty text.
    EXPECT_EQ(decode_value(parse_column_type("String"), std::nullopt), CellValue::null());
    EXPECT_EQ(decode_value(parse_column_type("UInt16"), std::string_view("7")),
              CellValue::from_uint(7));
}

TEST(ClickHouseFieldDecoding, UnescapingUndoesOnlyTheTabSeparatedEscapes) {
    struct Case {
        std::string_view field;
        std::string_view text;
    };
    // An unknown escape loses its backslash and keeps its letter, so \a gives a and \v gives v.
    // The same happens to \N inside a longer field, because it means null only when it is the
    // whole field. A lone backslash at the end is kept. The expected NUL needs an explicit length
    // of 1, as a view built from the bare literal would be empty.
    const Case cases[] = {
        {"x\\ty", "x\ty"},
        {"a\\nb", "a\nb"},
        {"\\\\", "\\"},
        {"\\'", "'"},
        {"end\\", "end\\"},
        {"\\0", std::string_view("\0", 1)},
        {"\\b\\f\\r", "\b\f\r"},
        {"\\a\\v", "av"},
        {"x\\Ny", "xNy"},
        {"plain", "plain"},
        {"\xc3\xa9\\t", "\xc3\xa9\t"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode::unescape_tsv_field(c.field), c.text) << c.field;
}

// Rows and error can both be set: rows read before a failure stay. When opening fails, columns
// stays 0.
struct StreamOutcome {
    std::vector<std::vector<CellValue>> rows;
    std::optional<std::string> error;
    std::size_t columns = 0;
};

StreamOutcome stream(std::string body) {
    StreamOutcome outcome;
    auto opened = open_result_stream(std::make_unique<testing::RecordedBody>(std::move(body), 5));
    if (!opened) {
        outcome.error = opened.error().display();
        return outcome;
    }
    outcome.columns = opened->types().size();
    // The bound stops a reader that never reports its end from hanging the test. Bodies passed in
    // must therefore hold fewer than 100 rows, or the loop leaves before it reaches the end.
    for (int guard = 0; guard < 100; ++guard) {
        // There are three results: an error, a success holding no row, which is the end, and a
        // success holding a row.
        auto row = next_stream_row(*opened);
        if (!row) {
            outcome.error = row.error().display();
            return outcome;
        }
        if (!*row) {
            // The end stays the end.
            auto again = next_stream_row(*opened);
            // Reading past the end must succeed with no row again, rather than fail or repeat the
            // last one.
            EXPECT_TRUE(again && !*again);
            return outcome;
        }
        outcome.rows.push_back(std::move(**row));
    }
    return outcome;
}

TEST(ClickHouseResultStream, RowsArriveOneAtATimeWithTheirTypes) {
    // An empty body is a valid result with no columns, not a missing header.
    StreamOutcome empty = stream("");
    EXPECT_FALSE(empty.error);
    EXPECT_EQ(empty.columns, 0u);
    EXPECT_TRUE(empty.rows.empty());

    StreamOutcome header_only = stream("a\tb\nUInt8\tString\n");
    EXPECT_FALSE(header_only.error);
    EXPECT_EQ(header_only.columns, 2u);
    EXPECT_TRUE(header_only.rows.empty());

    // The real tab splits the fields, while the escaped one in x\ty becomes a tab inside the
    // second. Only the newline ends a row, so the carriage return stays in "last\r".
    StreamOutcome rows = stream("a\tb\nUInt8\tString\n1\tx\\ty\n\\N\tlast\r\n");
    ASSERT_FALSE(rows.error) << *rows.error;
    // Asserted rather than expected, because the lines below index both rows.
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0],
              (std::vector<CellValue>{CellValue::from_uint(1), CellValue::from_text("x\ty")}));
    EXPECT_EQ(rows.rows[1],
              (std::vector<CellValue>{CellValue::null(), CellValue::from_text("last\r")}));
}

TEST(ClickHouseResultStream, FailuresEndTheStreamWithClearErrors) {
    struct Case {
        std::string body;
        std::size_t rows_before;
        std::string error;
    };
    // A server exception can stand in place of the header or follow good rows. In the one-column
    // body it has as many fields as a real row, so the field count can't reveal it and the text
    // itself must be recognised.
    const Case cases[] = {
        {"Code: 60. DB::Exception: Table default.x doesn't exist\n", 0,
         "Query failed: Code: 60. DB::Exception: Table default.x doesn't exist"},
        {"a\n", 0, "Invalid data format: Result is missing the column type row"},
        {"a\tb\nUInt8\n", 0, "Invalid data format: Got 2 column names and 1 column types"},
        {"a\tb\nUInt8\tString\n1\tx\nCode: 241. DB::Exception: Memory limit exceeded\n", 1,
         "Query failed: Code: 241. DB::Exception: Memory limit exceeded"},
        {"a\nUInt8\n1\nCode: 241. DB::Exception: Memory limit exceeded\n", 1,
         "Query failed: Code: 241. DB::Exception: Memory limit exceeded"},
        {"a\tb\nUInt8\tString\n1\n", 0,
         "Invalid data format: Row has 1 fields, but the column count is 2"},
    };
    for (const Case& c : cases) {
        StreamOutcome outcome = stream(c.body);
        EXPECT_EQ(outcome.rows.size(), c.rows_before) << c.body;
        // A stream that ends without error compares as an empty string, which no case expects, so
        // a missed failure is caught.
        EXPECT_EQ(outcome.error.value_or(""), c.error) << c.body;
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse

#include "db/clickhouse/create_text.h"

namespace velmo::db::clickhouse {
namespace {

TEST(ClickHouseCreateText, ClausesAreTakenOnlyAtTheTopLevelAfterTheEngine) {
    // The parenthesis inside 'c)' is quoted and closes nothing. The one at index 8 does, and is
    // itself masked, so only index 0 and the last two characters are at the top level.
    const std::vector<bool> mask = top_level_mask("a(b,'c)'),d");
    EXPECT_EQ(mask, (std::vector<bool>{true, false, false, false, false, false, false, false, false,
                                       true, true}));
    // Holds two decoys before the engine: a column named ttl and a column's own TTL of 2 days.
    // Only the table's TTL of 1 day may be found.
    const std::string create =
        "CREATE TABLE db.t (`ttl` Int8, d Date TTL d + INTERVAL 2 DAY) ENGINE = MergeTree "
        "ORDER BY d TTL d + INTERVAL 1 DAY SETTINGS index_granularity = 8192";
    struct Case {
        std::string text;
        std::string keyword;
        std::optional<std::string> clause;
    };
    // A clause runs up to the next one, so TTL stops before SETTINGS and ORDER gives "BY d". Where
    // ttl is also the sorting column, the answer is no clause at all. The view has no engine, and
    // the quoted ENGINE TTL doesn't count.
    const Case cases[] = {
        {create, "TTL", "d + INTERVAL 1 DAY"},
        {create, "SETTINGS", "index_granularity = 8192"},
        {create, "ORDER", "BY d"},
        {"CREATE TABLE t (d Date) ENGINE = MergeTree ORDER BY ttl TTL d + INTERVAL 1 DAY", "TTL",
         std::nullopt},
        {"CREATE VIEW v AS SELECT 1 AS ttl, 2 AS settings", "TTL", std::nullopt},
        {"CREATE TABLE t (s String DEFAULT 'ENGINE TTL x') ENGINE = Log", "TTL", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(create_clause(c.text, c.keyword), c.clause) << c.text;
}

}  // namespace
}  // namespace velmo::db::clickhouse

#include "db/clickhouse/column_info.h"

namespace velmo::db::clickhouse {
namespace {

TEST(ClickHouseColumnInfo, TypeLabelsDefaultsAndEnumValuesFollowTheColumnRow) {
    struct Case {
        SystemColumn row;
        std::string data_type;
        std::string extra;
        std::optional<std::string> default_value;
        std::optional<std::vector<std::string>> enum_values;
        bool nullable;
    };
    // The label is the lower-cased base name without its arguments, after Nullable and
    // LowCardinality are removed; SimpleAggregateFunction is kept here, unlike in
    // parse_column_type. A default expression counts only when the row names a default kind, so
    // "ignored" gives none. The three closing flags are partition, sorting and primary key, and
    // extra joins its parts with a middle dot in UTF-8.
    const Case cases[] = {
        {{"e", "LowCardinality(Nullable(Enum8('a' = 1, 'b' = 2)))", "", "", "", false, false,
          false},
         "enum8",
         "",
         std::nullopt,
         std::vector<std::string>{"a", "b"},
         true},
        {{"id", "UInt32", "DEFAULT", "42", "", false, true, true},
         "uint32",
         "DEFAULT \xC2\xB7 sorting key \xC2\xB7 primary key",
         "42",
         std::nullopt,
         false},
        {{"m", "Date", "MATERIALIZED", "today()", "", true, false, false},
         "date",
         "MATERIALIZED \xC2\xB7 partition key",
         "today()",
         std::nullopt,
         false},
        {{"x", "Nullable(DateTime64(3))", "", "ignored", "", false, false, false},
         "datetime64",
         "",
         std::nullopt,
         std::nullopt,
         true},
        {{"s", "SimpleAggregateFunction(max, UInt8)", "", "", "", false, false, false},
         "simpleaggregatefunction",
         "",
         std::nullopt,
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        const driver::ColumnDescription info = column_info_from_row(c.row);
        EXPECT_EQ(info.name, c.row.name);
        EXPECT_EQ(info.column_type, c.row.type);
        EXPECT_EQ(info.data_type, c.data_type) << c.row.type;
        EXPECT_EQ(info.extra, c.extra) << c.row.type;
        EXPECT_EQ(info.default_value, c.default_value) << c.row.type;
        EXPECT_EQ(info.enum_values, c.enum_values) << c.row.type;
        EXPECT_EQ(info.nullable, c.nullable) << c.row.type;
    }
}

// A copied row leaves out what the server refuses to be given; an EPHEMERAL column may be given,
// and the test server is too old to make one.
TEST(ClickHouseColumnInfo, OnlyMaterializedAndAliasColumnsAreTheServers) {
    const auto column = [](std::string name, std::string kind) {
        SystemColumn c;
        c.name = std::move(name);
        c.type = "UInt32";
        c.default_kind = std::move(kind);
        return c;
    };
    const std::vector<SystemColumn> columns{column("id", ""), column("d", "DEFAULT"),
                                            column("m", "MATERIALIZED"), column("e", "EPHEMERAL"),
                                            column("al", "ALIAS")};
    // The result keeps the order of the columns, and a plain DEFAULT column is in neither list.
    EXPECT_EQ(computed_column_names(columns, is_server_filled_kind),
              (std::vector<std::string>{"m", "al"}));
    // Without the predicate, EPHEMERAL counts as computed too, so callers that build a copied row
    // must pass is_server_filled_kind.
    EXPECT_EQ(computed_column_names(columns), (std::vector<std::string>{"m", "e", "al"}));
}

}  // namespace
}  // namespace velmo::db::clickhouse
