/*
 * Decodes login, message, completion, table-name and federated-authentication tokens, and renders
 * a completion token as log text. Tokens with a length are read whole, or after a checked fixed
 * header, and then parsed through a BodyCursor, so trailing bytes that the parser does not use are
 * dropped without disturbing the stream. DONE carries no length, so its size follows from the TDS
 * version passed in. That version must be the one in force on the connection, because the field
 * widths depend on it.
 */
#include "pernock/status_tokens.h"

#include <algorithm>
#include <array>
#include <vector>

#include "pernock/body_cursor.h"

namespace velmo::pernock {

namespace {

// The login answer must name one of these exact values; there is no range test, so 0x74000003 is
// refused although its neighbour 0x74000004 passes.
constexpr std::array<std::uint32_t, 7> tds_versions = {
    0x70000000, 0x71000000, 0x71000001, 0x72090002, 0x730A0003, 0x730B0003, 0x74000004};

// A 32-bit length above this is refused before anything is allocated for it.
constexpr std::uint32_t max_fed_auth_info = 0x1000000;

// Hands the error of a failed Result on to a function with another value type; r must hold an
// error.
template <typename T>
std::unexpected<TdsError> fail(const Result<T>& r) {
    return std::unexpected(r.error());
}

// Moves the reader past the body in one step, before any of its contents are judged.
Result<std::vector<std::uint8_t>> body_of(MessageReader& reader, std::size_t length) {
    std::vector<std::uint8_t> body;
    if (auto ok = reader.bytes(length, body); !ok) return std::unexpected(ok.error());
    return body;
}

// `units` UTF-16 code units off the cursor, decoded strictly; `invalid` names a failed decoding.
Result<std::string> units_text(BodyCursor& cursor, std::uint64_t units, const char* invalid) {
    // Callers pass counts that came from at most 32 bits, so doubling them in 64 bits cannot
    // overflow.
    auto raw = cursor.take(units * 2);
    if (!raw) return fail(raw);
    auto text = utf16le_to_utf8(*raw);
    if (!text) return protocol_error(invalid);
    return text;
}

// A count of `width` bytes, then that many UTF-16 code units.
Result<std::string> counted_text(BodyCursor& cursor, std::size_t width, const char* invalid) {
    // The count is in code units, not bytes: a count of 3 takes 6 bytes. Zero gives an empty
    // string.
    auto units = cursor.le(width);
    if (!units) return fail(units);
    return units_text(cursor, *units, invalid);
}

}  // namespace

Result<TokenLoginAck> decode_login_ack(MessageReader& reader) {
    auto length = reader.u16();
    if (!length) return fail(length);
    // Too short for the interface byte and the four version bytes. The stated bytes are skipped so
    // that the reader ends behind the token, and the subtraction of 5 further down cannot go below
    // zero.
    if (*length <= 4) {
        if (auto ok = reader.skip(*length); !ok) return std::unexpected(ok.error());
        return protocol_error("Login ACK: token length shorter than fixed header");
    }
    TokenLoginAck ack;
    auto interface = reader.u8();
    if (!interface) return fail(interface);
    ack.interface = *interface;
    std::vector<std::uint8_t> version;  // big-endian on the wire
    if (auto ok = reader.bytes(4, version); !ok) return std::unexpected(ok.error());
    // The first byte goes to the top: 74 00 00 04 becomes 0x74000004. The reader's integer calls
    // are not used here because this field's byte order differs from that of the token's other
    // numbers.
    ack.tds_version = static_cast<std::uint32_t>(version[0] << 24 | version[1] << 16 |
                                                 version[2] << 8 | version[3]);
    // Refused before the rest of the body is read, so after this error the reader has not been
    // moved to the next token.
    if (std::ranges::find(tds_versions, ack.tds_version) == tds_versions.end())
        return protocol_error("Login ACK: Invalid TDS version");
    // The interface byte and the version, five bytes in all, are already consumed; what is left
    // holds the program name and its version.
    auto body = body_of(reader, *length - 5u);
    if (!body) return fail(body);
    BodyCursor cursor(*body);
    auto program = counted_text(cursor, 1, "Login ACK: ProgName is not valid UTF-16");
    if (!program) return fail(program);
    ack.program = std::move(*program);
    auto program_version = cursor.le(4);
    if (!program_version) return fail(program_version);
    ack.program_version = static_cast<std::uint32_t>(*program_version);
    return ack;
}

Result<TokenError> decode_server_message(MessageReader& reader, std::uint32_t tds_version) {
    auto length = reader.u16();
    if (!length) return fail(length);
    auto body = body_of(reader, *length);
    if (!body) return fail(body);
    BodyCursor cursor(*body);
    constexpr const char* invalid = "ERROR/INFO token string is not valid UTF-16";
    TokenError e;
    auto code = cursor.le(4);
    if (!code) return fail(code);
    e.code = static_cast<std::uint32_t>(*code);
    auto state = cursor.le(1);
    if (!state) return fail(state);
    e.state = static_cast<std::uint8_t>(*state);
    auto error_class = cursor.le(1);
    if (!error_class) return fail(error_class);
    e.error_class = static_cast<std::uint8_t>(*error_class);
    // The three texts follow one another on the wire in this order. The message has a 2-byte
    // count, the server and procedure names a 1-byte one, so reordering the list would misread the
    // body.
    for (auto [field, width] : {std::pair{&e.message, 2}, {&e.server, 1}, {&e.procedure, 1}}) {
        auto text = counted_text(cursor, static_cast<std::size_t>(width), invalid);
        if (!text) return fail(text);
        *field = std::move(*text);
    }
    // The width depends on the version: 0x72090002 lies above the threshold and reads 4 bytes,
    // 0x71000001 reads 2.
    auto line = cursor.le(tds_version > tds_72_or_later_above ? 4 : 2);
    if (!line) return fail(line);
    e.line = static_cast<std::uint32_t>(*line);
    return e;
}

// The token is 12 bytes long with a 64-bit row count and 8 with a 32-bit one. Nothing on the wire
// states which, so a wrong tds_version would leave the reader in the middle of this token or
// inside the next one.
Result<TokenDone> decode_done(MessageReader& reader, TokenDone::Kind kind,
                              std::uint32_t tds_version) {
    TokenDone done;
    done.kind = kind;
    auto status = reader.u16();
    if (!status) return fail(status);
    // Bits outside the mask vanish here: 0x0211 is stored as 0x0011.
    done.status = static_cast<std::uint16_t>(*status & done_status_mask);
    auto command = reader.u16();
    if (!command) return fail(command);
    done.current_command = *command;
    if (tds_version > tds_72_or_later_above) {
        auto rows = reader.u64();
        if (!rows) return fail(rows);
        done.rows = *rows;
    } else {
        auto rows = reader.u32();
        if (!rows) return fail(rows);
        done.rows = *rows;
    }
    return done;
}

std::string done_text(const TokenDone& done) {
    // Together these bits make up done_status_mask, so a status from decode_done has a name for
    // each bit that is set.
    static constexpr std::pair<std::uint16_t, const char*> flags[] = {
        {0x001, "More"},      {0x002, "Error"},      {0x004, "Inexact"},  {0x010, "Count"},
        {0x020, "Attention"}, {0x080, "RpcInBatch"}, {0x100, "SrvError"},
    };
    // Bits come off the low end and go in at the front, which gives binary without leading zeros:
    // 0x11 becomes "10001". A status of 0 leaves the text empty and is written as "0" below.
    std::string bits;
    for (std::uint16_t rest = done.status; rest != 0; rest >>= 1)
        bits.insert(0, 1, rest & 1 ? '1' : '0');
    std::string out = "Done with status DoneStatus(0b" + (bits.empty() ? std::string("0") : bits);
    std::string names;
    for (const auto& [bit, name] : flags) {
        if ((done.status & bit) == 0) continue;
        if (!names.empty()) names += " | ";
        names += name;
    }
    if (!names.empty()) out += ", " + names;
    out += ")";
    // No row note is added for a count of zero; one row gets the singular form.
    if (done.rows == 1) out += " (1 row left)";
    if (done.rows > 1) out += " (" + std::to_string(done.rows) + " rows left)";
    return out;
}

Result<TokenTabName> decode_tab_name(MessageReader& reader) {
    auto length = reader.u16();
    if (!length) return fail(length);
    auto body = body_of(reader, *length);
    if (!body) return fail(body);
    BodyCursor cursor(*body);
    TokenTabName token;
    while (cursor.left() > 0) {
        // The loop condition guarantees this byte. A part count of 0 is accepted and yields a
        // table with no parts.
        const auto parts = *cursor.le(1);
        TableName table;
        for (std::uint64_t i = 0; i < parts; ++i) {
            auto units = cursor.le(2);
            if (!units) return protocol_error("TABNAME token truncated while reading part length");
            // Tested ahead of units_text so that a cut-off name gets this token's own message; the
            // decoding can then fail on malformed UTF-16 alone.
            if (cursor.left() < *units * 2)
                return protocol_error("TABNAME token truncated while reading part name");
            auto part = units_text(cursor, *units, "TABNAME token part is not valid UTF-16");
            if (!part) return fail(part);
            table.parts.push_back(std::move(*part));
        }
        token.tables.push_back(std::move(table));
    }
    return token;
}

Result<TokenFedAuthInfo> decode_fed_auth_info(MessageReader& reader) {
    auto length = reader.u32();
    if (!length) return fail(length);
    if (*length > max_fed_auth_info)
        return protocol_error("FEDAUTHINFO token length " + std::to_string(*length) +
                              " exceeds the maximum");
    auto body = body_of(reader, *length);
    if (!body) return fail(body);
    const std::uint64_t size = body->size();
    // Guarantees the four bytes of the entry count, which is dereferenced unchecked.
    if (size < 4) return protocol_error("FEDAUTHINFO token truncated while reading a DWORD");
    BodyCursor cursor(*body);
    const std::uint64_t entries = *cursor.le(4);
    TokenFedAuthInfo info;
    for (std::uint64_t i = 0; i < entries; ++i) {
        // The entries form a table after the 4-byte count, nine bytes each: an id, a length and an
        // offset. Entry 1 starts at 4 + 9 = 13 and needs a body of at least 22 bytes. An
        // exaggerated count stops at the first entry that does not fit, so the loop is bounded by
        // the body size.
        const std::uint64_t at = 4 + 9 * i;
        if (size <= at)
            return protocol_error("FEDAUTHINFO token truncated while reading an option id");
        if (size < at + 9)
            return protocol_error("FEDAUTHINFO token truncated while reading a DWORD");
        const std::uint8_t id = (*body)[at];
        BodyCursor entry(std::span<const std::uint8_t>(*body).subspan(at + 1, 8));
        const std::uint64_t data_length = *entry.le(4);
        const std::uint64_t offset = *entry.le(4);
        // Offsets count from the start of the body, the entry count included. Both values come
        // from 32 bits, so their 64-bit sum cannot wrap; data that ends exactly at the end of the
        // body is valid.
        if (offset + data_length > size)
            return protocol_error("FEDAUTHINFO token data offset out of bounds");
        constexpr const char* invalid = "FEDAUTHINFO token data is not valid UTF-16";
        // Halving an odd length would silently lose its last byte, so it is refused first.
        if (data_length % 2 != 0) return protocol_error(invalid);
        BodyCursor data(std::span<const std::uint8_t>(*body).subspan(offset, data_length));
        auto text = units_text(data, data_length / 2, invalid);
        if (!text) return fail(text);
        // Other ids are dropped, but their data has still had to be in bounds and valid UTF-16.
        // When an id repeats, the last entry wins.
        if (id == 1) info.sts_url = std::move(*text);
        if (id == 2) info.spn = std::move(*text);
    }
    return info;
}

}  // namespace velmo::pernock
