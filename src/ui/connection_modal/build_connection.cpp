/*
 * Turns the dialog's text and choices into a connection record plus the secrets to store with it,
 * and turns a stored record back into form inputs. Building runs in two stages: the inputs are
 * checked first, then copied onto a clone of the stored record or onto the defaults, and the
 * result passes through the storage layer's own validation before it is returned. A failed check
 * returns a translated message and no record. The small parsers for ports, paths and address lists
 * are shared by both stages, and the reverse direction writes text those parsers read back.
 */
#include "ui/connection_modal/build_connection.h"

#include <cstdlib>
#include <vector>

#include "lib/i18n.h"
#include "lib/white_space.h"
#include "storage/record_validation.h"
#include "storage/text_trim.h"

namespace velmo::ui::connection_modal {
namespace {

namespace i18n = lib::i18n;
using storage::DbKind;
using storage::RedisMode;
using storage::SentinelAuth;
using storage::SqlServerAuth;

std::string trimmed(std::string_view text) {
    return std::string(storage::trim_white_space(text));
}

// Blank text becomes "no value" rather than an empty string, so a field holding just spaces is
// stored as absent.
std::optional<std::string> optional_text(std::string_view text) {
    auto t = trimmed(text);
    if (t.empty()) return std::nullopt;
    return t;
}

// Engines that can't be saved without a user name. SQL Server depends on its sign-in method: the
// remaining methods pass with an empty user, and validate_and_build even clears the user for some
// of them.
bool needs_user(DbKind kind, SqlServerAuth auth) {
    switch (kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
        case DbKind::Postgres:
        case DbKind::CockroachDb:
        case DbKind::ClickHouse:
            return true;
        case DbKind::SqlServer:
            return auth == SqlServerAuth::Sql || auth == SqlServerAuth::Windows ||
                   auth == SqlServerAuth::EntraPassword;
        default:
            return false;
    }
}

// Split at commas and at every Unicode white-space character; empty pieces dropped.
std::vector<std::string> address_list(std::string_view text) {
    // Scans by byte offset and cuts at separators. For "a:1, b:2" the comma flushes "a:1", the
    // space flushes an empty piece that is dropped, and the flush after the loop adds "b:2".
    std::vector<std::string> out;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        auto piece = trimmed(text.substr(start, end - start));
        if (!piece.empty()) out.push_back(std::move(piece));
    };
    for (std::size_t i = 0; i < text.size();) {
        // A white-space character may take several bytes in UTF-8, so its length is both the test
        // and the step. Advancing by one would leave its remaining bytes at the front of the next
        // piece.
        const std::size_t blank = text[i] == ',' ? 1 : lib::white_space_length_at(text, i);
        if (blank == 0) {
            ++i;
            continue;
        }
        flush(i);
        i += blank;
        start = i;
    }
    // The last address has no separator behind it, so without this flush it would be lost.
    flush(text.size());
    return out;
}

bool is_key_kind(DbKind kind) {
    return kind == DbKind::Redis || kind == DbKind::Valkey;
}

// Gives an empty name for no path and for a path that ends in a separator, which has no file name
// part.
std::string file_name_text(const std::optional<std::filesystem::path>& path) {
    if (!path || !path->has_filename()) return {};
    return path->filename().string();
}

}  // namespace

bool is_file_kind(DbKind kind) {
    return kind == DbKind::Sqlite || kind == DbKind::DuckDb;
}

std::optional<std::filesystem::path> expand_home_path(std::string_view text) {
    const auto t = trimmed(text);
    if (t.empty()) return std::nullopt;
    // A lone "~" and forms such as "~name/x" don't match and stay as written. Both the tilde and
    // the separator are cut off before joining: with HOME set to /home/u, "~/x" becomes /home/u/x,
    // while joining "/x" would replace the home folder, because an absolute right side wins in a
    // path join.
    if (t.size() >= 2 && t[0] == '~' && (t[1] == '/' || t[1] == '\\')) {
        const char* home = std::getenv("HOME");
#ifdef _WIN32
        if (!home) home = std::getenv("USERPROFILE");
#endif
        // Without a usable home folder the text is kept with its tilde instead of being turned
        // into a path relative to nothing.
        if (!home || !*home) return std::filesystem::path(t);
        return std::filesystem::path(home) / t.substr(2);
    }
    return std::filesystem::path(t);
}

std::optional<std::uint32_t> parse_port_number(std::string_view text) {
    auto t = storage::trim_white_space(text);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps the value from overflowing on long input: it is at most
        // 65535 before the next step, so at most 655359 after it. "65536" goes from 6553 to 65536
        // and is refused.
        if (value > 65535) return std::nullopt;
    }
    return value;
}

