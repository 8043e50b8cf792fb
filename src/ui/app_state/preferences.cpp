/*
 * Brings a preferences record into its allowed values and writes it as JSON text. normalize()
 * works in place: sizes are clamped, choices outside their list take a fixed value, and blank
 * texts are replaced or removed. to_json copies the record out without checking it, and
 * serialize() turns that into the file text, so normalizing has to come before either. The token
 * key list decides which theme overrides survive normalizing.
 */
#include "ui/app_state/preferences.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "lib/ascii_case.h"
#include "session_state/sequenced_file.h"
#include "storage/text_trim.h"

namespace velmo::ui::app_state {
namespace {

// The count is part of the type. A key added without raising it does not compile, while raising it
// without adding a key leaves an empty name that is_override_token_key would accept.
constexpr std::array<std::string_view, 19> kTokenKeys = {
    "syntax.type",      "syntax.string",      "syntax.number",   "syntax.keyword",
    "syntax.comment",   "syntax.boolean",     "syntax.function", "syntax.constant",
    "syntax.variable",  "syntax.property",    "syntax.operator", "syntax.attribute",
    "editor.selection", "editor.active_line", "grid.null",       "grid.modified",
    "grid.inserted",    "grid.deleted",       "grid.selected",
};

bool is_syntax_key(std::string_view key) {
    return key.starts_with("syntax.");
}

// Does not look for the nearest value: with the page size list, 250 becomes 300, and 5000 becomes
// 300 as well, not 1000.
template <class T, std::size_t N>
T one_of_or(T value, const std::array<T, N>& allowed, T fallback) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : fallback;
}

float clamped_size(float value, float low, float high) {
    // std::clamp would let NaN through, as comparisons with it are false. Infinity is caught here
    // too and gives 13, not the upper bound; 13 lies inside both ranges normalize() uses.
    if (!std::isfinite(value)) return 13.0F;
    return std::clamp(value, low, high);
}

// "#" and 6 or 8 hex digits, upper-cased; anything else is no colour.
std::optional<std::string> normalized_color(std::string_view text) {
    text = storage::trim_white_space(text);
    // The length is taken after trimming and counts the "#", so the three-digit short form is
    // refused.
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text.front() != '#') return std::nullopt;
    std::string out = "#";
    for (char c : text.substr(1)) {
        // The cast matters because std::isxdigit is undefined for negative values, which a plain
        // char above 127 can have.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        out += lib::ascii_upper(c);
    }
    return out;
}

// An entry with no fields left, or with a colour text that does not read, is still the user's
// override (the item keeps its restore button); only the display ignores such a colour.
void normalize_mode(std::map<std::string, TokenStyle>& mode) {
    // The loop header has no increment: the last line of the body either steps on or takes the
    // iterator that erase returns. `key` and `style` refer into the entry, so nothing may use them
    // after that line.
    for (auto it = mode.begin(); it != mode.end();) {
        auto& [key, style] = *it;
        if (style.color) {
            if (auto tidy = normalized_color(*style.color)) style.color = std::move(tidy);
        }
        if (!is_syntax_key(key)) {
            style.bold.reset();
            style.italic.reset();
        }
        it = is_override_token_key(key) ? std::next(it) : mode.erase(it);
    }
}

// The shortest decimal text that reads back as the same 32-bit value, held as a double so that
// the writer prints it with a fractional part ("13.0").
double shortest_float(float value) {
    // Widening 12.6F directly would print as 12.600000381469727. Going through the text "12.6"
    // gives the double that prints as 12.6.
    const auto text = fmt::format("{}", value);
    return std::strtod(text.c_str(), nullptr);
}

void write_style(storage::Json& out, const TokenStyle& style) {
    out = storage::Json::object();
    if (style.color) out["color"] = *style.color;
    if (style.bold) out["bold"] = *style.bold;
    if (style.italic) out["italic"] = *style.italic;
}

storage::Json mode_json(const std::map<std::string, TokenStyle>& mode) {
    auto out = storage::Json::object();
    // out[key] creates the member and write_style makes it an object, so a style without fields is
    // written as {} and its key survives.
    for (const auto& [key, style] : mode) write_style(out[key], style);
    return out;
}

}  // namespace

bool is_override_token_key(std::string_view key) {
    return std::find(kTokenKeys.begin(), kTokenKeys.end(), key) != kTokenKeys.end();
}

std::string_view language_text(LanguagePreference language) {
    switch (language) {
        case LanguagePreference::ZhCn:
            return "zh-CN";
        case LanguagePreference::En:
            return "en";
        case LanguagePreference::System:
            // System leaves the switch for the shared return. With no default label, the compiler
            // can warn when a new enumerator is not handled.
            break;
    }
    return "system";
}

