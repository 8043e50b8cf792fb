#pragma once

// PuTTY private key files (format 2 and 3, plain or with a passphrase), turned into an unencrypted
// OpenSSH key in memory for libssh; the text never reaches a file.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/tunnel_error.h"

namespace velmo::tunnel {

bool is_putty_key(std::string_view text);

std::expected<std::string, TunnelError> putty_key_to_openssh(
    std::string_view text, const std::optional<std::string>& passphrase);

}  // namespace velmo::tunnel
