#pragma once

// The sign-in on a verified session: password, private key file (OpenSSH, PEM, PKCS#8 and
// PuTTY keys) or the SSH agent. Exactly one method; never a terminal prompt.

#include <libssh/libssh.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/tunnel_error.h"
#include "tunnel/tunnel_params.h"

namespace velmo::tunnel {

std::expected<void, TunnelError> authenticate_ssh(ssh_session session, const TunnelParams& params);

// The private key in a file's text, decrypted with the passphrase where it needs one.
std::expected<ssh_key, TunnelError> import_private_key(
    std::string_view text, const std::optional<std::string>& passphrase);

// Whether a key file's text is encrypted (OpenSSH, PEM, PKCS#8 or PuTTY).
bool private_key_is_encrypted(std::string_view text);

}  // namespace velmo::tunnel
