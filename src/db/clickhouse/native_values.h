#pragma once

// The texts of binary values exactly as ClickHouse's text answer writes them: dates and times in
// UTC, wide integers, UUIDs and IPv4 addresses. Each writes into a small buffer the caller owns.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmo::db::clickhouse::native {

// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" and that with a fraction of `scale` digits. One writer
// serves a column: each text lives until its next call.
class DateText {
  public:
    std::string_view of_days(std::int64_t days);
    std::string_view of_seconds(std::int64_t seconds);
    std::string_view of_ticks(std::int64_t ticks, std::uint32_t scale);
    // As old servers show them: zero as "0000-00-00" (" 00:00:00"), and a day past the last
    // their calendar holds as 1970-01-01.
    std::string_view of_old_days(std::uint16_t days);
    std::string_view of_old_seconds(std::uint32_t seconds);

  private:
    // Neighbouring rows mostly share their day: its text is kept.
    char* date_digits(char* out, std::int64_t days);
    char* date_time_digits(char* out, std::int64_t seconds);

    char text_[40];
    std::int64_t cached_day_ = INT64_MIN;
    char cached_date_[24];
    std::size_t cached_size_ = 0;
};

// The decimal text of a 128-bit little-endian integer.
class WideText {
  public:
    std::string_view of_int128(const char* bytes);
    std::string_view of_uint128(const char* bytes);

  private:
    char text_[48];
};

// 8-4-4-4-12 lowercase hex: the first 8 bytes are the high half, the next 8 the low half, each
// little-endian. `out` holds 36 bytes.
std::string_view uuid_text(const char* bytes, char* out);
// Dotted decimal, the highest byte first. `out` holds 16 bytes.
std::string_view ipv4_text(std::uint32_t address, char* out);

// A Float32's value as its cell holds it: the double the text answer's shortest decimal of it
// reads back as.
double float32_cell_value(float value);
// Every NaN as the one quiet NaN.
double normal_nan(double value);

}  // namespace velmo::db::clickhouse::native
