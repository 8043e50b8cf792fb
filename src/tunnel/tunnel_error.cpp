#include "tunnel/tunnel_error.h"

#include "lib/i18n.h"

namespace velmo::tunnel {

namespace {

using lib::i18n::translate;

struct TextOf {
    std::string operator()(const TunnelError::ConnectFailed& e) const {
        return translate("transfer.tunnel.connect_failed",
                         {{"host", e.host}, {"port", e.port}, {"reason", e.reason}});
    }
    std::string operator()(const TunnelError::Timeout&) const {
        return translate("transfer.tunnel.timeout");
    }
    std::string operator()(const TunnelError::AuthFailed& e) const {
        return translate("transfer.tunnel.auth_failed", {{"user", e.user}});
    }
    std::string operator()(const TunnelError::UnknownHost& e) const {
        if (e.known_with_other_type) {
            return translate("transfer.tunnel.unknown_host_other_type",
                             {{"host", e.host},
                              {"port", e.port},
                              {"key_type", e.key_type},
                              {"fingerprint", e.fingerprint}});
        }
        return translate("transfer.tunnel.unknown_host",
                         {{"host", e.host}, {"port", e.port}, {"fingerprint", e.fingerprint}});
    }
    std::string operator()(const TunnelError::HostKeyChanged& e) const {
        return translate("transfer.tunnel.host_key_changed",
                         {{"host", e.host}, {"port", e.port}, {"path", e.path}});
    }
    std::string operator()(const TunnelError::HostKeyRevoked& e) const {
        return translate("transfer.tunnel.host_key_revoked",
                         {{"host", e.host}, {"port", e.port}, {"path", e.path}});
    }
    std::string operator()(const TunnelError::HostCertificate&) const {
        return translate("transfer.tunnel.host_certificate");
    }
    std::string operator()(const TunnelError::KnownHostsFailed& e) const {
        return translate("transfer.tunnel.known_hosts_failed", {{"err", e.err}});
    }
    std::string operator()(const TunnelError::KeyPassphraseRequired&) const {
        return translate("transfer.tunnel.key_passphrase_required");
    }
    std::string operator()(const TunnelError::KeyReadFailed& e) const {
        return translate("transfer.tunnel.key_read_failed", {{"err", e.err}});
    }
    std::string operator()(const TunnelError::AgentFailed& e) const {
        return translate("transfer.tunnel.agent_failed", {{"err", e.err}});
    }
    std::string operator()(const TunnelError::SshError& e) const {
        return translate("transfer.tunnel.ssh_error", {{"err", e.err}});
    }
    std::string operator()(const TunnelError::ListenFailed& e) const {
        return translate("transfer.tunnel.listen_failed", {{"err", e.err}});
    }
};

}  // namespace

std::string tunnel_error_text(const TunnelError& error) {
    return std::visit(TextOf{}, error.value);
}

}  // namespace velmo::tunnel
