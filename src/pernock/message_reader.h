#pragma once
// Reads typed little-endian values across the packets of one response message, fetching the next
// packet only when the current one is used up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pernock/wire.h"

namespace velmo::pernock {

class MessageReader {
  public:
    MessageReader(Wire& wire, std::optional<Millis> bound) : wire_(wire), bound_(bound) {}
    // Hands the unread rest of the current packet back to the wire, so that a later reader goes on
    // exactly where this one stopped.
    ~MessageReader();
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    // True once every byte of the message has been read.
    Result<bool> at_end();
    Result<std::uint8_t> u8();
    Result<std::uint16_t> u16();
    Result<std::uint32_t> u32();
    Result<std::uint64_t> u64();
    Result<void> bytes(std::size_t n, std::vector<std::uint8_t>& out);
    Result<void> skip(std::size_t n);
    // Text of n UTF-16 code units, as UTF-8.
    Result<std::string> utf16(std::size_t units);
    // One- or two-byte count of UTF-16 code units, then the units; invalid UTF-16 is an
    // invalid-data I/O error.
    Result<std::string> b_varchar();
    Result<std::string> us_varchar();

    // Whether text values that are not valid UTF-16 are read with replacement characters.
    bool lossy_text() const;
    // The connection's TDS version: what LOGINACK announced, 7.4 before it.
    std::uint32_t tds_version() const { return wire_.tds_version; }
    void set_tds_version(std::uint32_t version) { wire_.tds_version = version; }
    // The size later outgoing messages are cut into.
    void set_packet_size(std::size_t size) { wire_.packet_size = size; }
    // Reads and drops the rest of the message.
    Result<void> drain();
    // A token starts here: its packets are kept until the next one starts, so that a token whose
    // read failed part-way (a wait interrupted or expired) can be read again from its first byte.
    // Only up to kKeptTokenBytes of them: a larger token (a big value) is read once.
    void mark_token();
    // Hands the token begun at the mark back to the wire, whole, for the next reader; false when
    // it outgrew what is kept, so that where its rest ends is not known.
    bool rewind_token();
    static constexpr std::size_t kKeptTokenBytes = std::size_t{1} << 20;

  private:
    // The next packet of the message: what an earlier reader left, or one from the wire.
    Result<void> fetch();
    Result<void> ensure();

    Wire& wire_;
    std::optional<Millis> bound_;
    Packet packet_;
    std::size_t at_ = 0;
    bool started_ = false;
    // The packets the current token began in and went through, before the current one, and
    // where in the first of them (or in the current packet, without any) it began.
    std::vector<Packet> token_packets_;
    std::size_t token_at_ = 0;
    std::size_t token_kept_ = 0;  // the bytes in token_packets_
    bool marked_ = false;
    bool token_too_large_ = false;
};

// UTF-16LE bytes to UTF-8; unpaired surrogates are an error.
// Strict unless `lossy`: then an unpaired surrogate or a lone last byte becomes U+FFFD.
Result<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes, bool lossy = false);
std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text);

// A text as B_VARCHAR (a one-byte count of UTF-16 code units, then the units) or US_VARCHAR (a
// two-byte count); a text with more units than the count holds writes nothing and fails.
Result<void> write_b_varchar(std::string_view text, std::vector<std::uint8_t>& out);
Result<void> write_us_varchar(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace velmo::pernock
