/*
 * Converts the parts of a connection record between JSON and memory: TLS, SSH, MongoDB, Redis and
 * SQL Server settings, the AI access level and file paths. The settings readers share one pattern:
 * open the value against its table of keys, fetch fields with defaults, finish, then report an
 * error if there was one. SSH sign-in differs, because its method name must be read before it is
 * known which other fields matter. On the writing side paths are the one source of failure, so
 * just the TLS and SSH writers can return an error.
 */
#include <fmt/format.h>

#include "storage/connection_record_json.h"
#include "storage/record_reader.h"

namespace velmo::storage {
namespace {

// No key is required, so an empty object is valid and gives the default settings. The MongoDB,
// Redis and SQL Server tables work the same way.
const RecordShape kSslShape{"SslConfig", {"mode", "ca_path", "cert_path", "key_path"}, {}};
// Host and user must be given; port, auth and ask_secret fall back to the defaults in
// read_ssh_config.
const RecordShape kSshShape{
    "SshConfig", {"host", "port", "user", "auth", "ask_secret"}, {"host", "user"}};
const RecordShape kMongoShape{"MongoSettings", {"srv", "auth_source", "options"}, {}};
const RecordShape kRedisShape{
    "RedisSettings", {"mode", "nodes", "master_name", "sentinel_auth", "sentinel_user"}, {}};
const RecordShape kSqlServerShape{"SqlServerSettings", {"auth", "tenant", "client_id"}, {}};
const RecordShape kPrivateKeyShape{"variant SshAuth::PrivateKey", {"key_path"}, {"key_path"}};

constexpr std::string_view kSshAuthExpectation = "internally tagged enum SshAuth";

// The number is a position in kSshAuthMethodNames, so the order of that table must match these
// cases: 0 is the password, 2 the agent, and any other index is taken as the private key. A
// further method would need its own case. The body is not looked at for password and agent, so
// extra members there are ignored.
std::expected<SshAuth, std::string> auth_of_method(size_t method, const Json* private_key_body) {
    switch (method) {
        case 0:
            return SshAuth{SshAuth::Password{}};
        case 2:
            return SshAuth{SshAuth::Agent{}};
        default:
            break;
    }
    // The one place the body is dereferenced, so callers must pass a valid pointer for this
    // method.
    auto fields = RecordFields::open(*private_key_body, kPrivateKeyShape);
    if (!fields) return std::unexpected(fields.error());
    SshAuth::PrivateKey key;
    FirstError err;
    err.take(key.key_path, fields->get("key_path", read_path, {}));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return SshAuth{std::move(key)};
}

std::expected<size_t, std::string> read_method_name(const Json& value) {
    // The tag is always a plain string; the one-key object form of names does not apply here.
    if (!value.is_string()) return std::unexpected(invalid_type(value, "variant identifier"));
    return read_enum_index(value, kSshAuthMethodNames.data(), kSshAuthMethodNames.size());
}

}  // namespace

std::expected<std::filesystem::path, std::string> read_path(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "path string"));
    // The text is taken as it stands: nothing checks that the file exists, and an empty string
    // gives an empty path.
    return std::filesystem::path(value.get<std::string>());
}

std::expected<Json, std::string> path_to_json(const std::filesystem::path& path) {
    std::string text = path.string();
    // File names on some systems may hold arbitrary bytes, while JSON text must be Unicode. Such a
    // path is refused here and not stored in an altered form.
    if (!is_valid_utf8(text))
        return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    return Json(std::move(text));
}

std::expected<SslConfig, std::string> read_ssl_config(const Json& value) {
    auto fields = RecordFields::open(value, kSslShape);
    if (!fields) return std::unexpected(fields.error());
    SslConfig ssl;
    FirstError err;
    err.take(ssl.mode,
             fields->get("mode", enum_reader<SslMode>(kSslModeNames), SslMode::Preferred));
    err.take(ssl.ca_path, fields->get_optional("ca_path", read_path));
    err.take(ssl.cert_path, fields->get_optional("cert_path", read_path));
    err.take(ssl.key_path, fields->get_optional("key_path", read_path));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return ssl;
}