std::string_view theme_text(ThemePreference theme) {
    switch (theme) {
        case ThemePreference::Light:
            return "light";
        case ThemePreference::Dark:
            return "dark";
        case ThemePreference::System:
            break;
    }
    return "system";
}

// Running it on a normalized record changes nothing, so callers need not know whether it ran
// before.
void Preferences::normalize() {
    ui_font_size = clamped_size(ui_font_size, 12.0F, 20.0F);
    mono_font_size = clamped_size(mono_font_size, 10.0F, 20.0F);
    if (session_state::is_blank(theme_light)) theme_light = kDefaultThemeFamily;
    if (session_state::is_blank(theme_dark)) theme_dark = kDefaultThemeFamily;
    // A family whose maps became empty keeps its entry.
    for (auto& [family, modes] : theme_overrides) {
        normalize_mode(modes.light);
        normalize_mode(modes.dark);
    }
    if (mono_font_family && session_state::is_blank(*mono_font_family)) mono_font_family.reset();
    page_size = one_of_or<std::uint64_t>(
        page_size, std::array<std::uint64_t, 5>{100, 200, 300, 500, 1000}, 300);
    query_row_limit = one_of_or<std::uint64_t>(
        query_row_limit, std::array<std::uint64_t, 5>{100, 300, 1000, 5000, 10000}, 1000);
    // No timeout is a valid choice and stays; only a value that is present is checked, so 45
    // becomes 30.
    if (query_timeout_secs) {
        query_timeout_secs = one_of_or<std::uint64_t>(
            *query_timeout_secs, std::array<std::uint64_t, 3>{30, 60, 300}, 30);
    }
    std::erase_if(shortcuts,
                  [](const auto& entry) { return session_state::is_blank(entry.second); });
    mcp.max_rows = one_of_or<std::uint64_t>(
        mcp.max_rows, std::array<std::uint64_t, 5>{50, 100, 200, 500, 1000}, 200);
    mcp.timeout_secs = one_of_or<std::uint64_t>(mcp.timeout_secs,
                                                std::array<std::uint64_t, 4>{10, 30, 60, 120}, 30);
}

void to_json(storage::Json& out, const Preferences& p) {
    out = storage::Json::object();
    out["language"] = language_text(p.language);
    out["theme"] = theme_text(p.theme);
    out["theme_light"] = p.theme_light;
    out["theme_dark"] = p.theme_dark;
    // This reference is used up before `out` gets its next member. Keep that order, since adding a
    // member may move the others, depending on how the JSON type stores them.
    auto& overrides = out["theme_overrides"] = storage::Json::object();
    for (const auto& [family, modes] : p.theme_overrides) {
        auto& entry = overrides[family] = storage::Json::object();
        // A family with both maps empty is still written, as {}, in line with normalize(), which
        // keeps such entries.
        if (!modes.light.empty()) entry["light"] = mode_json(modes.light);
        if (!modes.dark.empty()) entry["dark"] = mode_json(modes.dark);
    }
    out["ui_font_size"] = shortest_float(p.ui_font_size);
    out["mono_font_family"] =
        p.mono_font_family ? storage::Json(*p.mono_font_family) : storage::Json(nullptr);
    out["mono_font_size"] = shortest_float(p.mono_font_size);
    out["page_size"] = p.page_size;
    out["query_row_limit"] = p.query_row_limit;
    // Null has to be written, not left out: the reader starts from the default of 30 seconds, and
    // only an explicit null clears it.
    out["query_timeout_secs"] =
        p.query_timeout_secs ? storage::Json(*p.query_timeout_secs) : storage::Json(nullptr);
    out["restore_session"] = p.restore_session;
    out["keep_alive"] = p.keep_alive;
    out["query_parameters"] = p.query_parameters;
    out["mcp"] = storage::Json::object();
    out["mcp"]["enabled"] = p.mcp.enabled;
    out["mcp"]["max_rows"] = p.mcp.max_rows;
    out["mcp"]["timeout_secs"] = p.mcp.timeout_secs;
    auto& shortcuts = out["shortcuts"] = storage::Json::object();
    for (const auto& [command, keystroke] : p.shortcuts) shortcuts[command] = keystroke;
}

std::string serialize(const Preferences& preferences) {
    storage::Json document;
    to_json(document, preferences);
    // Only text that is not UTF-8 can fail, and every text of a record came from UTF-8 input.
    return storage::to_pretty_json(document).value_or(std::string{});
}

}  // namespace velmo::ui::app_state
