#include "ui/content/grid/copy_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "grid_fixture.h"
#include "support/copied_lazy_rows.h"
#include "transfer/fields.h"
#include "ui/content/query_tab/statement_choice.h"

namespace velmo::ui::content::grid {
namespace {

using testing::F;
using testing::I;
using testing::N;
using testing::state_of;
using testing::T;

GridState people() {
    return state_of(
        {{"id", "integer"}, {"name", "text"}, {"note", "text"}},
        {{I(1), T("Ann"), T("a\tb")}, {I(2), N(), T("say \"hi\"")}, {I(3), T(""), T("x,y")}});
}

TEST(GridCopy, RangeFormsQuoteOnlyWhatNeedsIt) {
    GridState s = people();
    s.range = CellRange{0, 0, 2, 2};
    EXPECT_EQ(range_copy_text(s, RangeCopy::Copy),
              "1\tAnn\t\"a\tb\"\n2\tNULL\t\"say \"\"hi\"\"\"\n3\t\"\"\tx,y");
    EXPECT_EQ(range_copy_text(s, RangeCopy::CopyWithColumnNames),
              "id\tname\tnote\n1\tAnn\t\"a\tb\"\n2\tNULL\t\"say \"\"hi\"\"\"\n3\t\"\"\tx,y");
    EXPECT_EQ(range_copy_text(s, RangeCopy::CopyAsInList), std::nullopt);  // three columns
    s.range.reset();
    EXPECT_EQ(range_copy_text(s, RangeCopy::Copy), std::nullopt);
}

TEST(GridCopy, RowFormsTsvCsvJson) {
    GridState s = people();
    const auto all = CopyRows::run(0, 3);
    EXPECT_EQ(rows_copy_text(s, CopyFormat::Csv, all, {}),
              "id,name,note\n1,Ann,a\tb\n2,,\"say \"\"hi\"\"\"\n3,\"\",\"x,y\"");
    EXPECT_EQ(rows_copy_text(s, CopyFormat::Tsv, CopyRows::of({1}), {}),
              "id\tname\tnote\n2\tNULL\t\"say \"\"hi\"\"\"");
    EXPECT_EQ(rows_copy_text(s, CopyFormat::Json, CopyRows::of({0}), {}),
              "[\n  {\n    \"id\": 1,\n    \"name\": \"Ann\",\n    \"note\": \"a\\tb\"\n  }\n]");
    EXPECT_EQ(rows_copy_text(s, CopyFormat::Json, CopyRows::run(0, 0), {}), "[]");
    // A lone empty column name is no blank header line.
    const GridState unnamed = state_of({{"", "text"}}, {{T("x")}, {N()}});
    EXPECT_EQ(rows_copy_text(unnamed, CopyFormat::Csv, CopyRows::run(0, 2), {}), "\"\"\nx\n");
}

TEST(GridCopy, JsonValuesByKind) {
    auto json = [](const CellValue& v) {
        std::string out;
        transfer::json_value(&v, out);
        return out;
    };
    EXPECT_EQ(json(F(1.0)), "1.0");
    EXPECT_EQ(json(F(0.5)), "0.5");
    EXPECT_EQ(json(F(1e20)), "100000000000000000000.0");
    EXPECT_EQ(json(F(std::nan(""))), "\"NaN\"");
    EXPECT_EQ(json(F(-INFINITY)), "\"-Infinity\"");
    EXPECT_EQ(json(CellValue::from_bytes(std::string_view("\x01\xff", 2))), "\"0x01ff\"");
    EXPECT_EQ(json(CellValue::from_bson("{\"a\": 1}")), "{\"a\":1}");
    EXPECT_EQ(json(CellValue::from_bson("not json")), "\"not json\"");
    EXPECT_EQ(json(CellValue::from_bson("")), "null");
    EXPECT_EQ(json(T("line\nbreak \"q\" \x01")), "\"line\\nbreak \\\"q\\\" \\u0001\"");
    EXPECT_EQ(json(T(std::string_view("bad \xff byte"))), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(GridCopy, DelimitedFieldsOfEveryKind) {
    GridState s = state_of({{"f", ""}, {"b", ""}, {"d", ""}},
                           {{F(1e20), CellValue::from_bytes(std::string_view("\x0a\xbc", 2)),
                             CellValue::from_date_time("2024-05-01")},
                            {F(std::nan("")), CellValue::from_bytes(std::string_view()), N()}});
    s.range = CellRange{0, 0, 1, 2};
    EXPECT_EQ(range_copy_text(s, RangeCopy::Copy),
              "100000000000000000000\t0x0abc\t2024-05-01\nNaN\t0x\tNULL");
}

// The IN list quotes each text: quotes doubled, and backslashes too where the server reads
// them as escapes; SQL Server's N keeps text outside the code page. Bytes are listed as the
// engine's byte literals.
TEST(GridCopy, InListQuotesTexts) {
    GridState s =
        state_of({{"v", "text"}}, {{T("it's")},
                                   {N()},
                                   {T("a\\b")},
                                   {T("東京")},
                                   {CellValue::from_bytes(std::string_view("x\xff", 2))}});
    s.range = CellRange{0, 0, 4, 0};
    struct Case {
        db::driver::SqlDialect dialect;
        bool backslash_escapes;
        const char* list;
    };
    const Case cases[] = {
        {db::driver::kDialectPostgres, false, "('it''s', 'a\\b', '東京', '\\x78ff')"},
        {db::driver::kDialectMySql, true, "('it''s', 'a\\\\b', '東京', X'78FF')"},
        {db::driver::kDialectClickHouse, true, "('it''s', 'a\\\\b', '東京', '\\x78\\xFF')"},
        {db::driver::kDialectSqlServer, false, "(N'it''s', N'a\\b', N'東京', 0x78FF)"},
        {db::driver::kDialectSqlite, false, "('it''s', 'a\\b', '東京', X'78FF')"},
    };
    for (const auto& c : cases) {
        s.dialect = c.dialect;
        s.backslash_escapes = c.backslash_escapes;
        EXPECT_EQ(range_copy_text(s, RangeCopy::CopyAsInList), c.list) << int(c.dialect);
    }
    GridState numbers = state_of({{"n", "int"}}, {{I(1)}, {N()}, {I(3)}, {F(2.5)}});
    numbers.range = CellRange{0, 0, 3, 0};
    EXPECT_EQ(range_copy_text(numbers, RangeCopy::CopyAsInList), "(1, 3, 2.5)");
    GridState nulls = state_of({{"n", "int"}}, {{N()}, {N()}});
    nulls.range = CellRange{0, 0, 1, 0};
    EXPECT_EQ(range_copy_text(nulls, RangeCopy::CopyAsInList), "()");
}

// A ClickHouse String holds any bytes: one that is not UTF-8, alone or inside a composite, has
// no CSV or TSV field that reads back as those bytes, so that copy is refused; the INSERT copy
// writes each byte as an escape.
TEST(GridCopy, AClickHouseStringThatIsNotUtf8IsNotCopiedAsCsvOrTsv) {
    const auto bytes = [](std::string_view b) { return CellValue::from_bytes(b); };
    const std::pair<const char*, bool> types[] = {{"String", false},
                                                  {"Nullable(String)", false},
                                                  {"LowCardinality(Nullable(String))", false},
                                                  {"Array(String)", true},
                                                  {"Map(String, String)", true},
                                                  {"Tuple(String, UInt8)", true}};
    for (const auto& [type, composite] : types) {
        SCOPED_TRACE(type);
        GridState s = state_of({{"id", "UInt32"}, {"s", type}},
                               {{I(1), T("caf\u00e9")},
                                {I(2), bytes(std::string_view("\xff\x00\xfe", 3))},
                                {I(3), bytes("\x80")},
                                {I(4), bytes("\xc0\x80")}});
        s.dialect = db::driver::kDialectClickHouse;
        for (const auto format : {CopyFormat::Csv, CopyFormat::Tsv}) {
            for (const std::size_t row : {1, 2, 3}) {
                const auto refused = rows_copy_text(s, format, CopyRows::of({0, row}), {});
                ASSERT_FALSE(refused);
                EXPECT_EQ(refused.error().refusal,
                          std::string("The value of column s (") + type +
                              ") cannot be written as CSV or TSV: it holds bytes that are not "
                              "UTF-8 text, which such a text would not give back unchanged; use "
                              "SQL INSERT statements instead");
            }
        }
        EXPECT_EQ(rows_copy_text(s, CopyFormat::Csv, CopyRows::of({0}), {}), "id,s\n1,caf\u00e9");
        // A composite's INSERT writes its own literal.
        if (!composite) {
            EXPECT_EQ(rows_copy_text(s, CopyFormat::Insert, CopyRows::of({1}), {"d", "t"}),
                      "INSERT INTO `d`.`t` (`id`, `s`) VALUES (2, '\\xFF\\x00\\xFE');");
        }
    }
    // Bytes of a column that is not a ClickHouse String are written in hex, as before.
    GridState other = state_of({{"b", "bytea"}}, {{bytes("\xff")}});
    other.dialect = db::driver::kDialectPostgres;
    EXPECT_EQ(rows_copy_text(other, CopyFormat::Csv, CopyRows::of({0}), {}), "b\n0xff");
}

// Copy as JSON writes what the JSON export writes: a ClickHouse FixedString in hex whether or
// not its bytes happen to be UTF-8, and a refusal naming the column for a value no JSON text
// gives back, where it copied U+FFFD, hex that reads back as a text, or a UNION's member value.
TEST(GridCopy, CopyAsJsonWritesTheExportsFormsAndItsRefusals) {
    using namespace db::driver;
    const auto bytes = [](std::string_view b) { return CellValue::from_bytes(b); };
    struct Case {
        std::uint8_t dialect;
        const char* type;
        CellValue value;
        std::string copied;  // the value's JSON, or empty where it is refused
    };
    const Case cases[] = {
        {kDialectClickHouse, "FixedString(2)", T(std::string_view("a\0", 2)), "\"0x6100\""},
        {kDialectClickHouse, "FixedString(2)", bytes("\xff\x01"), "\"0xff01\""},
        {kDialectClickHouse, "String", T("caf\u00e9"), "\"caf\u00e9\""},
        {kDialectClickHouse, "String", bytes("\xff"), ""},
        {kDialectClickHouse, "Nullable(String)", bytes("\xc0\x80"), ""},
        {kDialectSqlite, "TEXT", T("a\r\nb\rc"), "\"a\\r\\nb\\rc\""},
        {kDialectSqlite, "TEXT", T("\xed\xa0\x80"), ""},
        {kDialectSqlite, "", T("bad \xff byte"), ""},
        {kDialectSqlite, "", T("0x41"), "\"0x41\""},
        {kDialectSqlite, "", bytes("A"), ""},
        {kDialectSqlite, "TEXT", bytes("A"), ""},
        {kDialectSqlite, "BLOB", bytes("A"), "\"0x41\""},
        {kDialectSqlite, "BLOB", T("0x41"), ""},
        {kDialectDuckDb, "UNION(a BIGINT, b INTEGER)", I(1), ""},
        {kDialectDuckDb, "INTEGER", I(1), "1"},
        {kDialectSqlServer, "geometry", CellValue::from_spatial_text("POINT (1 2)", 0),
         "\"POINT (1 2)\""},
        {kDialectSqlServer, "geometry", CellValue::from_spatial_text("POINT (1 2)", 3857), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::string(c.value.payload()));
        GridState s = state_of({{"id", "int"}, {"v", c.type}}, {{I(1), N()}, {I(2), c.value}});
        s.dialect = c.dialect;
        const auto copied = rows_copy_text(s, CopyFormat::Json, CopyRows::of({0, 1}), {});
        if (c.copied.empty()) {
            ASSERT_FALSE(copied);
            transfer::CsvForm form = transfer::csv_form(c.dialect, c.type);
            EXPECT_EQ(copied.error().refusal,
                      transfer::json_value_refusal(c.value, form, "v", c.type));
            EXPECT_NE(copied.error().refusal.find("cannot be written as JSON"), std::string::npos);
        } else {
            ASSERT_TRUE(copied) << copied.error().refusal;
            EXPECT_EQ(*copied,
                      "[\n  {\n    \"id\": 1,\n    \"v\": null\n  },\n  {\n    \"id\": "
                      "2,\n    \"v\": " +
                          c.copied + "\n  }\n]");
        }
    }
    // A name that is not UTF-8 would be U+FFFD, and two such names one key.
    GridState named = state_of({{"a\xff", "TEXT"}}, {{T("x")}});
    named.dialect = kDialectSqlite;
    const auto refused = rows_copy_text(named, CopyFormat::Json, CopyRows::of({0}), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().refusal, transfer::json_name_refusal("a\xff"));
}

// Copies from a ClickHouse server that reads float text inexactly write each float as its bytes,
// scalar or inside a composite; from any other server as its readable text.
TEST(GridCopy, ClickHouseFloatsGoAsBytesOnlyWhereTheServerReadsTheirTextInexactly) {
    GridState s = state_of({{"f", "Float64"}, {"g", "Nullable(Float32)"}, {"a", "Array(Float64)"}},
                           {{F(0.1), F(-0.0), T("[0.30000000000000004,NULL,-inf]")}});
    s.dialect = db::driver::kDialectClickHouse;
    struct Case {
        bool floats_as_bytes;
        const char* insert;
        const char* literal;  // of column a
    };
    const Case cases[] = {
        {false,
         "INSERT INTO `d`.`t` (`f`, `g`, `a`) VALUES (0.1, -0.0, [0.30000000000000004,NULL,-inf]);",
         "[0.30000000000000004,NULL,-inf]"},
        {true,
         "INSERT INTO `d`.`t` (`f`, `g`, `a`) VALUES "
         "(reinterpretAsFloat64(unhex('9A9999999999B93F')), "
         "toNullable(reinterpretAsFloat32(unhex('00000080'))), "
         "[reinterpretAsFloat64(unhex('343333333333D33F')),NULL,reinterpretAsFloat64(unhex("
         "'000000000000F0FF'))]);",
         "[reinterpretAsFloat64(unhex('343333333333D33F')),NULL,reinterpretAsFloat64(unhex("
         "'000000000000F0FF'))]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floats_as_bytes);
        s.floats_as_bytes = c.floats_as_bytes;
        EXPECT_EQ(rows_copy_text(s, CopyFormat::Insert, CopyRows::of({0}), {"d", "t"}), c.insert);
        EXPECT_EQ(cell_literal_text(s, 0, 2, {}), c.literal);
    }
}

// A SQL Server geometry or geography's text reads back under its type's default SRID (0, 4326):
// a CSV or TSV copy writes the values of that SRID, and NULL, as their text, and refuses any
// other naming its column, as the CSV export does.
TEST(GridCopy, ASpatialValueOfAnotherSridIsNotCopiedAsCsvOrTsv) {
    const auto spatial = [](std::int32_t srid) {
        return CellValue::from_spatial_text("POINT (1 2)", srid);
    };
    GridState s = state_of({{"id", "int"}, {"shape", "geometry"}, {"area", "geography"}},
                           {{I(1), spatial(0), spatial(4326)},
                            {I(2), N(), N()},
                            {I(3), spatial(3857), spatial(4326)},
                            {I(4), spatial(0), spatial(4269)}});
    s.dialect = db::driver::kDialectSqlServer;
    for (const auto format : {CopyFormat::Csv, CopyFormat::Tsv}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto written = rows_copy_text(s, format, CopyRows::of({0, 1}), {});
        ASSERT_TRUE(written) << written.error().refusal;
        EXPECT_EQ(*written, format == CopyFormat::Csv
                                ? "id,shape,area\n1,POINT (1 2),POINT (1 2)\n2,,"
                                : "id\tshape\tarea\n1\tPOINT (1 2)\tPOINT (1 2)\n2\tNULL\tNULL");
        const std::pair<std::size_t, std::string> refusals[] = {
            {2,
             "The value of column shape (geometry) cannot be written as CSV or TSV: its text "
             "would read back with SRID 0, not its own; use SQL INSERT statements instead"},
            {3,
             "The value of column area (geography) cannot be written as CSV or TSV: its text "
             "would read back with SRID 4326, not its own; use SQL INSERT statements instead"}};
        for (const auto& [row, refusal] : refusals) {
            const auto refused = rows_copy_text(s, format, CopyRows::of({0, row}), {});
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().refusal, refusal);
        }
    }
}

// A DuckDB UNION's text does not say which member it holds, so the CSV export has no field for
// it: a CSV or TSV copy refuses its values with the export's message, and writes NULL as before.
TEST(GridCopy, ADuckDbUnionValueIsNotCopiedAsCsvOrTsv) {
    GridState s = state_of({{"id", "INTEGER"}, {"u", "UNION(i INTEGER, s VARCHAR)"}},
                           {{I(1), N()}, {I(2), I(5)}, {I(3), T("5")}});
    s.dialect = db::driver::kDialectDuckDb;
    for (const auto format : {CopyFormat::Csv, CopyFormat::Tsv}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto nulls = rows_copy_text(s, format, CopyRows::of({0}), {});
        ASSERT_TRUE(nulls) << nulls.error().refusal;
        EXPECT_EQ(*nulls, format == CopyFormat::Csv ? "id,u\n1," : "id\tu\n1\tNULL");
        for (const std::size_t row : {1, 2}) {
            const auto refused = rows_copy_text(s, format, CopyRows::of({0, row}), {});
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().refusal,
                      transfer::export_field_refusal(transfer::CsvForm::NoField, "u",
                                                     "UNION(i INTEGER, s VARCHAR)"));
            EXPECT_EQ(refused.error().refusal,
                      "The value of column u (UNION(i INTEGER, s VARCHAR)) cannot be written to "
                      "a CSV file: no field says which member of the union it is");
        }
    }
}

// A plain copy is the text the grid shows, no write: each of its forms (the selected rows, the
// row of the cursor, a range with or without its column names, the cell of the cursor) copies a
// value Copy as TSV refuses as it is shown.
TEST(GridCopy, APlainCopyIsTheShownTextOfValuesCopyAsTsvRefuses) {
    struct Case {
        std::uint8_t dialect;
        std::string type;
        CellValue refused;  // a value Copy as TSV refuses
    };
    const std::vector<Case> cases = {
        {db::driver::kDialectClickHouse, "String",
         CellValue::from_bytes(std::string_view("\xff\x00\xfe", 3))},
        {db::driver::kDialectClickHouse, "Array(String)", CellValue::from_bytes("['\x80']")},
        {db::driver::kDialectSqlServer, "geometry",
         CellValue::from_spatial_text("POINT (1 2)", 3857)},
        {db::driver::kDialectDuckDb, "UNION(i INTEGER, s VARCHAR)", I(5)},
        // A text whose bytes are not UTF-8, in a column of any form.
        {db::driver::kDialectSqlite, "TEXT", T("a\xffz")},
        {db::driver::kDialectSqlite, "", T("a\xffz")},
        {db::driver::kDialectSqlite, "VARCHAR(10)", T("a\xffz")},
        {db::driver::kDialectSqlite, "DATE", T("2024\xff")},
        {db::driver::kDialectPostgres, "text", T("\xc0\xaf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        GridState s = state_of({{"id", "Int32"}, {"v", c.type}}, {{I(1), N()}, {I(2), c.refused}});
        s.dialect = c.dialect;
        for (const auto format : {CopyFormat::Tsv, CopyFormat::Csv}) {
            const auto refused = rows_copy_text(s, format, CopyRows::of({1}), {});
            ASSERT_FALSE(refused);
            EXPECT_TRUE(refused.error().refusal.starts_with("The value of column v (" + c.type))
                << refused.error().refusal;
        }
        const std::string shown = cell_text(s, 1, 1);
        ASSERT_FALSE(shown.empty());
        GridState rows = s;
        rows.selected_rows = {0, 1};
        GridState range = s;
        range.range = CellRange{1, 0, 1, 1};
        // Bytes show as hex digits, in either case.
        const auto folded = [](std::optional<std::string> text) {
            if (text)
                std::ranges::transform(*text, text->begin(), [](unsigned char ch) {
                    return static_cast<char>(std::tolower(ch));
                });
            return text;
        };
        const std::vector<std::optional<std::string>> copies = {
            folded(selection_copy_text(rows, std::nullopt)),
            folded(selection_copy_text(s, KitCursor{KitCursor::Mode::Row, 1, std::nullopt})),
            folded(selection_copy_text(s, KitCursor{KitCursor::Mode::Cell, 1, 1})),
            folded(range_copy_text(range, RangeCopy::Copy)),
            folded(range_copy_text(range, RangeCopy::CopyWithColumnNames)),
        };
        const std::vector<std::optional<std::string>> expected = {
            folded("1\tNULL\n2\t" + shown), folded("2\t" + shown), folded(shown),
            folded("2\t" + shown), folded("id\tv\n2\t" + shown)};
        EXPECT_EQ(copies, expected);
    }
    // A name that is not UTF-8: the header of Copy as CSV or TSV would not read back as it.
    GridState named = state_of({{"id", "INTEGER"}, {"c\xff", "TEXT"}}, {{I(1), T("x")}});
    named.dialect = db::driver::kDialectSqlite;
    for (const auto format : {CopyFormat::Tsv, CopyFormat::Csv}) {
        const auto refused = rows_copy_text(named, format, CopyRows::of({0}), {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().refusal, transfer::csv_name_refusal("c\xff"));
    }
    named.range = CellRange{0, 0, 0, 1};
    EXPECT_EQ(range_copy_text(named, RangeCopy::CopyWithColumnNames), "id\tc\xff\n1\tx");
}

TEST(GridCopy, HiddenColumnsAndStagedValues) {
    GridState s = people();
    s.set_hidden_columns({"name"});
    s.pending.updates[{0, 2}] = N();
    s.range = CellRange{0, 0, 1, 2};
    EXPECT_EQ(range_copy_text(s, RangeCopy::CopyWithColumnNames),
              "id\tnote\n1\tNULL\n2\t\"say \"\"hi\"\"\"");
    s.pending.inserted.push_back({I(9), std::nullopt, T("new")});
    s.range = CellRange{3, 0, 3, 2};
    EXPECT_EQ(range_copy_text(s, RangeCopy::Copy), "9\tnew");
}

TEST(GridCopy, SelectionCopyPicksTheRightSelection) {
    GridState s = people();
    const KitCursor cell{KitCursor::Mode::Cell, 0, 1};
    // One cell: its own text, not a field.
    s.range = CellRange{0, 2, 0, 2};
    EXPECT_EQ(selection_copy_text(s, KitCursor{KitCursor::Mode::Cell, 0, 2}), "a\tb");
    s.range = CellRange{0, 0, 0, 1};
    EXPECT_EQ(selection_copy_text(s, cell), "1\tAnn");
    s.range.reset();
    s.selected_rows = {0, 2};
    EXPECT_EQ(selection_copy_text(s, cell), "1\tAnn\t\"a\tb\"\n3\t\"\"\tx,y");
    s.selected_rows.clear();
    EXPECT_EQ(selection_copy_text(s, KitCursor{KitCursor::Mode::Row, 1, std::nullopt}),
              "2\tNULL\t\"say \"\"hi\"\"\"");
    EXPECT_EQ(selection_copy_text(s, std::nullopt), std::nullopt);
    s.pending.updates[{1, 1}] = N();
    EXPECT_EQ(selection_copy_text(s, KitCursor{KitCursor::Mode::Cell, 1, 1}), "NULL");
}

TEST(GridCopy, CellTextAndDetail) {
    GridState s =
        state_of({{"b", "bytea"}}, {{CellValue::from_bytes(std::string_view("\xff\x02", 2))},
                                    {CellValue::from_bytes(std::string_view("héllo"))}});
    EXPECT_EQ(cell_text(s, 0, 0), "0xFF02");
    EXPECT_EQ(cell_detail(s, 1, 0)->text, "héllo");
    EXPECT_NE(cell_detail(s, 0, 0)->text.find("ff 02"), std::string::npos);
    EXPECT_EQ(cell_detail(s, 0, 7), std::nullopt);
    EXPECT_EQ(cell_text(s, 9, 0), "");
}

TEST(GridCopy, InsertStatementsPerRow) {
    GridState s =
        state_of({{"id", "integer"}, {"name", "text"}}, {{I(1), T("O'Brien")}, {I(2), N()}});
    s.set_hidden_columns({"name"});  // INSERT copies every column, hidden ones too
    s.dialect = db::driver::kDialectPostgres;
    const auto text =
        rows_copy_text(s, CopyFormat::Insert, CopyRows::run(0, 2), {"public", "people"});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "INSERT INTO \"public\".\"people\" (\"id\", \"name\") VALUES (1, 'O''Brien');\n"
              "INSERT INTO \"public\".\"people\" (\"id\", \"name\") VALUES (2, NULL);");
    // Pasted into a query tab, Run All runs one statement per row, in every SQL dialect.
    for (const auto dialect :
         {db::driver::kDialectMySql, db::driver::kDialectPostgres, db::driver::kDialectSqlite,
          db::driver::kDialectDuckDb, db::driver::kDialectClickHouse}) {
        s.dialect = dialect;
        const auto rows = rows_copy_text(s, CopyFormat::Insert, CopyRows::run(0, 2), {"d", "t"});
        ASSERT_TRUE(rows);
        const auto statements = query_tab::split_selection(dialect, *rows);
        ASSERT_EQ(statements.size(), 2u) << *rows;
        EXPECT_TRUE(statements[1].starts_with("INSERT INTO")) << *rows;
    }
    // No table, or no SQL: no INSERT, and nothing to tell.
    const auto no_table = rows_copy_text(s, CopyFormat::Insert, CopyRows::run(0, 2), {});
    ASSERT_FALSE(no_table);
    EXPECT_EQ(no_table.error().refusal, "");
    s.dialect = db::driver::kDialectNone;
    const auto no_sql = rows_copy_text(s, CopyFormat::Insert, CopyRows::run(0, 2), {"db", "c"});
    ASSERT_FALSE(no_sql);
    EXPECT_EQ(no_sql.error().refusal, "");
}

// SQL Server takes a given identity value only while IDENTITY_INSERT is on, and then refuses a row
// without one: the switch is on exactly around the rows that give the identity column a value.
TEST(GridCopy, SqlServerIdentityValuesCopyInsideIdentityInsert) {
    GridState s = state_of({{"id", "int"}, {"name", "nvarchar"}, {"twice", "int"}},
                           {{I(1), T("a"), I(2)}, {I(2), T("b"), I(4)}});
    s.dialect = db::driver::kDialectSqlServer;
    s.pending.inserted.push_back({std::nullopt, T("new"), std::nullopt});
    CopyTable table{"dbo", "t"};
    table.computed_columns = {"twice"};
    table.identity = {IdentityCopy::Form::IdentityInsert, {"id"}};
    const auto text = rows_copy_text(s, CopyFormat::Insert, CopyRows::of({0, 2, 1}), table);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "SET IDENTITY_INSERT [dbo].[t] ON;\n"
              "INSERT INTO \"dbo\".\"t\" (\"id\", \"name\") VALUES (1, N'a');\n"
              "SET IDENTITY_INSERT [dbo].[t] OFF;\n"
              "INSERT INTO \"dbo\".\"t\" (\"name\") VALUES (N'new');\n"
              "SET IDENTITY_INSERT [dbo].[t] ON;\n"
              "INSERT INTO \"dbo\".\"t\" (\"id\", \"name\") VALUES (2, N'b');\n"
              "SET IDENTITY_INSERT [dbo].[t] OFF;");
    // A table without an identity column gives its rows as they are.
    table.identity = {};
    const auto plain = rows_copy_text(s, CopyFormat::Insert, CopyRows::of({0}), table);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, "INSERT INTO \"dbo\".\"t\" (\"id\", \"name\") VALUES (1, N'a');");
}

TEST(GridCopy, CancelStopsBetweenRows) {
    std::vector<std::vector<CellValue>> rows;
    for (int i = 0; i < 5000; ++i) rows.push_back({I(i)});
    GridState s = state_of({{"n", "int"}}, std::move(rows));
    std::atomic<bool> cancel{true};
    std::atomic<std::size_t> done{0};
    const auto cancelled =
        rows_copy_text(s, CopyFormat::Tsv, CopyRows::run(0, 5000), {}, {&cancel, &done});
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().refusal, "");
    cancel = false;
    EXPECT_TRUE(rows_copy_text(s, CopyFormat::Tsv, CopyRows::run(0, 5000), {}, {&cancel, &done}));
    EXPECT_EQ(done.load(), 5000u);
}

// Every copy of a result held as lazy ranges writes what the same copy of the result with every
// cell built writes, across range boundaries, with NULLs, staged and inserted rows, a hidden
// column, a list of rows, a row order and no rows at all; in the result's order it fills no
// range, each range decoded aside as the copy reaches it. The INSERT check, reading column by
// column, sees the same cells.
TEST(GridCopy, CopiesOfLazyRowsWriteWhatTheBuiltRowsWrite) {
    auto source = std::make_shared<velmo::test::CellRows>();
    for (std::int64_t r = 0; r < 2'500; ++r)
        source->push_back({I(r), r % 9 ? T("name\t" + std::to_string(r)) : N(),
                           F(static_cast<double>(r) / 7), CellValue::from_bytes(std::to_string(r)),
                           CellValue::from_date_time("2024-01-02 03:04:05")});
    const std::vector<std::pair<std::string, std::string>> types = {
        {"id", "integer"}, {"name", "text"}, {"f", "double"}, {"b", "bytea"}, {"d", "timestamp"}};
    const auto built = testing::result_of(types, *source);

    struct Case {
        const char* what;
        std::size_t rows;
        std::function<void(GridState&)> set;
    };
    std::vector<std::uint32_t> backwards;
    for (std::uint32_t r = 2'500; r-- > 0;) backwards.push_back(r);
    const std::vector<Case> cases = {
        {"plain", 2'500, [](GridState&) {}},
        {"staged, deleted, inserted and hidden", 2'500,
         [](GridState& s) {
             s.pending.updates[{700, 1}] = T("staged");
             s.pending.deleted = {3};
             s.pending.inserted.push_back({I(9), std::nullopt, N(), std::nullopt, std::nullopt});
             s.set_hidden_columns({"f"});
         }},
        {"row order", 2'500, [&backwards](GridState& s) { s.set_row_order(backwards); }},
        {"no rows", 0, [](GridState&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows =
            std::make_shared<velmo::test::CellRows>(source->begin(), source->begin() + c.rows);
        const auto lazy = velmo::test::lazy_copy_of(built->columns(), rows, 600);
        GridState ours;
        ours.set_result(lazy);
        GridState theirs;
        theirs.set_result(testing::result_of(types, *rows));
        for (GridState* s : {&ours, &theirs}) {
            s->range_selection = true;
            c.set(*s);
        }
        const std::size_t left = lazy->lazy_rows_left();
        const std::size_t end = ours.row_count();
        std::vector<std::size_t> picked;
        for (std::size_t r = 1; r < end; r += 97) picked.push_back(r);
        std::size_t checked = 0;
        const auto check =
            [&checked](std::span<const db::driver::WrittenColumn> columns, std::size_t count,
                       const db::driver::WrittenCell& cell) -> std::optional<std::string> {
            for (std::size_t column = 0; column < columns.size(); ++column)
                for (std::size_t row = 0; row < count; ++row)
                    if (const CellValue* value = cell(row, column))
                        checked += db::driver::cell_display_text(*value).size();
            return std::nullopt;
        };
        const auto copies = [&](const GridState& s, std::size_t& sum) {
            std::vector<std::string> texts;
            const auto add = [&texts](auto text) {
                texts.push_back(text ? std::string(*text) : std::string("(none)"));
            };
            for (const CopyFormat format :
                 {CopyFormat::Tsv, CopyFormat::Csv, CopyFormat::Json, CopyFormat::Insert})
                for (const CopyRows& rows : {CopyRows::run(0, end), CopyRows::of(picked)})
                    add(rows_copy_text(s, format, rows, {"public", "people", check}));
            sum = checked;
            checked = 0;
            GridState selected = s;
            if (end > 0) {
                selected.range = CellRange{0, 0, end - 1, 0};
                add(range_copy_text(selected, RangeCopy::CopyAsInList));
                selected.range = CellRange{0, 0, end - 1, 4};
                add(range_copy_text(selected, RangeCopy::CopyWithColumnNames));
                selected.range.reset();
                selected.selected_rows = {0, 599, 600, end - 1};
                add(selection_copy_text(selected, std::nullopt));
            }
            return texts;
        };
        std::size_t our_checked = 0, their_checked = 0;
        const auto ours_copied = copies(ours, our_checked);
        if (ours.row_order().empty()) {
            EXPECT_EQ(lazy->lazy_rows_left(), left);
        }
        EXPECT_EQ(ours_copied, copies(theirs, their_checked));
        EXPECT_EQ(our_checked, their_checked);
    }
}

TEST(GridCopy, Labels) {
    EXPECT_EQ(range_copy_label(RangeCopy::Copy), std::nullopt);
    EXPECT_EQ(range_copy_label(RangeCopy::CopyWithColumnNames), "TSV (with column names)");
    EXPECT_EQ(range_copy_label(RangeCopy::CopyAsInList), "IN list");
    EXPECT_EQ(copy_format_label(CopyFormat::Tsv), std::nullopt);
    EXPECT_EQ(copy_format_label(CopyFormat::Csv), "CSV");
    EXPECT_EQ(copy_format_label(CopyFormat::Insert), "INSERT statement");
}

}  // namespace
}  // namespace velmo::ui::content::grid
