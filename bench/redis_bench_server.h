#pragma once

// The standalone Redis test server as the Redis benchmarks reach it (VELMO_TEST_REDIS_* of
// .test-servers/servers.env).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/redis/driver/redis_driver.h"

namespace velmo::bench {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A driver on the server, in database `db`; null when it does not answer.
inline std::shared_ptr<db::redis::driver::RedisDriver> open_redis_driver(std::uint32_t db) {
    db::redis::driver::EndpointConfig c;
    c.host = env("VELMO_TEST_REDIS_HOST");
    c.port = static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_REDIS_PORT").c_str()));
    c.password = env("VELMO_TEST_REDIS_PASSWORD");
    c.database = db;
    auto driver = db::redis::driver::RedisDriver::connect(c);
    return driver ? *driver : nullptr;
}

}  // namespace velmo::bench
