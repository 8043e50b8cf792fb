#pragma once

// A connection's stored TLS settings: the mode and the files. It lives beside the TLS code that
// reads it, so engines get it without the connection store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/name_table.h"

namespace velmo::db::tls {

enum class SslMode : std::uint8_t { Preferred, Disabled, Required, VerifyCa, VerifyIdentity };
namespace detail {
inline constexpr char kSslModeText[] = "preferred\0disabled\0required\0verify_ca\0verify_identity";
}
inline constexpr auto kSslModeNames = lib::split_names<5>(detail::kSslModeText);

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
