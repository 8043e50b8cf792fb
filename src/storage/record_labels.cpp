/*
 * Maps secret kinds, TLS modes and colour tags to fixed translation keys and looks up their text
 * at the time of the call.
 */
#include "storage/record_labels.h"

#include "lib/i18n.h"

namespace velmo::storage {

// The returned view points at a string literal, so it stays valid for the whole run. An enum value
// outside the listed cases gives an empty view.
std::string_view secret_kind_key(SecretKind kind) {
    switch (kind) {
        case SecretKind::DatabasePassword:
            return "connection.storage.secret_database_password";
        case SecretKind::SshSecret:
            return "connection.storage.secret_ssh_secret";
        case SecretKind::SentinelPassword:
            return "connection.storage.secret_sentinel_password";
    }
    return {};
}

std::string secret_kind_label(SecretKind kind) {
    const std::string_view key = secret_kind_key(kind);
    // An empty key skips the lookup and gives an empty label.
    return key.empty() ? std::string() : lib::i18n::t(key);
}

// The switch has no default, so compilers can warn when a new mode lacks a case.
std::string ssl_mode_label(SslMode mode) {
    switch (mode) {
        case SslMode::Preferred:
            return lib::i18n::t("connection.storage.ssl_mode_preferred");
        case SslMode::Disabled:
            return lib::i18n::t("connection.storage.ssl_mode_disabled");
        case SslMode::Required:
            return lib::i18n::t("connection.storage.ssl_mode_required");
        case SslMode::VerifyCa:
            return lib::i18n::t("connection.storage.ssl_mode_verify_ca");
        case SslMode::VerifyIdentity:
            // This key ends in "verify_full", unlike the enumerator, so a search for the
            // enumerator's name will not find the translation.
            return lib::i18n::t("connection.storage.ssl_mode_verify_full");
    }
    return {};
}

std::string color_label(ColorTag color) {
    switch (color) {
        // None has a label of its own; the empty string is left for values outside the enum.
        case ColorTag::None:
            return lib::i18n::t("connection.storage.color_none");
        case ColorTag::Red:
            return lib::i18n::t("connection.storage.color_red");
        case ColorTag::Yellow:
            return lib::i18n::t("connection.storage.color_yellow");
        case ColorTag::Green:
            return lib::i18n::t("connection.storage.color_green");
        case ColorTag::Cyan:
            return lib::i18n::t("connection.storage.color_cyan");
        case ColorTag::Blue:
            return lib::i18n::t("connection.storage.color_blue");
        case ColorTag::Magenta:
            return lib::i18n::t("connection.storage.color_magenta");
    }
    return {};
}

}  // namespace velmo::storage
