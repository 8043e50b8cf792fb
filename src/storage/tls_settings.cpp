/*
 * Translates a record's SslConfig into the general TLS settings and into the MySQL client's
 * options, with file paths only for the modes that use them.
 */
#include "storage/tls_settings.h"

namespace velmo::storage {

TlsSettings tls_settings(const SslConfig& ssl) {
    TlsSettings out;
    out.mode = ssl.mode;
    if (ssl.mode == SslMode::Preferred || ssl.mode == SslMode::Disabled) return out;
    out.ca_path = ssl.ca_path;
    out.cert_path = ssl.cert_path;
    out.key_path = ssl.key_path;
    return out;
}

std::optional<MySqlSslOpts> mysql_ssl_opts(const SslConfig& ssl) {
    MySqlSslOpts out;
    switch (ssl.mode) {
        case SslMode::Disabled:
            return std::nullopt;
        case SslMode::Preferred:
            out.accept_invalid_certs = true;
            out.skip_domain_validation = true;
            return out;  // the files are not used
        case SslMode::Required:
            // Without these two checks, this mode differs from Preferred here only in passing on
            // the files.
            out.accept_invalid_certs = true;
            out.skip_domain_validation = true;
            break;
        case SslMode::VerifyCa:
            // Only the host name check is skipped; accept_invalid_certs keeps its default.
            out.skip_domain_validation = true;
            break;
        case SslMode::VerifyIdentity:
            break;
    }
    out.ca_path = ssl.ca_path;
    // An identity needs both halves, so a certificate without its key, or the reverse, is left out
    // without an error.
    if (ssl.cert_path && ssl.key_path)
        out.client_identity = MySqlSslOpts::Identity{*ssl.cert_path, *ssl.key_path};
    return out;
}

}  // namespace velmo::storage
