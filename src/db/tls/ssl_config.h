#pragma once

// A connection's stored TLS settings: the mode and the files. It lives beside the TLS code that
// reads it, so engines get it without the connection store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmo::db::tls {

enum class SslMode : std::uint8_t { Preferred, Disabled, Required, VerifyCa, VerifyIdentity };
inline constexpr std::array<std::string_view, 5> kSslModeNames = {
    "preferred", "disabled", "required", "verify_ca", "verify_identity",
};

constexpr std::string_view json_name(SslMode v) {
    return kSslModeNames[static_cast<std::size_t>(v)];
}

struct SslConfig {
    SslMode mode = SslMode::Preferred;
    std::optional<std::filesystem::path> ca_path;
    std::optional<std::filesystem::path> cert_path;  // client certificate (PEM)
    std::optional<std::filesystem::path> key_path;   // client private key (PEM)

    bool operator==(const SslConfig&) const = default;
};

}  // namespace velmo::db::tls
