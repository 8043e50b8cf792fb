#pragma once

// The local end of a tunnel: a listener on 127.0.0.1 with a system-chosen port, and one thread
// per tunnel that owns the SSH session and carries every accepted connection over its own
// "direct-tcpip" channel, both directions at once with half-close. A lost session is
// re-established when the next local connection arrives.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tunnel/ssh_connect.h"
#include "tunnel/tunnel_error.h"
#include "tunnel/tunnel_params.h"

namespace velmo::tunnel {

// Connects a new session for the tunnel; connect_ssh unless a test swaps it.
using SessionConnector = std::function<std::expected<SessionPtr, TunnelError>(const TunnelParams&)>;

class RunningTunnel {
  public:
    virtual ~RunningTunnel() = default;
    virtual std::uint16_t local_port() const = 0;
    // Why the last re-connection failed, while the session is down; empty otherwise.
    virtual std::optional<TunnelError> reconnect_failure() const = 0;
};

// Silence from the server after which the session is probed; after three probes without an
// answer the session counts as lost.
inline constexpr std::chrono::milliseconds default_keep_alive_interval = std::chrono::seconds(30);

// Connects and signs in, binds the listener and starts the forwarding thread. Dropping the
// result stops accepting at once; open forwarded connections go on until they end.
std::expected<std::shared_ptr<RunningTunnel>, TunnelError> start_tunnel(
    TunnelParams params, SessionConnector connect = connect_ssh,
    std::chrono::milliseconds keep_alive_interval = default_keep_alive_interval);

// The process's exit step for its tunnels: every forwarding thread passes on what its local
// clients have already sent, closes its channels and session and ends, without waiting for
// clients of this process that will never close. True once every thread has ended (within three
// seconds). Runs at exit by itself; public for tests.
bool end_tunnels_for_exit();

// Registers end_tunnels_for_exit to run at exit, once. Called right after the crypto library has
// started, and before any exit wait of work that may run through a tunnel is registered, so that
// work has its turn first and no tunnel thread uses the library after its clean-up.
void end_tunnels_at_exit();

}  // namespace velmo::tunnel
