/*
 * Fills the connection manager's tunnel slot: a stored record and its secret become tunnel
 * parameters, the tunnel is started, and the record is rerouted to the tunnel's local port. The
 * returned handle carries that port, a callback that reports a failed reconnect, and the running
 * tunnel itself. A failed start is translated into the storage layer's failure kinds.
 */
#include "engine_wiring/tunnel_opener.h"

#include "db/tls/crypto_provider.h"
#include "lib/i18n.h"
#include "tunnel/forwarder.h"

namespace velmo::engine_wiring {

namespace {

// A key path wins, then the agent, and whatever is left signs in with a password. No secret is
// placed here: it travels apart, in the secret field that tunnel_params sets.
tunnel::SshAuthMethod auth_method(const storage::SshAuth& auth) {
    if (const auto* key = auth.key_path()) return tunnel::KeyFileAuth{*key};
    if (std::holds_alternative<storage::SshAuth::Agent>(auth.method)) return tunnel::AgentAuth{};
    return tunnel::PasswordAuth{};
}

storage::TunnelFailure failure_of(const tunnel::TunnelError& error) {
    using Kind = storage::TunnelFailureKind;
    // The kind starts as Other with the error's text, so an error that matches none of the checks
    // below still reaches the caller with a message.
    storage::TunnelFailure failure{Kind::Other, tunnel::tunnel_error_text(error), std::nullopt};
    if (error.is<tunnel::TunnelError::AuthFailed>()) failure.kind = Kind::AuthenticationFailed;
    if (error.is<tunnel::TunnelError::KeyPassphraseRequired>())
        failure.kind = Kind::PassphraseRequired;
    if (error.is<tunnel::TunnelError::KeyReadFailed>()) failure.kind = Kind::KeyUnreadable;
    // The only kind that carries data besides its text: the host and the key it presented, copied
    // out of the error.
    if (const auto* unknown = error.get<tunnel::TunnelError::UnknownHost>()) {
        failure.kind = Kind::UnknownHost;
        failure.unknown_host =
            storage::UnknownSshHost{unknown->host, unknown->port, unknown->fingerprint,
                                    unknown->key_line, unknown->known_with_other_type};
    }
    return failure;
}

}  // namespace

tunnel::TunnelParams tunnel_params(const storage::StoredConnectionConfig& record,
                                   const std::optional<std::string>& secret,
                                   const std::filesystem::path& known_hosts) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a record with SSH settings opens one
    const auto& ssh = *record.ssh;
    // Two addresses are involved: ssh_host and ssh_port are the server to sign in to, target_host
    // and target_port are the record's own database address.
    tunnel::TunnelParams params;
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
    return
        [](const storage::StoredConnectionConfig& record, const std::optional<std::string>& secret,
           const std::filesystem::path& known_hosts, const storage::OpenCancel& cancel)
            -> std::expected<storage::TunnelOpened, storage::TunnelFailure> {
            // The exit must wait for work that holds a turn (an approved change) before it ends
            // the tunnels that work runs through; starting the crypto library registers both in
            // that order, even for an engine that never uses TLS.
            db::tls::ensure_crypto_provider();
            auto params = tunnel_params(record, secret, known_hosts);
            // tunnel_params leaves the cancel unset, so it has to be added before the parameters
            // are moved into start_tunnel.
            params.cancel = cancel;
            auto running = tunnel::start_tunnel(std::move(params));
            if (!running) return std::unexpected(failure_of(running.error()));
            const auto port = (*running)->local_port();
            storage::TunnelHandle handle;
            handle.local_port = port;
            // The weak pointer keeps this callback from holding the tunnel open; once the tunnel
            // is gone it reports no failure. It has to be made before the shared pointer is moved
            // into the forwarder below, which leaves the source empty.
            handle.reconnect_failure = [weak = std::weak_ptr<tunnel::RunningTunnel>(
                                            *running)]() -> std::optional<std::string> {
                auto tunnel = weak.lock();
                if (!tunnel) return std::nullopt;
                auto failure = tunnel->reconnect_failure();
                if (!failure) return std::nullopt;
                return lib::i18n::translate("transfer.tunnel.reconnect_failed",
                                            {{"err", tunnel::tunnel_error_text(*failure)}});
            };
            handle.forwarder = std::move(*running);
            return storage::TunnelOpened{storage::routed_through(record, port), std::move(handle)};
        };
}

}  // namespace velmo::engine_wiring
