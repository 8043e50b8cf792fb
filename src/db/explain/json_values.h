#pragma once

// How the JSON plan readers take values: a key of an object, a text (a string, or an array's
// string items joined by ", "), and a number (a JSON number, or a string that is exactly one).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmo::db::explain {

// The value under `key`, none when `object` is no object or lacks it.
const nlohmann::ordered_json* json_member(const nlohmann::ordered_json& object, const char* key);
// None for anything else, and for an array without string items.
std::optional<std::string> json_text(const nlohmann::ordered_json* value);
std::optional<double> json_number(const nlohmann::ordered_json& value);
std::optional<double> json_number(const nlohmann::ordered_json* value);

}  // namespace velmo::db::explain
