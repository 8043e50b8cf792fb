#pragma once

#include "db/redis/driver/endpoint_config.h"
#include "storage/engine_openers.h"

namespace velmo::engine_wiring {

// The Redis driver's settings from the manager's connect settings.
// Fails when a TLS file cannot be read or a cluster has no seed node.
storage::DbResult<db::redis::driver::EndpointConfig> redis_endpoint(
    const storage::RedisConnectSettings& settings);
storage::DbResult<storage::KvDriverHandle> connect_redis(
    const storage::RedisConnectSettings& settings);

}  // namespace velmo::engine_wiring
