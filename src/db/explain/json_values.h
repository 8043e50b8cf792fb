#pragma once

// How the JSON plan readers take values: a key of an object, a text (a string, or an array's
// string items joined by ", "), and a number (a JSON number, or a string that is exactly one).

#include <cstddef>
#include <expected>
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

// The readers walk a plan's nodes by recursion on a pooled thread's stack. A server's plan
// within the size read nests far less (PostgreSQL's indented JSON holds under 200 levels of
// nodes, about 400 of JSON, in it), so a deeper text, hostile or broken, is refused instead of
// overflowing that stack.
inline constexpr std::size_t kMaxPlanJsonDepth = 1000;
// "nested more than 1000 levels deep", after "Cannot parse execution plan JSON: ".
std::string plan_json_too_deep();
// The text read as JSON, or "Cannot parse execution plan JSON: …": a syntax error, or arrays
// and objects nested deeper than kMaxPlanJsonDepth (looked for first, without parsing).
std::expected<nlohmann::ordered_json, std::string> parse_plan_json(const std::string& text);

}  // namespace velmo::db::explain
