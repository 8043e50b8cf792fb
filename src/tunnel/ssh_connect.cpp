#include "tunnel/ssh_connect.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tunnel/known_hosts.h"
#include "tunnel/ssh_auth.h"

namespace velmo::tunnel {

namespace {

constexpr std::chrono::seconds connect_timeout{10};
constexpr std::uint64_t rekey_bytes = 1073741824;
constexpr std::uint32_t rekey_seconds = 3600;

bool is_certificate(enum ssh_keytypes_e type) {
    switch (type) {
        case SSH_KEYTYPE_RSA_CERT01:
        case SSH_KEYTYPE_DSS_CERT01:
        case SSH_KEYTYPE_ECDSA_P256_CERT01:
        case SSH_KEYTYPE_ECDSA_P384_CERT01:
        case SSH_KEYTYPE_ECDSA_P521_CERT01:
        case SSH_KEYTYPE_ED25519_CERT01:
        case SSH_KEYTYPE_SK_ECDSA_CERT01:
        case SSH_KEYTYPE_SK_ED25519_CERT01:
            return true;
        default:
            return false;
    }
}

std::expected<HostKey, TunnelError> server_host_key(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || key == nullptr) {
        return std::unexpected(TunnelError{TunnelError::SshError{ssh_get_error(session)}});
    }
    const auto type = ssh_key_type(key);
    char* text = nullptr;
    const int exported =
        is_certificate(type) ? SSH_ERROR : ssh_pki_export_pubkey_base64(key, &text);
    ssh_key_free(key);
    if (is_certificate(type)) return std::unexpected(TunnelError{TunnelError::HostCertificate{}});
    if (exported != SSH_OK || text == nullptr) {
        return std::unexpected(
            TunnelError{TunnelError::SshError{"cannot read the server's host key"}});
    }
    auto blob = base64_decode(text);
    ssh_string_free_char(text);
    if (!blob) return std::unexpected(TunnelError{TunnelError::SshError{blob.error()}});
    HostKey host_key{key_blob_type(*blob), std::move(*blob)};
    return host_key;
}

bool cancelled(const TunnelParams& params) {
    return params.cancel && params.cancel->load();
}

// The TCP connection and the handshake without waits of libssh's own, so that a cancelled open
// ends within a tenth of a second; SSH_AGAIN when the bound ran out or the open was cancelled.
int connect_without_waiting(ssh_session session, const TunnelParams& params,
                            std::chrono::steady_clock::time_point deadline) {
    ssh_set_blocking(session, 0);
    int connected = SSH_AGAIN;
    while ((connected = ssh_connect(session)) == SSH_AGAIN) {
        if (cancelled(params) || std::chrono::steady_clock::now() >= deadline) break;
        pollfd ready{ssh_get_fd(session), POLLIN, 0};
        (void)::poll(&ready, ready.fd >= 0 ? 1 : 0, 100);
    }
    ssh_set_blocking(session, 1);
    return connected;
}

bool is_timeout(std::string_view reason) {
    return reason.find("imeout") != std::string_view::npos ||
           reason.find("timed out") != std::string_view::npos;
}

// libssh bounds each wait on its own (and reads a zero bound as its 10-second default), so the
// sign-in's waits get only what is left of the attempt's time.
bool limit_waits_to(ssh_session session, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    if (left < 1) return false;
    const long seconds = static_cast<long>(left / 1000);
    const long micros = static_cast<long>(left % 1000) * 1000;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
    return true;
}

// libssh takes these as C strings: a NUL would cut one short and reach another host or user, or
// sign in with the part of the secret before it.
std::optional<TunnelError> nul_in_params(const TunnelParams& params) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {"server address", params.ssh_host},
        {"user name", params.ssh_user},
        {"forwarded host", params.target_host},
        {"password or passphrase", params.secret ? std::string_view(*params.secret) : ""},
    };
    for (const auto& [what, text] : texts) {
        if (text.find('\0') != std::string_view::npos)
            return TunnelError{
                TunnelError::SshError{fmt::format("the {} holds a NUL character", what)}};
    }
    return std::nullopt;
}

}  // namespace

