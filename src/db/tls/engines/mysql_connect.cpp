#include "db/tls/engines/mysql_connect.h"

#include <errmsg.h>

#include "db/tls/crypto_provider.h"
#include "db/tls/public_roots.h"

namespace velmo::db::tls {
namespace {

using driver::MySqlError;

MySqlError mysql_error_of(const driver::DbError& error) {
    if (const auto* mysql = error.as<driver::DbError::MySql>()) return mysql->error;
    return MySqlError::other(error.display());
}

bool server_lacks_tls(const MySqlError& error) {
    return error.code == CR_SSL_CONNECTION_ERROR &&
           error.message.find(kServerWithoutTls) != std::string::npos;
}

// Connector/C checks the chain only against a CA file it is given; without the record's own, the
// compiled-in public roots are that file, as for every other verifying client.
void trust_public_roots_without_ca(driver::MySqlClientOptions& options) {
    if (!options.ssl || options.ssl->accept_invalid_certs || options.ssl->ca_path) return;
    const auto roots = public_roots_file();
    if (!roots.empty()) options.ssl->ca_path = roots;
}

mysql::TlsUse tls_use(SslMode mode) {
    switch (mode) {
        case SslMode::Disabled:
            return mysql::TlsUse::Off;
        case SslMode::Preferred:
            return mysql::TlsUse::Preferred;
        default:
            return mysql::TlsUse::Required;
    }
}

}  // namespace

std::expected<MySqlOpened, MySqlError> mysql_connect(driver::MySqlClientOptions options,
                                                     const SslConfig& ssl) {
    ensure_crypto_provider();
    if (ssl.mode == SslMode::VerifyCa || ssl.mode == SslMode::VerifyIdentity)
        trust_public_roots_without_ca(options);
    // Connector/C checks the chain against any CA file it is given, and "required" accepts any
    // certificate: the file stays out.
    if (options.ssl && options.ssl->accept_invalid_certs) options.ssl->ca_path.reset();
    auto opened = mysql::open_connection(mysql::ConnectOptions{options, tls_use(ssl.mode)});
    if (!opened) {
        MySqlError error = mysql_error_of(opened.error());
        if (ssl.mode != SslMode::Preferred || !options.ssl || !server_lacks_tls(error))
            return std::unexpected(std::move(error));
        // The one retry: the same options without TLS; its outcome is the answer.
        options.ssl.reset();
        opened = mysql::open_connection(mysql::ConnectOptions{options, mysql::TlsUse::Off});
        if (!opened) return std::unexpected(mysql_error_of(opened.error()));
    }
    // The client library itself may go on in plain text with a server that has no TLS.
    if (!(*opened)->tls_version()) options.ssl.reset();
    return MySqlOpened{std::move(*opened), std::move(options)};
}

}  // namespace velmo::db::tls
