/*
 * Carries a preference change from storage to the running program. update_preferences stores the
 * record first and, if that changed anything, applies it and passes on the MCP settings;
 * apply_preferences can also run alone. Empty hooks are skipped.
 */
#include "ui/preferences_window/preferences_applier.h"

#include "lib/i18n.h"
#include "ui/appearance/apply_theme.h"
#include "ui/kit/windows.h"

namespace velmo::ui::preferences_window {

PreferenceHooks default_preference_hooks() {
    PreferenceHooks hooks;
    hooks.apply_language = [](app_state::LanguagePreference language) {
        return lib::i18n::startup_locale(app_state::language_text(language));
    };
    hooks.apply_appearance = [](const app_state::Preferences& p, const std::string& mono) {
        appearance::apply_theme(p, mono);
    };
    return hooks;
}

PreferencesApplier::PreferencesApplier(app_state::RecordSaving& saving, PreferenceHooks hooks,
                                       std::string startup_font_family)
    : saving_(saving),
      hooks_(std::move(hooks)),
      startup_font_family_(std::move(startup_font_family)) {}

// The MCP hook reads the stored record, not the argument, which has been moved from. It is called
// only here, so apply_preferences alone leaves the MCP service as it is.
void PreferencesApplier::update_preferences(app_state::Preferences next) {
    if (!saving_.update_preferences(std::move(next))) return;
    apply_preferences();
    if (hooks_.apply_mcp_settings) hooks_.apply_mcp_settings(saving_.preferences().mcp);
}

void PreferencesApplier::apply_preferences() {
    // A copy, so one pass works on the same values even if a hook changes the stored record.
    const app_state::Preferences preferences = saving_.preferences();
    // The language goes first: the locale read in the next line is the one this hook has just set.
    if (hooks_.apply_language && hooks_.apply_language(preferences.language)) {
        const std::string_view ui_locale = lib::i18n::locale() == "zh-CN" ? "zh-CN" : "en";
        if (hooks_.locale_changed) hooks_.locale_changed(ui_locale);
    }
    if (hooks_.apply_appearance) hooks_.apply_appearance(preferences, startup_font_family_);
    // applied_shortcuts_ starts empty, so a first pass with no custom shortcuts rebinds nothing.
    if (preferences.shortcuts != applied_shortcuts_) {
        if (hooks_.rebind_shortcuts) hooks_.rebind_shortcuts(preferences.shortcuts);
        applied_shortcuts_ = preferences.shortcuts;
    }
    kit::redraw_all_windows();
}

}  // namespace velmo::ui::preferences_window
