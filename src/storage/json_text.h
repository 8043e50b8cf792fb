#pragma once

// JSON text of the data files: one pretty form that every version of the program writes and reads
// identically, and two ways of parsing (duplicates collapsed, or kept so that readers can refuse
// them).

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/utf8.h"

namespace velmo::storage {

// Objects keep their key order, so a value read and written back keeps its layout.
using Json = nlohmann::ordered_json;

// Two-space indent, one member per line, "key": value, "[]"/"{}" when empty, no trailing newline,
// non-ASCII as it is, only the quotation mark, reverse solidus and control characters escaped,
// integers exact and floats in their shortest round-trip form. Fails only on text that is not
// valid UTF-8.
std::expected<std::string, std::string> to_pretty_json(const Json& value);

// Parses a whole document; a key given twice keeps its first position and its last value.
std::expected<Json, std::string> parse_json(std::string_view text);

// Parses a whole document keeping every member of an object, a key given twice included, so that a
// record reader can refuse the duplicate. Such a value is meant only for reading records from it.
std::expected<Json, std::string> parse_json_keeping_duplicates(std::string_view text);

using lib::is_valid_utf8;

}  // namespace velmo::storage
