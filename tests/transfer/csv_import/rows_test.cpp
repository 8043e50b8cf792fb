#include "transfer/csv_import/rows.h"

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"
#include "transfer/csv_import/csv_fixture.h"
#include "transfer/export_file.h"

namespace velmo::transfer::csv_import {
namespace {

using db::driver::CellValue;
using db::driver::DbErrorKind;

// Every item of the rows: a row's cells as texts ("<null>" for NULL, "0x.." for bytes), or the
// error's display text.
struct Item {
    std::vector<std::string> cells;
    std::string error;
    bool record_level = false;
};

std::vector<Item> read_all(CsvImportRows& rows) {
    std::vector<Item> items;
    for (int guard = 0; guard < 1000; ++guard) {
        auto next = rows.next();
        if (!next) {
            items.push_back(
                {{}, next.error().display(), next.error().kind() == DbErrorKind::InvalidData});
            continue;
        }
        if (!*next) break;
        Item item;
        for (const CellValue& cell : **next) {
            if (cell.is_null()) {
                item.cells.push_back("<null>");
            } else if (cell.kind() == db::driver::CellKind::Bytes) {
                std::string hex = "0x";
                for (unsigned char c : cell.payload()) {
                    static const char* digits = "0123456789abcdef";
                    hex += digits[c >> 4];
                    hex += digits[c & 15];
                }
                item.cells.push_back(hex);
            } else if (cell.kind() == db::driver::CellKind::UInt) {
                item.cells.push_back(std::to_string(cell.as_uint()));
            } else {
                item.cells.push_back(std::string(cell.payload()));
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<Item> import_items(const std::string& bytes, std::vector<std::size_t> sources,
                               std::vector<ValueKind> kinds = {}, CsvParseOptions options = {}) {
    testing::CsvFiles files;
    auto rows = open_rows(files.write("rows.csv", bytes), options, std::move(sources),
                          std::move(kinds), nullptr);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error());
    if (!rows) return {};
    return read_all(*rows);
}

TEST(CsvRows, ABadRecordIsRefusedAndTheNextOneIsRead) {
    // Widths, a missing mapped column and a bad byte literal each spoil one record only.
    const auto items = import_items("id,data\n1,0xca\n2\n3,0xcaf\n4,x,y\n5,0xfe\n", {0, 1},
                                    {ValueKind::Plain, ValueKind::Binary});
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].cells, (std::vector<std::string>{"1", "0xca"}));
    EXPECT_EQ(
        items[1].error,
        "Invalid data format: Line 3 has 1 columns, which differs from the first row's 2 columns");
    EXPECT_TRUE(items[1].record_level);
    EXPECT_EQ(items[2].error,
              "Invalid data format: Line 4, column data: not a valid binary value: Hex digits must "
              "come in pairs (two "
              "per byte)");
    EXPECT_EQ(
        items[3].error,
        "Invalid data format: Line 5 has 3 columns, which differs from the first row's 2 columns");
    EXPECT_EQ(items[4].cells, (std::vector<std::string>{"5", "0xfe"}));
}

TEST(CsvRows, InvalidTextEndsTheRows) {
    const auto items = import_items("a\n1\n2\n\xff\n3\n", {0});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].cells, (std::vector<std::string>{"2"}));
    EXPECT_EQ(items[2].error,
              "Line 4: not valid UTF-8 text. Choose the file's actual encoding under Encoding.");
    EXPECT_FALSE(items[2].record_level);
}

TEST(CsvRows, WidthComesFromTheHeaderOrTheFirstRecord) {
    CsvParseOptions no_header;
    no_header.has_header = false;
    const auto items = import_items("1,2,3\n4,5\n6,7,8\n", {0}, {}, no_header);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(
        items[1].error,
        "Invalid data format: Line 2 has 2 columns, which differs from the first row's 3 columns");
    EXPECT_EQ(items[2].cells, (std::vector<std::string>{"6"}));

    EXPECT_TRUE(import_items("a,b\n", {0}).empty());
    EXPECT_TRUE(import_items("", {0}).empty());

    const auto missing = import_items("a,b,c\n1,2,3\n", {4});
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].error, "Invalid data format: Line 2 has no column 5");
}

