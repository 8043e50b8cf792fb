#pragma once

// Writes BSON values in the shell syntax that the value reader reads back:
// { name: 'x', n: Long('5'), at: ISODate('2024-01-31T00:00:00Z') }, compact on one line or
// documents and arrays indented; and whole documents as Extended JSON.

#include <bson/bson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/mongo/shell/value.h"

namespace velmo::db::mongo::shell {

// The compact text of one value.
std::string format_value(const bson_value_t& value);
std::string format_value(const Value& value);

// Appends a value: documents and arrays two spaces a level when `pretty`, others as format_value.
void write_pretty(std::string& out, const bson_value_t& value, bool pretty, unsigned depth);
void write_document(std::string& out, const bson_t& document, bool pretty, unsigned depth);
void write_array(std::string& out, const bson_t& array, bool pretty, unsigned depth);

// 'text' with \t \n \r \' \\ escaped and other control characters as \uXXXX.
std::string quote_string(std::string_view text);
// The shortest text that reads back as the same double, never with an exponent; "1.0" for 1.
std::string format_double(double number);
// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z: only dates between them have RFC 3339 text.
inline constexpr std::int64_t kYearZeroMillis = -62167219200000;
inline constexpr std::int64_t kYear10000Millis = 253402300800000;
constexpr bool has_four_digit_year(std::int64_t millis) {
    return millis >= kYearZeroMillis && millis < kYear10000Millis;
}

// UTC, 2023-11-14T22:13:20Z with the milliseconds when not zero (".5"); when the year lies
// outside 0000-9999, the shell's literal of its milliseconds, ISODate(253402300800000), which
// no one reads for a date typed as digits alone.
std::string date_time_text(std::int64_t millis);

enum class ExtendedJson : std::uint8_t { Canonical, Relaxed };
// The document as MongoDB Extended JSON (version 2) text; none when libbson cannot write it (a
// string or key that is not UTF-8, or bytes that are not BSON), so no caller writes half a
// document.
std::optional<std::string> to_extended_json(const bson_t& document, ExtendedJson mode);
// As to_extended_json, for a file that must read back: relaxed text of a document holding a date
// after year 9999 is canonical, the only form such a date reads back from.
std::optional<std::string> to_exported_json(const bson_t& document, ExtendedJson mode);

}  // namespace velmo::db::mongo::shell
