/*
 * Edits the theme part of the preferences as values: the editing functions take a copy of the
 * preferences, change it and return it, so nothing takes effect until the caller uses the result.
 * Overrides are nested by family id, then light or dark mode, then token key. The handlers for the
 * colour panel first settle which family and mode are current, then pass on to the setters that
 * name both outright. Reading goes the other way: an override with a usable colour wins, else the
 * installed theme and grid colours answer. The mode comes from the global theme, so that must be
 * up to date before a handler runs.
 */
#include "ui/appearance/theme_choices.h"

#include "ui/appearance/apply_theme.h"
#include "ui/appearance/color_text.h"
#include "ui/appearance/grid_colors.h"
#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance {
namespace {

TokenMap& mode_map(app_state::ModeOverrides& overrides, bool dark) {
    return dark ? overrides.dark : overrides.light;
}

// The key's style in the family's map for the mode, created (all three values none) when missing.
TokenStyle& style_for(Preferences& p, const std::string& family_id, bool dark,
                      const std::string& key) {
    // Both lookups insert, so calling this is already an edit; the reference points into `p` and
    // must not outlive it.
    return mode_map(p.theme_overrides[family_id], dark)[key];
}

// The value a key shows when it is not overridden.
std::optional<QColor> default_token_color(std::string_view key) {
    const auto& theme = kit::Theme::global();
    // The theme looks syntax styles up without the prefix: "syntax.comment" is asked for as
    // "comment", the 7 being the length of "syntax.".
    if (key.starts_with("syntax.")) {
        const auto style = theme.syntax(key.substr(7));
        return style ? style->color : std::nullopt;
    }
    if (key == "editor.selection") return theme.color("selection.background");
    if (key == "editor.active_line") return theme.highlight_color("editor.active_line.background");
    if (key.starts_with("grid.")) return grid_color_for_key(GridColors::current(), key);
    return std::nullopt;
}

}  // namespace

ThemeTarget current_theme_target(const Preferences& preferences, bool dark) {
    // The id returned is that of the family found, not the preference's text, so edits are filed
    // under the family the lookup settled on.
    const auto family =
        theme_family_or_default(dark ? preferences.theme_dark : preferences.theme_light);
    return ThemeTarget{family->id, family->name, dark};
}

ThemeTarget current_theme_target(const Preferences& preferences) {
    return current_theme_target(preferences, kit::Theme::global().is_dark());
}

Preferences select_theme_family(Preferences p, const std::string& family_id) {
    p.theme_light = family_id;
    p.theme_dark = family_id;
    return p;
}

Preferences set_mode_theme(Preferences p, bool dark, const std::string& family_id) {
    (dark ? p.theme_dark : p.theme_light) = family_id;
    return p;
}

Preferences reset_deleted_family(Preferences p, const std::string& family_id) {
    // Drops the family's light and dark overrides together; each mode that had chosen it then goes
    // back to the default family on its own.
    p.theme_overrides.erase(family_id);
    if (p.theme_light == family_id) p.theme_light = app_state::kDefaultThemeFamily;
    if (p.theme_dark == family_id) p.theme_dark = app_state::kDefaultThemeFamily;
    return p;
}

Preferences clear_family_overrides(Preferences p, const std::string& family_id, bool dark) {
    // Searching rather than indexing keeps a reset from adding an empty entry for a family without
    // overrides.
    if (const auto it = p.theme_overrides.find(family_id); it != p.theme_overrides.end())
        mode_map(it->second, dark).clear();
    return p;
}

Preferences set_token_color(Preferences p, std::optional<std::string> color,
                            const std::string& family_id, bool dark, const std::string& key) {
    // No colour clears only this field: the key's entry stays, along with its bold and italic.
    // `remove_token_override` drops all three.
    style_for(p, family_id, dark, key).color = std::move(color);
    return p;
}

Preferences set_token_bold(Preferences p, const std::string& family_id, bool dark,
                           const std::string& key, bool bold) {
    style_for(p, family_id, dark, key).bold = bold;
    return p;
}

Preferences set_token_italic(Preferences p, const std::string& family_id, bool dark,
                             const std::string& key, bool italic) {
    style_for(p, family_id, dark, key).italic = italic;
    return p;
}

Preferences remove_token_override(Preferences p, const std::string& family_id, bool dark,
                                  const std::string& key) {
    if (const auto it = p.theme_overrides.find(family_id); it != p.theme_overrides.end())
        mode_map(it->second, dark).erase(key);
    return p;
}

Preferences on_token_color_picked(const Preferences& p, const std::optional<QColor>& picked,
                                  const std::string& key) {
    const ThemeTarget target = current_theme_target(p);
    std::optional<std::string> text;
    if (picked) text = hex_color_text(*picked);
    return set_token_color(p, std::move(text), target.family_id, target.dark, key);
}

Preferences on_token_bold_toggled(const Preferences& p, const std::string& key, bool bold) {
    const ThemeTarget target = current_theme_target(p);
    return set_token_bold(p, target.family_id, target.dark, key, bold);
}

Preferences on_token_italic_toggled(const Preferences& p, const std::string& key, bool italic) {
    const ThemeTarget target = current_theme_target(p);
    return set_token_italic(p, target.family_id, target.dark, key, italic);
}

Preferences on_token_restore(const Preferences& p, const std::string& key) {
    const ThemeTarget target = current_theme_target(p);
    return remove_token_override(p, target.family_id, target.dark, key);
}

std::optional<QColor> effective_token_color(const Preferences& p, std::string_view key) {
    const ThemeTarget target = current_theme_target(p);
    const TokenMap overrides = family_overrides(p, target.family_id, target.dark);
    if (const auto it = overrides.find(std::string(key));
        it != overrides.end() && it->second.color) {
        // A stored text that does not parse counts as no override and falls through to the
        // default.
        if (auto parsed = kit::parse_color(*it->second.color)) return parsed;
    }
    return default_token_color(key);
}

void sync_color_pickers(const Preferences& p, std::span<const ColorPickerRow> rows) {
    for (const auto& row : rows) {
        const std::optional<QColor> effective = effective_token_color(p, row.key);
        const std::optional<QColor> shown = row.value();
        const auto text = [](const std::optional<QColor>& c) {
            return c ? std::optional<std::string>(hex_color_text(*c)) : std::nullopt;
        };
        // Compared as hex text, the form in which a pick is stored, so a row already showing that
        // text is not set again; two empty values also match.
        if (text(shown) == text(effective)) continue;
        row.set_value(effective);
    }
}

}  // namespace velmo::ui::appearance
