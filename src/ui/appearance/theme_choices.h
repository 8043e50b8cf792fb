#pragma once

// What the theme page and the colour panel do to the preferences. Each operation returns the
// changed copy for app_state's update_preferences, which normalises it (dropping empty styles,
// bold or italic on non-syntax keys and families left without overrides) and applies it.

#include <QColor>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/app_state/preferences.h"

namespace velmo::ui::appearance {

using app_state::Preferences;

// The family and mode the colour panel edits: the family shown in the current appearance.
struct ThemeTarget {
    std::string family_id;
    std::string family_name;
    bool dark = false;
};
ThemeTarget current_theme_target(const Preferences& preferences, bool dark);
// The same for the kit's current mode.
ThemeTarget current_theme_target(const Preferences& preferences);

Preferences select_theme_family(Preferences p, const std::string& family_id);
Preferences set_mode_theme(Preferences p, bool dark, const std::string& family_id);
Preferences reset_deleted_family(Preferences p, const std::string& family_id);
Preferences clear_family_overrides(Preferences p, const std::string& family_id, bool dark);
Preferences set_token_color(Preferences p, std::optional<std::string> color,
                            const std::string& family_id, bool dark, const std::string& key);
Preferences set_token_bold(Preferences p, const std::string& family_id, bool dark,
                           const std::string& key, bool bold);
Preferences set_token_italic(Preferences p, const std::string& family_id, bool dark,
                             const std::string& key, bool italic);
Preferences remove_token_override(Preferences p, const std::string& family_id, bool dark,
                                  const std::string& key);

// The colour panel's row handlers, for the current target (the kit's current mode).
Preferences on_token_color_picked(const Preferences& p, const std::optional<QColor>& picked,
                                  const std::string& key);
Preferences on_token_bold_toggled(const Preferences& p, const std::string& key, bool bold);
Preferences on_token_italic_toggled(const Preferences& p, const std::string& key, bool italic);
Preferences on_token_restore(const Preferences& p, const std::string& key);

// The colour in effect for a key of the current target: a parsable override, else the value when
// not overridden (the kit's syntax style, selection, active line, or the grid colour).
std::optional<QColor> effective_token_color(const Preferences& p, std::string_view key);

struct ColorPickerRow {
    std::string key;
    std::function<std::optional<QColor>()> value;
    std::function<void(const std::optional<QColor>&)> set_value;
};
// Brings every picker to its effective colour; a picker already showing it is not touched.
void sync_color_pickers(const Preferences& p, std::span<const ColorPickerRow> rows);

}  // namespace velmo::ui::appearance
