#pragma once

// Counts as decimal text, both ways.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::lib {

// Counts and lifetimes that servers send as text: an optional "+" and decimal digits, nothing
// else, and a value that fits 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The same text read as a Redis database number: none above the u32 range.
std::optional<std::uint32_t> parse_database_number(std::string_view text);

// A count with a comma every three digits: 1234567 as "1,234,567".
std::string format_thousands(std::uint64_t value);

// A size in steps of 1024: "1023 B", "1.5 KB", "100 KB", "1024 TB"; one decimal below 100 unless
// the fraction is under 0.05, the stored double rounded to nearest, ties to even.
std::string format_byte_size(std::uint64_t bytes);

}  // namespace velmo::lib
