#pragma once

// One SSH session: TCP connection, handshake, host-key check against known_hosts and the
// sign-in with the one method the connection names. Blocking; bounded by a 10-second time-out.

#include <libssh/libssh.h>

#include <expected>
#include <memory>

#include "tunnel/tunnel_error.h"
#include "tunnel/tunnel_params.h"

namespace velmo::tunnel {

// Owns a libssh session; disconnects and frees it when the last share goes. Used by one thread
// at a time only.
class SshSession {
  public:
    explicit SshSession(ssh_session session) : session_(session) {}
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    ssh_session get() const { return session_; }
    bool is_open() const;
    // Ends the connection under the session for a server that stopped answering. The channels
    // stay allocated: the forwarded connections that hold them free them as they end.
    void abandon();

  private:
    ssh_session session_;
    bool abandoned_ = false;
};
using SessionPtr = std::shared_ptr<SshSession>;

std::expected<SessionPtr, TunnelError> connect_ssh(const TunnelParams& params);

}  // namespace velmo::tunnel