bool is_custom_tag(std::string_view tag) {
    for (const char* fixed : {"dev", "test", "prod", "local", "staging"})
        if (tag == fixed) return false;
    return true;
}

// Checks the server inputs, assembles the record, then decides what happens to each stored secret.
// `existing` is the record being edited, or none for a new connection; it supplies the values the
// form has no input for and tells which stored secrets still fit. The order of the checks decides
// which message the user sees when several inputs are wrong.
std::expected<BuiltConnection, std::string> validate_and_build(
    const FormInputs& in, const std::optional<storage::StoredConnectionConfig>& existing) {
    const bool file_engine = is_file_kind(in.kind);
    std::string host = trimmed(in.host);
    std::uint16_t port = 0;
    std::string user = trimmed(in.user);
    std::string password = in.password;
    const std::string database = trimmed(in.database);
    std::string name = trimmed(in.name);

    if (!file_engine) {
        if (host.empty())
            return std::unexpected(i18n::t("connection.connection_modal.host_required"));
        // With SRV the port field is not read at all, so leftover or invalid text in it can't
        // block saving.
        if (in.kind == DbKind::MongoDb && in.mongo_srv) {
            port = 27017;
        } else {
            const auto value = parse_port_number(in.port);
            if (!value)
                return std::unexpected(i18n::t("connection.connection_modal.invalid_port_range"));
            // The parser accepts 0, so zero is refused here with a message of its own. After this
            // the value is 1 to 65535 and fits the 16-bit port.
            if (*value == 0)
                return std::unexpected(i18n::t("connection.connection_modal.port_range"));
            port = static_cast<std::uint16_t>(*value);
        }
        if (user.empty() && needs_user(in.kind, in.sqlserver_auth))
            return std::unexpected(i18n::t("connection.connection_modal.user_required"));
        if (in.kind == DbKind::SqlServer) {
            if (in.sqlserver_auth == SqlServerAuth::EntraServicePrincipal) {
                if (trimmed(in.entra_client_id).empty())
                    return std::unexpected(
                        i18n::t("connection.connection_modal.client_id_required"));
                if (trimmed(in.entra_tenant).empty())
                    return std::unexpected(i18n::t("connection.connection_modal.tenant_required"));
            }
            // A missing secret is an error just for a new connection. When editing,
            // inputs_from_record leaves the secret field empty, so an empty field there can't be
            // taken as a mistake.
            if (!existing && password.empty()) {
                if (in.sqlserver_auth == SqlServerAuth::EntraServicePrincipal)
                    return std::unexpected(
                        i18n::t("connection.connection_modal.client_secret_required"));
                if (in.sqlserver_auth == SqlServerAuth::EntraToken)
                    return std::unexpected(
                        i18n::t("connection.connection_modal.access_token_required"));
            }
        }
        // The port parser doubles as the check for a numeric database, where 0 is valid. Cluster
        // mode skips it because the database is dropped further down.
        if (is_key_kind(in.kind) && in.redis_mode != RedisMode::Cluster && !database.empty() &&
            !parse_port_number(database))
            return std::unexpected(i18n::t("connection.connection_modal.db_number_range"));
        // An unnamed connection is named after its address, for example "db.local/shop", or
        // "db.local" without a database. The host is known to be non-empty here.
        if (name.empty()) name = database.empty() ? host : host + "/" + database;
    }

    // Starting from a clone keeps stored values the form doesn't cover. The assignments below must
    // therefore also reset what no longer applies, or it would survive from the earlier settings.
    storage::StoredConnectionConfig config =
        existing ? existing->clone() : storage::default_connection_config();
    const auto& previous = existing;
    BuiltConnection built;
    config.kind = in.kind;
    config.group = optional_text(in.group);
    config.tag = storage::normalize_tag(in.tag);
    config.color = in.color;
    config.write_protection = in.write_protection;
    config.ai_access = in.ai_access;

    if (file_engine) {
        config.path = expand_home_path(in.file);
        // The name comes from the expanded path, so "~/data/shop.db" gives "shop.db".
        if (name.empty()) name = file_name_text(config.path);
        config.name = name;
        config.ssl = storage::SslConfig{};
        config.ssh.reset();
        config.ask_password = false;
        built.ssh_secret = SecretChange::keep();
        built.sentinel_secret = SecretChange::keep();
        password.clear();
    } else {
        config.name = name;
        config.path.reset();
        config.host = host;
        config.port = port;
        config.user = user;
        config.database = database.empty() ? std::nullopt : std::optional<std::string>(database);
        if (is_key_kind(in.kind)) {
            // Built from scratch instead of edited in place, so nodes, master name and Sentinel
            // user from an earlier mode don't linger after a switch to standalone.
            storage::RedisSettings redis;
            redis.mode = in.redis_mode;
            if (in.redis_mode == RedisMode::Sentinel) {
                redis.nodes = address_list(in.redis_nodes);
                redis.master_name = trimmed(in.redis_master_name);
                redis.sentinel_auth = in.sentinel_auth;
                if (in.sentinel_auth == SentinelAuth::Separate)
                    redis.sentinel_user = trimmed(in.sentinel_user);
            } else if (in.redis_mode == RedisMode::Cluster) {
                redis.nodes = address_list(in.redis_nodes);
                config.database.reset();
            }
            config.redis = std::move(redis);
        }
        if (in.kind == DbKind::SqlServer) {
            const auto auth = in.sqlserver_auth;
            config.sqlserver.auth = auth;
            const bool tenant = auth == SqlServerAuth::EntraPassword ||
                                auth == SqlServerAuth::EntraServicePrincipal ||
                                auth == SqlServerAuth::EntraInteractive;
            const bool client = tenant;
            config.sqlserver.tenant = tenant ? optional_text(in.entra_tenant) : std::nullopt;
            config.sqlserver.client_id = client ? optional_text(in.entra_client_id) : std::nullopt;
            // What is cleared follows what the method uses. Kerberos drops user and password. The
            // service principal and token methods drop the user but keep the password, because
            // that field carries the client secret or access token. The interactive method drops
            // the password and keeps the user.
            if (auth == SqlServerAuth::Kerberos) {
                config.user.clear();
                password.clear();
            } else if (auth == SqlServerAuth::EntraServicePrincipal ||
                       auth == SqlServerAuth::EntraToken) {
                config.user.clear();
            } else if (auth == SqlServerAuth::EntraInteractive) {
                password.clear();
            }
        }
        config.ssl.mode = in.ssl_mode;
        config.ssl.ca_path = expand_home_path(in.ssl_ca);
        config.ssl.cert_path = expand_home_path(in.ssl_cert);
        // MongoDB takes certificate and key from one file, so the key path mirrors the certificate
        // path and the form's key field is ignored.
        config.ssl.key_path =
            in.kind == DbKind::MongoDb ? config.ssl.cert_path : expand_home_path(in.ssl_key);
        if (in.kind == DbKind::MongoDb) {
            config.mongo.srv = in.mongo_srv;
            config.mongo.auth_source = optional_text(in.mongo_auth_db);
            config.mongo.options = trimmed(in.mongo_options);
        }
        config.ask_password = in.ask_password;

        // Sentinel and cluster connections are stored without a tunnel even if the form's SSH
        // choice is still on.
        const bool tunnel_impossible =
            is_key_kind(in.kind) && in.redis_mode != RedisMode::Standalone;
        if (!in.ssh_enabled || tunnel_impossible) {
            config.ssh.reset();
        } else {
            storage::SshConfig ssh;
            ssh.host = trimmed(in.ssh_host);
            ssh.user = trimmed(in.ssh_user);
            if (trimmed(in.ssh_port).empty()) {
                ssh.port = 22;
            } else {
                const auto value = parse_port_number(in.ssh_port);
                if (!value || *value == 0)
                    return std::unexpected(
                        i18n::t("connection.connection_modal.invalid_ssh_port_range"));
                ssh.port = static_cast<std::uint16_t>(*value);
            }
            switch (in.ssh_auth_method) {
                case SshAuthMethod::Password:
                    ssh.auth.method = storage::SshAuth::Password{};
                    break;
                case SshAuthMethod::Agent:
                    ssh.auth.method = storage::SshAuth::Agent{};
                    break;
                case SshAuthMethod::PrivateKey: {
                    auto key = expand_home_path(in.ssh_key);
                    if (!key)
                        return std::unexpected(
                            i18n::t("connection.connection_modal.choose_ssh_key_file"));
                    ssh.auth.method = storage::SshAuth::PrivateKey{*key};
                    break;
                }
            }
            ssh.ask_secret = in.ssh_auth_method == SshAuthMethod::Agent ? false : in.ssh_ask_secret;
            config.ssh = std::move(ssh);
        }

        // The SSH secret.
        const auto& ssh = config.ssh;
        // The method is tested by its position in the variant, and inputs_from_record casts the
        // same position to SshAuthMethod. Reordering the alternatives would change which secret is
        // removed here and which method the form shows.
        if (!ssh || ssh->auth.method.index() == 2 || ssh->ask_secret) {
            built.ssh_secret = SecretChange::remove();
        } else if (!in.ssh_secret.empty()) {
            built.ssh_secret = SecretChange::set(in.ssh_secret);
        } else {
            // An empty secret field means "unchanged" as long as the method is the same. After a
            // change from password to private key, the stored password is no use as a passphrase,
            // so it is removed.
            const bool same_method = previous && previous->ssh &&
                                     previous->ssh->auth.method.index() == ssh->auth.method.index();
            built.ssh_secret = same_method ? SecretChange::keep() : SecretChange::remove();
        }

        // The Sentinel secret.
        if (!is_key_kind(in.kind)) {
            built.sentinel_secret = SecretChange::keep();
        } else if (config.redis.mode == RedisMode::Sentinel &&
                   config.redis.sentinel_auth == SentinelAuth::Separate && !config.ask_password) {
            if (!in.sentinel_password.empty()) {
                built.sentinel_secret = SecretChange::set(in.sentinel_password);
            } else {
                // The same rule as for SSH: an empty field keeps the stored password if the
                // earlier record also used Sentinel with separate credentials. Otherwise there is
                // nothing fitting to keep.
                const bool kept = previous && previous->redis.mode == RedisMode::Sentinel &&
                                  previous->redis.sentinel_auth == SentinelAuth::Separate;
                built.sentinel_secret = kept ? SecretChange::keep() : SecretChange::remove();
            }
        } else {
            built.sentinel_secret = SecretChange::remove();
        }
    }

    // Runs on the finished record, so the storage rules see the values that would be written,
    // including the derived name and the cleared fields.
    if (auto valid = storage::validate_connection(config); !valid)
        return std::unexpected(valid.error());
    built.config = std::move(config);
    built.password = std::move(password);
    return built;
}