TEST(CsvRows, CellsBecomeTextNullOrBytes) {
    const std::vector<ValueKind> binary{ValueKind::Binary};
    struct Case {
        const char* cell;
        const char* expected;
    };
    const Case cases[] = {
        {"0xCAFE", "0xcafe"},   {"\\xCAFE", "0xcafe"},     {"X'CAFE'", "0xcafe"},
        {"0x", "0x"},           {"hello", "0x68656c6c6f"}, {"NULL", "<null>"},
        {"null", "0x6e756c6c"}, {" 0xCA ", "0xca"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const auto items = import_items(std::string("d\n") + c.cell + "\n", {0}, binary);
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(items[0].cells.size(), 1u) << items[0].error;
        EXPECT_EQ(items[0].cells[0], c.expected);
    }
    const auto unclosed = import_items("id,\nx,X'CAFE\n", {1}, binary);
    ASSERT_EQ(unclosed.size(), 1u);
    EXPECT_EQ(unclosed[0].error,
              "Invalid data format: Line 2, column Column 2: not a valid binary value: Only hex "
              "digits 0-9 and A-F are "
              "allowed");

    CsvParseOptions empty_kept;
    empty_kept.empty_as_null = false;
    EXPECT_EQ(import_items("a,b\n,x\n", {0}, {}, empty_kept)[0].cells[0], "");
    EXPECT_EQ(import_items("a,b\n,x\n", {0})[0].cells[0], "<null>");
}

// What the CSV export writes comes back as it went: NULL as an unquoted empty field (or the bare
// word), the empty text as "", the word NULL as "NULL".
TEST(CsvRows, QuotesKeepTheEmptyTextAndTheWordNullApartFromNull) {
    CsvParseOptions empty_null;
    empty_null.empty_as_null = true;
    struct Case {
        const char* line;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {",\"\"", {"<null>", ""}},
        {"\"\",", {"", "<null>"}},
        {"NULL,\"NULL\"", {"<null>", "NULL"}},
        {"\"\"\"\"\"\",\"NULL\"\"\"", {"\"\"", "NULL\""}},
        {"\"a\nb\",\"\"\r", {"a\nb", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto items =
            import_items(std::string("a,b\n") + c.line + "\n", {0, 1}, {}, empty_null);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].cells, c.cells) << items[0].error;
    }
    // A quoted empty field at the end of the file, without a line end.
    const auto last = import_items("a,b\nx,\"\"", {0, 1}, {}, empty_null);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].cells, (std::vector<std::string>{"x", ""}));
}

// An engine that reads the file itself reads it as the import would: an origin built on its own
// starts from the import's defaults.
TEST(CsvRows, TheFileOriginStartsFromTheImportsDefaults) {
    const CsvParseOptions options;
    const db::driver::CsvFileOrigin origin;
    EXPECT_EQ(static_cast<char32_t>(origin.delimiter), options.delimiter);
    EXPECT_EQ(origin.has_header, options.has_header);
    EXPECT_EQ(origin.empty_as_null, options.empty_as_null);
    EXPECT_EQ(origin.null_text_as_null, options.null_text_as_null);
}

// A file the CSV export wrote imports back to the values it was written from, with either null
// text and with both NULL options on: the text NULL and the empty text stay texts.
TEST(CsvRows, AnExportedFileImportsBackAsItWasWritten) {
    db::driver::ResultSet rows(
        std::vector<db::driver::ResultColumn>{{"a", std::nullopt}, {"b", std::nullopt}});
    for (const char* text : {"NULL", "", "null", "x", " NULL"})
        rows.append_row(std::vector<CellValue>{CellValue::from_text(text), CellValue::null()});
    CsvParseOptions both_null;
    both_null.empty_as_null = true;
    both_null.null_text_as_null = true;
    for (const bool null_as_text : {false, true}) {
        SCOPED_TRACE(null_as_text);
        ExportFormat format;
        format.csv.null_as_text = null_as_text;
        const auto items = import_items(export_text(rows, format), {0, 1}, {}, both_null);
        ASSERT_EQ(items.size(), rows.row_count());
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].cells,
                      (std::vector<std::string>{std::string(rows.cell(i, 0).payload()), "<null>"}))
                << items[i].error;
    }
}

