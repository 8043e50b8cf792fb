#pragma once
// A byte stream the TDS client's layers stack on: the socket, the PRELOGIN framing of a TLS
// handshake, and TLS itself.

#include <cstdint>
#include <optional>
#include <span>

#include "pernock/error.h"
#include "pernock/millis.h"

namespace velmo::pernock {

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Reads at least one byte; the end of the stream is an UnexpectedEof error, an expired bound a
    // TimedOut one.
    virtual Result<std::size_t> read_some(std::span<std::uint8_t> into,
                                          std::optional<Millis> bound) = 0;
    virtual Result<void> write_all(std::span<const std::uint8_t> bytes) = 0;
    // Sends what write_all gathered; a layer that gathers nothing sends nothing.
    virtual Result<void> flush() { return {}; }
};

}  // namespace velmo::pernock
