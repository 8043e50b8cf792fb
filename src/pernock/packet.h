#pragma once
// Every TDS message travels as packets, each opened by an 8-byte header.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pernock/error.h"

namespace velmo::pernock {

enum class PacketType : std::uint8_t {
    SQLBatch = 1,
    PreTDSv7Login = 2,
    Rpc = 3,
    TabularResult = 4,
    AttentionSignal = 6,
    BulkLoad = 7,
    Fat = 8,
    TransactionManagerReq = 14,
    TDSv7Login = 16,
    Sspi = 17,
    PreLogin = 18,
};

enum class PacketStatus : std::uint8_t {
    NormalMessage = 0x00,
    EndOfMessage = 0x01,
    IgnoreEvent = 0x03,
    ResetConnection = 0x08,
    ResetConnectionSkipTran = 0x10,
};

inline constexpr std::size_t packet_header_size = 8;

struct PacketHeader {
    PacketType type = PacketType::TabularResult;
    PacketStatus status = PacketStatus::EndOfMessage;
    std::uint16_t length = 0;  // the whole packet, header included
    std::uint16_t spid = 0;
    std::uint8_t id = 0;
    std::uint8_t window = 0;
};

struct Packet {
    PacketHeader header;
    std::vector<std::uint8_t> payload;
    bool last() const { return header.status == PacketStatus::EndOfMessage; }
};

void encode_header(const PacketHeader& h, std::vector<std::uint8_t>& out);
// The first 8 bytes: checks the type and the status, not the length.
Result<PacketHeader> decode_header(std::span<const std::uint8_t> bytes);

// Cuts the next whole packet off the front of what was received and not yet decoded; none while
// the bytes do not yet hold one. The packet's header length is what it took.
Result<std::optional<Packet>> decode_packet(std::span<const std::uint8_t> unread);
// The same once the stream has ended: none when nothing is left, an error when bytes are left
// that do not make a whole packet.
Result<std::optional<Packet>> decode_packet_eof(std::span<const std::uint8_t> unread);

// Cuts one message into packets of at most packet_size bytes (header included), all with one id.
// With reset_connection the first packet asks the server to reset the session before the request.
std::vector<std::uint8_t> frame_message(PacketType type, std::uint8_t id,
                                        std::span<const std::uint8_t> payload,
                                        std::size_t packet_size, bool reset_connection = false);

}  // namespace velmo::pernock
