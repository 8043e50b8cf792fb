#include "pernock/packet.h"

#include <algorithm>
#include <string>

#include "lib/log.h"

namespace velmo::pernock {

void encode_header(const PacketHeader& h, std::vector<std::uint8_t>& out) {
    out.push_back(static_cast<std::uint8_t>(h.type));
    out.push_back(static_cast<std::uint8_t>(h.status));
    out.push_back(static_cast<std::uint8_t>(h.length >> 8));
    out.push_back(static_cast<std::uint8_t>(h.length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(h.spid >> 8));
    out.push_back(static_cast<std::uint8_t>(h.spid & 0xFF));
    out.push_back(h.id);
    out.push_back(h.window);
}

Result<PacketHeader> decode_header(std::span<const std::uint8_t> b) {
    if (b.size() < packet_header_size)
        return protocol_error("header: shorter than " + std::to_string(packet_header_size) +
                              " bytes");
    PacketHeader h;
    switch (b[0]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 14:
        case 16:
        case 17:
        case 18:
            h.type = static_cast<PacketType>(b[0]);
            break;
        default:
            return protocol_error("header: invalid packet type: " + std::to_string(b[0]));
    }
    switch (b[1]) {
        case 0x00:
        case 0x01:
        case 0x03:
        case 0x08:
        case 0x10:
            h.status = static_cast<PacketStatus>(b[1]);
            break;
        default:
            return protocol_error("header: invalid packet status");
    }
    h.length = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
    h.spid = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    h.id = b[6];
    h.window = b[7];
    return h;
}

Result<std::optional<Packet>> decode_packet(std::span<const std::uint8_t> unread) {
    if (unread.size() < packet_header_size) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(unread[2] << 8 | unread[3]);
    if (unread.size() < length) return std::nullopt;
    if (length < packet_header_size) return protocol_error("Invalid packet length");
    auto header = decode_header(unread.first(packet_header_size));
    if (!header) return std::unexpected(header.error());
    Packet packet{*header, {}};
    packet.payload.assign(unread.begin() + packet_header_size,
                          unread.begin() + static_cast<std::ptrdiff_t>(length));
    return packet;
}

Result<std::optional<Packet>> decode_packet_eof(std::span<const std::uint8_t> unread) {
    auto packet = decode_packet(unread);
    if (!packet || *packet || unread.empty()) return packet;
    return std::unexpected(TdsError::io(IoKind::Other, "bytes remaining on stream"));
}

std::vector<std::uint8_t> frame_message(PacketType type, std::uint8_t id,
                                        std::span<const std::uint8_t> payload,
                                        std::size_t packet_size, bool reset_connection) {
    const std::size_t room =
        std::max<std::size_t>(packet_size, packet_header_size + 1) - packet_header_size;
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + (payload.size() / room + 1) * packet_header_size);
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(room, payload.size() - at);
        const bool last = at + n == payload.size();
        auto status = static_cast<std::uint8_t>(last ? PacketStatus::EndOfMessage
                                                     : PacketStatus::NormalMessage);
        if (reset_connection && at == 0)
            status |= static_cast<std::uint8_t>(PacketStatus::ResetConnection);
        PacketHeader h{type,
                       static_cast<PacketStatus>(status),
                       static_cast<std::uint16_t>(n + packet_header_size),
                       0,
                       id,
                       0};
        lib::log::debug("Sending a packet ({} bytes)", n + packet_header_size);
        encode_header(h, out);
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < payload.size());
    return out;
}

}  // namespace velmo::pernock
