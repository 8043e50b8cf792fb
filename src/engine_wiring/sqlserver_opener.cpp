/*
 * Turns the connection manager's SQL Server settings into the driver's connect parameters and
 * opens the driver with them. The TLS mode and the sign-in each go through a helper that maps the
 * storage type to the driver's; the other values are copied over. The caller gets the opened
 * driver or the driver's own error, and nothing is kept between calls.
 */
#include "engine_wiring/sqlserver_opener.h"

#include "db/sqlserver/driver.h"

namespace velmo::engine_wiring {

namespace {

// There is no default case, so a compiler that checks enum switches can point at a mode added to
// the storage enum but not mapped here.
db::sqlserver::TlsMode tls_mode(storage::SslMode mode) {
    switch (mode) {
        case storage::SslMode::Disabled:
            return db::sqlserver::TlsMode::Disabled;
        case storage::SslMode::Preferred:
            return db::sqlserver::TlsMode::Preferred;
        case storage::SslMode::Required:
            return db::sqlserver::TlsMode::Required;
        case storage::SslMode::VerifyCa:
            return db::sqlserver::TlsMode::VerifyCa;
        case storage::SslMode::VerifyIdentity:
            return db::sqlserver::TlsMode::VerifyIdentity;
    }
    return db::sqlserver::TlsMode::VerifyIdentity;  // an unknown mode gets the strictest check
}

db::sqlserver::Credential credential(const storage::SqlServerConnectSettings& settings) {
    using S = storage::SqlServerConnectSettings;
    // The branch follows the type of the alternative held. An absent password or token becomes
    // empty text, not an error at this point. The last branch takes every remaining alternative,
    // so a new kind of sign-in needs its own branch unless its token suits TokenSourceLogin.
    return std::visit(
        [](const auto& sign_in) -> db::sqlserver::Credential {
            using T = std::decay_t<decltype(sign_in)>;
            if constexpr (std::is_same_v<T, S::SqlLogin>)
                return db::sqlserver::SqlLogin{sign_in.user, sign_in.password.value_or("")};
            else if constexpr (std::is_same_v<T, S::Ntlm>)
                return db::sqlserver::NtlmLogin{sign_in.user, sign_in.password.value_or("")};
            else if constexpr (std::is_same_v<T, S::Integrated>)
                return db::sqlserver::IntegratedLogin{};
            else if constexpr (std::is_same_v<T, S::FixedToken>)
                return db::sqlserver::AccessTokenLogin{sign_in.token.value_or("")};
            else
                return db::sqlserver::TokenSourceLogin{sign_in.token};
        },
        settings.sign_in);
}

}  // namespace

storage::DbResult<storage::DriverHandle> open_sql_server(
    const storage::SqlServerConnectSettings& settings) {
    db::sqlserver::ConnectParams params;
    params.host = settings.host;
    params.port = settings.port;
    params.database = settings.database;
    params.credential = credential(settings);
    params.tls = tls_mode(settings.tls.mode);
    // Without a configured CA file the parameter keeps the driver's default.
    if (settings.tls.ca_path) params.ca_path = settings.tls.ca_path->string();
    params.tls_host = settings.tls_host;
    params.time_limit = settings.timeout;
    auto driver = db::sqlserver::SqlServerDriver::connect(std::move(params));
    if (!driver) return std::unexpected(std::move(driver.error()));
    return storage::DriverHandle(std::move(*driver));
}

}  // namespace velmo::engine_wiring
