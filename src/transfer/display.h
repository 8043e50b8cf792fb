#pragma once

// How the grid writes values: classifiers of column type names (in any letter case, ClickHouse's
// Nullable and LowCardinality wrappers removed) and the formatters that turn a cell into text.
// Pure functions, no Qt: the cell painter, the column widths and the copies are built on them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"

namespace velmo::transfer::display {

using db::driver::CellValue;

enum class TypeKind : std::uint8_t { Other = 0, Boolean = 1, Json = 2 };
enum class StatusTone : std::uint8_t { Neutral = 1, Success = 2, Danger = 3, Warning = 4 };

// Leading and trailing Unicode whitespace removed.
std::string_view trim(std::string_view text);

std::string_view unwrap_type_wrappers(std::string_view type);
// The text up to the first whitespace or "(".
std::string_view base_type_word(std::string_view type);
TypeKind column_type_kind(std::string_view type);
std::optional<int> decimal_scale(std::string_view type);
bool is_decimal_type(std::string_view type);
bool is_status_column(std::string_view column_name, std::string_view type);
StatusTone status_tone(std::string_view text);

std::optional<bool> cell_as_bool(const CellValue& value);
std::optional<std::string> format_fixed_decimal(const CellValue& value, int scale);
std::optional<std::string> format_decimal_text(std::string_view text, int scale);

struct DateTimeHalves {
    std::string_view date;
    std::string time;
};
DateTimeHalves split_datetime(std::string_view text);
std::string datetime_one_line(std::string_view text);
std::string collapse_whitespace(std::string_view text);
// Line breaks as blanks: "\r\n", "\n" and a lone "\r" each become one blank, so that a value
// with a return never looks like the same value without it.
std::string one_line(std::string_view text);

// The first `count` characters and "..." when the text is longer; the flag says it was cut.
std::pair<std::string, bool> truncate_chars(std::string_view text, std::size_t count);
// truncate_chars of collapse_whitespace: the one-line preview of a long value.
std::pair<std::string, bool> collapsed_preview(std::string_view text, std::size_t count);
std::size_t char_count(std::string_view text);

// "0x" and two upper-case hex digits per byte for the first `limit` bytes, "…" when cut.
std::string hex_preview(std::string_view bytes, std::optional<std::size_t> limit);
// "0x" and two lower-case hex digits per byte (delimited copies and JSON).
std::string hex_text(std::string_view bytes);
// hex_text written at `at`, which has room for 2 + 2 * size bytes; the end of what it wrote.
char* put_hex_text(std::string_view bytes, char* at);

// The fewest digits that read back as the same double, never an exponent; NaN, inf, -inf.
std::string float_text(double value);
// float_text written at `at`, which has room for kFloatTextRoom bytes; the end of what it wrote.
inline constexpr std::size_t kFloatTextRoom = 400;
char* put_float_text(double value, char* at);
// The length of float_text, mostly without writing it.
std::size_t float_text_size(double value);
// At least float_text_size, read from the exponent alone, so a value that cannot be wider than
// one already measured need not be; kFloatTextRoom where the exponent tells too little.
std::size_t float_text_size_bound(double value) noexcept;
// The decimal text of an integer written at `at`, which has room for 20 bytes; the end of what
// it wrote. The same text as std::to_chars.
char* put_integer_text(std::int64_t value, char* at);
char* put_integer_text(std::uint64_t value, char* at);
// The length of that text, counted from the digits without writing them.
std::size_t integer_text_size(std::int64_t value);
std::size_t integer_text_size(std::uint64_t value);
// The text ValueText makes of a number cell, written at `at`, which has room for kFloatTextRoom
// bytes, and its length; 0 for a cell of any other kind.
std::size_t put_number_text(const CellValue& value, char* at) noexcept;
// The display text of a value: NULL, decimal numbers, float_text, "<BLOB n bytes>", the text.
std::string value_text(const CellValue& value);
void append_value_text(const CellValue& value, std::string& out);

// value_text without a string of its own, for a text that is only measured or painted: a number
// is written into the object, a payload is viewed where it lies, so the text lasts as long as
// both the object and the cell.
class ValueText {
  public:
    explicit ValueText(const CellValue& value) noexcept;
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;

    std::string_view view() const noexcept { return text_; }

  private:
    std::string_view text_;
    char room_[kFloatTextRoom];
};

// The short type name for narrow labels ("character varying(20)" gives "VARCHAR").
std::string short_type_name(std::string_view type);

}  // namespace velmo::transfer::display
