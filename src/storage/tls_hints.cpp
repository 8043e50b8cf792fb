#include "storage/tls_hints.h"

#include <algorithm>
#include <array>

#include "lib/ascii_case.h"
#include "lib/i18n.h"

namespace velmo::storage {
namespace {

using db::driver::DbError;

// The texts by which OpenSSL (libpq, libcurl, our Redis client), GnuTLS (Connector/C) and the
// database clients name each kind of failure, in lower case.
constexpr std::array kUntrustedMarks = {
    std::string_view("self signed certificate"),
    std::string_view("self-signed certificate"),
    std::string_view("unable to get local issuer certificate"),
    std::string_view("unable to get issuer certificate"),
    std::string_view("unable to verify the first certificate"),
    std::string_view("certificate is not trusted"),
    std::string_view("issuer is unknown"),
    std::string_view("signer not found"),
};
constexpr std::array kNameMismatchMarks = {
    std::string_view("does not match host name"),
    std::string_view("does not match hostname"),
    std::string_view("hostname mismatch"),
    std::string_view("ip address mismatch"),
    std::string_view("no alternative certificate subject name matches"),
    std::string_view("does not match target host name"),
    std::string_view("validation of ssl server certificate failed"),  // Connector/C's name check
};
constexpr std::array kExpiredMarks = {
    std::string_view("certificate has expired"),
    std::string_view("certificate expired"),
};
// Clients that give no reason (libpq says only this) mostly meet an unknown issuer; it is looked at
// after the specific marks so that an expired or mismatched certificate keeps its own hint.
constexpr std::array kUntrustedFallbackMarks = {
    std::string_view("certificate verify failed"),
};
constexpr std::array kServerNoSslMarks = {
    std::string_view("does not support ssl"),
    std::string_view("does not support tls"),
    std::string_view("ssl is required, but the server does not support it"),
    std::string_view("wrong version number"),                  // a TLS hello answered in plain text
    std::string_view("server does not have this capability"),  // Connector/C, MySQL family
};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& marks) {
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view mark) {
        return text.find(mark) != std::string_view::npos;
    });
}

DbError hinted(const std::string& hint, const std::string& raw) {
    return DbError::connection(
        lib::i18n::t("connection.storage.ssl_hint_format", {{"hint", hint}, {"raw", raw}}));
}

}  // namespace

std::optional<std::string> ssl_failure_hint(std::string_view error_text, SslMode mode) {
    if (mode == SslMode::Disabled) return std::nullopt;
    const std::string text = lib::ascii_lower(error_text);
    const char* key = nullptr;
    // NOLINTNEXTLINE(bugprone-branch-clone): the fallback marks rank below name and expiry
    if (contains_any(text, kUntrustedMarks)) {
        key = "connection.storage.ssl_hint_untrusted";
    } else if (contains_any(text, kNameMismatchMarks)) {
        key = "connection.storage.ssl_hint_name_mismatch";
    } else if (contains_any(text, kExpiredMarks)) {
        key = "connection.storage.ssl_hint_expired";
    } else if (contains_any(text, kUntrustedFallbackMarks)) {
        key = "connection.storage.ssl_hint_untrusted";
    } else if (contains_any(text, kServerNoSslMarks)) {
        key = "connection.storage.ssl_hint_server_no_ssl";
    }
    if (key == nullptr) return std::nullopt;
    return lib::i18n::t(key);
}

DbError apply_ssl_hint(DbError error, SslMode mode) {
    const std::string raw = error.display();
    if (auto hint = ssl_failure_hint(raw, mode)) return hinted(*hint, raw);
    return error;
}

DbError with_ssl_hint(const db::driver::MySqlError& error, const SslConfig& ssl) {
    const std::string raw = error.text();
    if (auto hint = ssl_failure_hint(raw, ssl.mode)) return hinted(*hint, raw);
    return DbError::mysql(error);
}

}  // namespace velmo::storage
