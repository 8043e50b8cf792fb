#pragma once

// Standard Base64 (RFC 4648 alphabet) of binary values: written padded, read with or without
// padding, nothing else accepted.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::mongo::shell {

void append_base64(std::string& out, std::string_view bytes);
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace velmo::db::mongo::shell
