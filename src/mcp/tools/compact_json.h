#pragma once

// Compact JSON text of a value: only the quote, the backslash and control characters escaped,
// UTF-8 as is, invalid UTF-8 replaced by U+FFFD. An AI answer is written twice (its rows, then
// the reply that carries them as one text), so strings are copied in runs rather than by byte.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmo::mcp {

using Json = nlohmann::ordered_json;

std::string compact_json(const Json& value);
// The length of compact_json(value).
std::size_t compact_json_size(const Json& value);
// Appends compact_json(value) to `out`.
void append_compact_json(std::string& out, const Json& value);

// A value that compact_json writes as the JSON text it holds, unchanged: an answer's rows are
// written once, straight from the cells, rather than through a value per cell. The text must be
// compact JSON.
Json raw_json(std::string_view json_text);
// Appends `text` as a JSON string, written as compact_json writes strings.
void append_json_string(std::string& out, std::string_view text);
// Appends an integer as compact_json writes numbers.
void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);
// Appends a finite double as compact_json writes numbers.
void append_json_double(std::string& out, double value);

}  // namespace velmo::mcp
