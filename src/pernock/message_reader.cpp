#include "pernock/message_reader.h"

namespace velmo::pernock {

namespace {

// A packet that could not be fetched: the end of the stream and the ends of a bounded or
// interrupted wait stay as they are, any other failure becomes a broken pipe with its text.
TdsError fetch_failure(TdsError e) {
    if (e.variant == TdsError::Variant::Io &&
        (e.io_kind == IoKind::UnexpectedEof || e.io_kind == IoKind::TimedOut ||
         e.io_kind == IoKind::Interrupted))
        return e;
    return TdsError::io(IoKind::BrokenPipe, error_display(e));
}

Result<std::string> counted_text(MessageReader& reader, std::size_t units) {
    auto text = reader.utf16(units);
    if (!text && text.error().variant == TdsError::Variant::Utf16)
        return std::unexpected(TdsError::io(IoKind::InvalidData, "Invalid UTF-16 data."));
    return text;
}

Result<void> write_counted(std::string_view text, std::size_t max, const char* form,
                           std::vector<std::uint8_t>& out) {
    const auto units = utf8_to_utf16le(text);
    const std::size_t count = units.size() / 2;
    if (count > max)
        return protocol_error("string is too long for a " + std::string(form) + " (" +
                              std::to_string(count) + " UTF-16 code units, max " +
                              std::to_string(max) + ")");
    out.push_back(static_cast<std::uint8_t>(count));
    if (max > 0xFF) out.push_back(static_cast<std::uint8_t>(count >> 8));
    out.insert(out.end(), units.begin(), units.end());
    return {};
}

}  // namespace

Result<void> write_b_varchar(std::string_view text, std::vector<std::uint8_t>& out) {
    return write_counted(text, 0xFF, "B_VARCHAR", out);
}

Result<void> write_us_varchar(std::string_view text, std::vector<std::uint8_t>& out) {
    return write_counted(text, 0xFFFF, "US_VARCHAR", out);
}

MessageReader::~MessageReader() {
    if (started_ && at_ < packet_.payload.size()) {
        packet_.payload.erase(packet_.payload.begin(),
                              packet_.payload.begin() + static_cast<std::ptrdiff_t>(at_));
        wire_.unread.push_front(std::move(packet_));
    }
}

Result<void> MessageReader::fetch() {
    Packet next;
    if (!wire_.unread.empty()) {
        next = std::move(wire_.unread.front());
        wire_.unread.pop_front();
    } else {
        auto p = wire_.read_packet(bound_);
        if (!p) return std::unexpected(fetch_failure(std::move(p.error())));
        next = std::move(*p);
    }
    if (started_ && marked_) {
        if (token_packets_.empty() && token_at_ >= packet_.payload.size()) {
            token_at_ = 0;  // the token begins in the packet that comes now
        } else if (token_kept_ + packet_.payload.size() > kKeptTokenBytes) {
            token_packets_.clear();
            token_kept_ = 0;
            marked_ = false;
            token_too_large_ = true;
        } else {
            token_kept_ += packet_.payload.size();
            token_packets_.push_back(std::move(packet_));
        }
    }
    packet_ = std::move(next);
    at_ = 0;
    started_ = true;
    return {};
}

void MessageReader::mark_token() {
    token_packets_.clear();
    token_kept_ = 0;
    token_at_ = started_ ? at_ : 0;
    marked_ = true;
    token_too_large_ = false;
}

bool MessageReader::rewind_token() {
    if (token_too_large_) return false;
    if (!started_ || !marked_) return true;
    std::vector<Packet> packets = std::move(token_packets_);
    token_packets_.clear();
    token_kept_ = 0;
    marked_ = false;
    packets.push_back(std::move(packet_));
    started_ = false;
    at_ = 0;
    auto& first = packets.front();
    first.payload.erase(first.payload.begin(),
                        first.payload.begin() +
                            static_cast<std::ptrdiff_t>(std::min(token_at_, first.payload.size())));
    for (auto p = packets.rbegin(); p != packets.rend(); ++p)
        wire_.unread.push_front(std::move(*p));
    return true;
}

Result<void> MessageReader::ensure() {
    while (!started_ || at_ == packet_.payload.size()) {
        if (started_ && packet_.last())
            return std::unexpected(
                TdsError::io(IoKind::UnexpectedEof, "failed to fill whole buffer"));
        if (auto r = fetch(); !r) return r;
    }
    return {};
}

// A final packet without payload ends the message as well as one whose bytes are all read.
Result<bool> MessageReader::at_end() {
    for (;;) {
        if (started_ && at_ < packet_.payload.size()) return false;
        if (started_ && packet_.last()) return true;
        if (auto r = fetch(); !r) return std::unexpected(r.error());
    }
}

Result<std::uint8_t> MessageReader::u8() {
    if (auto r = ensure(); !r) return std::unexpected(r.error());
    return packet_.payload[at_++];
}

template <typename T>
static Result<T> read_le(MessageReader& r, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        auto b = r.u8();
        if (!b) return std::unexpected(b.error());
        v |= static_cast<std::uint64_t>(*b) << (8 * i);
    }
    return static_cast<T>(v);
}

