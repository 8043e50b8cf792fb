#pragma once
// During the TLS handshake of TDS 7.x encryption the TLS records travel inside PRELOGIN packets:
// incoming packet headers are stripped, and each outgoing flight becomes one PRELOGIN packet.
// Once the handshake is done the framer passes every byte through unchanged.

#include <array>
#include <vector>

#include "pernock/byte_stream.h"

namespace velmo::pernock {

class PreloginFramer final : public ByteStream {
  public:
    PreloginFramer(ByteStream& inner, bool in_handshake);

    Result<std::size_t> read_some(std::span<std::uint8_t> into,
                                  std::optional<Millis> bound) override;
    // During the handshake: gathers the bytes of the current flight.
    Result<void> write_all(std::span<const std::uint8_t> bytes) override;
    // During the handshake: writes the gathered flight as one PRELOGIN packet with packet id 0.
    Result<void> flush() override;
    void finish_handshake() { in_handshake_ = false; }

  private:
    ByteStream& inner_;
    bool in_handshake_;
    std::vector<std::uint8_t> out_;  // the first 8 bytes are kept for the packet header
    std::array<std::uint8_t, 8> header_{};
    std::size_t header_filled_ = 0;
    std::size_t payload_left_ = 0;
};

}  // namespace velmo::pernock
