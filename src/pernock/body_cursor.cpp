/*
 * Hands out consecutive parts of one body in memory: take() checks the bounds and advances, and
 * le() and b_varchar() read through it.
 */
#include "pernock/body_cursor.h"

#include "pernock/message_reader.h"

namespace velmo::pernock {

// The span points into the body and is no copy, so it is valid only as long as those bytes are.
Result<std::span<const std::uint8_t>> BodyCursor::take(std::size_t n) {
    if (n > left()) {
        at_ = body_.size();
        return std::unexpected(TdsError::io(IoKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    const auto out = body_.subspan(at_, n);
    at_ += n;
    return out;
}

Result<std::uint64_t> BodyCursor::le(std::size_t n) {
    auto bytes = take(n);
    if (!bytes) return std::unexpected(bytes.error());
    std::uint64_t v = 0;
    // The bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234.
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>((*bytes)[i]) << (8 * i);
    return v;
}

Result<std::string> BodyCursor::b_varchar() {
    auto units = le(1);
    if (!units) return std::unexpected(units.error());
    // Two bytes per code unit: a count of 3 takes 6 bytes.
    auto raw = take(*units * 2);
    if (!raw) return std::unexpected(raw.error());
    auto text = utf16le_to_utf8(*raw);
    if (!text) return std::unexpected(TdsError::utf16());
    return text;
}

}  // namespace velmo::pernock