// A one-column export writes a NULL as an empty line: each comes back as its row, first and last
// included, with and without a header, in CSV and TSV, under a column with no name, and when
// every row is NULL.
TEST(CsvRows, AOneColumnExportKeepsItsNullRows) {
    const std::vector<std::vector<CellValue>> tables = {
        {CellValue::null(), CellValue::from_text(""), CellValue::null(), CellValue::null(),
         CellValue::from_text("x"), CellValue::from_text("NULL"), CellValue::null()},
        {CellValue::null(), CellValue::null()},
    };
    for (const auto& cells : tables)
        for (const char* name : {"a", ""})
            for (const bool header : {true, false}) {
                db::driver::ResultSet rows(
                    std::vector<db::driver::ResultColumn>{{name, std::nullopt}});
                for (const CellValue& cell : cells) rows.append_row(std::vector<CellValue>{cell});
                for (const char delimiter : {',', '\t'}) {
                    SCOPED_TRACE(std::to_string(cells.size()) + " rows, name '" + name +
                                 (header ? "', header " : "' ") + delimiter);
                    ExportFormat format;
                    format.csv.header = header;
                    format.csv.delimiter = delimiter;
                    CsvParseOptions options;
                    options.has_header = header;
                    options.delimiter = static_cast<unsigned char>(delimiter);
                    const auto items = import_items(export_text(rows, format), {0}, {}, options);
                    ASSERT_EQ(items.size(), rows.row_count());
                    for (std::size_t i = 0; i < items.size(); ++i)
                        EXPECT_EQ(items[i].cells,
                                  (std::vector<std::string>{
                                      rows.cell(i, 0).is_null()
                                          ? "<null>"
                                          : std::string(rows.cell(i, 0).payload())}))
                            << i << ": " << items[i].error;
                }
            }
}

// A file cut inside a quoted field ends the rows with an error, not with a shorter last value.
TEST(CsvRows, AFileCutInsideQuotesIsNotImported) {
    const auto items = import_items("id,note\n1,\"whole\"\n2,\"cut\nhere", {0, 1});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].cells, (std::vector<std::string>{"1", "whole"}));
    EXPECT_EQ(items[1].error,
              "Line 3: a quoted field is not closed before the end of the file; the file may be "
              "cut short");
    EXPECT_FALSE(items[1].record_level);
}

// A MySQL BIT field is its number in any form the server reads one, an old export's 0x bytes
// among them; anything else (a quoted text would store its bytes) is refused where it stands.
TEST(CsvRows, BitFieldsAreNumbersOrRefused) {
    const std::vector<ValueKind> bit{ValueKind::BitNumber};
    const struct {
        const char* field;
        const char* number;
    } cases[] = {
        {"53", "53"},
        {"18446744073709551615", "18446744073709551615"},
        {"0x35", "53"},
        {"b'101'", "5"},
        {"18446744073709551616", nullptr},
        {"\"53\"", nullptr},
        {"-1", nullptr},
        {"five", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const auto items = import_items(std::string("id,b\n1,") + c.field + "\n", {1}, bit);
        ASSERT_EQ(items.size(), 1u);
        if (c.number == nullptr) {
            EXPECT_EQ(items[0].error,
                      "Invalid data format: Line 2, column b: not a number of a BIT column");
            continue;
        }
        ASSERT_EQ(items[0].cells.size(), 1u) << items[0].error;
        EXPECT_EQ(items[0].cells[0], c.number);
    }
}

TEST(CsvRows, BinaryTypesAreKnownByTheirBaseName) {
    for (const char* type : {"blob", "BLOB", "bytea", "varbinary(16)", "VARBINARY(MAX)",
                             "binary(16)", "image", "LongBlob", "mediumblob", "tinyblob", "BYTEA"})
        EXPECT_TRUE(is_binary_type(type)) << type;
    for (const char* type : {"text", "varchar(16)", "bytea[]", "blobs", "integer", ""})
        EXPECT_FALSE(is_binary_type(type)) << type;
}

// The columns whose values the export writes as bytes read their byte literals back.
TEST(CsvRows, ColumnsExportedAsBytesReadByteLiterals) {
    using namespace db::driver;
    struct Case {
        std::uint8_t dialect;
        const char* type;
        ValueKind kind;
    };
    const Case cases[] = {
        {kDialectMySql, "bit", ValueKind::BitNumber},
        {kDialectMySql, "BIT(64)", ValueKind::BitNumber},
        {kDialectMySql, "bigint", ValueKind::Plain},
        {kDialectClickHouse, "fixedstring", ValueKind::Binary},
        {kDialectClickHouse, "Nullable(FixedString(16))", ValueKind::Binary},
        {kDialectClickHouse, "string", ValueKind::Plain},
        {kDialectPostgres, "bit", ValueKind::Plain},
        {kDialectDuckDb, "BIT", ValueKind::Plain},
        {kDialectSqlite, "", ValueKind::ByForm},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_kind_for_column(c.dialect, c.type), c.kind)
            << int(c.dialect) << " " << c.type;
}

}  // namespace
}  // namespace velmo::transfer::csv_import
