#pragma once

// A connection address taken apart: what the New Connection window, the URL tab of the connection
// dialog and the addresses handed to the program fill a connection from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "storage/connection_enums.h"

namespace velmo::connection_url {

struct ParsedConnectionAddress {
    storage::DbKind kind = storage::DbKind::Postgres;
    std::string host;  // MongoDB: may list several "host:port" joined by ","
    std::optional<std::uint16_t> port;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> database;        // Redis and Valkey: the database number in decimal
    std::optional<std::filesystem::path> path;  // SQLite and DuckDB
    std::optional<storage::SslMode> ssl_mode;   // only when the address sets one
    // MongoDB.
    bool mongo_srv = false;
    std::optional<std::string> auth_source;
    std::string mongo_options;  // the remaining query parameters joined by "&"

    bool operator==(const ParsedConnectionAddress&) const = default;
};

}  // namespace velmo::connection_url
