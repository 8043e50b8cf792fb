// An IN list copied from a result grid, run on the PostgreSQL, MariaDB and ClickHouse test
// servers: every value it lists matches the row it came from, texts with quotes and backslashes,
// PostgreSQL's infinities, NaN and bytes, single-precision floats and MariaDB bits.

#include <gtest/gtest.h>
#include <unistd.h>

#include "db/sql/sql_literal.h"
#include "servers/test_servers.h"
#include "support/server_drivers.h"
#include "ui/content/editing/copy_cases.h"

namespace velmo::ui::content::editing {
namespace {

// Texts that end a quoted text early where the list quotes them wrongly.
const std::vector<std::string> kTexts{"it's", "a\\b", "ends\\", "\\'", "''", "x'), ('y", "東京"};

// The texts as the dialect's literals, for a table (k, v) whose column v is copied as an IN list.
void expect_list_matches_every_row(const testing::Engine& e, db::driver::SqlDialect dialect,
                                   const std::string& create) {
    std::vector<std::string> values;
    for (const auto& text : kTexts)
        values.push_back(
            db::sql::sql_literal_text(dialect, db::driver::CellValue::from_text(text)));
    testing::expect_list_matches_every_row(e, dialect, create, values);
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

// Floats and bytes are listed as the server's literals: infinities, NaN and minus zero as
// PostgreSQL spells them, bytes as bytea.
TEST(InListOnServers, PostgresReadsFloatsAndBytes) {
    VELMO_REQUIRE_SERVER(pg, velmo::test_servers::postgres());
    auto driver = velmo::test::postgres_driver_for(pg);
    ASSERT_TRUE(driver) << driver.error().display();
    const testing::Engine e{*driver, "public", unique_table(), true};
    testing::expect_list_matches_every_row(
        e, db::driver::kDialectPostgres, " (k integer, v float8)",
        {"'Infinity'", "'-Infinity'", "'NaN'", "'-0'", "1e308", "0.1", "5e-324"});
    testing::expect_list_matches_every_row(e, db::driver::kDialectPostgres,
                                           " (k integer, v float4)",
                                           {"'Infinity'", "'-Infinity'", "'NaN'", "0.1"});
    testing::expect_list_matches_every_row(e, db::driver::kDialectPostgres, " (k integer, v real)",
                                           {"0.1", "-0.1", "3.4e38", "16777217", "1e-40"});
    testing::expect_list_matches_every_row(e, db::driver::kDialectPostgres, " (k integer, v bytea)",
                                           {"'\\x00ff27'", "'\\x'", "'\\x5c27'"});
}

TEST(InListOnServers, MariaDbReadsEveryText) {
    VELMO_REQUIRE_SERVER(server, velmo::test_servers::mariadb());
    auto driver = velmo::test::mariadb_driver_for(server);
    ASSERT_TRUE(driver) << driver.error().display();
    expect_list_matches_every_row({*driver, server.database, unique_table(), true},
                                  db::driver::kDialectMySql,
                                  " (k INT, v TEXT CHARACTER SET utf8mb4)");
}

// A FLOAT compares as the double it widens to, which its shortest digits are not; a BIT as a
// number, which the text of its bytes does not read as.
TEST(InListOnServers, MariaDbReadsSingleFloatsAndBits) {
    VELMO_REQUIRE_SERVER(server, velmo::test_servers::mariadb());
    auto driver = velmo::test::mariadb_driver_for(server);
    ASSERT_TRUE(driver) << driver.error().display();
    const testing::Engine e{*driver, server.database, unique_table(), true};
    const struct {
        const char* column;
        std::vector<std::string> values;
    } lists[] = {
        {" (k INT, v FLOAT)", {"0.1", "-0.1", "3.4e38", "16777217", "1e-40", "0"}},
        {" (k INT, v FLOAT(7,3))", {"0.1", "-2.5"}},
        {" (k INT, v FLOAT UNSIGNED)", {"0.1"}},
        {" (k INT, v BIT(1))", {"b'1'", "b'0'"}},
        {" (k INT, v BIT(8))", {"65", "39", "92", "10", "0", "255"}},
        {" (k INT, v BIT(64))", {"0xFFFFFFFFFFFFFFFF", "0x2700000000005C00", "1"}},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.column);
        testing::expect_list_matches_every_row(e, db::driver::kDialectMySql, list.column,
                                               list.values);
    }
}

TEST(InListOnServers, ClickHouseReadsSingleFloats) {
    VELMO_REQUIRE_SERVER(ch, velmo::test_servers::clickhouse());
    auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const testing::Engine e{*driver, ch.database, unique_table(), false};
    for (const char* type : {"Float32", "Nullable(Float32)"}) {
        SCOPED_TRACE(type);
        testing::expect_list_matches_every_row(
            e, db::driver::kDialectClickHouse,
            std::string(" (k Int32, v ") + type + ") ENGINE = Memory",
            {"0.1", "-0.1", "16777217", "1e-40", "inf", "-inf"});
    }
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
