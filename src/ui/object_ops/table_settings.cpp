/*
 * Turns a settings clause into name and value pairs and turns edited rows back into clause text,
 * with checks and a change count beside them. Parsing and rebuilding together normalise the
 * spacing, so texts that differ only there compare equal after the round trip. The functions keep
 * no state between calls.
 */
#include "ui/object_ops/table_settings.h"

#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::object_ops::table_forms {
namespace {

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

// True for an empty name as well, so the caller tests for that separately.
bool plain_name(std::string_view name) {
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

}  // namespace

// Splits at commas outside quotes first, then splits each part at its first equals sign. "a =
// 'x,y', b = 2" gives a with 'x,y' (quotes kept) and b with 2.
std::vector<std::pair<std::string, std::string>> parse_settings_text(std::string_view text) {
    std::vector<std::string> parts(1);
    char quote = 0;
    bool escaped = false;
    for (char c : text) {
        if (quote) {
            parts.back() += c;
            // A character after a backslash is taken as it is, so an escaped quote does not end
            // the quoted text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') quote = c;
        if (c == ',') {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& raw : parts) {
        const std::string part = trimmed(raw);
        // Skips what a trailing or doubled comma leaves behind.
        if (part.empty()) continue;
        const auto equals = part.find('=');
        // Without an equals sign the whole part becomes a name with an empty value. Later equals
        // signs stay in the value: "k = a=b" gives k and "a=b".
        if (equals == std::string::npos)
            out.emplace_back(part, std::string());
        else
            out.emplace_back(trimmed(std::string_view(part).substr(0, equals)),
                             trimmed(std::string_view(part).substr(equals + 1)));
    }
    return out;
}

std::string settings_text(const std::vector<SettingRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        const auto name = trimmed(row.name);
        if (name.empty()) continue;
        if (!out.empty()) out += ", ";
        out += name + " = " + trimmed(row.value);
    }
    return out;
}

std::optional<std::string> validate_setting_rows(const std::vector<SettingRow>& rows) {
    for (const auto& row : rows) {
        const auto name = trimmed(row.name);
        const auto value = trimmed(row.value);
        // A wholly blank row passes, matching settings_text, which leaves it out.
        if (name.empty() && value.empty()) continue;
        if (name.empty() || !plain_name(name))
            return lib::i18n::t("query.table_forms.invalid_setting_name", {{"name", name}});
        if (value.empty())
            return lib::i18n::t("query.table_forms.setting_missing_value", {{"name", name}});
    }
    return std::nullopt;
}

std::size_t change_count(const OptionValues& initial, const OptionValues& current) {
    return static_cast<std::size_t>(initial.comment != current.comment) +
           static_cast<std::size_t>(initial.ttl != current.ttl) +
           static_cast<std::size_t>(initial.settings != current.settings);
}

}  // namespace velmo::ui::object_ops::table_forms
