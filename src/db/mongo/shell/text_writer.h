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
// UTC, 2023-11-14T22:13:20Z with the milliseconds when not zero (".5"); the milliseconds in
// decimal when the year lies outside 0000-9999.
std::string date_time_text(std::int64_t millis);

enum class ExtendedJson : std::uint8_t { Canonical, Relaxed };
// The document as MongoDB Extended JSON (version 2) text; none when libbson cannot write it (a
// string or key that is not UTF-8, or bytes that are not BSON), so no caller writes half a
// document. Relaxed text of a document holding a date after year 9999 is canonical, the only form
// such a date reads back from.
std::optional<std::string> to_extended_json(const bson_t& document, ExtendedJson mode);

}  // namespace velmo::db::mongo::shell
