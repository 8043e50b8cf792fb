/*
 * Translates a Redis endpoint and its TLS settings into the Redis client's own configuration.
 * Single-node and cluster connections both go through `endpoint_config`, which gets its TLS part
 * from `redis_tls_options`; the cluster form then adds its seeds. Certificate files are passed on
 * as the contents read, not parsed here, and any file that cannot be read ends the build with its
 * error.
 */
#include "db/tls/engines/redis_client.h"

#include "db/tls/crypto_provider.h"
#include "db/tls/pem_files.h"

namespace velmo::db::tls {
namespace {

using driver::DbError;

// A user name or password that is empty is not sent at all.
std::optional<std::string> unless_empty(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

std::expected<redis::driver::EndpointConfig, DbError> endpoint_config(
    const RedisEndpoint& endpoint) {
    redis::driver::EndpointConfig config;
    config.host = endpoint.host;
    config.port = endpoint.port;
    config.database = endpoint.database;
    config.user = unless_empty(endpoint.user);
    config.password = unless_empty(endpoint.password);
    config.connect_timeout = endpoint.connect_timeout;
    auto tls = redis_tls_options(endpoint.ssl);
    if (!tls) return std::unexpected(std::move(tls.error()));
    config.tls = std::move(*tls);
    return config;
}

}  // namespace

// Neither path set means no identity and is a success; exactly one is an error, raised before
// either file is opened.
std::expected<std::optional<redis::client::TlsOptions::Identity>, DbError> redis_client_identity(
    const SslConfig& ssl) {
    if (!ssl.cert_path && !ssl.key_path)
        return std::optional<redis::client::TlsOptions::Identity>{};
    if (!ssl.cert_path || !ssl.key_path)
        return std::unexpected(
            DbError::connection("Client certificate and private key must be provided together"));
    auto certificate = read_file(*ssl.cert_path);
    if (!certificate) return std::unexpected(std::move(certificate.error()));
    auto key = read_file(*ssl.key_path);
    if (!key) return std::unexpected(std::move(key.error()));
    return redis::client::TlsOptions::Identity{std::move(*certificate), std::move(*key)};
}

std::expected<redis::client::TlsOptions, DbError> redis_tls_options(const SslConfig& ssl) {
    redis::client::TlsOptions options;
    // Default options go back with no file opened, so certificate paths are not checked in these
    // modes.
    if (ssl.mode == SslMode::Preferred || ssl.mode == SslMode::Disabled) return options;
    ensure_crypto_provider();
    options.enabled = true;
    // The two flags step up with the mode: "required" gives false and false, "verify_ca" true and
    // false, "verify_identity" true and true.
    options.verify_peer = ssl.mode != SslMode::Required;
    options.verify_host = ssl.mode == SslMode::VerifyIdentity;
    auto identity = redis_client_identity(ssl);
    if (!identity) return std::unexpected(std::move(identity.error()));
    options.identity = std::move(*identity);
    // "required" checks nothing, so its CA file is never opened.
    if (options.verify_peer && ssl.ca_path) {
        auto roots = read_file(*ssl.ca_path);
        if (!roots) return std::unexpected(std::move(roots.error()));
        options.root_pem = std::move(*roots);
    }
    return options;
}

std::expected<redis::driver::EndpointConfig, DbError> redis_connection_info(
    const RedisEndpoint& endpoint) {
    return endpoint_config(endpoint);
}

std::expected<redis::driver::EndpointConfig, DbError> redis_cluster_client(
    const RedisEndpoint& endpoint, const std::vector<redis::driver::HostPort>& seeds) {
    // Checked first, so an empty seed list is reported before any certificate file is read.
    if (seeds.empty()) return std::unexpected(DbError::connection("No cluster seed node"));
    auto config = endpoint_config(endpoint);
    if (!config) return std::unexpected(std::move(config.error()));
    // The seeds are added beside the endpoint's own host and port, which stay in the
    // configuration.
    config->deployment = redis::driver::Cluster{seeds};
    return config;
}

}  // namespace velmo::db::tls
