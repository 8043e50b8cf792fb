#pragma once

// The one way the preferences change while the program runs: update_preferences normalises the
// new value, drops it when it equals the current one, else stores it (the saving logic marks it
// dirty, gives it a generation and writes it 400 ms after the last change), re-applies it and hands
// the MCP settings on. apply_preferences re-applies language, appearance and key bindings. What it
// reaches beyond the preferences (windows, the MCP service) is given as hooks, so the logic runs
// headless. UI thread only.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ui/app_state/preferences.h"
#include "ui/app_state/record_saving.h"

namespace velmo::ui::preferences_window {

struct PreferenceHooks {
    // Makes the text lookup follow the language; true when its locale changed.
    std::function<bool(app_state::LanguagePreference)> apply_language;
    // After a locale change: the new UiLocale ("en" or "zh-CN"), then menus and a redraw.
    std::function<void(std::string_view ui_locale)> locale_changed;
    std::function<void(const app_state::Preferences&, const std::string& startup_font_family)>
        apply_appearance;
    std::function<void(const std::map<std::string, std::string>&)> rebind_shortcuts;
    std::function<void(const app_state::McpPreferences&)> apply_mcp_settings;
};

// The default hooks for the running program: i18n, appearance::apply_theme; the menu, key
// binding and MCP hooks are left for the application state to fill.
PreferenceHooks default_preference_hooks();

class PreferencesApplier {
  public:
    PreferencesApplier(app_state::RecordSaving& saving, PreferenceHooks hooks,
                       std::string startup_font_family);

    void update_preferences(app_state::Preferences next);
    void apply_preferences();

    const app_state::Preferences& preferences() const { return saving_.preferences(); }
    const std::map<std::string, std::string>& applied_shortcuts() const {
        return applied_shortcuts_;
    }
    const std::string& startup_font_family() const { return startup_font_family_; }

  private:
    app_state::RecordSaving& saving_;
    PreferenceHooks hooks_;
    std::string startup_font_family_;
    std::map<std::string, std::string> applied_shortcuts_;
};

}  // namespace velmo::ui::preferences_window
