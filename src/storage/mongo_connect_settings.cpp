/*
 * Checks the stored MongoDB settings and derives the client options from them. Refusals come
 * first, so the connection string is built from a host that is not blank and, over a tunnel, is a
 * single address. User, password, tunnel and TLS mode stay out of the string and travel as
 * separate option fields. The one value read back out of the option text is the authentication
 * database, which serves as a fallback.
 */
#include "storage/mongo_connect_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "lib/ascii_case.h"
#include "storage/text_trim.h"

namespace velmo::storage {

using db::driver::DbError;

namespace {

// Returns a view into the caller's text, so that text must outlive it. "?a=1" and "a=1" both give
// "a=1", since the connection string adds its own question mark.
std::string_view options_text(std::string_view options) {
    auto text = trim_white_space(options);
    while (text.starts_with('?')) text.remove_prefix(1);
    return text;
}

// The "authSource" the connection string carries, as the library reads it (last one wins).
std::optional<std::string> uri_auth_source(std::string_view options) {
    std::optional<std::string> source;
    auto text = options_text(options);
    while (!text.empty()) {
        const auto end = text.find('&');
        const auto item = text.substr(0, end);
        if (const auto equals = item.find('='); equals != std::string_view::npos) {
            // The key is matched without regard to case: "authSource=a&AUTHSOURCE=b" gives "b".
            if (lib::ascii_iequal(item.substr(0, equals), "authSource")) {
                source = std::string(item.substr(equals + 1));
            }
        }
        // Must stay before remove_prefix: npos + 1 wraps to 0, which would remove nothing and loop
        // forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return source;
}

}  // namespace

std::string mongo_connection_string(const MongoConnectSettings& settings) {
    const auto hosts = trim_white_space(settings.host);
    std::string host_part;
    // SRV names and host lists pass through unchanged, and the separate port setting is not used
    // for them.
    if (settings.srv || hosts.find(',') != std::string_view::npos) {
        host_part = std::string(hosts);
    } else if (hosts.find(':') != std::string_view::npos && !hosts.starts_with('[')) {
        // A bare IPv6 address needs brackets to keep its colons apart from the port's: "::1" with
        // port 27017 becomes "[::1]:27017".
        host_part = fmt::format("[{}]:{}", hosts, settings.port);
    } else {
        host_part = fmt::format("{}:{}", hosts, settings.port);
    }
    const std::string_view scheme = settings.srv ? "mongodb+srv" : "mongodb";
    const auto options = options_text(settings.options);
    if (options.empty()) return fmt::format("{}://{}/", scheme, host_part);
    return fmt::format("{}://{}/?{}", scheme, host_part, options);
}

std::expected<MongoClientOptions, DbError> mongo_client_options(
    const MongoConnectSettings& settings) {
    const auto hosts = trim_white_space(settings.host);
    // SRV finds its hosts through DNS, while a tunnel leads to one address. This test runs before
    // the blank-host test, so its message wins when both apply.
    if (settings.srv && settings.through_tunnel) {
        return std::unexpected(DbError::connection(
            "mongodb+srv:// cannot be used over SSH tunnel or with directConnection; use "
            "mongodb:// with host and port instead"));
    }
    if (settings.through_tunnel && hosts.find(',') != std::string_view::npos) {
        return std::unexpected(DbError::connection(
            "Only a single host is supported over SSH tunnel; enter only one address in host "
            "field"));
    }
    if (hosts.empty()) return std::unexpected(DbError::connection("Host cannot be empty"));

    MongoClientOptions options;
    options.uri = mongo_connection_string(settings);

    const auto user = trim_white_space(settings.user);
    // Without a user no credential is set, and the password and auth source settings are ignored.
    if (!user.empty()) {
        MongoCredential credential{std::string(user), settings.password, std::nullopt};
        if (settings.auth_source && !trim_white_space(*settings.auth_source).empty()) {
            credential.source = std::string(trim_white_space(*settings.auth_source));
        } else {
            // Order of choice: a non-blank setting, then the option text, then none.
            credential.source = uri_auth_source(settings.options);
        }
        options.credential = std::move(credential);
    }

    if (settings.through_tunnel) {
        options.single_host = fmt::format("{}:{}", hosts, settings.port);
        // A direct connection keeps the library from moving on to replica set members whose
        // addresses do not lead through the tunnel.
        options.direct_connection = true;
    }

    const auto& tls = settings.tls;
    switch (tls.mode) {
        case SslMode::Disabled:
            options.tls = MongoTls::Off;
            break;
        case SslMode::Preferred:
            options.tls = MongoTls::AsUri;
            break;
        case SslMode::Required:
            options.tls = MongoTls::AllowInvalid;
            break;
        case SslMode::VerifyCa:
        case SslMode::VerifyIdentity:
            options.tls = MongoTls::Verified;
            options.ca_file = tls.ca_path;
            break;
    }
    if (options.tls == MongoTls::AllowInvalid || options.tls == MongoTls::Verified) {
        if (tls.cert_path) {
            // The paths are compared as normalised text without touching the disk, so "/a/./c.pem"
            // equals "/a/c.pem" but symbolic links are not followed. A missing key path is
            // accepted.
            if (tls.key_path &&
                tls.key_path->lexically_normal() != tls.cert_path->lexically_normal()) {
                return std::unexpected(DbError::connection(
                    "MongoDB client certificate and private key must be in the same PEM file"));
            }
            options.certificate_key_file = tls.cert_path;
        }
    }
    options.tls_in_use =
        options.tls != MongoTls::Off && (options.tls != MongoTls::AsUri || settings.srv);
    options.server_selection_timeout = settings.timeout;
    options.connect_timeout = settings.timeout;
    return options;
}

}  // namespace velmo::storage
