#pragma once

// One saved connection and its sub-records. No field ever holds a secret: passwords, passphrases,
// client secrets and tokens live in the credential store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/connection_enums.h"

namespace velmo::storage {

using db::tls::SslConfig;

struct SshAuth {
    struct Password {
        bool operator==(const Password&) const = default;
    };
    struct PrivateKey {
        std::filesystem::path key_path;
        bool operator==(const PrivateKey&) const = default;
    };
    struct Agent {
        bool operator==(const Agent&) const = default;
    };

    std::variant<Password, PrivateKey, Agent> method = Password{};

    bool operator==(const SshAuth&) const = default;
    // The private key file, or nullptr for the password and agent sign-ins.
    const std::filesystem::path* key_path() const {
        const auto* key = std::get_if<PrivateKey>(&method);
        return key ? &key->key_path : nullptr;
    }
};

struct SshConfig {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    SshAuth auth;
    bool ask_secret = false;  // the SSH password or passphrase is asked for at each connection

    bool operator==(const SshConfig&) const = default;
};

struct MongoSettings {
    bool srv = false;
    std::optional<std::string> auth_source;
    std::string options;  // URI query parameters joined with "&", without "?"

    bool operator==(const MongoSettings&) const = default;
};

struct RedisSettings {
    RedisMode mode = RedisMode::Standalone;
    std::vector<std::string> nodes;  // "host:port", besides the record's own host and port
    std::string master_name;
    SentinelAuth sentinel_auth = SentinelAuth::None;
    std::string sentinel_user;

    bool operator==(const RedisSettings&) const = default;
};

struct SqlServerSettings {
    SqlServerAuth auth = SqlServerAuth::Sql;
    std::optional<std::string> tenant;
    std::optional<std::string> client_id;

    bool operator==(const SqlServerSettings&) const = default;
};

struct StoredConnectionConfig {
    std::string id;
    std::string name;
    DbKind kind = DbKind::MySql;
    std::optional<std::filesystem::path> path;  // database file of SQLite and DuckDB
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::optional<std::string> database;  // Redis and Valkey: the database number in decimal
    ColorTag color = ColorTag::None;
    WriteProtection write_protection = WriteProtection::Off;
    std::optional<std::string> group;
    std::optional<std::string> tag;  // trimmed, at most 24 characters, never empty
    bool starred = false;
    AiAccess ai_access = AiAccess::Off;
    SslConfig ssl;
    std::optional<SshConfig> ssh;
    bool ask_password = false;  // the database password is asked for at each connection
    MongoSettings mongo;
    RedisSettings redis;
    SqlServerSettings sqlserver;

    bool operator==(const StoredConnectionConfig&) const = default;
    // A deep copy: nothing is shared with this record.
    StoredConnectionConfig clone() const { return *this; }
};

// The record as stored, before the upgrade fills what older layouts lack.
struct StoredConnectionConfigJson {
    std::string id;
    std::string name;
    DbKind kind = DbKind::MySql;
    std::optional<std::filesystem::path> path;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::optional<std::string> database;
    std::optional<ColorTag> color;
    std::optional<ConnectionEnvironment> environment;
    std::optional<WriteProtection> write_protection;
    bool read_only = false;
    bool confirm_writes = false;
    std::optional<std::string> group;
    std::optional<std::string> tag;
    bool starred = false;
    AiAccess ai_access = AiAccess::Off;
    SslConfig ssl;
    std::optional<SshConfig> ssh;
    bool ask_password = false;
    MongoSettings mongo;
    RedisSettings redis;
    SqlServerSettings sqlserver;

    bool operator==(const StoredConnectionConfigJson&) const = default;
};

// Fills colour and write protection of older records from "environment", "read_only" and
// "confirm_writes", and normalises the tag. Never fails.
StoredConnectionConfig upgrade_connection_record(StoredConnectionConfigJson stored);

// Trims Unicode white space, keeps the first 24 characters, trims the end again; empty gives none.
std::optional<std::string> normalize_tag(std::string_view text);

// The AI access in force: the stored level limited by the write protection. The stored value is
// left as it is.
AiAccess effective_ai_access(const StoredConnectionConfig& config);

}  // namespace velmo::storage
