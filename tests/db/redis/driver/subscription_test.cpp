#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

using namespace std::chrono_literals;

class RedisSubscriptions : public ::testing::TestWithParam<Product> {};

TEST_P(RedisSubscriptions, ChannelAndPatternMessagesArriveInOrder) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto c = standalone_endpoint(s);
    auto driver = RedisDriver::connect(c);
    ASSERT_TRUE(driver) << driver.error().display();
    EXPECT_EQ(message((*driver)->subscribe({}, {}).error()), "Specify at least one channel or pattern");

    auto subscription = (*driver)->subscribe({"velmo-sub:a"}, {"velmo-pat:*"});
    ASSERT_TRUE(subscription) << subscription.error().display();
    auto idle = (*subscription)->next_message(50ms);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->has_value());
    EXPECT_EQ((*driver)->publish("velmo-sub:a", std::string("one\0", 4)).value_or(0), 1);
    EXPECT_EQ((*driver)->publish("velmo-pat:x", "two").value_or(0), 1);
    auto first = (*subscription)->next_message(2s);
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ((*first)->channel, "velmo-sub:a");
    EXPECT_EQ((*first)->payload, std::string("one\0", 4));
    EXPECT_FALSE((*first)->pattern);
    auto second = (*subscription)->next_message(2s);
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ((*second)->pattern, "velmo-pat:*");
    EXPECT_EQ((*second)->channel, "velmo-pat:x");
    EXPECT_EQ((*driver)->pubsub_channels("velmo-sub:*").value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"velmo-sub:a"}));

    // Releasing the subscription closes its connection on the server.
    subscription->reset();
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        std::this_thread::sleep_for(20ms);
        gone = (*driver)->pubsub_channels("velmo-sub:*").value_or(std::vector<std::string>{"x"}).empty();
    }
    EXPECT_TRUE(gone);
}

TEST_P(RedisSubscriptions, ChannelsWithoutRightsAreRefused) {
    VELMO_REQUIRE_SERVER(s, standalone_of(GetParam()));
    auto c = standalone_endpoint(s);
    auto admin = RedisDriver::connect(c);
    ASSERT_TRUE(admin);
    const std::string user = "velmo-nochan-" + std::to_string(::getpid());
    ASSERT_TRUE((*admin)->acl_set_user(user, true, {"on", ">pw", "~*", "+@all", "resetchannels"}));
    c.user = user;
    c.password = "pw";
    auto limited = RedisDriver::connect(c);
    ASSERT_TRUE(limited) << limited.error().display();
    auto refused = (*limited)->subscribe({"velmo-closed"}, {});
    ASSERT_FALSE(refused);
    EXPECT_NE(message(refused.error()).find("NOPERM"), std::string::npos) << message(refused.error());
    ASSERT_TRUE((*admin)->acl_delete_user(user));
}

INSTANTIATE_TEST_SUITE_P(Servers, RedisSubscriptions, ::testing::Values(Product::Redis, Product::Valkey), product_name);

}  // namespace
}  // namespace velmo::db::redis::driver