std::expected<SshAuth, std::string> read_ssh_auth(const Json& value) {
    if (value.is_object()) {
        const Json* method = nullptr;
        // Walks the members instead of looking the key up, because a document parsed with
        // duplicates kept can hold "method" twice and a lookup would show just one of them.
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (key != "method") continue;
            if (method != nullptr) return std::unexpected(std::string("duplicate field `method`"));
            method = &member;
        }
        if (method == nullptr) return std::unexpected(std::string("missing field `method`"));
        auto index = read_method_name(*method);
        if (!index) return std::unexpected(index.error());
        // The whole object is passed on with "method" still in it; the private key reader asks
        // just for "key_path".
        return auth_of_method(*index, &value);
    }
    if (value.is_array()) {
        // An empty array has no method name, and value[0] below would be out of range.
        if (value.empty())
            return std::unexpected(
                fmt::format("invalid length 0, expected {}", kSshAuthExpectation));
        auto index = read_method_name(value[0]);
        if (!index) return std::unexpected(index.error());
        // The elements after the name become the body in array form: ["private_key", "/keys/a"]
        // leaves ["/keys/a"], whose one element is the key path. The copy is a local that lives
        // until auth_of_method has returned.
        const Json rest(Json::array_t(value.begin() + 1, value.end()));
        return auth_of_method(*index, &rest);
    }
    return std::unexpected(invalid_type(value, kSshAuthExpectation));
}

std::expected<SshConfig, std::string> read_ssh_config(const Json& value) {
    auto fields = RecordFields::open(value, kSshShape);
    if (!fields) return std::unexpected(fields.error());
    SshConfig ssh;
    FirstError err;
    err.take(ssh.host, fields->get("host", read_string, {}));
    // The fallback repeats the default of SshConfig::port; keep the two equal.
    err.take(ssh.port, fields->get("port", read_integer<std::uint16_t>, std::uint16_t{22}));
    err.take(ssh.user, fields->get("user", read_string, {}));
    // A missing "auth" gives a default SshAuth, which is the password sign-in.
    err.take(ssh.auth, fields->get("auth", read_ssh_auth, SshAuth{}));
    err.take(ssh.ask_secret, fields->get("ask_secret", read_bool, false));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return ssh;
}

std::expected<MongoSettings, std::string> read_mongo_settings(const Json& value) {
    auto fields = RecordFields::open(value, kMongoShape);
    if (!fields) return std::unexpected(fields.error());
    MongoSettings mongo;
    FirstError err;
    err.take(mongo.srv, fields->get("srv", read_bool, false));
    // A missing source stays distinct from an empty string, and the writer keeps that difference;
    // missing options simply become an empty string.
    err.take(mongo.auth_source, fields->get_optional("auth_source", read_string));
    err.take(mongo.options, fields->get("options", read_string, {}));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return mongo;
}

std::expected<RedisSettings, std::string> read_redis_settings(const Json& value) {
    auto fields = RecordFields::open(value, kRedisShape);
    if (!fields) return std::unexpected(fields.error());
    RedisSettings redis;
    FirstError err;
    err.take(redis.mode,
             fields->get("mode", enum_reader<RedisMode>(kRedisModeNames), RedisMode::Standalone));
    // The nodes are kept as plain texts; they are not split into host and port here.
    err.take(redis.nodes, fields->get("nodes", read_string_list, {}));
    err.take(redis.master_name, fields->get("master_name", read_string, {}));
    err.take(redis.sentinel_auth,
             fields->get("sentinel_auth", enum_reader<SentinelAuth>(kSentinelAuthNames),
                         SentinelAuth::None));
    err.take(redis.sentinel_user, fields->get("sentinel_user", read_string, {}));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return redis;
}

std::expected<SqlServerSettings, std::string> read_sqlserver_settings(const Json& value) {
    auto fields = RecordFields::open(value, kSqlServerShape);
    if (!fields) return std::unexpected(fields.error());
    SqlServerSettings sqlserver;
    FirstError err;
    err.take(sqlserver.auth, fields->get("auth", enum_reader<SqlServerAuth>(kSqlServerAuthNames),
                                         SqlServerAuth::Sql));
    err.take(sqlserver.tenant, fields->get_optional("tenant", read_string));
    err.take(sqlserver.client_id, fields->get_optional("client_id", read_string));
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return sqlserver;
}

