// Every storage class under the declared types users meet, texts that are not valid UTF-8
// included, read and written back by Duplicate, Copy as INSERT and the SQL export, then compared
// by SQLite: the same value, storage class and bytes.

#include "db/value_round_trip.h"

#include <fstream>
#include <iterator>
#include <variant>

#include "sqlite_test_file.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"
#include "transfer/export_file.h"

namespace velmo::db::sqlite::testing {
namespace {

using velmo::testing::RoundTripCase;

class SqliteRoundTrip : public SqliteTestFile {};

constexpr const char* kDiffers =
    "{a} IS NOT {b} OR typeof({a}) IS NOT typeof({b}) OR CAST({a} AS BLOB) IS NOT CAST({b} AS "
    "BLOB)";

TEST_F(SqliteRoundTrip, EveryStorageClassComesBackAsItWent) {
    const std::string mixed[] = {"NULL",
                                 "-9223372036854775808",
                                 "9223372036854775807",
                                 "0.1",
                                 "1e308",
                                 "-2.5e-300",
                                 "''",
                                 "'it''s'",
                                 "CAST(X'610062' AS TEXT)",
                                 "X''",
                                 "X'00FF'",
                                 "'ünï©ødé 😀'"};
    const std::vector<RoundTripCase> cases = {
        // A column without a declared type keeps each value's storage class: in the CSV file a
        // text is quoted, a real has its point or exponent, bytes are a 0x literal.
        {"", {std::begin(mixed), std::end(mixed)}, kDiffers},
        {"",
         {"'42'", "'-7'", "'1.5'", "'1e5'", "'0x00ff'", "'9e999'", "'0x'", "1.0", "-0.0", "9e999",
          "-9e999", "X'00'", "''", "'NULL'"},
         kDiffers},
        {"",
         {"NULL", "''", "'it''s'", "CAST(X'610062' AS TEXT)", "'ünï©ødé 😀'", "'NULL'"},
         kDiffers},
        // A text that is not UTF-8 has no CSV form: the import refuses the file, naming the line.
        {"", {"CAST(X'C328' AS TEXT)", "CAST(X'FF00FE' AS TEXT)"}, kDiffers, true, true, false},
        {"TEXT", {"CAST(X'C328' AS TEXT)", "CAST(X'80' AS TEXT)"}, kDiffers, true, true, false},
        {"DATETIME", {"CAST(X'FF' AS TEXT)"}, kDiffers, true, true, false},
        {"INTEGER",
         {"-9223372036854775808", "9223372036854775807", "'text in an integer column'"},
         kDiffers},
        {"REAL", {"0.1", "0.30000000000000004", "1.7976931348623157e308", "4.9e-324"}, kDiffers},
        // Infinities go to the CSV file as the number SQLite reads as one; "inf" stays a text.
        {"REAL", {"9e999", "-9e999", "'inf'", "'-inf'"}, kDiffers},
        {"NUMERIC", {"9e999", "-9e999", "'inf'"}, kDiffers},
        {"TEXT", {"''", "'back\\slash'", "'NULL'"}, kDiffers},
        {"BLOB", {"X''", "X'00FF5C27'", "randomblob(3000)"}, kDiffers},
        {"NUMERIC", {"'1.50'", "'12345678901234567890'", "'abc'"}, kDiffers},
        {"BOOLEAN", {"0", "1", "'yes'"}, kDiffers},
        // Date columns hold texts, day numbers and seconds alike.
        {"DATETIME", {"'2024-01-01 00:00:00'", "1700000000", "2460000.5"}, kDiffers},
        {"DATE", {"'2024-02-29'", "''"}, kDiffers},
        {"INTEGER",
         {"9007199254740993", "-9007199254740993", "'9007199254740993'", "1.5", "'0x10'"},
         kDiffers},
        {"REAL", {"-0.0", "9007199254740993", "'9007199254740993'", "5e-324", "'nan'"}, kDiffers},
        {"",
         {"-0.0", "9007199254740993.0", "'-0'", "' 1'", "'1 '", "'+1'", "'01'", "'1.0'", "'1e0'"},
         kDiffers},
        {"TEXT", {"9007199254740993", "0.1", "'00012'"}, kDiffers},
        // Texts past the integers are stored as REAL: -2^63 then stays a REAL, which SQLite
        // keeps apart from the integer of the same value.
        {"INTEGER",
         {"'-9223372036854775809'", "'9223372036854775808'", "-9223372036854775808.0"},
         kDiffers},
        {"NUMERIC", {"'-9223372036854775809'", "-9223372036854775808.0", "1e19"}, kDiffers},
        {"NUMERIC", {"'9007199254740993'", "'1e300'", "'0.1'", "'-0'", "'1.0'"}, kDiffers},
        // A typed column's CSV field is read as a value of its type: bytes in a TEXT column and
        // texts or numbers in a BLOB column have no CSV form there, and the export refuses them
        // (below).
        {"TEXT", {"X'00FF'"}, kDiffers, true, true, false},
        {"NUMERIC", {"X'31'"}, kDiffers, true, true, false},
        {"BLOB", {"'text in a blob column'", "123", "1.5"}, kDiffers, true, true, false},
    };
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    velmo::testing::expect_round_trip({*driver, std::string("main"), "main",
                                       [](const std::string& name, const std::string& type) {
                                           return "CREATE TABLE " + name +
                                                  " (id INTEGER PRIMARY KEY, v " + type + ")";
                                       }},
                                      cases);
}

// A STRICT table's ANY column keeps each value as given, as a column of no declared type does;
// its typed columns take only values of their type.
TEST_F(SqliteRoundTrip, StrictTablesGiveEveryValueBack) {
    const std::vector<RoundTripCase> cases = {
        {"ANY",
         {"NULL", "42", "'42'", "-7", "'-7'", "2.5", "'2.5'", "1.0", "'1.0'", "-0.0", "9e999",
          "'abc'", "''", "'NULL'", "'0x00ff'", "X'00FF'", "X''", "'it''s'"},
         kDiffers},
        {"any", {"5", "'5'", "X'31'"}, kDiffers},
        {"INTEGER", {"-9223372036854775808", "9223372036854775807", "'42'"}, kDiffers},
        {"REAL", {"0.1", "9e999", "'2.5'"}, kDiffers},
        {"TEXT", {"'42'", "42", "'abc'"}, kDiffers},
        {"BLOB", {"X'00FF'", "X''"}, kDiffers},
    };
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    velmo::testing::expect_round_trip(
        {*driver, std::string("main"), "main",
         [](const std::string& name, const std::string& type) {
             return "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, v " + type + ") STRICT";
         }},
        cases);
}

// The import reads a typed column's field as its type: the export refuses a value whose storage
// class would not come back so, naming column and type, and leaves the old file as it was.
TEST_F(SqliteRoundTrip, StorageClassesTheImportWouldChangeAreRefusedByTheCsvExport) {
    struct Case {
        std::string type;
        std::string value;
        bool refused;
    };
    const Case cases[] = {
        {"TEXT", "X'00FF'", true},   {"NUMERIC", "X'31'", true},  {"INTEGER", "X''", true},
        {"BLOB", "'text'", true},    {"BLOB", "123", true},       {"varbinary(4)", "1.5", true},
        {"TEXT", "'0x00ff'", false}, {"INTEGER", "'abc'", false}, {"BLOB", "X'00FF'", false},
        {"BLOB", "NULL", false},     {"", "X'00FF'", false},      {"", "'text'", false},
    };
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    const storage::testing::TempFolder folder;
    const auto target = folder / "out.csv";
    std::atomic<std::uint64_t> progress{0};
    const std::atomic<bool> cancel{false};
    transfer::ExportFormat format;
    format.csv.dialect = driver::kDialectSqlite;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.type + " " + c.value);
        {
            std::ofstream old(target, std::ios::binary | std::ios::trunc);
            old << "old contents\n";
        }
        const std::string table = "refused" + std::to_string(n);
        ASSERT_TRUE(driver->execute(
            std::nullopt, "CREATE TABLE " + table + " (id INTEGER, v " + c.type + ")", 0));
        ASSERT_TRUE(driver->execute(
            std::nullopt, "INSERT INTO " + table + " VALUES (1, NULL), (2, " + c.value + ")", 0));
        db::driver::PageRequest page;
        page.page_size = 10;
        auto read = driver->fetch_rows("main", table, page);
        ASSERT_TRUE(read && read->first_rows());
        const auto outcome =
            transfer::write_export(*read->first_rows(), format, target, progress, cancel);
        std::ifstream in(target, std::ios::binary);
        const std::string written(std::istreambuf_iterator<char>(in), {});
        if (!c.refused) {
            EXPECT_TRUE(std::holds_alternative<transfer::outcome::Done>(outcome)) << written;
            continue;
        }
        const auto* failed = std::get_if<transfer::outcome::Failed>(&outcome);
        ASSERT_TRUE(failed) << written;
        EXPECT_TRUE(failed->message.starts_with("The value of column v (" + c.type +
                                                ") cannot be written as CSV or TSV: "))
            << failed->message;
        EXPECT_EQ(written, "old contents\n");
    }
}

