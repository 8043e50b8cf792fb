#pragma once

// The MariaDB test server without TLS (the VELMO_TEST_MARIADB_* variables of servers.env), as the
// benchmarks' driver opens it.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "db/mysql/driver.h"

inline velmo::db::mysql::ConnectOptions mariadb_bench_options() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    velmo::db::mysql::ConnectOptions options;
    options.client.host = variable("VELMO_TEST_MARIADB_HOST");
    options.client.port =
        static_cast<std::uint16_t>(std::atoi(variable("VELMO_TEST_MARIADB_PORT").c_str()));
    options.client.user = variable("VELMO_TEST_MARIADB_USER");
    options.client.password = variable("VELMO_TEST_MARIADB_PASSWORD");
    options.client.database = variable("VELMO_TEST_MARIADB_DATABASE");
    options.tls_use = velmo::db::mysql::TlsUse::Off;
    return options;
}
