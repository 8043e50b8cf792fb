/*
 * Checks list_accounts on a real server as seen by three sign-ins: the administrator, an account
 * without grants and an account that may only select from mysql.user. The fixture creates the
 * accounts over the administrator's connection before each test and drops them afterwards, so the
 * expected attributes are the ones written in its CREATE USER statements. The server holds other
 * accounts too, so a full list is searched by user and host instead of being compared as a whole.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/sql/mysql_accounts.h"
#include "mariadb_connection.h"

namespace velmo::db::sql::users::mysql {
namespace {

using sql::testing::connect;
using sql::testing::connection_of;
using sql::testing::run;

// Throws std::bad_variant_access if the entry carries the attributes of another kind of server.
const driver::MySqlAccountAttributes& attributes(const driver::UserEntry& entry) {
    return std::get<driver::MySqlAccountAttributes>(entry.attributes);
}

// Test cases run in parallel processes against one server, so each process names its own accounts.
std::string account(const char* stem) {
    return std::string(stem) + "_" + std::to_string(getpid());
}

// The base class needs its leading colons: plain testing would find velmo::db::sql::testing from
// this namespace.
class MariadbAccounts : public ::testing::Test {
  protected:
    void SetUp() override {
        VELMO_REQUIRE_SERVER(server, test_servers::mariadb());
        server_ = server;
        admin_ = connect(server, server.native_password.user, server.native_password.password);
        ASSERT_TRUE(admin_) << "cannot sign in as " << server.native_password.user;
        // Accounts left by a killed run with the same process id would make the CREATE statements
        // below fail.
        drop_test_accounts();
        // The locked account gets values that differ from the defaults (limits 7 and 2, expired,
        // locked), so an attribute that is not read shows up as a mismatch. The viewer's single
        // grant covers the view and not mysql.global_priv.
        for (const std::string& sql : {
                 "CREATE USER '" + locked_ +
                     "'@'localhost' IDENTIFIED BY 'pw1' "
                     "WITH MAX_QUERIES_PER_HOUR 7 MAX_USER_CONNECTIONS 2 PASSWORD EXPIRE ACCOUNT "
                     "LOCK",
                 "CREATE USER '" + plain_ + "'@'%' IDENTIFIED BY 'pw2'",
                 "CREATE USER '" + nopriv_ + "'@'%' IDENTIFIED BY 'pw3'",
                 "CREATE ROLE '" + role_ + "'",
                 "CREATE USER '" + viewer_ + "'@'%' IDENTIFIED BY 'pw4'",
                 "GRANT SELECT ON mysql.user TO '" + viewer_ + "'@'%'",
             })
            ASSERT_TRUE(run(admin_.get(), sql)) << sql;
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then there may be no connection to use.
        if (admin_) drop_test_accounts();
    }
    void drop_test_accounts() {
        // The host is part of an account's identity, so each one here must match its CREATE USER:
        // dropping the locked name at '%' would leave the one at 'localhost' in place.
        for (const std::string& sql :
             {"DROP USER IF EXISTS '" + locked_ + "'@'localhost'",
              "DROP USER IF EXISTS '" + plain_ + "'@'%'",
              "DROP USER IF EXISTS '" + nopriv_ + "'@'%'", "DROP ROLE IF EXISTS '" + role_ + "'",
              "DROP USER IF EXISTS '" + viewer_ + "'@'%'"})
            (void)run(admin_.get(), sql);
    }

    const std::string locked_ = account("velmo_acct_locked");
    const std::string plain_ = account("velmo_acct_plain");
    const std::string nopriv_ = account("velmo_acct_nopriv");
    const std::string role_ = account("velmo_acct_role");
    const std::string viewer_ = account("velmo_acct_viewer");

    // The result points into the list, which must outlive it; null means that no entry has both
    // this user and this host.
    const driver::UserEntry* find(const MySqlAccountList& list, const std::string& user,
                                  const std::string& host) {
        for (const auto& entry : list.accounts)
            if (entry.name == user && entry.host == host) return &entry;
        return nullptr;
    }

    test_servers::MariaDbServer server_;
    sql::testing::MysqlHandle admin_;
};

TEST_F(MariadbAccounts, ListsEveryAccountWithItsAttributes) {
    auto list = list_accounts(connection_of(admin_));
    ASSERT_TRUE(list) << list.error().display();
    EXPECT_EQ(list->flavor, MySqlFlavor::MariaDb);
    EXPECT_FALSE(list->limited);

    const auto* self = find(*list, server_.native_password.user, "%");
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->is_current);
    EXPECT_EQ(attributes(*self).auth_plugin, "mysql_native_password");
    EXPECT_FALSE(attributes(*self).account_locked);
    EXPECT_FALSE(attributes(*self).password_expired);

    const auto* locked = find(*list, locked_, "localhost");
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->is_current);
    EXPECT_TRUE(attributes(*locked).account_locked) << "MariaDB keeps it in mysql.global_priv";
    EXPECT_TRUE(attributes(*locked).password_expired);
    EXPECT_EQ(attributes(*locked).auth_plugin, "mysql_native_password");
    EXPECT_EQ(attributes(*locked).max_queries_per_hour, 7u);
    EXPECT_EQ(attributes(*locked).max_user_connections, 2u);
    EXPECT_FALSE(attributes(*locked).is_role);

    // A role has no host, so it is found under the empty string.
    const auto* role = find(*list, role_, "");
    ASSERT_NE(role, nullptr);
    EXPECT_TRUE(attributes(*role).is_role);

    // Checking the administrator's entry alone would not reveal a second entry that is also marked
    // as current, so the marks are counted over the whole list.
    std::size_t current = 0;
    for (std::size_t i = 0; i < list->accounts.size(); ++i) {
        current += list->accounts[i].is_current ? 1 : 0;
        if (i > 0) {
            const auto& a = list->accounts[i - 1];
            const auto& b = list->accounts[i];
            // Equal names are allowed because one user may exist at several hosts.
            EXPECT_LE(a.name, b.name) << "ordered by user";
        }
    }
    EXPECT_EQ(current, 1u);
}

TEST_F(MariadbAccounts, AccountWithoutAccessSeesItselfOnly) {
    // This account has no right to the test database, so naming it as the default would make the
    // sign-in itself fail.
    auto plain = connect(server_, nopriv_, "pw3", false);
    ASSERT_TRUE(plain);
    auto list = list_accounts(connection_of(plain));
    ASSERT_TRUE(list) << list.error().display();
    EXPECT_TRUE(list->limited);
    EXPECT_EQ(list->flavor, MySqlFlavor::MariaDb);
    ASSERT_EQ(list->accounts.size(), 1u);
    // Only the name, the host and the current mark can be known here; the attributes stay at their
    // defaults although the server has real ones.
    EXPECT_EQ(list->accounts[0],
              (driver::UserEntry{nopriv_, "%", driver::MySqlAccountAttributes{}, true}));
}

// Allowed the mysql.user view but not the documents behind it: the list comes from the view.
TEST_F(MariadbAccounts, AccountAllowedOnlyTheViewListsEveryAccount) {
    auto viewer = connect(server_, viewer_, "pw4", false);
    ASSERT_TRUE(viewer);
    auto list = list_accounts(connection_of(viewer));
    ASSERT_TRUE(list) << list.error().display();
    // Being refused the documents does not make the list limited, since the view still gives every
    // account.
    EXPECT_FALSE(list->limited);
    const auto* locked = find(*list, locked_, "localhost");
    ASSERT_NE(locked, nullptr);
    // The limit and the expiry come through the view with the same values that the administrator's
    // list shows.
    EXPECT_EQ(attributes(*locked).max_queries_per_hour, 7u);
    EXPECT_TRUE(attributes(*locked).password_expired);
    const auto* self = find(*list, viewer_, "%");
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->is_current);
}

}  // namespace
}  // namespace velmo::db::sql::users::mysql
