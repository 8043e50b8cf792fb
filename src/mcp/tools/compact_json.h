#pragma once

// Compact JSON text of a value: only the quote, the backslash and control characters escaped,
// UTF-8 as is, invalid UTF-8 replaced by U+FFFD. An AI answer stands inside the reply as one
// text, so its strings are escaped twice; that is done in one pass, in runs rather than by byte.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::mcp {

using Json = nlohmann::ordered_json;

std::string compact_json(const Json& value);
// The length of compact_json(value).
std::size_t compact_json_size(const Json& value);
// Appends compact_json(value) to `out`.
void append_compact_json(std::string& out, const Json& value);
// compact_json(value) and a newline: one reply line, in room taken once for what it holds.
std::string compact_json_line(const Json& value);

// A value that compact_json writes as the JSON text it holds, unchanged: an answer's rows are
// written once, straight from the cells, rather than through a value per cell. The text must be
// compact JSON.
Json raw_json(std::string_view json_text);
// The same for JSON text escaped as the inside of a JSON string, as the rows of an answer stand
// in the reply's text member.
Json raw_json_in_string(std::string_view inside);
// The same, taking the bytes over rather than copy them.
Json raw_json_in_string(std::vector<std::uint8_t> inside);
// A string value whose text is compact_json(value): a tool's answer in its reply. It is kept
// escaped for the reply, so what the answer holds is escaped once for its place there.
Json json_text_string(const Json& value);
// The same; a raw_json_in_string value is taken over as it stands, not written again.
Json json_text_string(Json&& value);
// The text of a string value, json_text_string's included.
std::string string_value(const Json& value);
// Appends `text` as a JSON string, written as compact_json writes strings.
void append_json_string(std::string& out, std::string_view text);
// Appends that JSON string as it stands inside another JSON string; gives the length it has
// written once.
std::size_t append_json_string_in_string(std::string& out, std::string_view text);
// Appends an integer as compact_json writes numbers.
void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);
// Appends a finite double as compact_json writes numbers.
void append_json_double(std::string& out, double value);

}  // namespace velmo::mcp
