/*
 * Turns the transport's byte stream into packets and sends messages as framed packets. Reading
 * consumes one buffer from the front by moving start_, and fetches more whenever no whole packet
 * can be decoded yet.
 */
#include "pernock/wire.h"

#include <algorithm>

#include "lib/log.h"

namespace velmo::pernock {

Result<void> Wire::read_more(std::size_t n, std::optional<Millis> bound) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    const std::size_t have = buffer_.size();
    // Grows by at least 16384 bytes, so one read can bring in several packets; the later resize
    // drops the unfilled tail, which would otherwise be decoded as data.
    buffer_.resize(have + std::max<std::size_t>(16384, n));
    auto got = transport_.read_some(std::span(buffer_).subspan(have), bound);
    buffer_.resize(have + (got ? *got : 0));
    if (!got) return std::unexpected(got.error());
    return {};
}

Result<Packet> Wire::read_packet(std::optional<Millis> bound) {
    for (;;) {
        auto packet = decode_packet(buffered());
        if (!packet) return std::unexpected(packet.error());
        if (std::optional<Packet>& ready = *packet; ready) {
            start_ += ready->header.length;
            if (start_ == buffer_.size()) {
                buffer_.clear();
                start_ = 0;
            } else if (start_ > (1u << 20)) {
                // Erasing shifts the unread tail to the front, so it waits until over 1 MiB is
                // consumed.
                buffer_.erase(buffer_.begin(),
                              buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
                start_ = 0;
            }
            message_complete = ready->last();
            lib::log::debug("Reading a {} ({} bytes)", static_cast<int>(ready->header.type),
                            ready->header.length);
            return std::move(*ready);
        }
        // Room for the whole declared packet once its header is in.
        const auto left = buffered();
        // The length is big-endian: bytes 0x10 0x00 declare 4096, so with 10 bytes held the next
        // read needs room for 4086 more.
        const std::size_t declared = left.size() >= packet_header_size
                                         ? static_cast<std::size_t>(left[2] << 8 | left[3])
                                         : 0;
        auto more = read_more(std::max(declared, packet_header_size) - left.size(), bound);
        if (!more && more.error().variant == TdsError::Variant::Io &&
            more.error().io_kind == IoKind::UnexpectedEof) {
            // A decoding error over the leftover bytes takes precedence over the plain
            // end-of-stream error.
            auto last = decode_packet_eof(buffered());
            if (!last) return std::unexpected(last.error());
            return std::unexpected(
                TdsError::io(IoKind::UnexpectedEof, "No more packets in the wire"));
        }
        if (!more) return std::unexpected(more.error());
    }
}

Result<void> Wire::send_message(PacketType type, std::span<const std::uint8_t> payload,
                                bool reset_connection, bool secret) {
    // The answer to this message is what comes next.
    message_complete = false;
    auto bytes = frame_message(type, next_id_++, payload, packet_size, reset_connection);
    write_in_progress = true;
    auto written = transport_.write_all(bytes);
    // Comes before the error return, as a failed write leaves the secret in `bytes` too.
    if (secret) std::fill(bytes.begin(), bytes.end(), 0);
    if (!written) return written;
    write_in_progress = false;
    return {};
}

}  // namespace velmo::pernock
