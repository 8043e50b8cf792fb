#pragma once

// The server's text of dates, times, timestamps and numerics in the binary transfer format,
// written at a cursor into room the caller holds: a cell's text and a row written straight as
// JSON come from the same writers. Every text here is ASCII that needs no escaping in JSON.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace velmo::db::postgres::value {

// The number whose sizeof(T) bytes, in network order, begin at `at`.
template <typename T>
T network_number(const char* at) {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    std::memcpy(&value, at, sizeof(T));
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    return static_cast<T>(value);
}

// The most bytes each text below takes.
inline constexpr std::size_t kDateRoom = 24;
inline constexpr std::size_t kTimeRoom = 32;
inline constexpr std::size_t kTimestampRoom = 48;

// The day of the last date or timestamp written and its text: the values of a column often
// share their day, and the next one of the same day is written without the calendar.
struct DayMemo {
    static constexpr std::size_t kRoom = 16;
    std::int64_t day = std::numeric_limits<std::int64_t>::min();
    char text[kRoom] = {};
    std::uint8_t size = 0;
    bool bc = false;
};

// Each writes its text at `at` and gives the end.
char* put_date(char* at, std::int32_t days, DayMemo& memo);
char* put_time(char* at, std::int64_t microseconds);
char* put_timestamp(char* at, std::int64_t microseconds, bool with_zone, DayMemo& memo);

// A numeric read for put_numeric: at most kNumericRoom bytes of text.
struct NumericParts {
    std::int16_t weight = 0;
    std::uint16_t sign = 0;
    std::uint16_t scale = 0;
    std::string_view digits;  // base-10000 digits, two bytes each, big-endian
    // The most bytes its text takes.
    std::size_t room = 0;
};
inline constexpr std::size_t kNumericRoom = 128;

// None for a numeric too short to read, with a digit out of range, or whose text would be longer
// than the room: the general writer takes those.
std::optional<NumericParts> short_numeric(std::string_view bytes);
char* put_numeric(char* at, const NumericParts& numeric);

}  // namespace velmo::db::postgres::value
