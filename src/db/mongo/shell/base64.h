#pragma once

// Standard Base64 (RFC 4648 alphabet) of binary values: written padded, read with or without
// padding, nothing else accepted.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::mongo::shell {

void append_base64(std::string& out, std::string_view bytes);
std::optional<std::string> decode_base64(std::string_view text);
// The value (0-63) of one character of the alphabet; -1 for any other character.
int base64_digit(char c);

}  // namespace velmo::db::mongo::shell
