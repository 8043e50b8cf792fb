#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "db/driver/db_error.h"
#include "db/redis/driver/endpoint_config.h"
#include "db/redis/driver/redis_driver.h"
#include "servers/test_servers.h"

namespace velmo::db::redis::driver {

// The driver treats both servers alike; tests of shared behaviour run against each.
enum class Product : std::uint8_t { Redis, Valkey };

inline std::string product_name(const ::testing::TestParamInfo<Product>& info) {
    return info.param == Product::Valkey ? "Valkey" : "Redis";
}

inline std::expected<test_servers::RedisServer, std::string> standalone_of(Product p) {
    return p == Product::Valkey ? test_servers::valkey() : test_servers::redis();
}
inline std::expected<test_servers::SentinelSet, std::string> sentinel_of(Product p) {
    return p == Product::Valkey ? test_servers::valkey_sentinel() : test_servers::sentinel();
}
inline std::expected<test_servers::RedisCluster, std::string> cluster_of(Product p) {
    return p == Product::Valkey ? test_servers::valkey_cluster() : test_servers::redis_cluster();
}
inline std::expected<test_servers::RedisCluster, std::string> slot_cluster_of(Product p) {
    return p == Product::Valkey ? test_servers::valkey_slot_cluster()
                                : test_servers::redis_slot_cluster();
}

// The text a driver failure carries, without its display prefix.
inline std::string message(const db::driver::DbError& e) {
    using db::driver::DbError;
    if (const auto* c = e.as<DbError::Connection>()) return c->message;
    if (const auto* q = e.as<DbError::Query>()) return q->message;
    if (const auto* l = e.as<DbError::SessionLost>()) return l->message;
    return e.display();
}

// The standalone test server, signed in as its default user, in database `db`.
inline EndpointConfig standalone_endpoint(const test_servers::RedisServer& s,
                                          std::uint32_t db = 0) {
    EndpointConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);
    c.password = s.password;
    c.connect_timeout = std::chrono::seconds(5);
    c.database = db;
    return c;
}

// A console session of `endpoint`'s server whose connections go through the relay on `port`.
inline std::unique_ptr<KvSession> session_through(EndpointConfig endpoint, std::uint16_t port) {
    endpoint.host = "127.0.0.1";
    endpoint.port = port;
    auto driver = RedisDriver::connect(endpoint);
    EXPECT_TRUE(driver) << driver.error().display();
    if (!driver) return nullptr;
    auto session = (*driver)->open_session({});
    EXPECT_TRUE(session) << session.error().display();
    return session ? std::move(*session) : nullptr;
}

}  // namespace velmo::db::redis::driver
