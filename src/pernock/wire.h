#pragma once
// A signed-in or signing-in connection's packets: whole packets read from the transport, whole
// messages cut into packets and written, and the flags that tell whether the stream is in step.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "pernock/packet.h"
#include "pernock/transport.h"

namespace velmo::pernock {

class Wire {
  public:
    Transport& transport() { return transport_; }

    Result<Packet> read_packet(std::optional<Millis> bound);
    // With `secret`, the packets (which hold a password or a token) are overwritten with zeros
    // once written, whether the write succeeded or not.
    Result<void> send_message(PacketType type, std::span<const std::uint8_t> payload,
                              bool reset_connection = false, bool secret = false);

    std::size_t packet_size = 4096;
    bool lossy_text = false;  // Config::lossy_text
    std::uint32_t tds_version = 0x74000004;
    // False from the sending of a message until the last packet of its answer has been read.
    bool message_complete = true;
    // Set while a request is being written, and left set when writing failed part-way.
    bool write_in_progress = false;
    // Set when a wait for the server expired: what arrives next belongs to an abandoned answer.
    bool out_of_sync = false;
    // What a reader that stopped left of its packets, for the next reader: the rest of a packet
    // after a token, or a token cut by a failed wait, from its first byte on.
    std::deque<Packet> unread;

  private:
    // Reads what the transport has into the buffer, with room for at least `n` more bytes.
    Result<void> read_more(std::size_t n, std::optional<Millis> bound);
    std::span<const std::uint8_t> buffered() const { return std::span(buffer_).subspan(start_); }

    Transport transport_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::uint8_t next_id_ = 0;
};

}  // namespace velmo::pernock
