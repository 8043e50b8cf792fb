#pragma once

// Every failure of an SSH tunnel, as data; its text is built in the active language when shown.

#include <cstdint>
#include <string>
#include <variant>

namespace velmo::tunnel {

struct TunnelError {
    struct ConnectFailed {
        std::string host;
        std::uint16_t port = 0;
        std::string reason;
    };
    struct Timeout {};
    struct AuthFailed {
        std::string user;
    };
    struct UnknownHost {
        std::string host;
        std::uint16_t port = 0;
        std::string fingerprint;  // "SHA256:..."
        std::string key_line;     // "<type> <base64>", for the trust step; never shown
        // The host has lines in known_hosts, but only with other key types.
        bool known_with_other_type = false;
        std::string key_type;
    };
    struct HostKeyChanged {
        std::string host;
        std::uint16_t port = 0;
        std::string path;
    };
    struct HostKeyRevoked {
        std::string host;
        std::uint16_t port = 0;
        std::string path;
    };
    struct HostCertificate {};
    struct KnownHostsFailed {
        std::string err;
    };
    struct KeyPassphraseRequired {};
    struct KeyReadFailed {
        std::string err;
    };
    struct AgentFailed {
        std::string err;
    };
    struct SshError {
        std::string err;
    };
    struct ListenFailed {
        std::string err;
    };

    std::variant<ConnectFailed, Timeout, AuthFailed, UnknownHost, HostKeyChanged, HostKeyRevoked,
                 HostCertificate, KnownHostsFailed, KeyPassphraseRequired, KeyReadFailed,
                 AgentFailed, SshError, ListenFailed>
        value;

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    template <class V>
    const V* get() const {
        return std::get_if<V>(&value);
    }
};

// The error's text in the active language.
std::string tunnel_error_text(const TunnelError& error);

}  // namespace velmo::tunnel
