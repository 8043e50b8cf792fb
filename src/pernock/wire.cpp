#include "pernock/wire.h"

#include <algorithm>

namespace velmo::pernock {

Result<void> Wire::fill(std::size_t n, std::optional<Millis> bound) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    while (buffer_.size() - start_ < n) {
        const std::size_t have = buffer_.size();
        buffer_.resize(have + std::max<std::size_t>(16384, n));
        auto got = transport_.read_some(std::span(buffer_).subspan(have), bound);
        if (!got) {
            buffer_.resize(have);
            return std::unexpected(got.error());
        }
        buffer_.resize(have + *got);
    }
    return {};
}

Result<Packet> Wire::read_packet(std::optional<Millis> bound) {
    if (auto r = fill(packet_header_size, bound); !r) return std::unexpected(r.error());
    auto header = decode_header(std::span(buffer_).subspan(start_, packet_header_size));
    if (!header) return std::unexpected(header.error());
    if (auto r = fill(header->length, bound); !r) return std::unexpected(r.error());
    Packet p{*header, {}};
    auto body = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + packet_header_size);
    p.payload.assign(body,
                     body + (header->length - static_cast<std::ptrdiff_t>(packet_header_size)));
    start_ += header->length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > (1u << 20)) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    message_complete = p.last();
    return p;
}

Result<void> Wire::send_message(PacketType type, std::span<const std::uint8_t> payload,
                                bool reset_connection) {
    const auto bytes = frame_message(type, next_id_++, payload, packet_size, reset_connection);
    write_in_progress = true;
    if (auto r = transport_.write_all(bytes); !r) return r;
    write_in_progress = false;
    return {};
}

}  // namespace velmo::pernock
