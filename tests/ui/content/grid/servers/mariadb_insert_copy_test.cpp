// Copy as INSERT of MariaDB rows keeps each statement within the server's max_allowed_packet
// (16 MiB on the test server).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <variant>

#include "servers/test_servers.h"
#include "support/mariadb_driver.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/grid_state.h"

namespace velmo::ui::content::grid {
namespace {

using db::driver::ResultSet;

// A row whose INSERT would pass the limit (9 MB of bytes is 18 MB of hex) is refused naming its
// table and row; the rows before it copy and run back as they were.
TEST(MariaDbInsertCopy, ARowPastThePacketLimitIsRefusedNamingItsTableAndRow) {
    VELMO_REQUIRE_SERVER(maria, test_servers::mariadb());
    const auto driver = test::mariadb_driver(maria);
    ASSERT_TRUE(driver);
    const std::string table = "copy_packet_" + std::to_string(::getpid());
    const auto run = [&](const std::string& sql) {
        auto done = driver->execute(std::nullopt, sql, 0);
        ASSERT_TRUE(done) << sql.substr(0, 200) << ": " << done.error().display();
    };
    run("DROP TABLE IF EXISTS `" + table + "`");
    run("CREATE TABLE `" + table + "` (id INT, b LONGBLOB)");
    run("INSERT INTO `" + table +
        "` VALUES (1, REPEAT(X'AB', 3000000)), (2, REPEAT(X'CD', 9000000))");
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    auto result = (*session)->execute("SELECT id, b FROM `" + table + "` ORDER BY id", {});
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_NE(result->first_rows(), nullptr);
    GridState state;
    state.set_result(
        std::make_shared<ResultSet>(std::move(std::get<ResultSet>(result->statements.front()))));
    state.dialect = db::driver::kDialectMySql;
    CopyTable copy{maria.database, table, engine_write_check(driver)};
    copy.statement_limit = engine_statement_limit(driver);

    const CopyText both = rows_copy_text(state, CopyFormat::Insert, CopyRows::run(0, 2), copy);
    ASSERT_FALSE(both) << "a statement the server refuses was copied";
    EXPECT_THAT(both.error().refusal, ::testing::StartsWith("Row 2 of table " + table));
    EXPECT_THAT(both.error().refusal, ::testing::HasSubstr("max_allowed_packet"));

    // Named by its number in the grid, on a later page too, not by its place among the copied.
    state.row_offset = 100;
    const CopyText alone = rows_copy_text(state, CopyFormat::Insert, CopyRows::run(1, 2), copy);
    ASSERT_FALSE(alone);
    EXPECT_THAT(alone.error().refusal, ::testing::StartsWith("Row 102 of table " + table));
    state.row_offset = 0;

    const CopyText first = rows_copy_text(state, CopyFormat::Insert, CopyRows::run(0, 1), copy);
    ASSERT_TRUE(first) << first.error().refusal;
    run("DELETE FROM `" + table + "`");
    run(*first);
    auto back = driver->execute(std::nullopt,
                                "SELECT CONCAT(id, ':', LENGTH(b), ':', MD5(b) = MD5(REPEAT(X'AB', "
                                "3000000))) FROM `" +
                                    table + "`",
                                10);
    ASSERT_TRUE(back && back->first_rows() && back->first_rows()->row_count() == 1);
    EXPECT_EQ(back->first_rows()->cell(0, 0).payload(), "1:3000000:1");
    run("DROP TABLE `" + table + "`");
}

}  // namespace
}  // namespace velmo::ui::content::grid
