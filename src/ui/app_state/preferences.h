#pragma once

// The user's preferences as one record, kept in "preferences.json". A record held by the
// application state is always normalised: the loader and every change run normalize() first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "session_state/sequenced_file.h"
#include "storage/json_text.h"

namespace velmo::ui::app_state {

enum class LanguagePreference : std::uint8_t { System, ZhCn, En };
enum class ThemePreference : std::uint8_t { System, Light, Dark };

struct TokenStyle {
    std::optional<std::string> color;
    std::optional<bool> bold;
    std::optional<bool> italic;
    bool operator==(const TokenStyle&) const = default;
};

// Token key -> override, one map per appearance mode.
struct ModeOverrides {
    std::map<std::string, TokenStyle> light;
    std::map<std::string, TokenStyle> dark;
    bool operator==(const ModeOverrides&) const = default;
};

struct McpPreferences {
    bool enabled = false;
    std::uint64_t max_rows = 200;
    std::uint64_t timeout_secs = 30;
    bool operator==(const McpPreferences&) const = default;
};

struct Preferences {
    LanguagePreference language = LanguagePreference::System;
    ThemePreference theme = ThemePreference::System;
    std::string theme_light = "indigo";
    std::string theme_dark = "indigo";
    std::map<std::string, ModeOverrides> theme_overrides;  // by theme family id
    float ui_font_size = 13.0F;
    std::optional<std::string> mono_font_family;
    float mono_font_size = 13.0F;
    std::uint64_t page_size = 300;
    std::uint64_t query_row_limit = 1000;
    std::optional<std::uint64_t> query_timeout_secs = 30;  // none: no statement timeout
    bool restore_session = true;
    bool keep_alive = true;
    bool query_parameters = false;
    McpPreferences mcp;
    std::map<std::string, std::string> shortcuts;  // command id -> keystroke text

    // Brings every field into its allowed values, in place.
    void normalize();

    bool operator==(const Preferences&) const = default;
};

inline constexpr std::string_view kDefaultThemeFamily = "indigo";

// The token keys an override may name; only the "syntax." ones carry bold and italic.
bool is_override_token_key(std::string_view key);

std::string_view language_text(LanguagePreference language);
std::string_view theme_text(ThemePreference theme);

// All sixteen keys in declaration order; maps in key order, empty override modes and unset style
// fields left out, floats in their shortest 32-bit form.
void to_json(storage::Json& out, const Preferences& preferences);

// The whole file text, as written to disk.
std::string serialize(const Preferences& preferences);

// The text of the file: a normalised record, or the reader's error, or
// "preferences must be a JSON object".
std::expected<Preferences, std::string> parse_preferences(std::string_view text);

// Never fails: no path, a missing or blank file give the defaults silently. A file that cannot be
// read, is not UTF-8 or does not parse gives the defaults too, and is first moved aside (to
// "preferences.json.bak", or a numbered copy) with a WARN line, so that no later save loses it;
// when it cannot be moved, `file` keeps it from being saved over.
Preferences load_preferences(const session_state::SequencedFile& file);
Preferences load_preferences(const std::optional<std::filesystem::path>& path);

}  // namespace velmo::ui::app_state
