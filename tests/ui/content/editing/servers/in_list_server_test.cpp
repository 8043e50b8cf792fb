// An IN list copied from a result grid, run on the PostgreSQL, MariaDB and ClickHouse test
// servers: every text it lists matches the row it came from, quotes and backslashes included.

#include <gtest/gtest.h>
#include <unistd.h>

#include "db/sql/sql_literal.h"
#include "servers/test_servers.h"
#include "support/server_drivers.h"
#include "ui/content/editing/commit_cases.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/data_grid.h"
#include "ui/kit/icons.h"

namespace velmo::ui::content::editing {
namespace {

// Texts that end a quoted text early where the list quotes them wrongly.
const std::vector<std::string> kTexts{"it's", "a\\b", "ends\\", "\\'", "''", "x'), ('y", "東京"};

// Fills a table (k, v) with the texts, copies column v of the loaded rows as an IN list and
// counts the rows it matches.
void expect_list_matches_every_row(const testing::Engine& e, db::driver::SqlDialect dialect,
                                   const std::string& create) {
    kit::init_icons();
    testing::run(e, "CREATE TABLE " + e.table + create);
    for (std::size_t k = 0; k < kTexts.size(); ++k)
        testing::run(
            e, "INSERT INTO " + e.table + " (k, v) VALUES (" + std::to_string(k) + ", " +
                   db::sql::sql_literal_text(dialect, db::driver::CellValue::from_text(kTexts[k])) +
                   ")");
    grid::DataGrid grid;
    grid::GridOptions options;
    options.dialect = dialect;
    grid.set_result(testing::query(e, "SELECT v FROM " + e.table + " ORDER BY k"), options);
    grid.state().range = grid::CellRange{0, 0, kTexts.size() - 1, 0};
    const auto list = grid::range_copy_text(grid.state(), grid::RangeCopy::CopyAsInList);
    ASSERT_TRUE(list);
    const auto matched =
        testing::query(e, "SELECT k FROM " + e.table + " WHERE v IN " + *list + " ORDER BY k");
    EXPECT_EQ(matched.row_count(), kTexts.size()) << *list;
    (void)e.driver->execute(e.schema, "DROP TABLE " + e.table, 0);
}

std::string unique_table() {
    return "in_list_" + std::to_string(::getpid());
}

TEST(InListOnServers, PostgresReadsEveryText) {
    VELMO_REQUIRE_SERVER(pg, velmo::test_servers::postgres());
    auto driver = velmo::test::postgres_driver_for(pg);
    ASSERT_TRUE(driver) << driver.error().display();
    expect_list_matches_every_row({*driver, "public", unique_table(), true},
                                  db::driver::kDialectPostgres, " (k integer, v text)");
}

TEST(InListOnServers, MariaDbReadsEveryText) {
    VELMO_REQUIRE_SERVER(server, velmo::test_servers::mariadb());
    auto driver = velmo::test::mariadb_driver_for(server);
    ASSERT_TRUE(driver) << driver.error().display();
    expect_list_matches_every_row({*driver, server.database, unique_table(), true},
                                  db::driver::kDialectMySql,
                                  " (k INT, v TEXT CHARACTER SET utf8mb4)");
}

TEST(InListOnServers, ClickHouseReadsEveryText) {
    VELMO_REQUIRE_SERVER(ch, velmo::test_servers::clickhouse());
    auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    expect_list_matches_every_row({*driver, ch.database, unique_table(), false},
                                  db::driver::kDialectClickHouse,
                                  " (k Int32, v String) ENGINE = Memory");
}

}  // namespace
}  // namespace velmo::ui::content::editing
