/*
 * Checks the driver's views of a whole server, on Redis and Valkey: the client list with its kill,
 * the slow log and the ACL users. Each test opens its driver through open_standalone and works on
 * state that other tests on that server can see. For that reason user names carry the process id,
 * and the slow log test takes a lock and puts the changed setting back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "support/server_lock.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

// Returns null after a failed connection. It can only use EXPECT, since a fatal ASSERT needs a
// function that returns void, so callers must check the pointer before they use it.
std::shared_ptr<RedisDriver> open_standalone(const test_servers::RedisServer& s) {
    auto c = standalone_endpoint(s);
    auto opened = RedisDriver::connect(c);
    EXPECT_TRUE(opened) << opened.error().display();
    return opened ? *opened : nullptr;
}

class RedisServerViews : public ::testing::TestWithParam<Product> {};

TEST_P(RedisServerViews, ClientsListAndKill) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto driver = open_standalone(s);
    ASSERT_TRUE(driver);
    auto clients = driver->client_list();
    ASSERT_TRUE(clients) << clients.error().display();
    // CLIENT ID answers for the connection it is sent on, so this finds the id that the list above
    // must mark as the driver's own.
    auto self = driver->run_pipeline(0, {{"CLIENT", "ID"}});
    ASSERT_TRUE(self);
    const auto id =
        static_cast<std::uint64_t>(std::get<RedisReply::Integer>((*self)[0].value).value);
    EXPECT_TRUE(std::any_of(clients->begin(), clients->end(),
                            [&](const ClientInfo& c) { return c.id == id; }));
    // Exactly the driver's own connection is marked: the one its disconnects are sent on.
    std::vector<std::uint64_t> own;
    for (const auto& c : *clients)
        if (c.own) own.push_back(c.id);
    // Comparing whole vectors checks two things at once: one entry is marked, and it is the right
    // one.
    EXPECT_EQ(own, std::vector<std::uint64_t>{id});
    // No client is expected to have this id. A kill that hits nobody must be an error, not a quiet
    // success.
    auto gone = driver->client_kill(999999999);
    ASSERT_FALSE(gone);
    EXPECT_EQ(message(gone.error()), "Client connection no longer exists");
}

// A login that may list the clients but not ask its own id still gets the list, none marked.
TEST_P(RedisServerViews, ClientsListWithoutTheRightToAskTheOwnId) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto admin = open_standalone(s);
    ASSERT_TRUE(admin);
    const std::string user = "velmo_client_list_" + std::to_string(::getpid());
    // "+client|list" grants that one subcommand, so CLIENT ID stays refused. The other grants let
    // the limited driver connect and choose a database.
    ASSERT_TRUE(admin->run_pipeline(0, {{"ACL", "SETUSER", user, "on", ">list-only", "+client|list",
                                         "+ping", "+select", "+info", "+hello", "+auth"}}));
    auto limited = standalone_endpoint(s);
    limited.user = user;
    limited.password = "list-only";
    auto opened = RedisDriver::connect(limited);
    // The result is kept in an optional so that the user can be deleted before the assertions run;
    // a failed ASSERT leaves the test at once and would leave the user on the server. It is filled
    // only if the connection opened, so opened must be asserted before clients is read.
    std::optional<KvResult<std::vector<ClientInfo>>> clients;
    if (opened) clients = (*opened)->client_list();
    ASSERT_TRUE(admin->run_pipeline(0, {{"ACL", "DELUSER", user}}));
    ASSERT_TRUE(opened) << opened.error().display();
    ASSERT_TRUE(*clients) << clients->error().display();
    EXPECT_FALSE(clients->value().empty());
    EXPECT_TRUE(std::none_of(clients->value().begin(), clients->value().end(),
                             [](const ClientInfo& c) { return c.own; }));
}

TEST_P(RedisServerViews, SlowLogAndAclUsers) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    // The slow log is the whole server's: the tests that log into it or clear it take turns.
    const velmo::test::ServerLock lock("redis-slow-log-" + std::to_string(s.port));
    auto driver = open_standalone(s);
    ASSERT_TRUE(driver);
    auto before = driver->config_get("slowlog-log-slower-than");
    ASSERT_TRUE(before && before->size() == 1);
    // A threshold of 0 logs commands however fast they are, so the quick ECHO below is sure to
    // qualify.
    ASSERT_TRUE(driver->config_set("slowlog-log-slower-than", "0"));
    ASSERT_TRUE(driver->run_pipeline(0, {{"ECHO", "slow-marker"}}));
    auto entries = driver->slowlog_get(50);
    // The old threshold goes back before entries is checked, so that a failed look-up does not
    // leave the server logging everything.
    ASSERT_TRUE(driver->config_set("slowlog-log-slower-than", (*before)[0].second));
    ASSERT_TRUE(entries) << entries.error().display();
    EXPECT_TRUE(std::any_of(entries->begin(), entries->end(), [](const SlowlogEntry& e) {
        return e.arguments == std::vector<std::string>{"ECHO", "slow-marker"};
    }));
    EXPECT_TRUE(driver->slowlog_reset());

    const std::string name = "velmo-acl-" + std::to_string(::getpid());
    ASSERT_TRUE(driver->acl_set_user(name, true, {"on", ">secret", "~app:*", "+get"}));
    auto user = driver->acl_get_user(name);
    ASSERT_TRUE(user) << user.error().display();
    ASSERT_TRUE(user->has_value());
    EXPECT_EQ((*user)->keys, "~app:*");
    // The view gives the number of passwords, here the single one set above.
    EXPECT_EQ((*user)->passwords, 1u);
    EXPECT_NE(std::find((*user)->flags.begin(), (*user)->flags.end(), "on"), (*user)->flags.end());
    ASSERT_TRUE(driver->acl_delete_user(name));
    // Deleting a user who is gone is an error, while asking for one is a success with an empty
    // value, as the next call shows.
    auto deleted_again = driver->acl_delete_user(name);
    ASSERT_FALSE(deleted_again);
    EXPECT_EQ(message(deleted_again.error()), "User '" + name + "' does not exist");
    auto missing = driver->acl_get_user(name);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    auto bad_rule = driver->acl_set_user(name, false, {"not-a-rule"});
    EXPECT_FALSE(bad_rule);
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisServerViews,
                         ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
