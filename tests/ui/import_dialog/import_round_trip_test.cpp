// A table's own CSV export imported as a new table on each engine: the proposed types keep every
// value of the file as it came.

#include <duckdb.h>

#include <QLineEdit>
#include <fstream>
#include <sstream>

#include "db/driver/sql_dialect.h"
#include "transfer/export_file.h"
#include "ui/export_dialog/table_export.h"
#include "ui/import_dialog/import_dialog_fixture.h"

namespace velmo::ui::import_dialog {
namespace {

using storage::DbKind;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ImportRoundTrip : public testing::ImportDialogTest {
  protected:
    // The table's CSV export as the export dialog writes it.
    std::string export_csv(const storage::StoredConnectionConfig& r, const std::string& schema,
                           const std::string& table, std::uint8_t dialect,
                           const std::filesystem::path& target) {
        transfer::ExportFormat format;
        format.csv.dialect = dialect;
        std::atomic<std::uint64_t> progress{0};
        std::atomic<bool> cancel{false};
        const export_dialog::TableSource source{
            schema, table, storage::make_driver_opener(shared_manager(), r), dialect};
        const auto written =
            export_dialog::write_table_export(source, format, false, target, progress, cancel);
        if (const auto* failed = std::get_if<transfer::outcome::Failed>(&written))
            return "refused: " + failed->message;
        return read_file(target);
    }

    // The CSV imported through the dialog as the new table `table` keyed by its first column, then
    // exported again.
    struct Reimported {
        std::vector<std::string> types;  // as proposed
        std::uint64_t rows = 0;
        std::string exported;  // or what failed
    };
    Reimported reimported(const storage::StoredConnectionConfig& r, const std::string& schema,
                          const std::string& table, std::uint8_t dialect,
                          const std::filesystem::path& csv) {
        Reimported out;
        auto* dialog = open(r, schema, "", csv.string());
        auto* state = dialog->new_table();
        if (state == nullptr || state->status != NewTableState::Status::Ready) {
            out.exported = "no new table: " + (state ? state->failure : std::string());
            return out;
        }
        for (const auto& column : state->columns)
            out.types.push_back(kit::to_utf8(column.type_input->text()));
        state->columns[0].primary_key = true;
        run(dialog);
        if (dialog->outcome()) {
            out.rows = dialog->outcome()->rows;
            out.exported = export_csv(r, schema, table, dialect, folder / "again.csv");
        } else {
            out.exported = "import failed: " + dialog->error_text().value_or("");
        }
        dialog->close();
        return out;
    }
};

// A decimal of more digits than a double holds is proposed as a text, which keeps them; one a
// double holds stays a number.
TEST_F(ImportRoundTrip, ANewTableFromTheOwnExportKeepsEveryDigitOfItsDecimals) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto duck = record("duck", DbKind::DuckDb);
    duck.path = folder / "digits.duckdb";
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(duck.path->string().c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    struct Case {
        storage::StoredConnectionConfig record;
        std::string schema;
        std::uint8_t dialect;
        std::string decimal_type;  // of the source column
        std::string number_type;   // proposed for the column of short decimals
        std::string engine = {};
    };
    const Case cases[] = {
        {sqlite_record("digits"), "main", db::driver::kDialectSqlite, "TEXT", "REAL"},
        {duck, "main", db::driver::kDialectDuckDb, "DECIMAL(38,10)", "DOUBLE"},
        {postgres_record(pg, "pg"), "public", db::driver::kDialectPostgres, "NUMERIC(38,10)",
         "DOUBLE PRECISION"},
        {mariadb_record(maria, "maria"), maria.database, db::driver::kDialectMySql,
         "DECIMAL(38,10)", "DOUBLE"},
        {clickhouse_record(ch, "ch"), ch.database, db::driver::kDialectClickHouse, "Decimal(38,10)",
         "Float64", " ENGINE = MergeTree ORDER BY id"},
    };
    const std::string table = own_table("imp_digits");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal_type);
        const auto dropped = dropped_now_and_at_end(c.record, table);
        ASSERT_EQ(
            first_cell(
                c.record,
                "CREATE TABLE " + table + "_src (id INTEGER, n " + c.decimal_type + ", f " +
                    (c.dialect == db::driver::kDialectClickHouse ? "Float64" : "DOUBLE PRECISION") +
                    ")" + c.engine),
            "no rows");
        ASSERT_EQ(
            first_cell(c.record, "INSERT INTO " + table +
                                     "_src VALUES (1, '1234567890123456789012345678.0123456789', "
                                     "0.5), (2, '-0.0000000001', 2.25), (3, '2.5', 0.1)"),
            "no rows");
        const auto csv = folder / (table + ".csv");
        const std::string exported = export_csv(c.record, c.schema, table + "_src", c.dialect, csv);
        ASSERT_NE(exported.find("1234567890123456789012345678.0123456789"), std::string::npos)
            << exported;

        const auto again = reimported(c.record, c.schema, table, c.dialect, csv);
        ASSERT_EQ(again.types.size(), 3u) << again.exported;
        EXPECT_EQ(again.types[2], c.number_type);
        EXPECT_EQ(again.rows, 3u);
        EXPECT_EQ(again.exported, exported);
    }
}

// A column of decimals and whole numbers would become a double one, which rounds a whole number
// past 2^53: it is proposed as a text, which keeps every value as it came.
TEST_F(ImportRoundTrip, ANewTableFromTheOwnExportKeepsTheWholeNumbersBesideDecimals) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    struct Case {
        storage::StoredConnectionConfig record;
        std::string schema;
        std::uint8_t dialect;
        std::string type;  // of the source column, taking both numbers as they are
    };
    const Case cases[] = {
        {sqlite_record("mixed"), "main", db::driver::kDialectSqlite, ""},
        {sqlite_record("mixed-numeric"), "main", db::driver::kDialectSqlite, "NUMERIC"},
        {postgres_record(pg, "pg"), "public", db::driver::kDialectPostgres, "NUMERIC"},
    };
    const std::string table = own_table("imp_mixed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto dropped = dropped_now_and_at_end(c.record, table);
        ASSERT_EQ(
            first_cell(c.record, "CREATE TABLE " + table + "_src (id INTEGER, m " + c.type + ")"),
            "no rows");
        ASSERT_EQ(first_cell(c.record, "INSERT INTO " + table +
                                           "_src VALUES (1, 0.5), (2, 9007199254740993), "
                                           "(3, 123456789012345678)"),
                  "no rows");
        const auto csv = folder / (table + ".csv");
        const std::string exported = export_csv(c.record, c.schema, table + "_src", c.dialect, csv);
        ASSERT_EQ(exported, "id,m\n1,0.5\n2,9007199254740993\n3,123456789012345678\n");

        const auto again = reimported(c.record, c.schema, table, c.dialect, csv);
        ASSERT_EQ(again.types.size(), 2u) << again.exported;
        EXPECT_EQ(again.rows, 3u);
        EXPECT_EQ(again.exported, exported);
    }
}

}  // namespace
}  // namespace velmo::ui::import_dialog
