/*
 * Turns stored Redis settings into an endpoint description and connects a driver with it.
 * redis_endpoint fills in what the deployments share, then the part for a standalone server, a
 * sentinel group or a cluster; connect_redis passes the result to the driver and wraps it in a
 * key-value handle, or returns the driver's error.
 */
#include "db/engines/redis_opener.h"

#include "db/redis/driver/redis_driver.h"

namespace velmo::db::engines {

namespace {

redis::driver::HostPort host_port(const storage::NodeAddress& node) { return {node.host, node.port}; }

redis::client::TlsOptions tls_options(const storage::TlsSettings& tls) {
    redis::client::TlsOptions options;
    switch (tls.mode) {
        case storage::SslMode::Disabled:
        case storage::SslMode::Preferred:
            // Both modes leave with the default options, before the certificate paths are copied.
            return options;
        case storage::SslMode::Required:
            options.enabled = true;
            break;
        case storage::SslMode::VerifyCa:
            options.enabled = true;
            // Each stricter mode keeps the flags of the one before: Required only enables TLS,
            // VerifyCa adds the peer check and VerifyIdentity the host check.
            options.verify_peer = true;
            break;
        case storage::SslMode::VerifyIdentity:
            options.enabled = true;
            options.verify_peer = true;
            options.verify_host = true;
            break;
    }
    options.ca_path = tls.ca_path;
    options.cert_path = tls.cert_path;
    options.key_path = tls.key_path;
    return options;
}

}  // namespace

redis::driver::EndpointConfig redis_endpoint(const storage::RedisConnectSettings& settings) {
    redis::driver::EndpointConfig endpoint;
    endpoint.user = settings.user;
    endpoint.password = settings.password;
    endpoint.tls = tls_options(settings.tls);
    endpoint.database = settings.database;
    // A zero or negative timeout leaves the endpoint's own default in place.
    if (settings.timeout.count() > 0) endpoint.connect_timeout = settings.timeout;
    // A standalone server sets host and port and leaves the deployment at its default; the other
    // two set the deployment and leave host and port alone.
    if (const auto* single = std::get_if<storage::RedisStandalone>(&settings.deployment)) {
        endpoint.host = single->host;
        endpoint.port = single->port;
    } else if (const auto* sentinel = std::get_if<storage::RedisSentinel>(&settings.deployment)) {
        redis::driver::SentinelConfig config;
        for (const auto& node : sentinel->sentinels) config.sentinels.push_back(host_port(node));
        config.master_name = sentinel->master_name;
        // The sentinels have their own login, kept apart from the user and password set on the
        // endpoint above.
        config.user = sentinel->sentinel_user;
        config.password = sentinel->sentinel_password;
        endpoint.deployment = std::move(config);
    } else if (const auto* cluster = std::get_if<storage::RedisCluster>(&settings.deployment)) {
        redis::driver::Cluster seeds;
        // The seeds keep the order in which they were stored.
        for (const auto& node : cluster->seeds) seeds.seeds.push_back(host_port(node));
        endpoint.deployment = std::move(seeds);
    }
    return endpoint;
}

storage::DbResult<storage::KvDriverHandle> connect_redis(const storage::RedisConnectSettings& settings) {
    auto driver = redis::driver::RedisDriver::connect(redis_endpoint(settings));
    if (!driver) return std::unexpected(std::move(driver.error()));
    return storage::KvDriverHandle(std::move(*driver));
}

}  // namespace velmo::db::engines
