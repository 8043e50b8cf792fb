/*
 * Turns the manager's Redis settings into the client's endpoint configuration and connects a
 * driver with it. The three deployments (one node, cluster, Sentinel) share sign-in, database, TLS
 * and time-out through tls_endpoint and differ in where their addresses go. An error from building
 * the configuration is returned before a connection is tried.
 */
#include "engine_wiring/redis_opener.h"

#include "db/redis/driver/redis_driver.h"
#include "db/tls/engines/redis_client.h"

namespace velmo::engine_wiring {

namespace {

db::redis::driver::HostPort host_port(const storage::NodeAddress& node) {
    return {node.host, node.port};
}

db::tls::RedisEndpoint tls_endpoint(const storage::RedisConnectSettings& settings, std::string host,
                                    std::uint16_t port) {
    db::tls::RedisEndpoint endpoint;
    endpoint.host = std::move(host);
    endpoint.port = port;
    endpoint.database = settings.database;
    endpoint.user = settings.user;
    endpoint.password = settings.password;
    endpoint.ssl = storage::SslConfig{settings.tls.mode, settings.tls.ca_path,
                                      settings.tls.cert_path, settings.tls.key_path};
    // A zero or negative time-out keeps the endpoint's default of 10000 ms instead of replacing
    // it.
    if (settings.timeout.count() > 0) endpoint.connect_timeout = settings.timeout;
    return endpoint;
}

}  // namespace

storage::DbResult<db::redis::driver::EndpointConfig> redis_endpoint(
    const storage::RedisConnectSettings& settings) {
    if (const auto* single = std::get_if<storage::RedisStandalone>(&settings.deployment))
        return db::tls::redis_connection_info(tls_endpoint(settings, single->host, single->port));
    if (const auto* cluster = std::get_if<storage::RedisCluster>(&settings.deployment)) {
        std::vector<db::redis::driver::HostPort> seeds;
        seeds.reserve(cluster->seeds.size());
        for (const auto& node : cluster->seeds) seeds.push_back(host_port(node));
        // The empty host and 6379 only fill the fields, since the addresses come from the seeds.
        // An empty seed list is passed on and comes back as an error.
        return db::tls::redis_cluster_client(tls_endpoint(settings, {}, 6379), seeds);
    }
    // std::get throws if the variant holds something else, so a new deployment type needs its own
    // branch above.
    const auto& sentinel = std::get<storage::RedisSentinel>(settings.deployment);
    auto endpoint = db::tls::redis_connection_info(tls_endpoint(settings, {}, 6379));
    // Must come before the deployment is set below, because a failed result holds no endpoint to
    // change.
    if (!endpoint) return endpoint;
    db::redis::driver::SentinelConfig config;
    for (const auto& node : sentinel.sentinels) config.sentinels.push_back(host_port(node));
    config.master_name = sentinel.master_name;
    // The sentinels have a sign-in of their own; the one in the general settings is already in the
    // endpoint.
    config.user = sentinel.sentinel_user;
    config.password = sentinel.sentinel_password;
    // Replaces the single-node deployment made from the empty host, and keeps the rest of the
    // endpoint.
    endpoint->deployment = std::move(config);
    return endpoint;
}

storage::DbResult<storage::KvDriverHandle> connect_redis(
    const storage::RedisConnectSettings& settings) {
    auto endpoint = redis_endpoint(settings);
    if (!endpoint) return std::unexpected(std::move(endpoint.error()));
    auto driver = db::redis::driver::RedisDriver::connect(*endpoint);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return storage::KvDriverHandle(std::move(*driver));
}

}  // namespace velmo::engine_wiring
