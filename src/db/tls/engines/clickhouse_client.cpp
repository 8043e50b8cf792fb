/*
 * Gathers one connection's parts into ClickHouse HTTP client settings, moving the arguments in;
 * nothing connects here.
 */
#include "db/tls/engines/clickhouse_client.h"

#include "db/tls/crypto_provider.h"

namespace velmo::db::tls {

clickhouse::HttpClientSettings clickhouse_client(std::string host, std::uint16_t port,
                                                 std::string user,
                                                 std::optional<std::string> password,
                                                 SharedClientConfig tls) {
    // Runs even when `tls` is null, so the crypto library is started whichever way the connection
    // goes.
    ensure_crypto_provider();
    clickhouse::HttpClientSettings settings;
    settings.host = std::move(host);
    settings.port = port;
    settings.user = std::move(user);
    settings.password = std::move(password);
    settings.tls = std::move(tls);
    return settings;
}

}  // namespace velmo::db::tls
