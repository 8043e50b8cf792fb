// Exact numbers typed into a table tab's cells on the test servers.

#include <gtest/gtest.h>

#include "../staged_numbers.h"
#include "servers/test_servers.h"
#include "support/mariadb_driver.h"
#include "support/qt_application.h"
#include "support/server_drivers.h"

// Stages typed decimals and large integers in a table tab on PostgreSQL, MariaDB and ClickHouse
// through one shared check. Each test gets its server, makes a driver for it and passes that on
// with the engine's own cast to text, its table syntax and rows of column type, typed text and
// expected text. The expected text follows the column's scale: 0.5 in a column with four decimals
// reads 0.5000.
VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::content::table_tab {
namespace {

using testing::staged_numbers_show_as_typed;

TEST(StagedNumbers, ShowAsTypedOnPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto driver = velmo::test::postgres_driver_for(pg);
    ASSERT_TRUE(driver) << driver.error().display();
    // numeric(20,10) keeps ten decimals, so 1.2345678901234 is expected back as 1.2345678901. The
    // bare numeric has no fixed scale and keeps the integer as typed.
    staged_numbers_show_as_typed(
        {*driver, "public", "{}::text", "id INT PRIMARY KEY", "", ""},
        {{"numeric(30,20)", "1.23456789012345678", "1.23456789012345678000"},
         {"numeric(20,10)", "1.2345678901234", "1.2345678901"},
         {"numeric(12,4)", "0.5", "0.5000"},
         {"numeric", "12345678901234567890", "12345678901234567890"},
         {"numeric(38,0)", "-98765432109876543210987654321", "-98765432109876543210987654321"}});
}

TEST(StagedNumbers, ShowAsTypedOnMariaDb) {
    VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
    auto driver = velmo::test::mariadb_driver_for(server);
    ASSERT_TRUE(driver) << driver.error().display();
    staged_numbers_show_as_typed(
        {*driver, server.database, "CAST({} AS CHAR)", "id INT PRIMARY KEY", "", ""},
        {{"decimal(38,18)", "1.23456789012345678", "1.234567890123456780"},
         {"decimal(20,10)", "1.2345678901", "1.2345678901"},
         {"decimal(12,4)", "0.5", "0.5000"},
         {"decimal(65,0)", "12345678901234567890", "12345678901234567890"}});
}

TEST(StagedNumbers, ShowAsTypedOnClickHouse) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    // 18446744073709551615 is 2^64 - 1, the largest UInt64, which no signed 64-bit integer holds.
    staged_numbers_show_as_typed(
        {*driver, ch.database, "toString({})", "id UInt32", " ENGINE = MergeTree ORDER BY id", ""},
        {{"Decimal(38, 18)", "1.23456789012345678", "1.234567890123456780"},
         {"Decimal(20, 10)", "1.2345678901", "1.2345678901"},
         {"Decimal(12, 4)", "0.5", "0.5000"},
         {"UInt64", "18446744073709551615", "18446744073709551615"}});
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
