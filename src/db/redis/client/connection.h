#pragma once

// One connection to a Redis or Valkey server (or a Sentinel) over TCP or TLS: blocking calls with
// time-outs, commands pipelined, RESP2 replies (the protocol the server speaks without HELLO).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/reply.h"

namespace velmo::db::redis::client {

struct TlsOptions {
    bool enabled = false;
    bool verify_peer = false;  // the certificate chain against `root_pem` or the system roots
    bool verify_host = false;  // also the host name
    std::optional<std::string> root_pem;  // PEM certificates trusted in place of the system's
    // The client's certificate chain and private key, PEM as the files hold them.
    struct Identity {
        std::string certificate_pem;
        std::string key_pem;
        bool operator==(const Identity&) const = default;
    };
    std::optional<Identity> identity;
};

struct ConnectInfo {
    std::string host;
    std::uint16_t port = 6379;
    std::optional<std::string> user;
    std::optional<std::string> password;
    TlsOptions tls;
};

enum class ClientErrorKind : std::uint8_t {
    Io,  // refused, reset, closed
    Timeout,
    Protocol,  // bytes that are not RESP
    Tls,
    Auth,    // the sign-in was refused
    Server,  // an error reply where the call needed success
};

struct ClientError {
    ClientErrorKind kind = ClientErrorKind::Io;
    std::string text;
};

template <class T>
using ClientResult = std::expected<T, ClientError>;

using Command = std::vector<std::string>;

class Connection {
  public:
    // Connects, signs in (AUTH with the user when one is given) within the time-out.
    static ClientResult<std::unique_ptr<Connection>> open(const ConnectInfo& info,
                                                          std::chrono::milliseconds timeout);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Zero waits without limit.
    void set_timeouts(std::chrono::milliseconds read, std::chrono::milliseconds write);

    // One command; an error reply comes back as a reply, not as a failure.
    ClientResult<RedisReply> command(const Command& words);
    // Every command written at once, then one reply per command in order, error replies kept.
    ClientResult<std::vector<RedisReply>> pipeline(const std::vector<Command>& commands);
    // Writing and reading apart, for subscriptions.
    ClientResult<void> send(const std::vector<Command>& commands);
    ClientResult<RedisReply> read_reply();
    // An empty line, which the server reads as activity and answers nothing to: it is never
    // queued into an open MULTI, so it keeps such a connection alive.
    ClientResult<void> send_empty_line();

    bool broken() const;
    bool encrypted() const;
    // The socket, for another thread to wake a blocked read with shutdown(2); valid while the
    // connection lives, and only the owner closes it.
    int native_socket();

    struct Impl;

  private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "host:port", with the host in brackets when it holds a ':'.
std::string address_text(std::string_view host, std::uint16_t port);

}  // namespace velmo::db::redis::client
