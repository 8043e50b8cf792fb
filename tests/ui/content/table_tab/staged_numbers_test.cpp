// Exact numbers typed into a table tab's cells on SQLite and DuckDB, in-process.

#include "staged_numbers.h"

#include <duckdb.h>
#include <gtest/gtest.h>

#include <fstream>

#include "db/duckdb/duckdb_driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "storage/temp_folder.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::table_tab {
namespace {

using testing::staged_numbers_show_as_typed;

class StagedNumbers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    storage::testing::TempFolder scratch_;
};

// SQLite keeps a number as an integer or a double: a 19-digit integer goes as it is, and a
// DECIMAL column's double is shown to its scale once read back.
TEST_F(StagedNumbers, ShowAsTypedOnSqlite) {
    const auto file = scratch_.path() / "db.sqlite";
    std::ofstream(file).close();
    auto driver = db::sqlite::SqliteDriver::create(file.string());
    ASSERT_TRUE(driver) << driver.error().display();
    staged_numbers_show_as_typed(
        {*driver, "main", "CAST({} AS TEXT)", "id INTEGER PRIMARY KEY", "", "main"},
        {{"INTEGER", "1234567890123456789", "1234567890123456789"},
         {"NUMERIC", "-9223372036854775808", "-9223372036854775808"},
         {"DECIMAL(20,10)", "1.2345678901234", "1.2345678901234", "1.2345678901"},
         {"DECIMAL(12,4)", "0.5", "0.5", "0.5000"}});
}

TEST_F(StagedNumbers, ShowAsTypedOnDuckDb) {
    // The driver opens existing files only: an empty database made by DuckDB itself.
    const auto file = scratch_.path() / "db.duckdb";
    duckdb_database made = nullptr;
    ASSERT_EQ(duckdb_open(file.c_str(), &made), DuckDBSuccess);
    duckdb_close(&made);
    auto driver = db::duckdb::DuckDbDriver::create(file, false);
    ASSERT_TRUE(driver) << driver.error().display();
    staged_numbers_show_as_typed(
        {*driver, "main", "CAST({} AS VARCHAR)", "id INT PRIMARY KEY", "", ""},
        {{"DECIMAL(38,18)", "1.23456789012345678", "1.234567890123456780"},
         {"DECIMAL(20,10)", "1.2345678901", "1.2345678901"},
         {"DECIMAL(12,4)", "0.5", "0.5000"},
         {"HUGEINT", "123456789012345678901234567890", "123456789012345678901234567890"}});
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
