#pragma once

// The Redis and Valkey client settings for one node or a cluster, with the connection's TLS mode:
// no TLS for "preferred" and "disabled", no check at all for "required", the chain (and for
// "verify_identity" the host name) against the CA file or the client's default roots.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/redis/driver/endpoint_config.h"
#include "db/tls/ssl_config.h"

namespace velmo::db::tls {

struct RedisEndpoint {
    std::string host;
    std::uint16_t port = 6379;
    std::uint32_t database = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    SslConfig ssl;
    std::chrono::milliseconds connect_timeout{10000};
};

// One node. The client speaks RESP2 without HELLO and announces nothing (no CLIENT SETINFO).
std::expected<redis::driver::EndpointConfig, driver::DbError> redis_connection_info(
    const RedisEndpoint& endpoint);

// A cluster from its seed nodes; the endpoint gives sign-in, TLS and the connect time-out (the
// driver's own 30 seconds are the response time-out). "No cluster seed node" without seeds.
std::expected<redis::driver::EndpointConfig, driver::DbError> redis_cluster_client(
    const RedisEndpoint& endpoint, const std::vector<redis::driver::HostPort>& seeds);

// The client's TLS settings for a mode; shared by single nodes, clusters and Sentinel sets.
std::expected<redis::client::TlsOptions, driver::DbError> redis_tls_options(const SslConfig& ssl);

// None, or the certificate file's and the key file's bytes as read (the client parses them).
std::expected<std::optional<redis::client::TlsOptions::Identity>, driver::DbError>
redis_client_identity(const SslConfig& ssl);

}  // namespace velmo::db::tls
