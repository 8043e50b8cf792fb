/*
 * Plays recorded bytes back through the ByteStream interface, so that reading code can meet a
 * packet split at any point. packet puts a header before a payload, join strings packets together,
 * and the result can serve as a ChunkedStream's incoming bytes. Reads move one position forward
 * through them; writes are stored apart, one vector for each call.
 */
#pragma once
// A byte stream over recorded bytes that hands them out in chunks of a chosen size and keeps what
// is written to it; and the packets to record.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "pernock/byte_stream.h"

namespace velmo::pernock::recorded {

class ChunkedStream final : public ByteStream {
  public:
    ChunkedStream(std::vector<std::uint8_t> incoming, std::size_t chunk)
        : in_(std::move(incoming)), chunk_(chunk) {}
    Result<std::size_t> read_some(std::span<std::uint8_t> into, std::optional<Millis>) override {
        // Running out is an error, not a read of 0 bytes. The timeout is ignored, and a read that
        // fails here is not counted in `reads`.
        if (at_ == in_.size()) return std::unexpected(TdsError::io(IoKind::UnexpectedEof, "end"));
        // With 10 bytes left, a chunk of 4 and room for 8, reads give 4, 4 and 2. A chunk of 0
        // would return 0 without moving on, so it must be at least 1.
        const std::size_t n = std::min({into.size(), chunk_, in_.size() - at_});
        std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
        at_ += n;
        ++reads;
        return n;
    }
    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::vector<std::uint8_t>> writes;
    int reads = 0;

  private:
    std::vector<std::uint8_t> in_;
    std::size_t at_ = 0;
    std::size_t chunk_;
};

inline std::vector<std::uint8_t> packet(std::uint8_t type, std::vector<std::uint8_t> payload,
                                        int status = 1) {
    // The length counts the 8-byte header and goes out high byte first: 300 payload bytes give
    // 308, written 0x01 0x34. It has 16 bits, so a payload over 65527 bytes does not fit.
    const std::size_t n = payload.size() + 8;
    std::vector<std::uint8_t> out = {type,
                                     static_cast<std::uint8_t>(status),
                                     static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n),
                                     0,
                                     0,
                                     0,
                                     0};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace velmo::pernock::recorded
