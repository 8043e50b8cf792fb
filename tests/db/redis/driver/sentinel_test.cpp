#include <gtest/gtest.h>

#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"
#include "test_support.h"

namespace velmo::db::redis::driver {
namespace {

EndpointConfig through_sentinels(const test_servers::SentinelSet& s, std::vector<HostPort> sentinels,
                                 std::string master) {
    EndpointConfig c;
    c.password = s.master_password;
    c.connect_timeout = std::chrono::seconds(2);
    c.database = 3;
    c.deployment = SentinelConfig{std::move(sentinels), std::move(master), std::nullopt, std::nullopt};
    return c;
}

TEST(RedisSentinel, FindsTheMasterAndWorksOnIt) {
    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    // A Sentinel that is down comes first; the one that answers moves to the front.
    const HostPort dead{"127.0.0.1", 1};
    auto driver = RedisDriver::connect(through_sentinels(s, {dead, sentinel}, s.master_name));
    ASSERT_TRUE(driver) << driver.error().display();
    EXPECT_EQ((*driver)->backend()->asking_order(), (std::vector<HostPort>{sentinel, dead}));
    auto role = (*driver)->run_pipeline(3, {{"ROLE"}});
    ASSERT_TRUE(role) << role.error().display();
    const auto& items = std::get<RedisReply::Array>((*role)[0].value).items;
    EXPECT_EQ(std::get<RedisReply::Bulk>(items[0].value).bytes, "master");
    auto info = (*driver)->info("replication");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("role:master"), std::string::npos);
}

TEST(RedisSentinel, TopologyComesFromTheFirstSentinelThatAnswers) {
    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    auto driver = RedisDriver::connect(through_sentinels(s, {{"127.0.0.1", 1}, sentinel}, s.master_name));
    ASSERT_TRUE(driver) << driver.error().display();
    auto topology = (*driver)->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    ASSERT_FALSE(topology->nodes.empty());
    EXPECT_EQ(topology->nodes[0].role, NodeRole::Master);
    for (std::size_t i = 1; i < topology->nodes.size(); ++i) {
        EXPECT_EQ(topology->nodes[i].role, NodeRole::Replica);
        EXPECT_EQ(topology->nodes[i].master, topology->nodes[0].address);
    }
    ASSERT_TRUE(topology->sentinel);
    EXPECT_EQ(topology->sentinel->master_name, s.master_name);
    ASSERT_FALSE(topology->sentinel->sentinels.empty());
    EXPECT_EQ(topology->sentinel->sentinels[0].address, s.host + ":" + std::to_string(s.port));
    EXPECT_TRUE(topology->sentinel->sentinels[0].reachable);
}

TEST(RedisSentinel, LookUpFailuresNameTheSentinel) {
    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    const HostPort sentinel{s.host, static_cast<std::uint16_t>(s.port)};
    auto unknown = RedisDriver::connect(through_sentinels(s, {sentinel}, "no-such-master"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(message(unknown.error()), "Sentinel " + s.host + ":" + std::to_string(s.port) +
                                            " does not monitor a master named \"no-such-master\"");

    auto none = RedisDriver::connect(through_sentinels(s, {{"127.0.0.1", 1}}, s.master_name));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is_connection());
    EXPECT_TRUE(message(none.error()).starts_with("Cannot reach any Sentinel (last tried 127.0.0.1:1): "))
        << message(none.error());

    auto empty = RedisDriver::connect(through_sentinels(s, {}, s.master_name));
    ASSERT_FALSE(empty);
    EXPECT_EQ(message(empty.error()), "No Sentinel address");
}

TEST(RedisSentinel, ReadOnlyReplicaWithoutSentinelIsReportedAsItCame) {
    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    EndpointConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.replica_port);
    c.password = s.master_password;
    auto replica = RedisDriver::connect(c);
    ASSERT_TRUE(replica) << replica.error().display();
    auto topology = (*replica)->topology();
    ASSERT_TRUE(topology) << topology.error().display();
    EXPECT_EQ(topology->nodes.at(0).role, NodeRole::Replica);
    auto write = (*replica)->apply_key_edits(0, {edit::SetString{"k", "v"}});
    ASSERT_FALSE(write);
    EXPECT_NE(message(write.error()).find("READONLY"), std::string::npos) << message(write.error());
}

}  // namespace
}  // namespace velmo::db::redis::driver
