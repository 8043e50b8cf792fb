/*
 * Feeds preference changes to a PreferencesApplier and checks which hooks it calls and what the
 * record store then holds. The hooks do no real work beyond moving the locale; they log their
 * calls in fixture members. Each test edits a copy of the current preferences, passes it to
 * update_preferences() or runs apply_preferences(), then reads the logs.
 */
#include "ui/preferences_window/preferences_applier.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "ui/app_state/fake_task_runner.h"

namespace velmo::ui::preferences_window {
namespace {

using app_state::Preferences;

class PreferencesApplierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Begins from empty stored records, so the applier sees default preferences.
        saving_.install(app_state::StoredRecords());
        lib::i18n::set_locale("en");
    }
    // Runs even after a failed ASSERT, so a test that ends in zh-CN cannot affect the next one.
    void TearDown() override { lib::i18n::set_locale("en"); }

    PreferenceHooks hooks() {
        PreferenceHooks h;
        // Anything but ZhCn maps to "en" here. The result says whether the locale really moved,
        // and locale_changed is expected only after true.
        h.apply_language = [this](app_state::LanguagePreference language) {
            const std::string_view wanted =
                language == app_state::LanguagePreference::ZhCn ? "zh-CN" : "en";
            if (lib::i18n::locale() == wanted) return false;
            lib::i18n::set_locale(wanted);
            return true;
        };
        h.locale_changed = [this](std::string_view locale) { locales_.emplace_back(locale); };
        h.apply_appearance = [this](const Preferences&, const std::string& font) {
            ++appearance_;
            font_ = font;
        };
        h.rebind_shortcuts = [this](const std::map<std::string, std::string>& map) {
            rebinds_.push_back(map);
        };
        h.apply_mcp_settings = [this](const app_state::McpPreferences& mcp) {
            mcp_.push_back(mcp);
        };
        return h;
    }

    // Must stay above saving_, which is constructed with it and is destroyed first.
    testing::FakeTaskRunner runner_;
    app_state::RecordSaving saving_{runner_, [] { return session_state::SessionState{}; }};
    // Logs filled by the hooks. Every applier built in a test shares them, so counts add up across
    // appliers.
    std::vector<std::string> locales_;
    int appearance_ = 0;
    std::string font_;
    std::vector<std::map<std::string, std::string>> rebinds_;
    std::vector<app_state::McpPreferences> mcp_;
};

TEST_F(PreferencesApplierTest, ValuesThatNormaliseToTheCurrentOneChangeNothing) {
    PreferencesApplier applier(saving_, hooks(), "Startup Mono");
    Preferences same = applier.preferences();
    applier.update_preferences(same);
    Preferences page_size = same;
    page_size.page_size = 250;  // not an offered size: normalised back to 300
    applier.update_preferences(page_size);
    Preferences blank_shortcut = same;
    // A blank binding is dropped during normalisation, which leaves the map equal to the current
    // one.
    blank_shortcut.shortcuts["tabs.close"] = "  ";
    applier.update_preferences(blank_shortcut);
    EXPECT_EQ(appearance_, 0);
    EXPECT_TRUE(mcp_.empty());
    EXPECT_FALSE(saving_.preferences_dirty());
}

TEST_F(PreferencesApplierTest, AnyChangeReappliesAppearanceAndMcpButRebindsOnlyNewShortcuts) {
    PreferencesApplier applier(saving_, hooks(), "Startup Mono");
    Preferences p = applier.preferences();
    p.query_row_limit = 5000;
    applier.update_preferences(p);
    EXPECT_EQ(appearance_, 1);
    EXPECT_EQ(font_, "Startup Mono");
    ASSERT_EQ(mcp_.size(), 1U);
    // The MCP settings are handed over even though only the row limit changed.
    EXPECT_EQ(mcp_[0], p.mcp);
    EXPECT_TRUE(rebinds_.empty());
    EXPECT_TRUE(locales_.empty());
    EXPECT_TRUE(saving_.preferences_dirty());

    p.shortcuts["tabs.close"] = "secondary-shift-w";
    applier.update_preferences(p);
    // p still carries the shortcut set above. The map equals the one already applied, so this
    // third update leaves rebinds_ at one entry.
    p.keep_alive = false;
    applier.update_preferences(p);
    ASSERT_EQ(rebinds_.size(), 1U);
    EXPECT_EQ(rebinds_[0], p.shortcuts);
    EXPECT_EQ(applier.applied_shortcuts(), p.shortcuts);
}

TEST_F(PreferencesApplierTest, LanguageChangesReachTheUiOnlyWhenTheLocaleMoves) {
    PreferencesApplier applier(saving_, hooks(), "Startup Mono");
    Preferences p = applier.preferences();
    p.language = app_state::LanguagePreference::En;  // already "en": stored, nothing redrawn
    applier.update_preferences(p);
    EXPECT_TRUE(locales_.empty());
    EXPECT_EQ(saving_.preferences().language, app_state::LanguagePreference::En);

    // The locale goes from "en" to "zh-CN", giving exactly one notice.
    p.language = app_state::LanguagePreference::ZhCn;
    applier.update_preferences(p);
    EXPECT_EQ(locales_, std::vector<std::string>{"zh-CN"});
}

TEST_F(PreferencesApplierTest, StartUpRebindsOnlyAStoredShortcutMap) {
    PreferencesApplier empty(saving_, hooks(), "Mono");
    empty.apply_preferences();
    EXPECT_TRUE(rebinds_.empty());

    Preferences p;
    p.shortcuts["tabs.close"] = "secondary-shift-w";
    app_state::StoredRecords records;
    records.preferences = p;
    // Installed before the second applier is built, so that it starts with the stored map.
    saving_.install(std::move(records));
    PreferencesApplier stored(saving_, hooks(), "Mono");
    stored.apply_preferences();
    // Repeating the call applies appearance again but does not rebind an unchanged map. Appearance
    // totals 3: one from empty and two from stored.
    stored.apply_preferences();
    EXPECT_EQ(rebinds_.size(), 1U);
    EXPECT_EQ(appearance_, 3);
}

}  // namespace
}  // namespace velmo::ui::preferences_window
