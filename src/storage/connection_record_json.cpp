/*
 * Converts whole connection records between JSON and memory. Reading checks the value against a
 * table of keys, fetches the fields into the as-stored form and hands that to the upgrade, which
 * settles what older layouts lack. Writing starts from the upgraded record, so colour and write
 * protection come out explicitly and "environment" is no longer written. Many values equal to
 * their defaults are left out, which ties the writer to the defaults used by the reader.
 */
#include "storage/connection_record_json.h"

#include "storage/record_reader.h"

namespace velmo::storage {
namespace {

// The lists are the known keys, those an object must give, and those the array form must reach. A
// new field needs its key here as well as a line in the reader and the writer.
const RecordShape kConnectionShape{
    "StoredConnectionConfig",
    {"id",
     "name",
     "kind",
     "path",
     "host",
     "port",
     "user",
     "database",
     "color",
     "environment",
     "write_protection",
     "read_only",
     "confirm_writes",
     "group",
     "tag",
     "starred",
     "ai_access",
     "ssl",
     "ssh",
     "ask_password",
     "mongo",
     "redis",
     "sqlserver"},
    {"id", "name", "host", "port", "user"},
    // "database" has no default, so the array form must reach it although the object may omit it.
    {"id", "name", "host", "port", "user", "database"},
};

}  // namespace

std::expected<StoredConnectionConfigJson, std::string> read_stored_connection(const Json& value) {
    auto fields = RecordFields::open(value, kConnectionShape);
    if (!fields) return std::unexpected(fields.error());
    StoredConnectionConfigJson c;
    // The fields are all fetched even after one fails; the error is looked at once, at the end,
    // and the partly filled record is then dropped.
    FirstError err;
    err.take(c.id, fields->get("id", read_string, {}));
    err.take(c.name, fields->get("name", read_string, {}));
    err.take(c.kind, fields->get("kind", enum_reader<DbKind>(kDbKindNames), DbKind::MySql));
    err.take(c.path, fields->get_optional("path", read_path));
    err.take(c.host, fields->get("host", read_string, {}));
    err.take(c.port, fields->get("port", read_integer<std::uint16_t>, std::uint16_t{0}));
    err.take(c.user, fields->get("user", read_string, {}));
    err.take(c.database, fields->get_optional("database", read_string));
    // Read as optional, like the protection level below, so that the upgrade can tell a missing
    // key from an explicit choice and fall back to the older keys just for the former.
    err.take(c.color, fields->get_optional("color", enum_reader<ColorTag>(kColorTagNames)));
    err.take(c.environment, fields->get_optional("environment", enum_reader<ConnectionEnvironment>(
                                                                    kConnectionEnvironmentNames)));
    err.take(c.write_protection,
             fields->get_optional("write_protection",
                                  enum_reader<WriteProtection>(kWriteProtectionNames)));
    err.take(c.read_only, fields->get("read_only", read_bool, false));
    err.take(c.confirm_writes, fields->get("confirm_writes", read_bool, false));
    err.take(c.group, fields->get_optional("group", read_string));
    err.take(c.tag, fields->get_optional("tag", read_string));
    err.take(c.starred, fields->get("starred", read_bool, false));
    err.take(c.ai_access, fields->get("ai_access", read_ai_access, AiAccess::Off));
    err.take(c.ssl, fields->get("ssl", read_ssl_config, SslConfig{}));
    err.take(c.ssh, fields->get_optional("ssh", read_ssh_config));
    err.take(c.ask_password, fields->get("ask_password", read_bool, false));
    err.take(c.mongo, fields->get("mongo", read_mongo_settings, MongoSettings{}));
    err.take(c.redis, fields->get("redis", read_redis_settings, RedisSettings{}));
    err.take(c.sqlserver, fields->get("sqlserver", read_sqlserver_settings, SqlServerSettings{}));
    // Has to come after the last field and before the error test, since it can add an error of its
    // own.
    err.take(fields->finish());
    if (err) return std::unexpected(err.message());
    return c;
}

std::expected<StoredConnectionConfig, std::string> read_connection_record(const Json& value) {
    auto stored = read_stored_connection(value);
    if (!stored) return std::unexpected(stored.error());
    // The upgrade cannot fail, so the errors of this function are those of the read, passed on
    // unchanged.
    return upgrade_connection_record(std::move(*stored));
}

std::expected<Json, std::string> connection_record_to_json(const StoredConnectionConfig& c) {
    Json out = Json::object();
    out["id"] = c.id;
    out["name"] = c.name;
    out["kind"] = json_name(c.kind);
    if (c.path) {
        auto path = path_to_json(*c.path);
        // A path that cannot be written fails the whole record; no record with the path silently
        // missing is returned.
        if (!path) return std::unexpected(path.error());
        out["path"] = std::move(*path);
    }
    out["host"] = c.host;
    out["port"] = c.port;
    out["user"] = c.user;
    // An absent database is written as null, while an absent path, group or tag has its key left
    // out.
    out["database"] = c.database ? Json(*c.database) : Json(nullptr);
    // Colour and protection are written even at their defaults, so a later read takes them as they
    // are and does not derive them again.
    out["color"] = json_name(c.color);
    out["write_protection"] = json_name(c.write_protection);
    // Older versions read these two flags instead of the protection level.
    out["read_only"] = c.write_protection == WriteProtection::ReadOnly;
    // Dangerous has no flag of its own, so it gives read_only false and confirm_writes true, which
    // a reader of the flags alone takes as Confirm. Here the level read from "write_protection"
    // wins, and Dangerous survives the round trip.
    out["confirm_writes"] = c.write_protection == WriteProtection::Dangerous ||
                            c.write_protection == WriteProtection::Confirm;
    if (c.group) out["group"] = *c.group;
    if (c.tag) out["tag"] = *c.tag;
    if (c.starred) out["starred"] = true;
    if (c.ai_access != AiAccess::Off) out["ai_access"] = json_name(c.ai_access);
    // Left out when equal to a default SslConfig, which is also what the reader fills in for a
    // missing key. Changing that default would change the meaning of records already stored
    // without the key.
    if (c.ssl != SslConfig{}) {
        auto ssl = ssl_config_to_json(c.ssl);
        if (!ssl) return std::unexpected(ssl.error());
        out["ssl"] = std::move(*ssl);
    }
    // Presence matters here, not content: a tunnel with default settings is still written, because
    // a missing key reads as no tunnel.
    if (c.ssh) {
        auto ssh = ssh_config_to_json(*c.ssh);
        if (!ssh) return std::unexpected(ssh.error());
        out["ssh"] = std::move(*ssh);
    }
    if (c.ask_password) out["ask_password"] = true;
    // These three follow the same rule as "ssl", but their conversions cannot fail, so there is no
    // error to pass on.
    if (c.mongo != MongoSettings{}) out["mongo"] = mongo_settings_to_json(c.mongo);
    if (c.redis != RedisSettings{}) out["redis"] = redis_settings_to_json(c.redis);
    if (c.sqlserver != SqlServerSettings{})
        out["sqlserver"] = sqlserver_settings_to_json(c.sqlserver);
    return out;
}

}  // namespace velmo::storage
