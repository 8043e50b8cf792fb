#pragma once

// The text rules the cell dialogs and the CSV import share: hex text for binary cells (an
// optional 0x, pairs of hex digits, no blanks inside; "0x" alone is zero bytes), byte literals,
// the counts line, whether a text looks like JSON.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace velmo::transfer {

enum class HexError : std::uint8_t { Empty, NotHex, OddDigits };

std::expected<std::string, HexError> parse_hex(std::string_view text);

// A text with none of the byte-literal forms: the caller decides what it is.
struct NotBinary {
    friend bool operator==(NotBinary, NotBinary) = default;
};
// The decoded bytes, the reason a byte literal was refused, or NotBinary.
using BinaryText = std::variant<std::string, HexError, NotBinary>;
// A byte literal as engines write them: \xcafe (PostgreSQL bytea), X'CAFE' or x'cafe' (SQL),
// 0xCAFE; white space around it is ignored.
BinaryText parse_binary_text(std::string_view text);
// "Enter hex content, e.g. 0xCAFE" and the other two, in the active language.
std::string hex_error_text(HexError error);
// "%{chars} chars · %{bytes} bytes" of the text.
std::string counts_text(std::string_view text);
// After leading white space the text starts with "{" or "[".
bool looks_like_json(std::string_view text);

}  // namespace velmo::transfer
