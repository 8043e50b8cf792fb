/*
 * Checks a stored connection record and answers with nothing or with the refusal of the first
 * check that fails. validate_connection is the entry: database files go to a path check of their
 * own, while server connections pass the NUL checks, the TLS files, the combinations ruled out
 * with SSH, then the rules of their database kind and of the SSH server. parse_redis_nodes serves
 * twice, as a check during validation and as the source of the address list for callers. The
 * record is taken as const, so text trimmed for a check stays untrimmed in the record.
 */
#include "storage/record_validation.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "lib/host_port.h"
#include "lib/i18n.h"
#include "storage/text_trim.h"

namespace velmo::storage {
namespace {

using lib::i18n::t;

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// A path whose attributes cannot be read (no access to its folder) counts as missing.
bool file_exists(const std::filesystem::path& path) {
    // The error_code overload keeps a failed look-up from throwing, so callers can turn it into a
    // refusal. Symbolic links are followed: a link whose target is gone counts as missing.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

std::expected<void, std::string> refuse(std::string text) {
    return std::unexpected(std::move(text));
}

std::expected<void, std::string> check_file_engine(const StoredConnectionConfig& config) {
    const bool duckdb = config.kind == DbKind::DuckDb;
    if (!config.path) {
        return refuse(t(duckdb ? "connection.storage.choose_duckdb_file"
                               : "connection.storage.choose_sqlite_file"));
    }
    // The system would open the file named by the part before a NUL.
    if (holds_nul(config.path->native())) {
        return refuse(t(duckdb ? "connection.storage.duckdb_path_holds_nul"
                               : "connection.storage.sqlite_path_holds_nul"));
    }
    // The path is known to be free of NUL by now, so the file looked up is the one the record
    // names. A file yet to be created is refused as well.
    if (!file_exists(*config.path)) {
        return refuse(t(duckdb ? "connection.storage.duckdb_file_not_found"
                               : "connection.storage.sqlite_file_not_found",
                        {{"path", config.path->string()}}));
    }
    return {};
}

// Runs for Redis and Valkey records whose mode is not Standalone. Its result ends the validation,
// so SSH has to be settled here: it is refused first, and check_ssh is not needed afterwards.
std::expected<void, std::string> check_redis_distributed(const StoredConnectionConfig& config) {
    if (config.ssh) return refuse(t("connection.storage.redis_distributed_ssh_unsupported"));
    if (config.redis.mode == RedisMode::Sentinel && is_blank(config.redis.master_name)) {
        return refuse(t("connection.storage.redis_master_name_required"));
    }
    // The parsed list is dropped and only its error is used. Checking with the function that also
    // builds the list keeps both in agreement on what a valid address is.
    if (auto nodes = parse_redis_nodes(config); !nodes) return refuse(std::move(nodes.error()));
    return {};
}

// The tenant is one path segment of the authority: a directory id or a domain name, never a URL.
bool is_tenant_name(std::string_view tenant) {
    // Explicit ranges keep the test independent of the locale. all_of holds for empty text, so an
    // empty tenant passes here and check_entra_tenant has to decide beforehand whether it may be
    // empty.
    return std::ranges::all_of(tenant, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
}

std::expected<void, std::string> check_entra_tenant(const SqlServerSettings& settings) {
    // An unset tenant and a blank one both become an empty view, which is refused for
    // EntraServicePrincipal and accepted for the other Entra modes. " example.com " is checked as
    // "example.com"; a slash, colon or inner space is refused.
    const auto tenant = settings.tenant ? trim_white_space(*settings.tenant) : std::string_view();
    // The client-credentials grant has no tenant-wide endpoint to fall back on.
    if (tenant.empty() && settings.auth == SqlServerAuth::EntraServicePrincipal)
        return refuse(t("connection.storage.sqlserver_tenant_required"));
    if (!is_tenant_name(tenant))
        return refuse(t("connection.storage.sqlserver_tenant_invalid", {{"tenant", tenant}}));
    return {};
}

std::expected<void, std::string> check_sqlserver(const StoredConnectionConfig& config) {
    switch (config.sqlserver.auth) {
        case SqlServerAuth::EntraServicePrincipal:
            if (!config.sqlserver.client_id || is_blank(*config.sqlserver.client_id)) {
                return refuse(t("connection.storage.sqlserver_client_id_required"));
            }
            return check_entra_tenant(config.sqlserver);
        case SqlServerAuth::EntraPassword:
            if (is_blank(config.user))
                return refuse(t("connection.storage.sqlserver_user_required"));
            // A password sign-in needs the user name on top of what an interactive one needs, so
            // it goes on to the application id and the tenant.
            [[fallthrough]];
        case SqlServerAuth::EntraInteractive:
            // The program has no Entra application of its own: the organization's is named.
            if (!config.sqlserver.client_id || is_blank(*config.sqlserver.client_id))
                return refuse(t("connection.storage.sqlserver_entra_app_required"));
            return check_entra_tenant(config.sqlserver);
        case SqlServerAuth::Kerberos:
            if (config.ssh)
                return refuse(t("connection.storage.sqlserver_integrated_ssh_unsupported_windows"));
            break;
        // Modes without a case of their own have no extra rule here and pass.
        default:
            break;
    }
    return {};
}

std::expected<void, std::string> check_ssh(const SshConfig& ssh) {
    if (is_blank(ssh.host) || is_blank(ssh.user))
        return refuse(t("connection.storage.ssh_server_user_required"));
    // A null pointer means the sign-in method has no key file, and both path checks are then
    // skipped.
    const auto* key_path = ssh.auth.key_path();
    if (key_path && holds_nul(key_path->native()))
        return refuse(t("connection.storage.ssh_key_path_holds_nul"));
    if (key_path && !file_exists(*key_path)) {
        return refuse(
            t("connection.storage.ssh_key_file_not_found", {{"path", key_path->string()}}));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_tls_files(const SslConfig& ssl) {
    // In these two modes the certificate paths are not looked at, so a stale path left in the
    // record does not block the connection.
    if (ssl.mode == SslMode::Preferred || ssl.mode == SslMode::Disabled) return {};
    // Certificate and key come as a pair: both set or both unset passes, one alone is refused with
    // a message naming the missing half.
    if (!ssl.cert_path && ssl.key_path) return refuse(t("connection.storage.missing_client_cert"));
    if (ssl.cert_path && !ssl.key_path) return refuse(t("connection.storage.missing_client_key"));
    // The table points at the optionals, so no path is copied, and gives each the key of the label
    // used in its message. Unset paths are skipped in the loop.
    const std::pair<const std::optional<std::filesystem::path>*, std::string_view> files[] = {
        {&ssl.ca_path, "connection.storage.ca_certificate"},
        {&ssl.cert_path, "connection.storage.client_certificate"},
        {&ssl.key_path, "connection.storage.client_private_key"},
    };
    for (const auto& [path, label_key] : files) {
        if (*path && holds_nul((*path)->native()))
            return refuse(t("connection.storage.cert_path_holds_nul", {{"label", t(label_key)}}));
        if (*path && !file_exists(**path)) {
            return refuse(t("connection.storage.cert_file_not_found",
                            {{"label", t(label_key)}, {"path", (*path)->string()}}));
        }
    }
    return {};
}

std::expected<void, std::string> validate_connection(const StoredConnectionConfig& config) {
    // A file database has no server, so this returns before the host, TLS and SSH fields are read;
    // whatever they hold does not matter.
    if (config.kind == DbKind::Sqlite || config.kind == DbKind::DuckDb)
        return check_file_engine(config);

    // No host name or user name holds a NUL: the libraries and resolvers that take them read up
    // to it and would reach another server or sign in as another user.
    const std::pair<bool, std::string_view> nul_fields[] = {
        {holds_nul(config.host), "connection.storage.host_holds_nul"},
        {std::ranges::any_of(config.redis.nodes, holds_nul), "connection.storage.node_holds_nul"},
        {config.ssh && holds_nul(config.ssh->host), "connection.storage.ssh_host_holds_nul"},
        {config.ssh && holds_nul(config.ssh->user), "connection.storage.ssh_user_holds_nul"},
    };
    for (const auto& [held, text_key] : nul_fields)
        if (held) return refuse(t(text_key));

    if (auto tls = check_tls_files(config.ssl); !tls) return tls;
    if (config.ssh && config.ssl.mode == SslMode::VerifyIdentity) {
        return refuse(t("connection.storage.ssh_tunnel_ssl_warning"));
    }
    if (config.ssh && config.kind == DbKind::MongoDb && config.mongo.srv) {
        return refuse(t("connection.storage.srv_ssh_unsupported"));
    }
    const bool key_value = config.kind == DbKind::Redis || config.kind == DbKind::Valkey;
    // Standalone records go on to the SSH check at the end; the other modes finish here.
    if (key_value && config.redis.mode != RedisMode::Standalone)
        return check_redis_distributed(config);
    // Success must not return yet: an SSH server may be set as well and still has to be checked.
    // Only a refusal ends the validation here.
    if (config.kind == DbKind::SqlServer) {
        if (auto sqlserver = check_sqlserver(config); !sqlserver) return sqlserver;
    }
    if (config.ssh) return check_ssh(*config.ssh);
    return {};
}

std::optional<NodeAddress> parse_host_port(std::string_view text) {
    const auto node = lib::split_host_port(text);
    if (!node) return std::nullopt;
    return NodeAddress{std::string(node->host), node->port};
}

std::expected<std::vector<NodeAddress>, std::string> parse_redis_nodes(
    const StoredConnectionConfig& config) {
    const auto host = trim_white_space(config.host);
    if (host.empty()) return std::unexpected(t("connection.storage.redis_address_required"));
    // The record's own host is taken as plain text with its separate port, not parsed as
    // "host:port". With host "a", port 6379 and the entries " b:6380 ", "" and "a:6379", the
    // result is a:6379, b:6380.
    std::vector<NodeAddress> nodes{{std::string(host), config.port}};
    for (const auto& entry : config.redis.nodes) {
        const auto text = trim_white_space(entry);
        // Blank entries are skipped, while one malformed entry fails the whole list.
        if (text.empty()) continue;
        auto node = parse_host_port(text);
        if (!node)
            return std::unexpected(
                t("connection.storage.redis_invalid_address", {{"address", text}}));
        // A linear search keeps the order of entry; two addresses are equal when host text and
        // port both match.
        if (std::find(nodes.begin(), nodes.end(), *node) == nodes.end())
            nodes.push_back(std::move(*node));
    }
    return nodes;
}

StoredConnectionConfig default_connection_config() {
    StoredConnectionConfig config;
    config.name = "Localhost MySQL";
    config.kind = DbKind::MySql;
    config.host = "127.0.0.1";
    config.port = 3306;
    config.user = "root";
    return config;
}

}  // namespace velmo::storage
