#pragma once
// The TCP stream under the packet codec, with an optional bound on each wait.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pernock/error.h"

namespace velmo::pernock {

using Millis = std::chrono::milliseconds;

class Transport {
public:
    Transport();
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    Result<void> connect(const std::string& host, std::uint16_t port, Millis timeout);
    Result<void> write_all(std::span<const std::uint8_t> bytes);
    // Reads at least one byte; the end of the stream is an UnexpectedEof error, an expired bound a
    // TimedOut one.
    Result<std::size_t> read_some(std::span<std::uint8_t> into, std::optional<Millis> bound);
    void close();
    // Wakes a read that waits for the server (from any thread): it fails with an Interrupted
    // error. A wake that finds no read waiting stays until the next read or clear_interrupt().
    void interrupt();
    void clear_interrupt();
    // Only reads made while this is set can be interrupted (the reads of a caller's response, not
    // those that read to an attention's acknowledgement). Set and read by the owning thread.
    void set_interruptible(bool on) { interruptible_ = on; }

private:
    int fd_ = -1;
    int wake_fd_ = -1;  // an eventfd, polled beside the socket
    bool interruptible_ = false;
    bool take_interrupt();
};

}  // namespace velmo::pernock