Result<std::uint16_t> MessageReader::u16() {
    return read_le<std::uint16_t>(*this, 2);
}
Result<std::uint32_t> MessageReader::u32() {
    return read_le<std::uint32_t>(*this, 4);
}
Result<std::uint64_t> MessageReader::u64() {
    return read_le<std::uint64_t>(*this, 8);
}

Result<void> MessageReader::bytes(std::size_t n, std::vector<std::uint8_t>& out) {
    while (n > 0) {
        if (auto r = ensure(); !r) return r;
        const std::size_t take = std::min(n, packet_.payload.size() - at_);
        out.insert(out.end(), packet_.payload.begin() + static_cast<std::ptrdiff_t>(at_),
                   packet_.payload.begin() + static_cast<std::ptrdiff_t>(at_ + take));
        at_ += take;
        n -= take;
    }
    return {};
}

bool MessageReader::lossy_text() const {
    return wire_.lossy_text;
}

Result<void> MessageReader::skip(std::size_t n) {
    while (n > 0) {
        if (auto r = ensure(); !r) return r;
        const std::size_t take = std::min(n, packet_.payload.size() - at_);
        at_ += take;
        n -= take;
    }
    return {};
}

Result<std::string> MessageReader::utf16(std::size_t units) {
    std::vector<std::uint8_t> raw;
    if (auto r = bytes(units * 2, raw); !r) return std::unexpected(r.error());
    return utf16le_to_utf8(raw);
}

Result<std::string> MessageReader::b_varchar() {
    auto n = u8();
    if (!n) return std::unexpected(n.error());
    return counted_text(*this, *n);
}

Result<std::string> MessageReader::us_varchar() {
    auto n = u16();
    if (!n) return std::unexpected(n.error());
    return counted_text(*this, *n);
}

Result<void> MessageReader::drain() {
    marked_ = false;
    token_packets_.clear();
    token_kept_ = 0;
    for (;;) {
        auto end = at_end();
        if (!end) return std::unexpected(end.error());
        if (*end) return {};
        at_ = packet_.payload.size();
    }
}

Result<std::string> utf16le_to_utf8(std::span<const std::uint8_t> b, bool lossy) {
    if (b.size() % 2 && !lossy)
        return std::unexpected(TdsError::io(IoKind::InvalidData, "Invalid UTF-16 data."));
    std::string out;
    out.reserve(b.size());
    constexpr std::uint32_t replacement = 0xFFFD;
    for (std::size_t i = 0; i < b.size(); i += 2) {
        std::uint32_t c =
            i + 1 < b.size() ? static_cast<std::uint32_t>(b[i] | b[i + 1] << 8) : replacement;
        if (c >= 0xD800 && c <= 0xDBFF) {
            const std::uint32_t lo =
                i + 3 < b.size() ? static_cast<std::uint32_t>(b[i + 2] | b[i + 3] << 8) : 0;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else if (lossy) {
                c = replacement;
            } else {
                return std::unexpected(TdsError::utf16());
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!lossy) return std::unexpected(TdsError::utf16());
            c = replacement;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::vector<std::uint8_t> utf8_to_utf16le(std::string_view s) {
    std::vector<std::uint8_t> out;
    out.reserve(s.size() * 2);
    auto put = [&](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c0 = static_cast<unsigned char>(s[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t n = 1;
        if (c0 < 0x80)
            c = c0;
        else if ((c0 >> 5) == 6 && i + 1 < s.size()) {
            c = (c0 & 0x1F) << 6 | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c0 >> 4) == 14 && i + 2 < s.size()) {
            c = (c0 & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c0 >> 3) == 30 && i + 3 < s.size()) {
            c = (c0 & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 |
                (s[i + 3] & 0x3F);
            n = 4;
        }
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

}  // namespace velmo::pernock
