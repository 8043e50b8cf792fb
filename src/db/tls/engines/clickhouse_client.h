#pragma once

// The ClickHouse HTTP client's settings for a connection: HTTPS through the connection's TLS
// configuration when there is one, plain HTTP otherwise.

#include <cstdint>
#include <optional>
#include <string>

#include "db/clickhouse/http_client.h"
#include "db/tls/client_config.h"

namespace velmo::db::tls {

// `tls` is none for "disabled" and "preferred" (plain HTTP; HTTP has no TLS negotiation).
clickhouse::HttpClientSettings clickhouse_client(std::string host, std::uint16_t port,
                                                 std::string user,
                                                 std::optional<std::string> password,
                                                 SharedClientConfig tls);

}  // namespace velmo::db::tls
