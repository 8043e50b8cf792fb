/*
 * Lenient access to plan JSON, with a guarded parser in front. Readers chain json_member into
 * json_text or json_number: a missing key travels on as a null pointer and ends as an empty
 * optional, so nothing has to be checked in between. parse_plan_json turns the parser's exceptions
 * into an error text.
 */
#include "db/explain/json_values.h"

#include <charconv>

namespace velmo::db::explain {

using nlohmann::ordered_json;

// The pointer leads into `object` and is valid only while that lives unchanged.
const ordered_json* json_member(const ordered_json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> json_text(const ordered_json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (!value->is_array()) return std::nullopt;
    // Items that are not strings are passed over: ["a", 1, "b"] gives "a, b". A plain empty string
    // is returned as such, but an array that joins to nothing gives none.
    std::string joined;
    bool first = true;
    for (const auto& item : *value) {
        if (!item.is_string()) continue;
        if (!first) joined += ", ";
        joined += item.get<std::string>();
        first = false;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

std::optional<double> number_from_text(std::string_view text) {
    // from_chars takes a minus but no plus.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this test "+-5" would be read as -5 once the plus is gone.
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number must reach the end of the text, so "12ms" gives none rather than 12.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

std::optional<double> json_number(const ordered_json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    return number_from_text(value.get_ref<const std::string&>());
}

std::optional<double> json_number(const ordered_json* value) {
    return value == nullptr ? std::nullopt : json_number(*value);
}

namespace {

const std::string kCannotParse = "Cannot parse execution plan JSON: ";

// Brackets inside strings are text; a broken text is left to the parser to name.
bool nests_too_deep(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            // Stops on the closing quote. A backslash skips the character after it, so an escaped
            // quote does not end the string; an unclosed string runs to the end and finishes the
            // outer loop too.
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
        } else if (c == '[' || c == '{') {
            // 1000 open brackets pass, the 1001st is refused.
            if (++depth > kMaxPlanJsonDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only with depth above 0, so a stray closing bracket cannot wrap the unsigned
            // count.
            --depth;
        }
    }
    return false;
}

}  // namespace

std::string plan_json_too_deep() {
    return "nested more than " + std::to_string(kMaxPlanJsonDepth) + " levels deep";
}

std::expected<ordered_json, std::string> parse_plan_json(const std::string& text) {
    if (nests_too_deep(text)) return std::unexpected(kCannotParse + plan_json_too_deep());
    try {
        return ordered_json::parse(text);
    } catch (const ordered_json::exception& error) {  // a syntax error, or a number out of range
        return std::unexpected(kCannotParse + error.what());
    }
}

}  // namespace velmo::db::explain