SshSession::~SshSession() {
    if (events_ != nullptr) {
        ssh_event_remove_session(events_, session_);
        ssh_event_free(events_);
    }
    if (ssh_is_connected(session_)) ssh_disconnect(session_);
    ssh_free(session_);
}

bool SshSession::is_open() const {
    return !abandoned_ && ssh_is_connected(session_) != 0;
}

void SshSession::abandon() {
    abandoned_ = true;
    if (const socket_t fd = ssh_get_fd(session_); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void SshSession::pump() {
    if (!is_open()) return;
    if (events_ == nullptr) {
        events_ = ssh_event_new();
        if (events_ == nullptr) return;
        if (ssh_event_add_session(events_, session_) != SSH_OK) {
            ssh_event_free(events_);
            events_ = nullptr;
            return;
        }
    }
    (void)ssh_event_dopoll(events_, 0);
}

std::expected<SessionPtr, TunnelError> connect_ssh(const TunnelParams& params) {
    if (auto refused = nul_in_params(params)) return std::unexpected(std::move(*refused));
    ssh_session raw = ssh_new();
    if (raw == nullptr) return std::unexpected(TunnelError{TunnelError::SshError{"out of memory"}});
    auto session = std::make_shared<SshSession>(raw);
    const auto deadline = std::chrono::steady_clock::now() + connect_timeout;
    const unsigned int port = params.ssh_port;
    const long timeout = connect_timeout.count();
    const int yes = 1;
    const int no = 0;
    const std::uint64_t rekey = rekey_bytes;
    const std::uint32_t rekey_time = rekey_seconds;
    // The user's own ssh configuration is not read: the connection's settings are the whole truth.
    ssh_options_set(raw, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(raw, SSH_OPTIONS_HOST, params.ssh_host.c_str());
    ssh_options_set(raw, SSH_OPTIONS_PORT, &port);
    ssh_options_set(raw, SSH_OPTIONS_USER, params.ssh_user.c_str());
    ssh_options_set(raw, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(raw, SSH_OPTIONS_NODELAY, &yes);
    ssh_options_set(raw, SSH_OPTIONS_REKEY_DATA, &rekey);
    ssh_options_set(raw, SSH_OPTIONS_REKEY_TIME, &rekey_time);
    ssh_options_set(raw, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(raw, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");

    const int connected = connect_without_waiting(raw, params, deadline);
    if (cancelled(params)) return std::unexpected(TunnelError{TunnelError::SshError{"cancelled"}});
    if (connected == SSH_AGAIN) return std::unexpected(TunnelError{TunnelError::Timeout{}});
    if (connected != SSH_OK) {
        std::string reason = ssh_get_error(raw);
        if (is_timeout(reason)) return std::unexpected(TunnelError{TunnelError::Timeout{}});
        return std::unexpected(
            TunnelError{TunnelError::ConnectFailed{params.ssh_host, params.ssh_port, reason}});
    }
    auto key = server_host_key(raw);
    if (!key) return std::unexpected(std::move(key.error()));
    if (auto known = check_known_host(params.ssh_host, params.ssh_port, *key, params.known_hosts);
        !known) {
        return std::unexpected(std::move(known.error()));
    }
    // Connection and sign-in share one bound: an answer after it is a time-out, whatever it says.
    const auto timed_out = [] { return std::unexpected(TunnelError{TunnelError::Timeout{}}); };
    if (!limit_waits_to(raw, deadline)) return timed_out();
    auto signed_in = authenticate_ssh(raw, params);
    if (cancelled(params)) return std::unexpected(TunnelError{TunnelError::SshError{"cancelled"}});
    if (std::chrono::steady_clock::now() >= deadline) return timed_out();
    if (!signed_in) return std::unexpected(std::move(signed_in.error()));
    // The forwarder's own waits keep the full bound.
    const long no_micros = 0;
    ssh_options_set(raw, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(raw, SSH_OPTIONS_TIMEOUT_USEC, &no_micros);
    return session;
}

}  // namespace velmo::tunnel
