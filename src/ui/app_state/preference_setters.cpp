/*
 * Turns preference fields into the text of their controls, and edits back into changed records.
 * Each setter takes the record by value and returns that copy, so the caller's record stays as it
 * was. Number options go through parse_decimal and are stored without a range check, so
 * normalize() has to run before the result is held as application state.
 */
#include "ui/app_state/preference_setters.h"

#include <limits>

namespace velmo::ui::app_state {
namespace {

std::string decimal(std::uint64_t value) {
    return std::to_string(value);
}

// `field` returns a reference into the copy it is given, so one body serves both the record's own
// numbers and those nested in `mcp`.
template <class Field>
std::optional<Preferences> with_number(Preferences p, std::string_view option, Field field) {
    auto value = parse_decimal(option);
    if (!value) return std::nullopt;
    field(p) = *value;
    return p;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    // Drops one sign only: "+5" gives 5, "++5" fails at its second sign, and "+" alone is empty by
    // the next check.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. The maximum is
        // 18446744073709551615: after 1844674407370955161 a digit 5 still fits, while for a 6 the
        // bound drops to 1844674407370955160 and the text is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string language_option(const Preferences& p) {
    return std::string(language_text(p.language));
}
std::string page_size_option(const Preferences& p) {
    return decimal(p.page_size);
}
std::string query_row_limit_option(const Preferences& p) {
    return decimal(p.query_row_limit);
}
std::string query_timeout_option(const Preferences& p) {
    return p.query_timeout_secs ? decimal(*p.query_timeout_secs) : std::string("none");
}
std::string mcp_max_rows_option(const Preferences& p) {
    return decimal(p.mcp.max_rows);
}
std::string mcp_timeout_option(const Preferences& p) {
    return decimal(p.mcp.timeout_secs);
}
std::string editor_font_text(const Preferences& p) {
    return p.mono_font_family.value_or(std::string{});
}
bool theme_families_reset_offered(const Preferences& p) {
    return p.theme_light != kDefaultThemeFamily || p.theme_dark != kDefaultThemeFamily;
}
bool theme_mode_reset_offered(const Preferences& p) {
    return p.theme != ThemePreference::System;
}

Preferences with_language(Preferences p, std::string_view option) {
    if (option == "en") {
        p.language = LanguagePreference::En;
    } else if (option == "zh-CN") {
        p.language = LanguagePreference::ZhCn;
    } else {
        p.language = LanguagePreference::System;
    }
    return p;
}
Preferences with_restore_session(Preferences p, bool on) {
    p.restore_session = on;
    return p;
}
Preferences with_keep_alive(Preferences p, bool on) {
    p.keep_alive = on;
    return p;
}
Preferences with_query_parameters(Preferences p, bool on) {
    p.query_parameters = on;
    return p;
}
Preferences with_mcp_enabled(Preferences p, bool on) {
    p.mcp.enabled = on;
    return p;
}
std::optional<Preferences> with_page_size(Preferences p, std::string_view option) {
    // The `auto&` return type is needed: a plain lambda would return the number by value, which
    // with_number could not assign to.
    return with_number(
        std::move(p), option, [](Preferences & r) -> auto& { return r.page_size; });
}
std::optional<Preferences> with_query_row_limit(Preferences p, std::string_view option) {
    return with_number(
        std::move(p), option, [](Preferences & r) -> auto& { return r.query_row_limit; });
}
Preferences with_query_timeout(Preferences p, std::string_view option) {
    // The parse result is stored as it is: "60" gives 60, and a number too large for 64 bits
    // clears the timeout just as "none" does.
    p.query_timeout_secs = parse_decimal(option);
    return p;
}
std::optional<Preferences> with_mcp_max_rows(Preferences p, std::string_view option) {
    return with_number(
        std::move(p), option, [](Preferences & r) -> auto& { return r.mcp.max_rows; });
}
std::optional<Preferences> with_mcp_timeout(Preferences p, std::string_view option) {
    return with_number(
        std::move(p), option, [](Preferences & r) -> auto& { return r.mcp.timeout_secs; });
}
Preferences with_ui_font_size(Preferences p, double size) {
    p.ui_font_size = static_cast<float>(size);
    return p;
}
Preferences with_mono_font_size(Preferences p, double size) {
    p.mono_font_size = static_cast<float>(size);
    return p;
}
Preferences with_editor_font(Preferences p, std::string_view name) {
    if (name.empty()) {
        p.mono_font_family.reset();
    } else {
        p.mono_font_family = std::string(name);
    }
    return p;
}
Preferences with_theme_mode(Preferences p, ThemePreference mode) {
    p.theme = mode;
    return p;
}
Preferences with_default_theme_families(Preferences p) {
    p.theme_light = kDefaultThemeFamily;
    p.theme_dark = kDefaultThemeFamily;
    return p;
}

}  // namespace velmo::ui::app_state
