// The driver's pool on the MariaDB test server: a pooled connection serves its next user as it
// was right after sign-in, with what the server gave the account then (its statement time limit,
// its role).

#include "db/mysql/pool.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "db/mysql/server/mariadb_fixture.h"

namespace velmo::db::mysql::testing {
namespace {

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

// What each case compares between the pool's next user and a connection just signed in.
const std::vector<std::string>& sign_in_probes() {
    static const std::vector<std::string> probes = {
        "SELECT @@SESSION.max_statement_time",
        "SELECT COALESCE(CURRENT_ROLE(), 'none')",
        "SELECT CONCAT_WS(' ', @@character_set_client, @@character_set_connection, "
        "@@character_set_results, @@collation_connection)",
        "SELECT @@SESSION.time_zone",
        "SELECT @@SESSION.sql_mode",
        "SELECT COALESCE(DATABASE(), 'none')",
    };
    return probes;
}

class PoolTest : public MariaDbTest {
  protected:
    void TearDown() override {
        if (driver_) {
            (void)driver_->execute(std::nullopt, "DROP USER IF EXISTS '" + user_ + "'@'%'", 0);
            (void)driver_->execute(std::nullopt, "DROP ROLE IF EXISTS '" + role_ + "'", 0);
        }
        MariaDbTest::TearDown();
    }

    // Signed in as an account the server gives a statement time limit and a default role at
    // sign-in, which is where its rights on the test database come from.
    std::shared_ptr<MysqlDriver> limited() {
        const std::string password = "pw-" + user_;
        for (const std::string& sql : {
                 "CREATE ROLE '" + role_ + "'",
                 "GRANT ALL PRIVILEGES ON `" + server_.database + "`.* TO '" + role_ + "'",
                 "CREATE USER '" + user_ + "'@'%' IDENTIFIED BY '" + password +
                     "' WITH MAX_STATEMENT_TIME 30",
                 "GRANT '" + role_ + "' TO '" + user_ + "'@'%'",
                 "SET DEFAULT ROLE '" + role_ + "' FOR '" + user_ + "'@'%'",
             })
            run(sql);
        auto connected = MysqlDriver::connect(options_for(
            server_, test_servers::MariaDbAccount{user_, password}, storage::SslMode::Disabled));
        EXPECT_TRUE(connected) << connected.error().display();
        return connected ? *connected : nullptr;
    }

    // The id of the connection the pool hands out next.
    static std::uint64_t next_id(MysqlDriver& driver) {
        auto next = driver.pool()->acquire();
        EXPECT_TRUE(next) << next.error().display();
        return next ? (*next)->id() : 0;
    }

    // Every probe on the pool's next connection, which must be `id`, against `fresh`.
    static void expect_as_signed_in(MysqlDriver& driver, std::uint64_t id, Connection& fresh) {
        auto next = driver.pool()->acquire();
        ASSERT_TRUE(next) << next.error().display();
        ASSERT_EQ((*next)->id(), id) << "the same connection serves next";
        for (const std::string& probe : sign_in_probes())
            EXPECT_EQ(first_value(**next, probe), first_value(fresh, probe)) << probe;
    }

    std::string user_ = unique_name("pool_acct");
    std::string role_ = unique_name("pool_role");
};

// The user's own text on a pooled connection (the SQL a tool runs, a raw filter): its reset puts
// back what the server gave the account at sign-in, not only what every account gets.
TEST_F(PoolTest, TheUsersTextLeavesTheConnectionAsItWasAtSignIn) {
    const auto limited_driver = limited();
    ASSERT_TRUE(limited_driver);
    auto fresh = limited_driver->pool()->open_dedicated();
    ASSERT_TRUE(fresh) << fresh.error().display();
    ASSERT_EQ(first_value(**fresh, "SELECT @@SESSION.max_statement_time"), "30.000000");
    ASSERT_EQ(first_value(**fresh, "SELECT CURRENT_ROLE()"), role_);

    const std::string texts[] = {
        "SET SESSION max_statement_time = 0",
        "SET ROLE NONE",
        "SET NAMES latin1",
        "SET SESSION time_zone = '+03:00', sql_mode = 'ANSI'",
        "USE information_schema",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::uint64_t id = next_id(*limited_driver);
        auto ran = limited_driver->execute(std::nullopt, text, 0);
        ASSERT_TRUE(ran) << ran.error().display();
        expect_as_signed_in(*limited_driver, id, **fresh);
    }
}

}  // namespace
}  // namespace velmo::db::mysql::testing
