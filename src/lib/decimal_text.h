#pragma once

// Counts and lifetimes that servers send as text: an optional "+" and decimal digits, nothing
// else, and a value that fits 64 bits.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::lib {

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

}  // namespace velmo::lib
