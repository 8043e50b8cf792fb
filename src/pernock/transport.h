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

private:
    int fd_ = -1;
};

}  // namespace velmo::pernock
