#pragma once

// How the JSON plan readers take values: a key of an object, a text (a string, or an array's
// string items joined by ", "), and a number (a JSON number, or a string that is exactly one).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::explain {

// The value under `key`, none when `object` is no object or lacks it.
const nlohmann::ordered_json* json_member(const nlohmann::ordered_json& object, const char* key);
// None for anything else, and for an array without string items.
std::optional<std::string> json_text(const nlohmann::ordered_json* value);
// The whole text as a floating-point number: an optional sign, digits, fraction, exponent, or
// inf, infinity and nan in any case. None for anything else.
std::optional<double> number_from_text(std::string_view text);
std::optional<double> json_number(const nlohmann::ordered_json& value);
std::optional<double> json_number(const nlohmann::ordered_json* value);

}  // namespace velmo::db::explain
