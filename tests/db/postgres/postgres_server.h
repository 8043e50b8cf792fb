#pragma once

// A raw libpq connection to the PostgreSQL test server that scripts/test-servers.sh starts, found
// as every test finds its server (servers/test_servers.h).

#include <libpq-fe.h>

#include <memory>
#include <string>

#include "servers/test_servers.h"

namespace velmo::db::driver::testing_pg {

struct ConnectionDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;

// Null when the server is not configured or does not answer; the reason in `why`.
inline Connection connect(std::string& why) {
    const auto server = test_servers::postgres();
    if (!server) {
        why = test_servers::missing_server_message(server.error());
        return nullptr;
    }
    const std::string port = std::to_string(server->port);
    const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
    const char* values[] = {server->host.c_str(),
                            port.c_str(),
                            server->user.c_str(),
                            server->password.c_str(),
                            server->database.c_str(),
                            "5",
                            nullptr};
    Connection connection(PQconnectdbParams(keys, values, 0));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        why = PQerrorMessage(connection.get());
        return nullptr;
    }
    return connection;
}

}  // namespace velmo::db::driver::testing_pg

// Fails in CI, skips elsewhere, when the server cannot be reached.
#define VELMO_REQUIRE_POSTGRES(connection)                                         \
    std::string velmo_pg_why;                                                      \
    auto connection = ::velmo::db::driver::testing_pg::connect(velmo_pg_why);      \
    if (!connection) {                                                             \
        if (::velmo::test_servers::missing_server_fails()) FAIL() << velmo_pg_why; \
        GTEST_SKIP() << velmo_pg_why;                                              \
    }
