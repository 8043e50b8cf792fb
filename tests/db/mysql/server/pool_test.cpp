// The driver's pool on the MariaDB test server: what a user's trigger leaves on a connection never
// reaches the connection's next user.

#include "db/mysql/pool.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "db/mysql/server/mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

using PoolTest = MariaDbTest;

std::string first_value(Connection& connection, const std::string& sql) {
    if (mysql_real_query(connection.handle(), sql.data(), sql.size()) != 0)
        return "<failed: " + std::string(mysql_error(connection.handle())) + ">";
    MYSQL_RES* result = mysql_store_result(connection.handle());
    if (result == nullptr) return "<no rows>";
    MYSQL_ROW row = mysql_fetch_row(result);
    std::string out = row == nullptr ? "<no rows>" : row[0] == nullptr ? "NULL" : row[0];
    mysql_free_result(result);
    return out;
}

// A grid edit fires a trigger that runs the user's code; the session state it leaves must be gone
// when the connection serves the tree or a table tab next.
TEST_F(PoolTest, WhatATriggerLeavesOnTheSessionNeverReachesTheNextUser) {
    const std::string t = table("pool_reset");
    const std::string seen = table("pool_seen");
    const std::string lock = unique_name("velmo_pool_lock");
    const std::string temp = unique_name("velmo_pool_temp");
    struct Case {
        std::string kind;
        std::string leave;  // run by the trigger
        std::string probe;  // one value, compared with a new connection's
    };
    const Case cases[] = {
        {"user variable", "SET @velmo_carried = 'carried'", "SELECT @velmo_carried"},
        {"time zone", "SET SESSION time_zone = '+05:00'", "SELECT @@session.time_zone"},
        {"row cap", "SET SESSION sql_select_limit = 3", "SELECT @@session.sql_select_limit"},
        {"statement time", "SET SESSION max_statement_time = 42",
         "SELECT @@session.max_statement_time"},
        {"increment", "SET SESSION auto_increment_increment = 7",
         "SELECT @@session.auto_increment_increment"},
        {"result charset", "SET SESSION character_set_results = 'latin1'",
         "SELECT @@session.character_set_results"},
        {"named lock", "DO GET_LOCK('" + lock + "', 0)",
         "SELECT COALESCE(IS_USED_LOCK('" + lock + "') = CONNECTION_ID(), 0)"},
        {"temporary table", "CREATE TEMPORARY TABLE `" + temp + "` (x INT)",
         "SELECT COUNT(*) FROM `" + temp + "`"},
    };
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v INT)", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 0)", t));
    run(fmt::format("CREATE TABLE `{}` (connection BIGINT)", seen));
    auto fresh = driver_->pool()->open_dedicated();
    ASSERT_TRUE(fresh) << fresh.error().display();

    int value = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string expected = first_value(**fresh, c.probe);
        run(fmt::format("DROP TRIGGER IF EXISTS `{}_leave`", t));
        run(
            fmt::format("CREATE TRIGGER `{0}_leave` AFTER UPDATE ON `{0}` FOR EACH ROW BEGIN "
                        "INSERT INTO `{1}` VALUES (CONNECTION_ID()); {2}; END",
                        t, seen, c.leave));
        run(fmt::format("DELETE FROM `{}`", seen));
        auto edited = driver_->apply_row_edits(
            server_.database, t,
            {driver::RowEdit::update({{"id", driver::CellValue::from_int(1)}},
                                     {{"v", driver::CellValue::from_int(++value)}})},
            {});
        ASSERT_TRUE(edited) << edited.error().display();
        const std::string edit_connection =
            first_value(**fresh, fmt::format("SELECT connection FROM `{}`", seen));
        auto next = driver_->pool()->acquire();
        ASSERT_TRUE(next) << next.error().display();
        ASSERT_EQ(std::to_string((*next)->id()), edit_connection)
            << "the edit's connection serves next";
        EXPECT_EQ(first_value(**next, c.probe), expected);
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
