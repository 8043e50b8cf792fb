// The exact bytes of exported files: a small table of every kind of value in each format, whole
// and in batches of every size, and the forms an engine's own columns need.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "lib/i18n.h"
#include "transfer/export_file.h"
#include "transfer/fields.h"

namespace velmo::transfer {
namespace {

using db::driver::CellValue;
using db::driver::ResultColumn;
using db::driver::ResultSet;

// NaN compares unequal to itself, so the checks below compare the text written for it, not the
// number. Negative infinity is made as -kInf.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Six rows of seven columns, whose order and values are spelled out in the expected bytes of each
// format case; a new row or column has to be added to all six expected files. Several cells do not
// match their column's declared type, such as text in the timestamp and bytea columns, so a writer
// has to go by what the cell holds.
ResultSet mixed_table() {
    // The quotes in the fourth name need a different escape in each place a name is written:
    // doubled in a CSV header and a Postgres identifier, backslashed in a JSON key, left alone
    // between MySQL backticks. The last column has no declared type at all.
    ResultSet rows(std::vector<ResultColumn>{{"id", "int8"},
                                             {"n", "UInt64"},
                                             {"f", "float8"},
                                             {"say \"what\"", "text"},
                                             {"at", "timestamp"},
                                             {"b", "bytea"},
                                             {"j", std::nullopt}});
    const auto text = CellValue::from_text;
    const auto at = CellValue::from_date_time;
    // A plain literal turns into a string_view that ends at its first NUL, so bytes containing one
    // must be passed with an explicit length, as the fourth row does for 00 7f ff.
    const auto bytes = [](std::string_view b) { return CellValue::from_bytes(b); };
    const CellValue null;
    // 18446744073709551615 is the largest unsigned 64-bit value, which would be damaged by a
    // detour through a signed integer or a double. The BSON cell keeps its own spacing in CSV and
    // SQL but becomes the nested object {"a":1} in JSON.
    rows.append_row(
        std::vector<CellValue>{CellValue::from_int(1), CellValue::from_uint(18446744073709551615u),
                               CellValue::from_float(0.1), text("plain"), at("2024-05-17 10:22:31"),
                               bytes("\xca\xfe"), CellValue::from_bson("{ \"a\" : 1 }")});
    // Negative zero has to keep its sign: -0 in CSV, -0.0 in JSON, '-0'::float8 for Postgres and
    // -0e0 for MySQL. Empty bytes next to a null show that the two stay apart, as 0x against an
    // empty field in CSV.
    rows.append_row(std::vector<CellValue>{CellValue::from_int(-42), CellValue::from_uint(0),
                                           CellValue::from_float(-0.0), text("with, comma"),
                                           at("1970-01-01 00:00:00.123456"), bytes(""), null});
    // 1e21 is written out digit by digit in CSV and JSON but keeps its exponent in SQL. The last
    // cell looks like JSON yet is plain text, so the JSON file holds it as an escaped string and
    // does not nest it as it does BSON.
    rows.append_row(std::vector<CellValue>{null, null, CellValue::from_float(1e21),
                                           text("say \"hi\"\nline2\r"), null, null,
                                           text("[1, \"two\"]")});
    // The text NULL and the empty text are the two that could pass for a null in CSV, so both come
    // out quoted. The smallest int64 is taken from numeric_limits because its digits without the
    // sign do not fit the signed type.
    rows.append_row(std::vector<CellValue>{
        CellValue::from_int(std::numeric_limits<std::int64_t>::min()), CellValue::from_uint(7),
        CellValue::from_float(kNaN), text("NULL"), at("2024-12-31"),
        bytes(std::string_view("\x00\x7f\xff", 3)), text("")});
    rows.append_row(std::vector<CellValue>{CellValue::from_int(9223372036854775807),
                                           CellValue::from_uint(1), CellValue::from_float(-kInf),
                                           text("tab\there;semi"),
                                           text("caf\u00e9 \u4e2d a text longer than the cell"),
                                           text("\x01\x1f\\/"), CellValue::from_bson("")});
    // Lowercase null stays unquoted in CSV, unlike NULL. Printable bytes are still written as hex,
    // so the form does not hang on what the bytes look like. A lone quote becomes four quotes in
    // CSV: two around the field and the one inside doubled.
    rows.append_row(std::vector<CellValue>{
        CellValue::from_int(0), CellValue::from_uint(2), CellValue::from_float(1.5e-7),
        text("null"), text("'quoted' in single"), bytes("plain bytes x"), text("\"")});
    return rows;
}

// The kind is left at its default, which the CSV cases depend on. null_as_text chooses between an
// empty field and the word NULL for a null cell; a text reading NULL is quoted under either
// setting, so the two can be told apart.
ExportFormat csv(char delimiter, bool header, bool null_as_text, bool bom) {
    ExportFormat format;
    format.csv.delimiter = delimiter;
    format.csv.header = header;
    format.csv.null_as_text = null_as_text;
    format.csv.bom = bom;
    return format;
}

// per_insert caps the rows of one INSERT statement: the six rows at 4 give one statement of four
// rows and one of two. drop_table adds the DROP TABLE IF EXISTS line ahead of the first statement.
ExportFormat sql(std::uint8_t dialect, std::uint64_t per_insert) {
    ExportFormat format;
    format.kind = FormatKind::Sql;
    format.sql.table = "t";
    format.sql.dialect = dialect;
    format.sql.rows_per_insert = per_insert;
    format.sql.drop_table = true;
    return format;
}

ExportFormat json() {
    ExportFormat format;
    format.kind = FormatKind::Json;
    return format;
}

// The file written in batches of `batch` rows, as a streamed export writes it.
std::string in_batches(const ResultSet& rows, const ExportFormat& format, std::size_t batch) {
    // Output can be waiting before a row is written, such as the CSV header, the byte-order mark
    // or the opening bracket of JSON, so it is collected ahead of the loop.
    ExportWriter writer(format, column_names(rows));
    std::string file = std::move(writer.pending());
    // A moved-from string has an unspecified value, so the buffer is emptied explicitly before the
    // writer appends to it again.
    writer.pending().clear();
    // batch must be at least 1; with 0 the loop would not advance.
    for (std::size_t first = 0; first < rows.row_count(); first += batch) {
        // The last batch is cut to the rows that remain: six rows in batches of 4 are written as 4
        // and then 2.
        const std::size_t count = std::min(batch, rows.row_count() - first);
        // ASSERT_TRUE cannot stand here, since it returns without a value and this function
        // returns a string. After a refusal the loop goes on and the file compared later differs
        // too.
        EXPECT_TRUE(writer.write_rows(rows, first, count));
        file += writer.pending();
        // write_rows adds to what is already pending, so without this each batch would be repeated
        // in the file with the next one.
        writer.pending().clear();
    }
    // The end of the file is known only here: finish closes the JSON array, ends the SQL script
    // and restores the MySQL SQL_MODE. It must come after the last batch and before the last read
    // of pending.
    writer.finish();
    file += writer.pending();
    return file;
}

// The hand-written bytes are checked against the whole export, and the whole export then serves as
// the reference for each batch size. A failure in the first check alone means the format changed;
// one in the second means the output depends on where batches are cut.
TEST(ExportBytes, EachFormatWritesTheSameBytesWholeAndInBatches) {
    struct Case {
        const char* name;
        ExportFormat format;
        std::string bytes;
    };
    // Besides escaping, the cases fix how each format treats values it has no plain form for. NaN
    // and negative infinity are bare words in CSV, the strings "NaN" and "-Infinity" in JSON,
    // quoted literals for Postgres and NULL for MySQL. The three CSV cases share the same rows, so
    // a text's quotes come and go with the delimiter: "with, comma" is quoted only in the comma
    // file.
    const Case cases[] = {
        {"csv", csv(',', true, false, false),
         "id,n,f,\"say \"\"what\"\"\",at,b,j\n"
         "1,18446744073709551615,0.1,plain,2024-05-17 10:22:31,0xcafe,\"{ \"\"a\"\" : 1 }\"\n"
         "-42,0,-0,\"with, comma\",1970-01-01 00:00:00.123456,0x,\n"
         ",,1000000000000000000000,\"say \"\"hi\"\"\n"
         "line2\r\",,,\"[1, \"\"two\"\"]\"\n"
         "-9223372036854775808,7,NaN,\"NULL\",2024-12-31,0x007fff,\"\"\n"
         "9223372036854775807,1,-inf,tab\there;semi,café 中 a text longer than the cell,\x01"
         "\x1f"
         "\\/,\n"
         "0,2,0.00000015,null,'quoted' in single,0x706c61696e2062797465732078,\"\"\"\"\n"},
        {"tsv with a byte-order mark and NULL as text", csv('\t', true, true, true),
         "\xEF\xBB\xBF"
         "id\tn\tf\t\"say \"\"what\"\"\"\tat\tb\tj\n"
         "1\t18446744073709551615\t0.1\tplain\t2024-05-17 10:22:31\t0xcafe\t\"{ \"\"a\"\" : 1 }\"\n"
         "-42\t0\t-0\twith, comma\t1970-01-01 00:00:00.123456\t0x\tNULL\n"
         "NULL\tNULL\t1000000000000000000000\t\"say \"\"hi\"\"\n"
         "line2\r\"\tNULL\tNULL\t\"[1, \"\"two\"\"]\"\n"
         "-9223372036854775808\t7\tNaN\t\"NULL\"\t2024-12-31\t0x007fff\t\"\"\n"
         "9223372036854775807\t1\t-inf\t\"tab\there;semi\"\tcafé 中 a text longer than the "
         "cell\t\x01"
         "\x1f"
         "\\/\tNULL\n"
         "0\t2\t0.00000015\tnull\t'quoted' in single\t0x706c61696e2062797465732078\t\"\"\"\"\n"},
        {"semicolons without a header", csv(';', false, false, false),
         "1;18446744073709551615;0.1;plain;2024-05-17 10:22:31;0xcafe;\"{ \"\"a\"\" : 1 }\"\n"
         "-42;0;-0;with, comma;1970-01-01 00:00:00.123456;0x;\n"
         ";;1000000000000000000000;\"say \"\"hi\"\"\n"
         "line2\r\";;;\"[1, \"\"two\"\"]\"\n"
         "-9223372036854775808;7;NaN;\"NULL\";2024-12-31;0x007fff;\"\"\n"
         "9223372036854775807;1;-inf;\"tab\there;semi\";café 中 a text longer than the cell;\x01"
         "\x1f"
         "\\/;\n"
         "0;2;0.00000015;null;'quoted' in single;0x706c61696e2062797465732078;\"\"\"\"\n"},
        {"json", json(),
         "[\n"
         "  {\n"
         "    \"id\": 1,\n"
         "    \"n\": 18446744073709551615,\n"
         "    \"f\": 0.1,\n"
         "    \"say \\\"what\\\"\": \"plain\",\n"
         "    \"at\": \"2024-05-17 10:22:31\",\n"
         "    \"b\": \"0xcafe\",\n"
         "    \"j\": {\"a\":1}\n"
         "  },\n"
         "  {\n"
         "    \"id\": -42,\n"
         "    \"n\": 0,\n"
         "    \"f\": -0.0,\n"
         "    \"say \\\"what\\\"\": \"with, comma\",\n"
         "    \"at\": \"1970-01-01 00:00:00.123456\",\n"
         "    \"b\": \"0x\",\n"
         "    \"j\": null\n"
         "  },\n"
         "  {\n"
         "    \"id\": null,\n"
         "    \"n\": null,\n"
         "    \"f\": 1000000000000000000000.0,\n"
         "    \"say \\\"what\\\"\": \"say \\\"hi\\\"\\nline2\\r\",\n"
         "    \"at\": null,\n"
         "    \"b\": null,\n"
         "    \"j\": \"[1, \\\"two\\\"]\"\n"
         "  },\n"
         "  {\n"
         "    \"id\": -9223372036854775808,\n"
         "    \"n\": 7,\n"
         "    \"f\": \"NaN\",\n"
         "    \"say \\\"what\\\"\": \"NULL\",\n"
         "    \"at\": \"2024-12-31\",\n"
         "    \"b\": \"0x007fff\",\n"
         "    \"j\": \"\"\n"
         "  },\n"
         "  {\n"
         "    \"id\": 9223372036854775807,\n"
         "    \"n\": 1,\n"
         "    \"f\": \"-Infinity\",\n"
         "    \"say \\\"what\\\"\": \"tab\\there;semi\",\n"
         "    \"at\": \"café 中 a text longer than the cell\",\n"
         "    \"b\": \"\\u0001\\u001f\\\\/\",\n"
         "    \"j\": null\n"
         "  },\n"
         "  {\n"
         "    \"id\": 0,\n"
         "    \"n\": 2,\n"
         "    \"f\": 0.00000015,\n"
         "    \"say \\\"what\\\"\": \"null\",\n"
         "    \"at\": \"'quoted' in single\",\n"
         "    \"b\": \"0x706c61696e2062797465732078\",\n"
         "    \"j\": \"\\\"\"\n"
         "  }\n"
         "]\n"},
        {"postgres sql, 4 rows an insert", sql(db::driver::kDialectPostgres, 4),
         "SET client_encoding = 'UTF8';\n"
         "SET standard_conforming_strings = on;\n"
         "\n"
         "DROP TABLE IF EXISTS \"t\";\n"
         "INSERT INTO \"t\" (\"id\", \"n\", \"f\", \"say \"\"what\"\"\", \"at\", \"b\", \"j\") "
         "VALUES\n"
         "(1, 18446744073709551615, 0.1, 'plain', '2024-05-17 10:22:31', '\\xcafe', '{ \"a\" : 1 "
         "}'),\n"
         "(-42, 0, '-0'::float8, 'with, comma', '1970-01-01 00:00:00.123456', '\\x', NULL),\n"
         "(NULL, NULL, 1e21, 'say \"hi\"\n"
         "line2\r', NULL, NULL, '[1, \"two\"]'),\n"
         "(-9223372036854775808, 7, 'NaN', 'NULL', '2024-12-31', '\\x007fff', '');\n"
         "INSERT INTO \"t\" (\"id\", \"n\", \"f\", \"say \"\"what\"\"\", \"at\", \"b\", \"j\") "
         "VALUES\n"
         "(9223372036854775807, 1, '-Infinity', 'tab\there;semi', 'café 中 a text longer than the "
         "cell', '\x01"
         "\x1f"
         "\\/', ''),\n"
         "(0, 2, 1.5e-7, 'null', '''quoted'' in single', '\\x706c61696e2062797465732078', '\"');\n"
         "\n"},
        {"mysql sql, 1 row an insert", sql(db::driver::kDialectMySql, 1),
         "SET NAMES utf8mb4;\n"
         "SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO';\n"
         "\n"
         "DROP TABLE IF EXISTS `t`;\n"
         "INSERT INTO `t` (`id`, `n`, `f`, `say \"what\"`, `at`, `b`, `j`) VALUES\n"
         "(1, 18446744073709551615, 0.1, 'plain', '2024-05-17 10:22:31', X'CAFE', '{ \"a\" : 1 "
         "}');\n"
         "INSERT INTO `t` (`id`, `n`, `f`, `say \"what\"`, `at`, `b`, `j`) VALUES\n"
         "(-42, 0, -0e0, 'with, comma', '1970-01-01 00:00:00.123456', X'', NULL);\n"
         "INSERT INTO `t` (`id`, `n`, `f`, `say \"what\"`, `at`, `b`, `j`) VALUES\n"
         "(NULL, NULL, 1e21, 'say \"hi\"\n"
         "line2\r', NULL, NULL, '[1, \"two\"]');\n"
         "INSERT INTO `t` (`id`, `n`, `f`, `say \"what\"`, `at`, `b`, `j`) VALUES\n"
         "(-9223372036854775808, 7, NULL, 'NULL', '2024-12-31', X'007FFF', '');\n"
         "INSERT INTO `t` (`id`, `n`, `f`, `say \"what\"`, `at`, `b`, `j`) VALUES\n"
         "(9223372036854775807, 1, NULL, 'tab\there;semi', 'café 中 a text longer than the cell', "
         "_utf8mb4 X'011F5C2F', '');\n"
         "INSERT INTO `t` (`id`, `n`, `f`, `say \"what\"`, `at`, `b`, `j`) VALUES\n"
         "(0, 2, 1.5e-7, 'null', '''quoted'' in single', X'706C61696E2062797465732078', '\"');\n"
         "\n"
         "SET SQL_MODE=@OLD_SQL_MODE;\n"},
    };
    const ResultSet rows = mixed_table();
    for (const auto& c : cases) {
        const std::string whole = export_text(rows, c.format);
        EXPECT_EQ(whole, c.bytes) << c.name;
        // Sizes run from one row to the whole table. With 4 rows an insert and batches of 3, the
        // second batch starts inside an open statement: its first row must end that statement and
        // the next must open a new one, so the writer has to carry its row count from one
        // write_rows call to the next.
        for (std::size_t batch = 1; batch <= rows.row_count(); ++batch)
            EXPECT_EQ(in_batches(rows, c.format, batch), whole)
                << c.name << ", batches of " << batch;
    }
}

// One CSV line of a one-column table of `type` from the engine of `dialect`; none when refused.
std::optional<std::string> engine_line(std::uint8_t dialect, std::optional<std::string> type,
                                       const CellValue& cell) {
    // The type is optional because a column without one is a case of its own: SQLite columns with
    // no type get other forms than declared ones.
    ResultSet rows(std::vector<ResultColumn>{{"c", std::move(type)}});
    rows.append_row(std::vector<CellValue>{cell});
    // With no header and no byte-order mark nothing is pending before the row, so the pending text
    // afterwards is exactly that row's line, and finish is not needed.
    ExportFormat format = csv(',', false, false, false);
    format.csv.dialect = dialect;
    ExportWriter writer(format, column_names(rows));
    if (!writer.write_rows(rows, 0, 1)) {
        // A refusal must leave no part of the line behind and must give a reason. Returning
        // nullopt keeps it apart from a null cell, which is a successful line holding just a
        // newline.
        EXPECT_TRUE(writer.pending().empty());
        EXPECT_TRUE(writer.refusal().has_value());
        return std::nullopt;
    }
    return writer.pending();
}

TEST(ExportBytes, EngineColumnsTakeTheFormsThatReadBack) {
    using namespace db::driver;
    struct Case {
        std::uint8_t dialect;
        std::optional<std::string> type;
        CellValue cell;
        // The expected line with its newline, or nullopt where the writer must refuse the value.
        std::optional<std::string> line;
    };
    // Many cases come in pairs that differ in one thing, to show what the form depends on. An int
    // 7 is 0007 in a MySQL year but 7 in a MySQL int or a Postgres year. In an untyped SQLite
    // column 2.0 keeps its fraction and the text 42 its quotes, so neither looks like the integer
    // 42; declared REAL and TEXT columns need neither mark. SQLite infinity is 9e999, a literal
    // too large for a double. A DuckDB union is refused unless it is null.
    const Case cases[] = {
        {kDialectMySql, "year", CellValue::from_int(0), "0000\n"},
        {kDialectMySql, " YEAR ", CellValue::from_uint(7), "0007\n"},
        {kDialectMySql, "int", CellValue::from_int(7), "7\n"},
        {kDialectPostgres, "year", CellValue::from_int(7), "7\n"},
        {kDialectSqlite, "REAL", CellValue::from_float(kInf), "9e999\n"},
        {kDialectSqlite, "REAL", CellValue::from_float(-kInf), "-9e999\n"},
        {kDialectSqlite, "REAL", CellValue::from_float(2.0), "2\n"},
        {kDialectSqlite, std::nullopt, CellValue::from_float(2.0), "2.0\n"},
        {kDialectSqlite, "", CellValue::from_float(1e300), "1e300\n"},
        {kDialectSqlite, std::nullopt, CellValue::from_text("42"), "\"42\"\n"},
        {kDialectSqlite, std::nullopt, CellValue::from_text(""), "\"\"\n"},
        {kDialectSqlite, std::nullopt, CellValue::from_int(42), "42\n"},
        {kDialectSqlite, std::nullopt, CellValue(), "\n"},
        {kDialectSqlite, "TEXT", CellValue::from_text("42"), "42\n"},
        {kDialectDuckDb, "UNION(a INTEGER, b VARCHAR)", CellValue::from_int(1), std::nullopt},
        {kDialectDuckDb, "union(a INTEGER)", CellValue::from_text("x"), std::nullopt},
        {kDialectDuckDb, "UNION(a INTEGER)", CellValue(), "\n"},
        {kDialectDuckDb, "INTEGER", CellValue::from_int(1), "1\n"},
        {kDialectClickHouse, "String", CellValue::from_text("a\"b"), "\"a\"\"b\"\n"},
        // A String that is not UTF-8 has no field that both imports read back as its bytes.
        {kDialectClickHouse, "String", CellValue::from_bytes(std::string_view("\xff\x00\xfe", 3)),
         std::nullopt},
        {kDialectClickHouse, "LowCardinality(Nullable(String))", CellValue::from_bytes("\x80"),
         std::nullopt},
        {kDialectClickHouse, "Nullable(String)", CellValue::from_text("caf\u00e9"), "café\n"},
        // So does a composite holding such a String; its UTF-8 text is written as it is.
        {kDialectClickHouse, "Array(String)", CellValue::from_bytes("['\xff']"), std::nullopt},
        {kDialectClickHouse, "Map(String, Array(Nullable(String)))",
         CellValue::from_bytes("{'k':['\x80']}"), std::nullopt},
        {kDialectClickHouse, "Nullable(Tuple(String, UInt8))",
         CellValue::from_bytes("('\xc0\x80',1)"), std::nullopt},
        {kDialectClickHouse, "Array(String)", CellValue::from_text("['caf\u00e9']"), "['café']\n"},
        {kDialectClickHouse, "Nullable(String)", CellValue(), "\n"},
        // Bytes handed over as text where they are valid UTF-8 are written as the bytes they are.
        {kDialectMySql, "bit", CellValue::from_text(std::string(2, '\0')), "0x0000\n"},
        {kDialectMySql, "BIT(8)", CellValue::from_text("\x01"), "0x01\n"},
        {kDialectMySql, "bit", CellValue::from_bytes("\xff\xff"), "0xffff\n"},
        {kDialectMySql, "bit", CellValue(), "\n"},
        {kDialectMySql, "bigint", CellValue::from_text("\x01"), "\x01\n"},
        {kDialectClickHouse, "FixedString(2)", CellValue::from_text("ab"), "0x6162\n"},
        {kDialectClickHouse, "Nullable(FixedString(2))", CellValue::from_text("a"), "0x61\n"},
        {kDialectClickHouse, "LowCardinality(Nullable(FixedString(2)))", CellValue::from_text("a"),
         "0x61\n"},
        {kDialectClickHouse, "Array(FixedString(2))", CellValue::from_text("['a']"), "['a']\n"},
        {kDialectPostgres, "bit", CellValue::from_text("0101"), "0101\n"},
    };
    // The dialect is a uint8_t, which a stream would print as a character, hence the cast to int.
    for (const auto& c : cases)
        EXPECT_EQ(engine_line(c.dialect, c.type, c.cell), c.line)
            << int(c.dialect) << " " << c.type.value_or("(none)");
}

// A refused field says why in the interface's language.
TEST(ExportBytes, RefusalsSpeakTheInterfacesLanguage) {
    using transfer::CsvForm;
    // The message is built from the form, the column name and the type alone, so no writer or
    // table is needed. The type is only inserted into the text: String appears even in the message
    // about unions.
    struct Case {
        const char* locale;
        CsvForm form;
        std::string text;
    };
    const Case cases[] = {
        {"en", CsvForm::Utf8Text,
         "The value of column s (String) cannot be written as CSV or TSV: it holds bytes that are "
         "not UTF-8 text, which such a text would not give back unchanged; use SQL INSERT "
         "statements instead"},
        {"en", CsvForm::NoField,
         "The value of column s (String) cannot be written to a CSV file: no field says which "
         "member of the union it is"},
        {"zh-CN", CsvForm::Utf8Text,
         "列 s（String）的值无法写成 CSV 或 TSV：其中的字节不是 UTF-8 "
         "文本，这样的文本无法原样还原；"
         "请改用 SQL INSERT 语句"},
        {"zh-CN", CsvForm::NoField,
         "列 s（String）的值无法写入 CSV 文件：没有字段能说明它是联合类型的哪个成员"},
    };
    for (const auto& c : cases) {
        // The locale is global state that the message is built from, so it must be set before each
        // call.
        lib::i18n::set_locale(c.locale);
        EXPECT_EQ(transfer::export_field_refusal(c.form, "s", "String"), c.text) << c.locale;
    }
    // Puts English back for tests that run later in the same process. The loop uses EXPECT_EQ, so
    // a wrong message does not leave the test before this line.
    lib::i18n::set_locale("en");
}

// One bytes column, one form in JSON: a MySQL BIT(64) of zeros (valid UTF-8, handed over as text)
// and one of ones (not UTF-8, bytes) are both hex, and so are a ClickHouse FixedString's values.
TEST(ExportBytes, ByteColumnsTakeOneFormInJson) {
    using namespace db::driver;
    // All cells of a case go into one column in order, and file is the complete JSON document
    // expected for them.
    struct Case {
        std::uint8_t dialect;
        std::string type;
        std::vector<CellValue> cells;
        std::string file;
    };
    // Eight zero bytes are valid UTF-8 and eight ff bytes are not, yet both must give 0x and
    // sixteen hex digits. The strings are built with explicit lengths because the NULs inside
    // would otherwise end them early. The ClickHouse String case is the counterpart: its text
    // stays text.
    const Case cases[] = {
        {kDialectMySql,
         "bit",
         {CellValue::from_text(std::string(8, '\0')), CellValue::from_bytes(std::string(8, '\xff')),
          CellValue()},
         "[\n  {\n    \"c\": \"0x0000000000000000\"\n  },\n  {\n    \"c\": "
         "\"0xffffffffffffffff\"\n  },\n  {\n    \"c\": null\n  }\n]\n"},
        {kDialectClickHouse,
         "FixedString(3)",
         {CellValue::from_text(std::string("a\0\0", 3)),
          CellValue::from_bytes(std::string("\xff\x00\x01", 3))},
         "[\n  {\n    \"c\": \"0x610000\"\n  },\n  {\n    \"c\": \"0xff0001\"\n  }\n]\n"},
        {kDialectClickHouse,
         "String",
         {CellValue::from_text("ab")},
         "[\n  {\n    \"c\": \"ab\"\n  }\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ResultSet rows(std::vector<ResultColumn>{{"c", c.type}});
        for (const CellValue& cell : c.cells) rows.append_row(std::vector<CellValue>{cell});
        ExportFormat format = json();
        // The JSON writer takes the engine from the csv settings too. Without it the column types
        // would not be read as that engine's.
        format.csv.dialect = c.dialect;
        EXPECT_EQ(in_batches(rows, format, 1), c.file);
        // A batch of 10 exceeds every case's row count, so the table goes out in one call, while
        // the line above writes row by row. Equal files show that a cell's form does not depend on
        // which cells share its batch.
        EXPECT_EQ(in_batches(rows, format, 10), c.file);
    }
}

// A value no JSON text gives back is refused naming its column, with nothing of its batch
// written: a text that is not UTF-8 (a SQLite text of any bytes), bytes in a ClickHouse String
// or a SQLite column not read as bytes (their hex would read back as that text), a text in a
// SQLite binary column, a DuckDB UNION (the JSON of its member does not name it) and a SQL
// Server shape off its type's SRID.
TEST(ExportBytes, JsonRefusesAValueNoJsonTextGivesBack) {
    using namespace db::driver;
    // The refusals are compared word for word, so the locale is fixed here and not left to
    // whatever ran before.
    lib::i18n::set_locale("en");
    struct Case {
        std::uint8_t dialect;
        std::string type;
        CellValue kept;
        std::string kept_json;
        CellValue refused;
        std::string refusal;
    };
    // These endings follow "The value of column c (type)", which each case puts in front with its
    // own type.
    const std::string not_utf8 =
        " cannot be written as JSON: it holds bytes that are not UTF-8 text, which a JSON string "
        "would not give back unchanged; use SQL INSERT statements instead";
    const std::string sqlite_bytes =
        " cannot be written as JSON: it holds bytes, whose 0x string reads the same as a text of "
        "this column; use SQL INSERT statements instead";
    const std::string union_member =
        " cannot be written as JSON: no JSON value says which member of the union it is";
    // Several kept values are the very text the refused one would collide with. In a SQLite TEXT
    // column the text 0x41 is kept, and the byte A, which is 41 in hex, is refused because it
    // would give the same string; in a BLOB column the roles are swapped. The bytes ed a0 80
    // encode a surrogate, which UTF-8 does not allow. A shape is kept when its SRID is the one its
    // type's text reads back with: 0 for geometry, 4326 for geography.
    const Case cases[] = {
        {kDialectSqlite, "TEXT", CellValue::from_text("a\r\nb\rc\td"), R"("a\r\nb\rc\td")",
         CellValue::from_text("a\xff"), "The value of column c (TEXT)" + not_utf8},
        {kDialectSqlite, "", CellValue::from_text(std::string_view("\0\U0001F600", 5)),
         "\"\\u0000\U0001F600\"", CellValue::from_text("\xed\xa0\x80"),
         "The value of column c ()" + not_utf8},
        {kDialectClickHouse, "String", CellValue::from_text("0xff"), R"("0xff")",
         CellValue::from_bytes(std::string_view("\xff")),
         "The value of column c (String)" + not_utf8},
        {kDialectClickHouse, "Array(String)", CellValue::from_text("['a']"), R"("['a']")",
         CellValue::from_bytes(std::string_view("['\xff']")),
         "The value of column c (Array(String))" + not_utf8},
        {kDialectSqlite, "TEXT", CellValue::from_text("0x41"), R"("0x41")",
         CellValue::from_bytes(std::string_view("A")),
         "The value of column c (TEXT)" + sqlite_bytes},
        {kDialectSqlite, "", CellValue::from_text("0x41"), R"("0x41")",
         CellValue::from_bytes(std::string_view("A")), "The value of column c ()" + sqlite_bytes},
        {kDialectSqlite, "ANY", CellValue::from_float(1.5), "1.5",
         CellValue::from_bytes(std::string_view("A")),
         "The value of column c (ANY)" + sqlite_bytes},
        {kDialectSqlite, "BLOB", CellValue::from_bytes(std::string_view("A")), R"("0x41")",
         CellValue::from_text("0x41"),
         "The value of column c (BLOB) cannot be written as JSON: it holds a text in this binary "
         "column, whose strings read as the 0x literals of bytes; use SQL INSERT statements "
         "instead"},
        {kDialectSqlite, "BLOB", CellValue::from_int(7), "7", CellValue::from_text("x"),
         "The value of column c (BLOB) cannot be written as JSON: it holds a text in this binary "
         "column, whose strings read as the 0x literals of bytes; use SQL INSERT statements "
         "instead"},
        {kDialectDuckDb, "UNION(a BIGINT, b INTEGER)", CellValue(), "null", CellValue::from_int(1),
         "The value of column c (UNION(a BIGINT, b INTEGER))" + union_member},
        {kDialectDuckDb, "union(d DATE, s VARCHAR)", CellValue(), "null",
         CellValue::from_text("2024-01-01"),
         "The value of column c (union(d DATE, s VARCHAR))" + union_member},
        {kDialectSqlServer, "geometry", CellValue::from_spatial_text("POINT (1 2)", 0),
         "\"POINT (1 2)\"", CellValue::from_spatial_text("POINT (1 2)", 3857),
         "The value of column c (geometry) cannot be written as JSON: its text would read back "
         "with SRID 0, not its own; use SQL INSERT statements instead"},
        {kDialectSqlServer, "geography", CellValue::from_spatial_text("POINT (1 2)", 4326),
         "\"POINT (1 2)\"", CellValue::from_spatial_text("POINT (1 2)", 4269),
         "The value of column c (geography) cannot be written as JSON: its text would read back "
         "with SRID 4326, not its own; use SQL INSERT statements instead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ResultSet rows(std::vector<ResultColumn>{{"c", c.type}});
        rows.append_row(std::vector<CellValue>{c.kept});
        // The null between the two values is written by the first call and again leads the second,
        // so the refused batch begins with a row that could be written.
        rows.append_row(std::vector<CellValue>{CellValue()});
        rows.append_row(std::vector<CellValue>{c.refused});
        ExportFormat format = json();
        format.csv.dialect = c.dialect;
        ExportWriter writer(format, column_names(rows));
        // The rest of the case compares against this output, so a failure here ends the test.
        ASSERT_TRUE(writer.write_rows(rows, 0, 2));
        // A copy is taken because the buffer belongs to the writer and the next call could change
        // it.
        const std::string head = writer.pending();
        // The text stops right after the closing brace: the comma or the end of the array is added
        // only once it is known what follows.
        EXPECT_EQ(head, "[\n  {\n    \"c\": " + c.kept_json + "\n  },\n  {\n    \"c\": null\n  }");
        // The arguments are the first row and a count, so this asks for rows 1 and 2. Row 1 is a
        // writable null, yet neither it nor a comma may remain once row 2 is refused.
        EXPECT_FALSE(writer.write_rows(rows, 1, 2));
        EXPECT_EQ(writer.pending(), head);
        EXPECT_EQ(writer.refusal(), c.refusal);
        // The count stays at the two rows of the first call; the null of the refused batch is not
        // added.
        EXPECT_EQ(writer.rows_written(), 2u);
    }
    // A name that is not UTF-8 would be U+FFFD, and two such names one key: no row is written.
    ResultSet named(std::vector<ResultColumn>{{"a\xff", "TEXT"}, {"a\xfe", "TEXT"}});
    // Both values are plain text, so only the column names can be the cause of the refusal.
    named.append_row(std::vector<CellValue>{CellValue::from_text("x"), CellValue::from_text("y")});
    ExportFormat format = json();
    format.csv.dialect = kDialectSqlite;
    ExportWriter writer(format, column_names(named));
    EXPECT_FALSE(writer.write_rows(named, 0, 1));
    // Only the bracket written when the writer was made is there. The message below shows the bad
    // byte of the name as U+FFFD, which keeps the message itself valid UTF-8.
    EXPECT_EQ(writer.pending(), "[");
    EXPECT_EQ(writer.refusal(),
              "The name of column a\uFFFD cannot be written as JSON: it holds bytes that are not "
              "UTF-8 text, which a JSON name would not give back unchanged; use SQL INSERT "
              "statements instead");
}

TEST(ExportBytes, ATextIsQuotedWhereverItsFirstSpecialByteFalls) {
    // Texts are scanned eight bytes at a time: the byte may fall in any word, at any place, in
    // texts of any length.
    const std::string letters = "\u00e9abcdefghijklmnopq\u4e2dxyz";
    for (const char separator : {',', ';', '\t'}) {
        for (std::size_t length = 1; length <= letters.size(); ++length) {
            // The cut is by bytes and may split a character, as length 1 does. That is fine here
            // because quoting looks at single bytes.
            const std::string plain = letters.substr(0, length);
            std::string field;
            quote_delimited(plain, separator, false, field);
            // Nothing special is in the text, so it must come out without quotes whatever its
            // length.
            EXPECT_EQ(field, plain) << length;
            for (const char special : {separator, '"', '\n', '\r'}) {
                for (std::size_t at = 0; at < length; ++at) {
                    std::string text = plain;
                    // One byte is replaced, so the length stays the same and this is the only
                    // special byte in the text.
                    text[at] = special;
                    std::string quoted = "\"";
                    // The expected field is built one byte at a time, without the word scan under
                    // test. Length 4 with a quote at 2 turns éab into é"b, which must be written
                    // as "é""b".
                    for (const char c : text)
                        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                    quoted += '"';
                    // The function appends to its output, so the earlier content must survive and
                    // stay outside the quotes.
                    field = "kept ";
                    quote_delimited(text, separator, false, field);
                    // The special byte is printed as a number, since a newline or tab would be
                    // unreadable in the failure message.
                    EXPECT_EQ(field, "kept " + quoted)
                        << int(special) << " at " << at << " of " << length;
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmo::transfer
