#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::db::sql {

// The number a MySQL BIT value is typed as: decimal digits, or a bit or hexadecimal literal as
// the server reads one (b'101', 0b101, x'05', 0x05), white space around it aside. None for any
// other text and for a number past 64 bits, which no BIT column holds.
std::optional<std::uint64_t> mysql_bit_number(std::string_view text);

}  // namespace velmo::db::sql
