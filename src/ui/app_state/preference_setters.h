#pragma once

// The values the controls of the settings pages show and the changed records their edits produce.
// A setter returns the changed copy for update_preferences, or none when the control's text does
// not parse; it does not clamp, since normalising the record corrects out-of-range values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/app_state/preferences.h"

namespace velmo::ui::app_state {

// A non-empty run of the digits 0-9, optionally led by one "+", within 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// Selects show their values as text.
std::string language_option(const Preferences& p);  // "system", "zh-CN" or "en"
std::string page_size_option(const Preferences& p);
std::string query_row_limit_option(const Preferences& p);
std::string query_timeout_option(const Preferences& p);  // seconds, or "none"
std::string mcp_max_rows_option(const Preferences& p);
std::string mcp_timeout_option(const Preferences& p);
std::string editor_font_text(const Preferences& p);  // empty when none is set
// The resets are offered only while they would change something.
bool theme_families_reset_offered(const Preferences& p);
bool theme_mode_reset_offered(const Preferences& p);

// "en" and "zh-CN" choose those languages, any other value follows the system.
Preferences with_language(Preferences p, std::string_view option);
Preferences with_restore_session(Preferences p, bool on);
Preferences with_keep_alive(Preferences p, bool on);
Preferences with_query_parameters(Preferences p, bool on);
Preferences with_mcp_enabled(Preferences p, bool on);
std::optional<Preferences> with_page_size(Preferences p, std::string_view option);
std::optional<Preferences> with_query_row_limit(Preferences p, std::string_view option);
// Text that does not parse (the "none" option) means no timeout.
Preferences with_query_timeout(Preferences p, std::string_view option);
std::optional<Preferences> with_mcp_max_rows(Preferences p, std::string_view option);
std::optional<Preferences> with_mcp_timeout(Preferences p, std::string_view option);
Preferences with_ui_font_size(Preferences p, double size);
Preferences with_mono_font_size(Preferences p, double size);
// Empty text clears the editor font.
Preferences with_editor_font(Preferences p, std::string_view name);
Preferences with_theme_mode(Preferences p, ThemePreference mode);
Preferences with_default_theme_families(Preferences p);

}  // namespace velmo::ui::app_state