// Every value under declared types of each affinity, the ones SQLite reads as BLOB though no
// engine names them so among them, written by the CSV export and read back by the CSV import into
// a column of the same type: it comes back with its storage class and bytes, or the export
// refuses it; bytes in a column that keeps values as given always come back.
TEST_F(SqliteRoundTrip, TheCsvFileGivesBackEachValueOrTheExportRefusesIt) {
    // SQLite's affinity of each type, by its rules in their order.
    const std::pair<std::string, char> types[] = {
        {"", 'B'},         {"BLOB", 'B'},         {"blob_data", 'B'},
        {"MyBlob", 'B'},   {"tinyblob", 'B'},     {"BLOBINT", 'I'},
        {"CHARBLOB", 'T'}, {"TEXT", 'T'},         {"INTEGER", 'I'},
        {"FLOATING", 'R'}, {"POINT", 'I'},        {"REAL", 'R'},
        {"DOUBLE", 'R'},   {"NUMERIC", 'N'},      {"DECIMAL(10,2)", 'N'},
        {"STRING", 'N'},   {"varbinary(4)", 'N'}, {"bytea", 'N'},
        {"ANY", 'N'},
    };
    const char* const values[] = {"NULL",  "5",       "-7",      "2.5", "'abc'", "'5'",
                                  "'2.5'", "'it''s'", "X'00FF'", "X''", "1e300", "'0x00ff'"};
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    int n = 0;
    for (const auto& [type, affinity] : types) {
        for (const char* value : values) {
            SCOPED_TRACE("'" + type + "' " + value);
            const std::string from = fmt::format("aff{}", n);
            const std::string to = fmt::format("aff{}_csv", n++);
            for (const auto& table : {from, to})
                ASSERT_TRUE(driver->execute(
                    std::nullopt, "CREATE TABLE " + table + " (id INTEGER, v " + type + ")", 0));
            ASSERT_TRUE(driver->execute(std::nullopt,
                                        "INSERT INTO " + from + " VALUES (1, " + value + ")", 0));
            db::driver::PageRequest page;
            page.page_size = 10;
            auto read = driver->fetch_rows("main", from, page);
            ASSERT_TRUE(read && read->first_rows());
            const auto& rows = *read->first_rows();
            transfer::ExportFormat format;
            format.csv.dialect = driver::kDialectSqlite;
            transfer::ExportWriter writer(format, transfer::column_names(rows));
            const bool bytes = scalar_text(*driver, "SELECT typeof(v) FROM " + from) == "blob";
            if (!writer.write_rows(rows, 0, rows.row_count())) {
                EXPECT_TRUE(writer.refusal()->starts_with("The value of column v (" + type + ")"))
                    << *writer.refusal();
                EXPECT_FALSE(affinity == 'B' && bytes) << *writer.refusal();
                continue;
            }
            writer.finish();
            const auto file = folder_ / "affinity.csv";
            {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out << writer.pending();
            }
            auto source = transfer::csv_import::open_rows(
                file.string(), {}, {0, 1},
                {transfer::csv_import::ValueKind::Plain,
                 transfer::csv_import::value_kind_for_column(driver::kDialectSqlite, type)},
                std::make_shared<std::atomic<std::uint64_t>>(0));
            ASSERT_TRUE(source) << source.error();
            const std::atomic<bool> cancel{false};
            const auto imported = driver->import_rows(
                "main", to, {"id", "v"},
                transfer::csv_import::import_source(std::move(*source), driver::kDialectSqlite), {},
                {}, cancel);
            ASSERT_TRUE(imported) << imported.error().display();
            std::string differ = kDiffers;
            for (const auto& [key, with] : {std::pair{"{a}", "a.v"}, std::pair{"{b}", "b.v"}})
                for (std::size_t at; (at = differ.find(key)) != std::string::npos;)
                    differ.replace(at, 3, with);
            EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM " + from + " a JOIN " + to +
                                               " b ON a.id = b.id WHERE NOT (" + differ + ")"),
                      "1")
                << writer.pending() << " came back as "
                << scalar_text(*driver, "SELECT typeof(v) || ' ' || quote(v) FROM " + to);
        }
    }
}

}  // namespace
}  // namespace velmo::db::sqlite::testing
