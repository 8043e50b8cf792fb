#include "pernock/prelogin_framer.h"

#include <algorithm>

#include "lib/log.h"
#include "pernock/packet.h"

namespace velmo::pernock {

PreloginFramer::PreloginFramer(ByteStream& inner, bool in_handshake)
    : inner_(inner), in_handshake_(in_handshake), out_(packet_header_size, 0) {}

Result<std::size_t> PreloginFramer::read_some(std::span<std::uint8_t> into,
                                              std::optional<Millis> bound) {
    if (!in_handshake_) return inner_.read_some(into, bound);
    // A packet without payload has nothing to hand on: the next header follows it.
    while (header_filled_ < header_.size() || payload_left_ == 0) {
        if (header_filled_ == header_.size()) header_filled_ = 0;
        while (header_filled_ < header_.size()) {
            auto got = inner_.read_some(std::span(header_).subspan(header_filled_), bound);
            if (!got) return got;
            header_filled_ += *got;
        }
        // The type and status are checked first, then the length.
        const std::size_t length = static_cast<std::size_t>(header_[2] << 8 | header_[3]);
        auto header = decode_header(header_);
        if (!header)
            return std::unexpected(TdsError::io(IoKind::Other, error_display(header.error())));
        if (header->type != PacketType::PreLogin)
            return std::unexpected(TdsError::io(
                IoKind::InvalidData, "expected a pre-login packet during the TLS handshake"));
        if (length < packet_header_size)
            return std::unexpected(TdsError::io(IoKind::InvalidData,
                                                "pre-login packet length shorter than its header"));
        payload_left_ = length - packet_header_size;
        lib::log::debug("Reading packet of {} bytes", payload_left_);
    }
    auto got = inner_.read_some(into.first(std::min(into.size(), payload_left_)), bound);
    if (!got) return got;
    payload_left_ -= *got;
    if (payload_left_ == 0) header_filled_ = 0;
    return got;
}

Result<void> PreloginFramer::write_all(std::span<const std::uint8_t> bytes) {
    if (!in_handshake_) return inner_.write_all(bytes);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
}

Result<void> PreloginFramer::flush() {
    if (!in_handshake_ || out_.size() <= packet_header_size) return inner_.flush();
    if (out_.size() > 0xFFFF)
        return std::unexpected(TdsError::io(
            IoKind::InvalidData, "a TLS handshake flight does not fit one pre-login packet"));
    std::vector<std::uint8_t> header;
    encode_header(PacketHeader{PacketType::PreLogin, PacketStatus::EndOfMessage,
                               static_cast<std::uint16_t>(out_.size()), 0, 0, 0},
                  header);
    std::copy(header.begin(), header.end(), out_.begin());
    auto sent = inner_.write_all(out_);
    out_.assign(packet_header_size, 0);
    if (!sent) return sent;
    return inner_.flush();
}

}  // namespace velmo::pernock
