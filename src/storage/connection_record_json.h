#pragma once

// The stored JSON form of connection records and their sub-records. Reading and writing are pure
// conversions between JSON values and records. Errors are texts in the JSON reader's wording.
//
// Reading from a document parsed with parse_json_keeping_duplicates() refuses a key given twice
// (the connection export file); from one parsed with parse_json() the last value wins (the
// connection file).

#include <expected>
#include <string>

#include "storage/connection_record.h"
#include "storage/json_text.h"

namespace velmo::storage {

// One record as stored (object or array form), before the upgrade.
std::expected<StoredConnectionConfigJson, std::string> read_stored_connection(const Json& value);
// read_stored_connection followed by upgrade_connection_record.
std::expected<StoredConnectionConfig, std::string> read_connection_record(const Json& value);

// The stored form: keys in their fixed order, left out as the rules say. Fails only on a path that
// is not valid UTF-8 ("path contains invalid UTF-8 characters").
std::expected<Json, std::string> connection_record_to_json(const StoredConnectionConfig& config);

std::expected<SslConfig, std::string> read_ssl_config(const Json& value);
std::expected<SshConfig, std::string> read_ssh_config(const Json& value);
std::expected<SshAuth, std::string> read_ssh_auth(const Json& value);
std::expected<MongoSettings, std::string> read_mongo_settings(const Json& value);
std::expected<RedisSettings, std::string> read_redis_settings(const Json& value);
std::expected<SqlServerSettings, std::string> read_sqlserver_settings(const Json& value);
// A boolean (false "off", true "read_only") or an AiAccess name.
std::expected<AiAccess, std::string> read_ai_access(const Json& value);
std::expected<std::filesystem::path, std::string> read_path(const Json& value);

std::expected<Json, std::string> ssl_config_to_json(const SslConfig& ssl);
std::expected<Json, std::string> ssh_config_to_json(const SshConfig& ssh);
Json mongo_settings_to_json(const MongoSettings& mongo);
Json redis_settings_to_json(const RedisSettings& redis);
Json sqlserver_settings_to_json(const SqlServerSettings& sqlserver);
std::expected<Json, std::string> path_to_json(const std::filesystem::path& path);

}  // namespace velmo::storage
