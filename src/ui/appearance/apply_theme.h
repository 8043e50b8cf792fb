#pragma once

// Turns the theme preferences into the kit theme: both families resolved, customised with the
// user's overrides, handed to the kit; the mode (fixed or following the system), the fonts, the
// grid colours and every window's background. The application state calls apply_theme at
// start-up, after every change of the preferences, and when the system switches light and dark.
// UI thread only.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/app_state/preferences.h"
#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance {

// What was applied last: kept so a mode or font change does not rebuild the configurations.
struct AppliedFamily {
    SharedThemeFamily light_family;
    SharedThemeFamily dark_family;
    kit::SharedThemeConfig light_theme;
    kit::SharedThemeConfig dark_theme;
    TokenMap light_overrides;
    TokenMap dark_overrides;
};

struct ResolvedTheme {
    SharedThemeFamily family;
    kit::SharedThemeConfig theme;
};

void apply_theme(const app_state::Preferences& preferences, const std::string& default_mono_family);

// The family chosen for the mode ("theme_dark" or "theme_light") and its theme; an unknown id
// falls back to "indigo" with a warning, a family without that mode's theme to "indigo"'s.
std::optional<ResolvedTheme> resolve_theme(const app_state::Preferences& preferences, bool dark);

// The override set of a family and mode in the preferences; empty when there is none.
TokenMap family_overrides(const app_state::Preferences& preferences, const std::string& family_id,
                          bool dark);

const std::optional<AppliedFamily>& applied_family();
void set_applied_family(AppliedFamily applied);

enum class WindowBackground { Opaque, Transparent, Blurred };
// Blurred when the kit surface colour is not opaque, else opaque.
WindowBackground window_background(const kit::Theme& theme);
// For each new top-level window: sets its background and follows the system's light and dark.
void apply_window_background(QWidget* window);
// The background last set on a window by this module.
std::optional<WindowBackground> window_background_of(const QWidget* window);

// How the appearance reaches the application state without depending on it.
struct SystemFollowHooks {
    std::function<app_state::ThemePreference()> theme_preference;
    std::function<void()> apply_ui_preferences;
};
void set_system_follow_hooks(SystemFollowHooks hooks);
// With "theme" system: re-applies the preferences when the system's mode differs from the kit's.
void follow_system_appearance();

// Test support: forgets the applied family and the grid colours.
void reset_applied_for_tests();

}  // namespace velmo::ui::appearance
