#pragma once

// A connection to the PostgreSQL test server that scripts/test-servers.sh starts. Read from the
// environment (the Makefile exports .test-servers/servers.env), else from that file itself.

#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmo::db::driver::testing_pg {

struct ConnectionDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;

inline std::map<std::string, std::string> servers_env_file() {
    std::map<std::string, std::string> values;
    for (auto dir = std::filesystem::current_path(); !dir.empty(); dir = dir.parent_path()) {
        std::ifstream in(dir / ".test-servers" / "servers.env");
        if (in) {
            std::string line;
            while (std::getline(in, line)) {
                const auto eq = line.find('=');
                if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
                std::string value = line.substr(eq + 1);
                if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
                    value = value.substr(1, value.size() - 2);
                }
                values[line.substr(0, eq)] = value;
            }
            return values;
        }
        if (dir == dir.root_path()) break;
    }
    return values;
}

inline std::optional<std::string> setting(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    static const auto file = servers_env_file();
    if (auto found = file.find(name); found != file.end()) return found->second;
    return std::nullopt;
}

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Null when the server is not configured or does not answer; the reason in `why`.
inline Connection connect(std::string& why) {
    const auto host = setting("VELMO_TEST_PG_HOST");
    const auto port = setting("VELMO_TEST_PG_PORT");
    if (!host || !port) {
        why = "VELMO_TEST_PG_HOST/PORT not set (run scripts/test-servers.sh start)";
        return nullptr;
    }
    const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
    const std::string user = setting("VELMO_TEST_PG_USER").value_or("");
    const std::string password = setting("VELMO_TEST_PG_PASSWORD").value_or("");
    const std::string database = setting("VELMO_TEST_PG_DATABASE").value_or("");
    const char* values[] = {host->c_str(),    port->c_str(), user.c_str(), password.c_str(),
                            database.c_str(), "5",           nullptr};
    Connection connection(PQconnectdbParams(keys, values, 0));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        why = PQerrorMessage(connection.get());
        return nullptr;
    }
    return connection;
}

}  // namespace velmo::db::driver::testing_pg

// Fails in CI, skips elsewhere, when the server cannot be reached.
#define VELMO_REQUIRE_POSTGRES(connection)                                    \
    std::string velmo_pg_why;                                                 \
    auto connection = ::velmo::db::driver::testing_pg::connect(velmo_pg_why); \
    if (!connection) {                                                        \
        if (::velmo::db::driver::testing_pg::in_ci()) FAIL() << velmo_pg_why; \
        GTEST_SKIP() << velmo_pg_why;                                         \
    }
