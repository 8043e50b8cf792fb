#pragma once

// Result values of the MySQL family as cells: text-protocol bytes and prepared-protocol typed
// values, and the lower-case type name of a result column.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"

namespace velmo::db::mysql {

// What the rules read of a result column's description.
struct ColumnInfo {
    std::string name;
    std::uint8_t type = 0;  // the protocol type code
    std::uint16_t flags = 0;
    std::uint16_t charset = 0;
    std::uint32_t length = 0;
};

inline constexpr std::uint16_t kUnsignedFlag = 0x20;
inline constexpr std::uint16_t kBinaryFlag = 0x80;
inline constexpr std::uint16_t kBinaryCharset = 63;
inline constexpr std::uint8_t kBitType = 16;

// Decodes a text-protocol value (none is NULL) or a byte value of the prepared protocol: NULL
// and numbers are set on `cell`; for a text, byte or date-time value it returns the kind the
// bytes are kept as, for the caller to store where it keeps payloads.
std::optional<driver::CellKind> decode_value(std::optional<std::string_view> bytes,
                                             const ColumnInfo& column, driver::CellValue& cell);

// The value as a cell of its own.
driver::CellValue cell_from_bytes(std::optional<std::string_view> bytes, const ColumnInfo& column);

// Sets cell `column_index` of row `row` of `rows` to the value; a payload goes to the arena of
// the row's block.
void store_value(std::optional<std::string_view> bytes, const ColumnInfo& column,
                 driver::ResultSet& rows, std::size_t row, std::size_t column_index);

// The fields of a prepared-protocol date, datetime or timestamp.
struct DateValue {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    unsigned long microsecond = 0;
    // A datetime or timestamp: the time is written at midnight too, as the text protocol does.
    bool has_time = false;
};
struct TimeValue {
    bool negative = false;
    unsigned days = 0, hours = 0, minutes = 0, seconds = 0;
    unsigned long microseconds = 0;
};
// The texts written into a buffer of the caller's, which the answer points into: a million
// prepared-protocol dates then cost no allocation each.
using TemporalBuffer = std::array<char, 48>;
std::string_view format_date(const DateValue& date, TemporalBuffer& out);
std::string_view format_time(const TimeValue& time, TemporalBuffer& out);
std::string date_text(const DateValue& date);
std::string time_text(const TimeValue& time);

// Reads a single-precision value through its shortest decimal, so 0.1f shows as 0.1.
double widen_float(float value);

std::optional<std::string> column_type_name(const ColumnInfo& column);

// Decimal text read whole: optional "+" (and "-" when signed), digits only.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<std::int64_t> parse_signed(std::string_view text);

}  // namespace velmo::db::mysql
