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
    // Handles whatever the server has sent, without waiting: replies, window changes, channel
    // confirmations.
    void pump();
    // Runs `step` with the session's waits turned off; libssh then answers SSH_AGAIN where it
    // would wait.
    template <class Step>
    auto without_waiting(Step step) {
        ssh_set_blocking(session_, 0);
        auto result = step(session_);
        ssh_set_blocking(session_, 1);
        return result;
    }

  private:
    ssh_session session_;
    ssh_event events_ = nullptr;
    bool abandoned_ = false;
};
using SessionPtr = std::shared_ptr<SshSession>;

std::expected<SessionPtr, TunnelError> connect_ssh(const TunnelParams& params);

}  // namespace velmo::tunnel
