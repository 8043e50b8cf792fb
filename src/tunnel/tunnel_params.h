#pragma once

// What a tunnel copies from the connection when it opens; later edits of the record do not
// reach an open tunnel.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace velmo::tunnel {

struct PasswordAuth {};
struct KeyFileAuth {
    std::filesystem::path key_path;
};
struct AgentAuth {};
using SshAuthMethod = std::variant<PasswordAuth, KeyFileAuth, AgentAuth>;

struct TunnelParams {
    std::string ssh_host;
    std::uint16_t ssh_port = 22;
    std::string ssh_user;
    SshAuthMethod auth;
    std::string target_host;
    std::uint16_t target_port = 0;
    std::filesystem::path known_hosts;
    std::optional<std::string> secret;  // the SSH password, or the key's passphrase
    // Set when the open that starts the tunnel is cancelled: the connect gives up at once.
    // Only the start reads it; a running tunnel's reconnects do not.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

}  // namespace velmo::tunnel
