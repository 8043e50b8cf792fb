#pragma once
// Every TDS message travels as packets, each opened by an 8-byte header.

#include <cstdint>
#include <span>
#include <vector>

#include "pernock/error.h"

namespace velmo::pernock {

enum class PacketType : std::uint8_t {
    SQLBatch = 1,
    Rpc = 3,
    TabularResult = 4,
    AttentionSignal = 6,
    TDSv7Login = 16,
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

void encode_header(const PacketHeader& h, std::vector<std::uint8_t>& out);
// Checks the type, the status and that the length covers at least the header.
Result<PacketHeader> decode_header(std::span<const std::uint8_t> bytes);

// Cuts one message into packets of at most packet_size bytes (header included), all with one id.
// With reset_connection the first packet asks the server to reset the session before the request.
std::vector<std::uint8_t> frame_message(PacketType type, std::uint8_t id,
                                        std::span<const std::uint8_t> payload,
                                        std::size_t packet_size, bool reset_connection = false);

}  // namespace velmo::pernock
