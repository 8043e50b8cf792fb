#pragma once
// The TCP stream under the packet codec, with an optional bound on each wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "pernock/byte_stream.h"
#include "pernock/error.h"

namespace velmo::pernock {

// The TCP stream under the packet codec, and TLS over it once a connection encrypts.
class Transport final : public ByteStream {
  public:
    Transport();
    ~Transport() override;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // The name lookup and each address's connect end by the deadline too, when one is set.
    Result<void> connect(const std::string& host, std::uint16_t port,
                         std::optional<Millis> timeout);
    // Every wait, reading or writing, ends by this time at the latest (the sign-in's bound).
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> at) { deadline_ = at; }
    // Through TLS when it is on.
    Result<void> write_all(std::span<const std::uint8_t> bytes) override;
    Result<std::size_t> read_some(std::span<std::uint8_t> into,
                                  std::optional<Millis> bound) override;
    // The TCP stream itself, for the TLS handshake to run over.
    ByteStream& tcp() { return tcp_; }
    // From here on every byte goes through `tls`, which runs over tcp().
    void encrypt(std::unique_ptr<ByteStream> tls) { tls_ = std::move(tls); }
    // Back to the plain TCP stream, without a TLS alert (encryption for the sign-in only).
    void decrypt() { tls_.reset(); }
    bool encrypted() const { return tls_ != nullptr; }
    void close();
    // `hold` is called with each socket before its connect; what it gives is let go just before
    // the socket closes, and nothing given refuses the connect.
    void hold_while_open(std::function<std::shared_ptr<void>(int socket)> hold) {
        hold_ = std::move(hold);
    }
    // `under_way` is called with each socket whose connect is under way, before its wait.
    void connect_under_way(std::function<void(int socket)> under_way) {
        under_way_ = std::move(under_way);
    }
    // Wakes a read that waits for the server (from any thread): it fails with an Interrupted
    // error. A wake that finds no read waiting stays until the next read or clear_interrupt().
    void interrupt();
    void clear_interrupt();
    // Only reads made while this is set can be interrupted (the reads of a caller's response, not
    // those that read to an attention's acknowledgement). Set and read by the owning thread.
    void set_interruptible(bool on) { interruptible_ = on; }

  private:
    class Tcp final : public ByteStream {
      public:
        explicit Tcp(Transport& t) : t_(t) {}
        Result<std::size_t> read_some(std::span<std::uint8_t> into,
                                      std::optional<Millis> bound) override {
            return t_.tcp_read_some(into, bound);
        }
        Result<void> write_all(std::span<const std::uint8_t> bytes) override {
            return t_.tcp_write_all(bytes);
        }

      private:
        Transport& t_;
    };
    Result<std::size_t> tcp_read_some(std::span<std::uint8_t> into, std::optional<Millis> bound);
    Result<void> tcp_write_all(std::span<const std::uint8_t> bytes);
    // The shorter of `bound` and the time left to the deadline.
    std::optional<Millis> wait_bound(std::optional<Millis> bound) const;

    Tcp tcp_{*this};
    std::unique_ptr<ByteStream> tls_;
    int fd_ = -1;
    int wake_fd_ = -1;  // an eventfd, polled beside the socket
    std::function<std::shared_ptr<void>(int socket)> hold_;
    std::function<void(int socket)> under_way_;
    std::shared_ptr<void> held_;  // what hold_ gave for fd_
    bool interruptible_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool take_interrupt();
};

}  // namespace velmo::pernock
