#pragma once

// A MySQL-family connection with the record's TLS mode: "preferred" asks for TLS and, only when
// the server has none, connects once more in plain text.

#include <expected>
#include <memory>

#include "db/driver/db_error.h"
#include "db/driver/mysql_client_options.h"
#include "db/mysql/connection.h"
#include "db/tls/ssl_config.h"

namespace velmo::db::tls {

struct MySqlOpened {
    std::unique_ptr<mysql::Connection> connection;
    driver::MySqlClientOptions options;  // as the connect ended: without TLS after the retry
};

// The client's refusal when TLS was asked of a server that has none.
inline constexpr std::string_view kServerWithoutTls =
    "Client requires secure connection but server does not have this capability";

std::expected<MySqlOpened, driver::MySqlError> mysql_connect(driver::MySqlClientOptions options,
                                                             const SslConfig& ssl);

}  // namespace velmo::db::tls
