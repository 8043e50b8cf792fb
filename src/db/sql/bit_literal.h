#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::db::sql {

// The number a MySQL BIT value is typed as: decimal digits, or a bit or hexadecimal literal as
// the server reads one (b'101', 0b101, x'05', 0x05), white space around it aside. None for any
// other text and for a number past 64 bits, which no BIT column holds.
std::optional<std::uint64_t> mysql_bit_number(std::string_view text);

// The M of a BIT(M) column type (1 without one), at most 64.
unsigned mysql_bit_width(std::string_view type);

// mysql_bit_number of a text, none past what a column of `type` holds, as the commit refuses it.
std::optional<std::uint64_t> mysql_bit_value(std::string_view text, std::string_view type);

// A BIT value's big-endian bytes (at most 8) as its number.
std::uint64_t mysql_bit_bytes_number(std::string_view bytes);

}  // namespace velmo::db::sql
