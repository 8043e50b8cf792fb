#pragma once

// The text rules the cell dialogs share: hex text for binary cells (an optional 0x, pairs of hex
// digits, no blanks inside; "0x" alone is zero bytes), the counts line, whether a text looks
// like JSON.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace velmo::transfer {

enum class HexError : std::uint8_t { Empty, NotHex, OddDigits };

std::expected<std::string, HexError> parse_hex(std::string_view text);

// A cell of a byte column read from a file: the byte-literal forms "\\x..." (PostgreSQL bytea
// hex), X'...' or x'...' (SQL) and 0x...; anything else is not a byte literal and the caller
// decides what it means.
struct BinaryText {
    struct Bytes {
        std::string bytes;
    };
    struct Invalid {
        HexError error;
    };
    struct NotBinary {};
    std::variant<Bytes, Invalid, NotBinary> value;
};
BinaryText parse_binary_text(std::string_view text);
// "Enter hex content, e.g. 0xCAFE" and the other two, in the active language.
std::string hex_error_text(HexError error);
// "%{chars} chars · %{bytes} bytes" of the text.
std::string counts_text(std::string_view text);
// After leading white space the text starts with "{" or "[".
bool looks_like_json(std::string_view text);

}  // namespace velmo::transfer
