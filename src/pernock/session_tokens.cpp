/*
 * Turns three kinds of session token into plain structs and reports failures as Result values.
 * ENVCHANGE and SESSIONSTATE state their length up front, so their bytes are pulled whole into a
 * local buffer and then parsed with a BodyCursor; bad contents or unused trailing bytes therefore
 * do not shift the reader's place in the stream. FEATUREEXTACK has no overall length and is read
 * straight from the reader until its end mark. No state is kept between calls.
 */
#include "pernock/session_tokens.h"

#include <vector>

#include "pernock/body_cursor.h"

namespace velmo::pernock {

namespace {

// Largest SESSIONSTATE body accepted; a length equal to it still passes. The length field is 32
// bits wide, so without this bound a single token could ask for a buffer of almost 4 GiB.
constexpr std::uint32_t max_session_state = 0x1000000;

// Carries the error of one Result into a function that returns a Result of another type. Call it
// only after r has tested false, since it reads r.error().
template <typename T>
std::unexpected<TdsError> fail(const Result<T>& r) {
    return std::unexpected(r.error());
}

// A length byte and that many bytes.
Result<std::vector<std::uint8_t>> byte_value(BodyCursor& c) {
    // A length of 0 is valid and gives an empty vector. The bytes go into a vector of their own,
    // so the result outlives the token body.
    auto n = c.le(1);
    if (!n) return fail(n);
    auto bytes = c.take(*n);
    if (!bytes) return fail(bytes);
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace

std::string lower_hex(std::uint8_t b) {
    static constexpr char digits[] = "0123456789abcdef";
    // The high digit is written only when it is not zero: 0x15 gives "15", 0x0e gives "e" and 0
    // gives "0".
    std::string out = b >= 16 ? std::string(1, digits[b >> 4]) : "";
    return out + digits[b & 15];
}

Result<std::uint32_t> parse_u32(std::string_view text) {
    if (text.empty())
        return std::unexpected(TdsError::parse_int("cannot parse integer from empty string"));
    if (text.front() == '+') text.remove_prefix(1);
    // A lone "+" is empty once its sign is removed, so emptiness is tested a second time. A second
    // sign, as in "++1", fails the digit test below.
    if (text.empty()) return std::unexpected(TdsError::parse_int("invalid digit found in string"));
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::unexpected(TdsError::parse_int("invalid digit found in string"));
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps value below 2^32 before the next multiplication, so the
        // 64-bit sum cannot wrap however long the text is. "4294967295" passes and "4294967296" is
        // refused; leading zeros do no harm.
        if (value > 0xFFFFFFFFu)
            return std::unexpected(TdsError::parse_int("number too large to fit in target type"));
    }
    return static_cast<std::uint32_t>(value);
}

Result<TokenEnvChange> decode_env_change(MessageReader& reader) {
    auto length = reader.u16();
    if (!length) return fail(length);
    std::vector<std::uint8_t> body;
    // From here on the reader stands behind the token, whatever the parsing below makes of the
    // body.
    if (auto ok = reader.bytes(*length, body); !ok) return std::unexpected(ok.error());
    BodyCursor c(body);
    auto kind = c.le(1);
    if (!kind) return fail(kind);
    TokenEnvChange env;
    env.kind = static_cast<std::uint8_t>(*kind);
    // Kinds 1 to 20 except 14 pass. Those without a case of their own end in the default branch
    // with just the kind set, so their data is accepted unread.
    if (env.kind == 0 || env.kind == 14 || env.kind > 20)
        return protocol_error("invalid envchange type " + lower_hex(env.kind));
    switch (env.kind) {
        case 1:     // database
        case 4:     // packet size, as decimal texts
        case 13: {  // mirror partner: its name alone
            auto now = c.b_varchar();
            if (!now) return fail(now);
            env.new_text = std::move(*now);
            // The mirror partner has no old value to read, so it leaves before the second text.
            if (env.kind == 13) break;
            auto before = c.b_varchar();
            if (!before) return fail(before);
            env.old_text = std::move(*before);
            // Both texts must be numbers: an empty old size fails the whole token, just as a
            // malformed new one does. The texts stay in env beside the parsed sizes.
            if (env.kind == 4) {
                auto new_size = parse_u32(env.new_text);
                if (!new_size) return fail(new_size);
                auto old_size = parse_u32(env.old_text);
                if (!old_size) return fail(old_size);
                env.new_packet_size = *new_size;
                env.old_packet_size = *old_size;
            }
            break;
        }
        case 2: {  // language: kept for the session when it reads, else ignored
            auto now = c.b_varchar();
            // An unreadable language text leaves new_text empty and the token still succeeds,
            // unlike the other text kinds, where it is an error.
            if (now) env.new_text = std::move(*now);
            break;
        }
        case 7: {  // collation
            auto now = byte_value(c);
            if (!now) return fail(now);
            auto before = byte_value(c);
            if (!before) return fail(before);
            env.new_bytes = std::move(*now);
            env.old_bytes = std::move(*before);
            break;
        }
        case 8:
        case 11: {  // begin, or enlist in a distributed transaction
            auto n = c.le(1);
            if (!n) return fail(n);
            // The length byte has to be exactly 8, so a descriptor that reaches new_bytes has that
            // size; the old value that may follow is not read.
            if (*n != 8)
                return protocol_error("ENVCHANGE transaction descriptor length " +
                                      std::to_string(*n) + ", expected 8");
            auto descriptor = c.take(8);
            if (!descriptor) return fail(descriptor);
            env.new_bytes.assign(descriptor->begin(), descriptor->end());
            break;
        }
        case 20: {  // routing
            // The kind byte, three skipped bytes, port and unit count add up to 1 + 3 + 2 + 2 = 8
            // bytes. This test is what allows the two le(2) results below to be dereferenced
            // unchecked.
            if (c.size() < 8)
                return std::unexpected(
                    TdsError::io(IoKind::UnexpectedEof, "failed to fill whole buffer"));
            (void)c.take(3);  // routing data length, protocol
            env.routing_port = static_cast<std::uint16_t>(*c.le(2));
            const std::uint64_t units = *c.le(2);
            // The count is in UTF-16 code units of two bytes, so a host of 9 units takes 18 bytes.
            // Held in 64 bits, the doubled count cannot overflow.
            auto raw = c.take(units * 2);
            if (!raw) return fail(raw);
            auto host = utf16le_to_utf8(*raw);
            if (!host) return std::unexpected(TdsError::utf16());
            env.routing_host = std::move(*host);
            break;
        }
        default:
            break;  // commit, rollback, defect, and what carries nothing the client uses
    }
    return env;
}

Result<TokenSessionState> decode_session_state(MessageReader& reader) {
    auto length = reader.u32();
    if (!length) return fail(length);
    if (*length > max_session_state)
        return protocol_error("SESSIONSTATE token length " + std::to_string(*length) +
                              " exceeds the maximum");
    std::vector<std::uint8_t> body;
    if (auto ok = reader.bytes(*length, body); !ok) return std::unexpected(ok.error());
    // At least five bytes are needed for the sequence number and the status, which are
    // dereferenced unchecked below. Exactly five is valid and means no entries.
    if (body.size() <= 4)
        return protocol_error("SESSIONSTATE token too short to contain SeqNo and Status");
    BodyCursor c(body);
    TokenSessionState state;
    state.seq_no = static_cast<std::uint32_t>(*c.le(4));
    state.status = static_cast<std::uint8_t>(*c.le(1));
    while (c.left() > 0) {
        // The loop condition guarantees this one byte, so id needs no check of its own; the length
        // byte after it may be missing and is tested.
        auto id = c.le(1);
        auto short_length = c.le(1);
        if (!short_length) return fail(short_length);
        std::uint64_t n = *short_length;
        // 0xFF is not a length but announces a 4-byte one. Lengths up to 254 fit the short form:
        // the bytes 03 02 AA BB are entry 3 with the data AA BB.
        if (n == 0xFF) {
            auto long_length = c.le(4);
            if (!long_length) return fail(long_length);
            n = *long_length;
        }
        // Compared before taking, so the take below has its bytes and is dereferenced without a
        // test. An entry that ends exactly at the end of the body passes.
        if (n > c.left())
            return protocol_error("SESSIONSTATE entry length " + std::to_string(n) +
                                  " exceeds the " + std::to_string(c.left()) +
                                  " bytes remaining in the token");
        auto data = c.take(n);
        state.states.push_back({static_cast<std::uint8_t>(*id),
                                std::vector<std::uint8_t>(data->begin(), data->end())});
    }
    return state;
}

Result<TokenFeatureExtAck> decode_feature_ext_ack(MessageReader& reader) {
    TokenFeatureExtAck ack;
    for (;;) {
        auto id = reader.u8();
        if (!id) return fail(id);
        // The end mark is the sole successful way out; a stream that ends earlier comes back as
        // the reader's error. An end mark straight away gives an empty list.
        if (*id == 0xFF) return ack;
        if (*id != 0x02) return protocol_error("unsupported feature " + std::to_string(*id));
        auto length = reader.u32();
        if (!length) return fail(length);
        // Checked before the bytes are read, so the 32-bit length cannot cause a large read.
        // Length 0 is stored as an empty nonce, and a repeated feature adds a further entry
        // instead of replacing the first.
        if (*length != 0 && *length != 32)
            return protocol_error("invalid Feature_Ext_Ack token: invalid data length " +
                                  std::to_string(*length));
        std::vector<std::uint8_t> nonce;
        if (auto ok = reader.bytes(*length, nonce); !ok) return std::unexpected(ok.error());
        ack.features.emplace_back(*id, std::move(nonce));
    }
}

}  // namespace velmo::pernock
