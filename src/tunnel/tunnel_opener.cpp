#include "tunnel/tunnel_opener.h"

#include "lib/i18n.h"
#include "tunnel/forwarder.h"

namespace velmo::tunnel {

namespace {

SshAuthMethod auth_method(const storage::SshAuth& auth) {
    if (const auto* key = auth.key_path()) return KeyFileAuth{*key};
    if (std::holds_alternative<storage::SshAuth::Agent>(auth.method)) return AgentAuth{};
    return PasswordAuth{};
}

storage::TunnelFailure failure_of(const TunnelError& error) {
    using Kind = storage::TunnelFailureKind;
    storage::TunnelFailure failure{Kind::Other, tunnel_error_text(error), std::nullopt};
    if (error.is<TunnelError::AuthFailed>()) failure.kind = Kind::AuthenticationFailed;
    if (error.is<TunnelError::KeyPassphraseRequired>()) failure.kind = Kind::PassphraseRequired;
    if (error.is<TunnelError::KeyReadFailed>()) failure.kind = Kind::KeyUnreadable;
    if (const auto* unknown = error.get<TunnelError::UnknownHost>()) {
        failure.kind = Kind::UnknownHost;
        failure.unknown_host =
            storage::UnknownSshHost{unknown->host, unknown->port, unknown->fingerprint,
                                    unknown->key_line, unknown->known_with_other_type};
    }
    return failure;
}

}  // namespace

TunnelParams tunnel_params(const storage::StoredConnectionConfig& record,
                           const std::optional<std::string>& secret,
                           const std::filesystem::path& known_hosts) {
    const auto& ssh = *record.ssh;
    TunnelParams params;
    params.ssh_host = ssh.host;
    params.ssh_port = ssh.port;
    params.ssh_user = ssh.user;
    params.auth = auth_method(ssh.auth);
    params.target_host = record.host;
    params.target_port = record.port;
    params.known_hosts = known_hosts;
    params.secret = secret;
    return params;
}

storage::TunnelOpener tunnel_opener() {
    return [](const storage::StoredConnectionConfig& record,
              const std::optional<std::string>& secret, const std::filesystem::path& known_hosts)
               -> std::expected<storage::TunnelOpened, storage::TunnelFailure> {
        auto running = start_tunnel(tunnel_params(record, secret, known_hosts));
        if (!running) return std::unexpected(failure_of(running.error()));
        const auto port = (*running)->local_port();
        storage::TunnelHandle handle;
        handle.local_port = port;
        handle.reconnect_failure =
            [weak = std::weak_ptr<RunningTunnel>(*running)]() -> std::optional<std::string> {
            auto tunnel = weak.lock();
            if (!tunnel) return std::nullopt;
            auto failure = tunnel->reconnect_failure();
            if (!failure) return std::nullopt;
            return lib::i18n::translate("transfer.tunnel.reconnect_failed",
                                        {{"err", tunnel_error_text(*failure)}});
        };
        handle.forwarder = std::move(*running);
        return storage::TunnelOpened{storage::routed_through(record, port), std::move(handle)};
    };
}

}  // namespace velmo::tunnel
