#pragma once

// Console sessions: a node session on a connection of its own (reopened lazily, following the
// Sentinel's master, cancelled from a second connection: SCRIPT KILL or FUNCTION KILL for a
// command that may run a script, then CLIENT KILL) and a cluster session on a cluster connection
// of its own, whose cancel refuses.

#include <memory>

#include "db/redis/driver/cluster_backend.h"
#include "db/redis/driver/endpoint_config.h"
#include "db/redis/driver/single_backend.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::driver {

KvResult<std::unique_ptr<KvSession>> open_node_console(std::shared_ptr<SingleBackend> backend,
                                                       std::chrono::milliseconds connect_timeout,
                                                       const SessionOptions& options);
KvResult<std::unique_ptr<KvSession>> open_cluster_console(const EndpointConfig& settings,
                                                          const std::vector<HostPort>& seeds);

}  // namespace velmo::db::redis::driver
