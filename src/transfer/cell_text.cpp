/*
 * Turns hex text into bytes, recognises the byte-literal forms of a cell and words the related
 * messages. parse_binary_text strips the wrapper of a literal and leaves the digits to parse_hex,
 * so both report bad digits with the same HexError. Nothing is kept between calls.
 */
#include "transfer/cell_text.h"

#include "lib/i18n.h"
#include "lib/white_space.h"
#include "transfer/display.h"

namespace velmo::transfer {

using lib::i18n::t;

namespace {

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    return text;
}

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::expected<std::string, HexError> parse_hex(std::string_view text) {
    text = lib::trim_white_space(text);
    if (text.empty()) return std::unexpected(HexError::Empty);
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    // The digits are checked before their number, so "0xABG" is NotHex rather than OddDigits, and
    // the loop below never combines a -1.
    for (const char c : text)
        if (nibble(c) < 0) return std::unexpected(HexError::NotHex);
    if (text.size() % 2 != 0) return std::unexpected(HexError::OddDigits);
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes += static_cast<char>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    return bytes;
}

BinaryText parse_binary_text(std::string_view text) {
    text = lib::trim_white_space(text);
    if (text.size() < 2) return NotBinary{};
    const auto hex = [](std::string_view digits) -> BinaryText {
        // The prefix is put back so that no digits at all, as in X'', gives zero bytes; parse_hex
        // answers Empty to a wholly empty text.
        auto bytes = parse_hex("0x" + std::string(digits));
        if (!bytes) return bytes.error();
        return std::move(*bytes);
    };
    if (text.starts_with("\\x")) return hex(text.substr(2));
    if (text.starts_with("X'") || text.starts_with("x'")) {
        // In a lone X' the opening apostrophe would pass as the closing one and size() - 3 would
        // wrap around. X'' has size 3 and leaves zero digits.
        if (text.size() == 2 || !text.ends_with('\'')) return HexError::NotHex;
        return hex(text.substr(2, text.size() - 3));
    }
    if (text.starts_with("0x") || text.starts_with("0X")) return hex(text.substr(2));
    return NotBinary{};
}

std::string hex_error_text(HexError error) {
    switch (error) {
        case HexError::Empty:
            return t("table.binary.hex_empty");
        case HexError::NotHex:
            return t("table.binary.hex_not_hex");
        case HexError::OddDigits:
            return t("table.binary.hex_odd_digits");
    }
    return {};
}

std::string counts_text(std::string_view text) {
    return t("table.cell.stats_chars_bytes",
             {{"chars", display::char_count(text)}, {"bytes", text.size()}});
}

bool looks_like_json(std::string_view text) {
    text = trimmed(text);
    // Only the first character is judged, so "[abc" counts too.
    return !text.empty() && (text.front() == '{' || text.front() == '[');
}

}  // namespace velmo::transfer
