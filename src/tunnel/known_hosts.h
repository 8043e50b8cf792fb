#pragma once

// The user's known_hosts file, read by OpenSSH's line rules: plain and hashed ("|1|salt|hash")
// host entries, "[host]:port" for ports other than 22, and "@revoked" lines. Only the
// host-key check reads it; the trust step appends to it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tunnel/tunnel_error.h"

namespace velmo::tunnel {

struct HostKey {
    std::string type;  // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    std::string blob;  // the key in SSH wire form (the Base64 field decoded)
};

// "host" on port 22, else "[host]:port".
std::string known_hosts_lookup_name(std::string_view host, std::uint16_t port);
// "SHA256:" and the unpadded Base64 of the blob's SHA-256.
std::string host_key_fingerprint(std::string_view blob);
// "<type> <base64>".
std::string host_key_line(const HostKey& key);

// Succeeds when the file records this key for the host; otherwise unknown host, host key
// changed, host key revoked or known_hosts failed. A missing file (or an empty path) has no
// entries; a file that exists but cannot be read is a failure, never an empty file.
std::expected<void, TunnelError> check_known_host(std::string_view host, std::uint16_t port,
                                                  const HostKey& key,
                                                  const std::filesystem::path& known_hosts);

// The algorithm name at the head of a key blob; empty for a blob that has none.
std::string key_blob_type(std::string_view blob);

std::string base64_encode(std::string_view bytes, bool pad = true);
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace velmo::tunnel
