/*
 * Checks how redis_endpoint turns stored Redis connection settings into the endpoint the Redis
 * driver takes. A standalone server runs through the TLS modes, then a sentinel and a cluster
 * setup show where their own fields land. The result holds either an endpoint or an error, so
 * success is asserted before anything is read from it.
 */
#include <gtest/gtest.h>

#include "engine_wiring/redis_opener.h"

namespace velmo::engine_wiring {
namespace {

TEST(RedisEndpoint, TlsModesAndDeploymentsCarryOver) {
    struct Case {
        storage::SslMode mode;
        bool enabled, verify_peer, verify_host;
    };
    // Encryption starts at Required: Preferred gives the same plain endpoint as Disabled. VerifyCa
    // checks the peer but not its host name, which VerifyIdentity adds.
    for (const auto& c : std::vector<Case>{{storage::SslMode::Disabled, false, false, false},
                                           {storage::SslMode::Preferred, false, false, false},
                                           {storage::SslMode::Required, true, false, false},
                                           {storage::SslMode::VerifyCa, true, true, false},
                                           {storage::SslMode::VerifyIdentity, true, true, true}}) {
        storage::RedisConnectSettings settings;
        settings.deployment = storage::RedisStandalone{"db.example", 6380};
        settings.tls.mode = c.mode;
        const auto built = redis_endpoint(settings);
        ASSERT_TRUE(built) << built.error().display();
        const auto& endpoint = *built;
        EXPECT_EQ(endpoint.tls.enabled, c.enabled);
        EXPECT_EQ(endpoint.tls.verify_peer, c.verify_peer);
        EXPECT_EQ(endpoint.tls.verify_host, c.verify_host);
        EXPECT_EQ(endpoint.host, "db.example");
        EXPECT_EQ(endpoint.port, 6380);
    }

    // Two sign-ins must stay apart here: "app" is for the Redis server and ends up on the
    // endpoint, while "su" and "sp" are for the sentinels and end up in their config.
    storage::RedisConnectSettings sentinel;
    sentinel.user = "app";
    sentinel.password = "pw";
    sentinel.database = 4;
    sentinel.timeout = std::chrono::milliseconds(1500);
    sentinel.deployment =
        storage::RedisSentinel{{{"s1", 26379}, {"s2", 26380}}, "main", "su", "sp"};
    const auto built = redis_endpoint(sentinel);
    ASSERT_TRUE(built);
    const auto& endpoint = *built;
    // The deployment is a variant, so get_if gives null when another kind was built and the assert
    // stops the test before the pointer is used.
    const auto* config = std::get_if<db::redis::driver::SentinelConfig>(&endpoint.deployment);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->sentinels.size(), 2u);
    EXPECT_EQ(config->sentinels[1].port, 26380);
    EXPECT_EQ(config->master_name, "main");
    EXPECT_EQ(config->user, "su");
    EXPECT_EQ(config->password, "sp");
    EXPECT_EQ(endpoint.user, "app");
    EXPECT_EQ(endpoint.database, 4u);
    EXPECT_EQ(endpoint.connect_timeout, std::chrono::milliseconds(1500));

    storage::RedisConnectSettings cluster;
    cluster.deployment = storage::RedisCluster{{{"n1", 7000}}};
    const auto cluster_built = redis_endpoint(cluster);
    ASSERT_TRUE(cluster_built);
    const auto& cluster_endpoint = *cluster_built;
    const auto* seeds = std::get_if<db::redis::driver::Cluster>(&cluster_endpoint.deployment);
    ASSERT_TRUE(seeds);
    EXPECT_EQ(seeds->seeds.front().host, "n1");
}

}  // namespace
}  // namespace velmo::engine_wiring