// Prepares a record for the form. Secrets are not part of what is copied: the password, Sentinel
// password and SSH secret keep their defaults, and validate_and_build reads an empty SSH or
// Sentinel secret as "not retyped".
FormInputs inputs_from_record(const storage::StoredConnectionConfig& r) {
    FormInputs in;
    in.kind = r.kind;
    in.file = r.path ? r.path->string() : std::string();
    in.name = r.name;
    in.host = r.host;
    // Port 0 becomes empty text so the field can show its placeholder instead of a number the
    // checks would refuse.
    in.port = r.port ? std::to_string(r.port) : std::string();
    in.user = r.user;
    in.database = r.database.value_or("");
    in.group = r.group.value_or("");
    in.tag = r.tag.value_or("");
    in.color = r.color;
    in.write_protection = r.write_protection;
    in.ai_access = r.ai_access;
    in.ssl_mode = r.ssl.mode;
    in.ssl_ca = r.ssl.ca_path ? r.ssl.ca_path->string() : std::string();
    in.ssl_cert = r.ssl.cert_path ? r.ssl.cert_path->string() : std::string();
    in.ssl_key = r.ssl.key_path ? r.ssl.key_path->string() : std::string();
    in.mongo_srv = r.mongo.srv;
    in.mongo_auth_db = r.mongo.auth_source.value_or("");
    in.mongo_options = r.mongo.options;
    in.redis_mode = r.redis.mode;
    // Joined with ", " so that address_list splits the text back into the same nodes.
    for (const auto& node : r.redis.nodes)
        in.redis_nodes += (in.redis_nodes.empty() ? "" : ", ") + node;
    in.redis_master_name = r.redis.master_name;
    in.sentinel_auth = r.redis.sentinel_auth;
    in.sentinel_user = r.redis.sentinel_user;
    in.sqlserver_auth = r.sqlserver.auth;
    in.entra_tenant = r.sqlserver.tenant.value_or("");
    in.entra_client_id = r.sqlserver.client_id.value_or("");
    in.ask_password = r.ask_password;
    if (r.ssh) {
        in.ssh_enabled = true;
        in.ssh_host = r.ssh->host;
        in.ssh_port = std::to_string(r.ssh->port);
        in.ssh_user = r.ssh->user;
        in.ssh_auth_method = static_cast<SshAuthMethod>(r.ssh->auth.method.index());
        if (const auto* key = r.ssh->auth.key_path()) in.ssh_key = key->string();
        in.ssh_ask_secret = r.ssh->ask_secret;
    } else {
        in.ssh_port = "22";
    }
    return in;
}

}  // namespace velmo::ui::connection_modal
