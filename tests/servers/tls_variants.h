#pragma once
// The TLS variants that scripts/test-servers.sh runs beside the main servers (a PostgreSQL and a
// MariaDB without TLS and with an expired certificate, a Redis and a Valkey asking for a client
// certificate), looked up by their port variable; for VELMO_REQUIRE_SERVER.

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

#include "servers/test_servers.h"

namespace velmo::test_servers {

inline std::expected<int, std::string> variant_port(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return std::unexpected(std::string(variable) + " is not set");
    return parse_port(variable, text);
}

inline std::expected<std::filesystem::path, std::string> variant_file(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return std::unexpected(std::string(variable) + " is not set");
    return std::filesystem::path(text);
}

}  // namespace velmo::test_servers
