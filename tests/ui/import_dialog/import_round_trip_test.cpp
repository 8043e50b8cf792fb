// A table's own CSV export imported as a new table on each engine: the proposed types keep every
// value of the file as it came.

#include <duckdb.h>
#include <unistd.h>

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
    const std::string table = "imp_digits_" + std::to_string(::getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal_type);
        first_cell(c.record, "DROP TABLE IF EXISTS " + table);
        first_cell(c.record, "DROP TABLE IF EXISTS " + table + "_src");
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

        auto* dialog = open(c.record, c.schema, "", csv.string());
        auto* state = dialog->new_table();
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(state->status, NewTableState::Status::Ready) << state->failure;
        ASSERT_EQ(state->columns.size(), 3u);
        state->columns[0].primary_key = true;
        EXPECT_EQ(kit::to_utf8(state->columns[2].type_input->text()), c.number_type);
        run(dialog);
        ASSERT_TRUE(dialog->outcome()) << dialog->error_text().value_or("");
        EXPECT_EQ(dialog->outcome()->rows, 3u);
        EXPECT_EQ(export_csv(c.record, c.schema, table, c.dialect, folder / "again.csv"), exported);
        dialog->close();
        first_cell(c.record, "DROP TABLE IF EXISTS " + table);
        first_cell(c.record, "DROP TABLE " + table + "_src");
    }
}

}  // namespace
}  // namespace velmo::ui::import_dialog
