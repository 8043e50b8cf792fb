/*
 * Supplies the default port, user, placeholders and hints of each database kind, and rewrites the
 * form inputs when the kind, SSL mode or address changes. The defaults serve twice: they are
 * written into the inputs, and they tell whether an input still holds the old default or something
 * the user typed. change_kind relies on that comparison, and fill_from_address runs it first and
 * then lays the values of the address over the result. No state is kept between calls; the
 * caller's FormInputs carries it all.
 */
#include "ui/connection_modal/kind_defaults.h"

#include "connection_url/parse_address.h"
#include "lib/i18n.h"
#include "storage/text_trim.h"
#include "ui/connection_modal/build_connection.h"

namespace velmo::ui::connection_modal {
namespace {

namespace i18n = lib::i18n;
using storage::DbKind;
using storage::SslMode;

bool is_key_kind(DbKind kind) {
    return kind == DbKind::Redis || kind == DbKind::Valkey;
}

// The port a kind writes into the input (ClickHouse by SSL mode; Redis standalone).
std::string written_port(DbKind kind, SslMode ssl) {
    // With the mode fixed at Standalone this never gives the Sentinel port, so change_kind has to
    // test for 26379 itself.
    return default_port_text(kind, ssl, storage::RedisMode::Standalone);
}

}  // namespace

std::string default_port_text(DbKind kind, SslMode ssl, storage::RedisMode redis) {
    switch (kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
            return "3306";
        case DbKind::Postgres:
            return "5432";
        case DbKind::CockroachDb:
            return "26257";
        case DbKind::TiDb:
            return "4000";
        case DbKind::ClickHouse:
            // These are ClickHouse's HTTP and HTTPS ports. Preferred counts as plain here, so only
            // Required and the two verifying modes give 8443.
            return ssl == SslMode::Preferred || ssl == SslMode::Disabled ? "8123" : "8443";
        case DbKind::SqlServer:
            return "1433";
        case DbKind::MongoDb:
            return "27017";
        case DbKind::Redis:
        case DbKind::Valkey:
            // Cluster nodes share the standalone port; only Sentinel differs.
            return redis == storage::RedisMode::Sentinel ? "26379" : "6379";
        case DbKind::Sqlite:
        case DbKind::DuckDb:
            return "";
    }
    // The switch has no default label, so a compiler that warns about unhandled enum values points
    // out a kind added without a port.
    return "";
}

std::string default_user(DbKind kind) {
    switch (kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
        case DbKind::CockroachDb:
            return "root";
        case DbKind::Postgres:
            return "postgres";
        case DbKind::ClickHouse:
            return "default";
        case DbKind::SqlServer:
            return "sa";
        // MongoDB, Redis, Valkey and the file kinds land here. change_kind counts an empty user as
        // a default, so "root" is cleared on a move from MySQL to Redis and becomes "postgres" on
        // a further move to Postgres.
        default:
            return "";
    }
}

std::string database_placeholder(DbKind kind) {
    switch (kind) {
        case DbKind::ClickHouse:
            return "default";
        case DbKind::Redis:
        case DbKind::Valkey:
            return "0";
        case DbKind::SqlServer:
            return "master";
        default:
            return i18n::t("connection.connection_modal.default_database_optional");
    }
}

std::string user_placeholder(DbKind kind, storage::SqlServerAuth auth) {
    if (is_key_kind(kind)) return i18n::t("connection.connection_modal.acl_user_optional");
    if (kind == DbKind::MongoDb) return i18n::t("connection.connection_modal.user_optional");
    if (kind == DbKind::SqlServer) {
        if (auth == storage::SqlServerAuth::Windows)
            return i18n::t("connection.connection_modal.windows_user_placeholder");
        if (auth == storage::SqlServerAuth::EntraPassword ||
            auth == storage::SqlServerAuth::EntraInteractive)
            return i18n::t("connection.connection_modal.entra_user_placeholder");
        // Also reached for Kerberos, a service principal and a token, whose user row form_rows
        // hides.
        return "sa";
    }
    return "root";
}

std::string sqlserver_auth_label(storage::SqlServerAuth auth) {
    using storage::SqlServerAuth;
    switch (auth) {
        case SqlServerAuth::Sql:
            return i18n::t("connection.connection_modal.auth_sql");
        // This method signs in with a typed Windows user and password, while Kerberos takes the
        // current user, so form_rows hides both rows for Kerberos alone.
        case SqlServerAuth::Windows:
            return i18n::t("connection.connection_modal.auth_ntlm_password");
        case SqlServerAuth::Kerberos:
            return i18n::t("connection.connection_modal.auth_windows_current_user");
        case SqlServerAuth::EntraPassword:
            return i18n::t("connection.connection_modal.auth_entra_password");
        case SqlServerAuth::EntraServicePrincipal:
            return i18n::t("connection.connection_modal.auth_entra_service_principal");
        case SqlServerAuth::EntraInteractive:
            return i18n::t("connection.connection_modal.auth_entra_interactive");
        case SqlServerAuth::EntraToken:
            return i18n::t("connection.connection_modal.auth_entra_token");
    }
    return {};
}

std::string ssl_mode_hint(DbKind kind, SslMode mode) {
    // Only Required and Preferred leave the switch with a hint that SQL Server may extend; the
    // other modes return theirs at once.
    std::string hint;
    switch (mode) {
        case SslMode::Disabled:
            return i18n::t("connection.connection_modal.plain_text_hint");
        case SslMode::Required:
            hint = i18n::t("connection.connection_modal.ssl_allow_invalid_hint");
            break;
        case SslMode::VerifyCa:
            return i18n::t("connection.connection_modal.ssl_verify_ca_hint");
        case SslMode::VerifyIdentity:
            return i18n::t("connection.connection_modal.ssl_verify_full_hint");
        case SslMode::Preferred:
            hint = i18n::t(
                kind == DbKind::ClickHouse ? "connection.connection_modal.clickhouse_ssl_hint"
                : kind == DbKind::MongoDb  ? "connection.connection_modal.mongo_ssl_preferred_hint"
                                           : "connection.connection_modal.tls_optional_hint");
            break;
    }
    if (kind == DbKind::SqlServer) {
        // Two sentences: the first hint is written without its full stop.
        if (!hint.empty() && hint.back() != '.') hint += '.';
        hint += " " + i18n::t("connection.connection_modal.sqlserver_self_signed_hint");
    }
    return hint;
}

void change_kind(FormInputs& in, DbKind kind) {
    const DbKind old = in.kind;
    // Choosing the same kind again must change nothing; without this return an emptied port or
    // user would be filled in again.
    if (old == kind) return;
    if (!is_file_kind(old) && !is_file_kind(kind)) {
        const auto port = std::string(storage::trim_white_space(in.port));
        // An empty port or the old kind's default is replaced, any other is kept: ClickHouse with
        // Required and "8443" becomes "5432" for Postgres, while "8444" stays. This has to run
        // before the SSL mode changes below, because the old default depends on the mode the port
        // was written under.
        if (port.empty() || port == written_port(old, in.ssl_mode) ||
            (is_key_kind(old) && port == "26379"))
            in.port = written_port(kind, in.ssl_mode);
    }
    const auto user = std::string(storage::trim_white_space(in.user));
    if (user.empty() || user == default_user(old)) in.user = default_user(kind);
    const bool leaving_key = is_key_kind(old) && !is_key_kind(kind);
    // Preferred becomes Disabled on entering Redis or Valkey, which do not offer it. On leaving
    // them Disabled turns back into Preferred, but a Disabled chosen for MySQL survives a move to
    // Postgres. Required and the verifying modes stay throughout.
    if (in.ssl_mode == SslMode::Preferred ||
        (leaving_key && (in.ssl_mode == SslMode::Preferred || in.ssl_mode == SslMode::Disabled)))
        in.ssl_mode = is_key_kind(kind) ? SslMode::Disabled : SslMode::Preferred;
    in.kind = kind;
}

void fill_from_address(FormInputs& in, const connection_url::ParsedConnectionAddress& a) {
    // This comes first because it settles the SSL mode for the new kind, which the default port
    // below reads when the address names no mode. Run later, it could replace values taken from
    // the address.
    change_kind(in, a.kind);
    if (is_file_kind(a.kind)) {
        // An address without a path leaves the file input as it was.
        if (a.path) in.file = a.path->string();
        return;
    }
    in.host = a.host;
    // The address's SSL mode is not in the inputs yet, so it is passed directly: a ClickHouse
    // address with Required and no port gets 8443. The deployment stays as chosen, so a Redis
    // address without a port gets 26379 under Sentinel.
    if (a.port)
        in.port = std::to_string(*a.port);
    else
        in.port = default_port_text(a.kind, a.ssl_mode.value_or(in.ssl_mode), in.redis_mode);
    // What the address leaves out is reset, not kept, so no user or database of an earlier server
    // stays beside the new host.
    in.user = a.user.value_or(default_user(a.kind));
    in.database = a.database.value_or("");
    if (a.ssl_mode) in.ssl_mode = *a.ssl_mode;
    if (a.kind == DbKind::MongoDb) {
        in.mongo_srv = a.mongo_srv;
        in.mongo_auth_db = a.auth_source.value_or("");
        in.mongo_options = a.mongo_options;
    }
}

bool offers_preferred_ssl(DbKind kind) {
    return !is_key_kind(kind);
}

SslMode offered_ssl_mode(DbKind kind, SslMode mode) {
    return mode == SslMode::Preferred && !offers_preferred_ssl(kind) ? SslMode::Disabled : mode;
}

std::string port_for_ssl_mode(std::string_view port, DbKind kind, SslMode from, SslMode to,
                              storage::RedisMode redis) {
    if (kind != DbKind::ClickHouse) return std::string(port);
    const auto old_default = default_port_text(kind, from, redis);
    auto new_default = default_port_text(kind, to, redis);
    // When both modes share a default, as Required and VerifyCa share 8443, the text is returned
    // as typed, spaces included. From Preferred to Required "8123" becomes "8443", and "9000"
    // stays.
    if (old_default != new_default && storage::trim_white_space(std::string(port)) == old_default)
        return new_default;
    return std::string(port);
}

std::span<const storage::SqlServerAuth> sqlserver_auth_choices() {
    using Auth = storage::SqlServerAuth;
    // Static storage keeps the array alive after the return; a span owns nothing and would dangle
    // over a local array.
    static constexpr Auth kChoices[] = {Auth::Sql,
                                        Auth::Kerberos,
                                        Auth::Windows,
                                        Auth::EntraPassword,
                                        Auth::EntraServicePrincipal,
                                        Auth::EntraInteractive,
                                        Auth::EntraToken};
    return kChoices;
}

std::optional<connection_url::ParsedConnectionAddress> offered_address(std::string_view text) {
    auto parsed = connection_url::parse_connection_address(text);
    if (!parsed || text.find("://") == std::string_view::npos) return std::nullopt;
    parsed->password.reset();
    // The parse result ends with this function, so the address is moved out of it into the
    // returned optional.
    return std::move(*parsed);
}

}  // namespace velmo::ui::connection_modal