std::expected<AiAccess, std::string> read_ai_access(const Json& value) {
    // The boolean form is tried first: true gives ReadOnly and so grants no writes, false gives
    // Off.
    if (value.is_boolean()) return value.get<bool>() ? AiAccess::ReadOnly : AiAccess::Off;
    auto level = read_enum<AiAccess>(value, kAiAccessNames);
    // The reason from read_enum is dropped, so a number and an unknown name produce the same text.
    if (!level)
        return std::unexpected(
            std::string("data did not match any variant of untagged enum Compat"));
    return *level;
}

std::expected<Json, std::string> ssl_config_to_json(const SslConfig& ssl) {
    Json out = Json::object();
    // Written even at its default, since this object may exist just because a file path is set.
    out["mode"] = json_name(ssl.mode);
    const std::pair<const char*, const std::optional<std::filesystem::path>*> files[] = {
        {"ca_path", &ssl.ca_path}, {"cert_path", &ssl.cert_path}, {"key_path", &ssl.key_path}};
    for (const auto& [key, path] : files) {
        // The first dereference reaches the optional, the second the path in it. Files that are
        // not set have no key, which reads back as empty.
        if (!*path) continue;
        auto text = path_to_json(**path);
        // The first bad path ends the conversion, and the object built so far is discarded.
        if (!text) return std::unexpected(text.error());
        out[key] = std::move(*text);
    }
    return out;
}

std::expected<Json, std::string> ssh_config_to_json(const SshConfig& ssh) {
    Json out = Json::object();
    out["host"] = ssh.host;
    out["port"] = ssh.port;
    out["user"] = ssh.user;
    Json auth = Json::object();
    // key_path() is null for both password and agent, so the password has to be told apart by its
    // type; what remains after the key test is the agent. A new alternative would fall into that
    // last branch and be written as "agent".
    if (std::holds_alternative<SshAuth::Password>(ssh.auth.method)) {
        auth["method"] = "password";
    } else if (const auto* key_path = ssh.auth.key_path()) {
        auth["method"] = "private_key";
        auto text = path_to_json(*key_path);
        if (!text) return std::unexpected(text.error());
        auth["key_path"] = std::move(*text);
    } else {
        auth["method"] = "agent";
    }
    out["auth"] = std::move(auth);
    // False is left out and reads back as false, so the round trip loses nothing.
    if (ssh.ask_secret) out["ask_secret"] = true;
    return out;
}

Json mongo_settings_to_json(const MongoSettings& mongo) {
    Json out = Json::object();
    // Default settings give an empty object, which reads back as the same defaults.
    if (mongo.srv) out["srv"] = true;
    // Tests presence, not content: a source set to an empty string is written and read back as
    // set.
    if (mongo.auth_source) out["auth_source"] = *mongo.auth_source;
    if (!mongo.options.empty()) out["options"] = mongo.options;
    return out;
}

Json redis_settings_to_json(const RedisSettings& redis) {
    Json out = Json::object();
    // Mode and sentinel_auth are written even at their defaults; the list and the texts are left
    // out when empty, as the reader fills in empty ones.
    out["mode"] = json_name(redis.mode);
    if (!redis.nodes.empty()) out["nodes"] = redis.nodes;
    if (!redis.master_name.empty()) out["master_name"] = redis.master_name;
    out["sentinel_auth"] = json_name(redis.sentinel_auth);
    if (!redis.sentinel_user.empty()) out["sentinel_user"] = redis.sentinel_user;
    return out;
}

Json sqlserver_settings_to_json(const SqlServerSettings& sqlserver) {
    Json out = Json::object();
    out["auth"] = json_name(sqlserver.auth);
    // As with the MongoDB source, a tenant or client id that is set but empty is still written, so
    // it does not turn into an unset one.
    if (sqlserver.tenant) out["tenant"] = *sqlserver.tenant;
    if (sqlserver.client_id) out["client_id"] = *sqlserver.client_id;
    return out;
}

}  // namespace velmo::storage
