#pragma once

// The server's text of uuids, intervals, UTC offsets and money amounts, written into a buffer
// the caller holds on its stack: a cell gets its text without a string of its own.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmo::db::postgres::value {

using TextOut = fmt::basic_memory_buffer<char, 128>;

inline constexpr std::size_t kUuidBytes = 16;
inline constexpr std::size_t kUuidRoom = 36;
// The server keeps the offsets of times with a zone within 15:59:59 either way.
inline constexpr std::int32_t kMaxZoneSeconds = 15 * 3600 + 59 * 60 + 59;

// Appends `value` with at least `width` digits (leading zeros).
void append_padded(TextOut& out, std::uint64_t value, int width);
// Appends "." and the microseconds without their trailing zeros; nothing for none.
void append_fraction(TextOut& out, std::int64_t microseconds);
void append_interval(TextOut& out, std::int32_t months, std::int32_t days,
                     std::int64_t microseconds);
void append_utc_offset(TextOut& out, std::int32_t seconds_east);
void append_money(TextOut& out, std::int64_t cents);
// Writes the text of the first 16 of `bytes` (there must be as many) at `at` and gives the end.
char* put_uuid(char* at, std::string_view bytes);

}  // namespace velmo::db::postgres::value
