/*
 * Turns bytes into padded Base64 and back, both directions resting on one alphabet: the writer
 * indexes it directly, the reader uses a reverse table built from it at compile time. Reading is
 * strict, so a foreign character, an impossible length or stray low bits give no result instead of
 * partial bytes.
 */
#include "db/mongo/shell/base64.h"

#include <array>
#include <cstdint>

namespace velmo::db::mongo::shell {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every entry starts at -1, so whatever the alphabet does not name is refused, "=" included.
// Indexing goes through unsigned char because a plain char of 0x80 or above may be negative.
constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = decode_table();

}  // namespace

// Appends without clearing `out`. Three bytes form one 24-bit number cut into four 6-bit digits:
// "Man" is 0x4D616E, digits 19, 22, 5, 46, written "TWFu". A single last byte "M" gives "TQ==".
void append_base64(std::string& out, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto n = bytes.size();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (n - i == 1) {
        const std::uint32_t v = p[i] << 16;
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (n - i == 2) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
}

int base64_digit(char c) {
    return kDecode[static_cast<unsigned char>(c)];
}

std::optional<std::string> decode_base64(std::string_view text) {
    // Padding is removed only from a text of full length; in "TQ=" the "=" stays and fails the
    // table lookup below.
    if (text.size() % 4 == 0 && !text.empty()) {
        if (text.ends_with("=="))
            text.remove_suffix(2);
        else if (text.ends_with('='))
            text.remove_suffix(1);
    }
    // One character beyond a group of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto d = kDecode[static_cast<unsigned char>(c)];
        if (d < 0) return std::nullopt;
        // Old bits fall off the top of the 32-bit buffer without harm, since at most 12 unread
        // bits are pending at any time.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Bits left over past the last whole byte must be zero in a canonical text.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace velmo::db::mongo::shell
