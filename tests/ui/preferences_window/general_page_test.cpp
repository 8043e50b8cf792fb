/*
 * Checks the option lists and labels first, then drives real preference widgets with simulated
 * keys and clicks. The pages read and write one shared in-memory record through a PreferenceAccess
 * pair. A test can therefore look at the record after a widget edit, or change the record directly
 * and call refresh() to see the widgets follow. The last test runs a whole window whose update
 * callback also switches the locale.
 */
#include "ui/preferences_window/general_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <memory>

#include "lib/i18n.h"
#include "ui/kit/button.h"
#include "ui/preferences_window/preference_options.h"
#include "ui/preferences_window/preferences_window.h"
#include "ui/preferences_window/settings_page.h"

namespace velmo::ui::preferences_window {
namespace {

using app_state::Preferences;

// Seconds are used below 60 and whole minutes from there, rounded down: 119 / 60 gives 1, so the
// text is "1 minute". Only a count of exactly 1 is singular, so 0 reads "0 seconds".
TEST(PreferenceOptions, TimeoutTexts) {
    const std::pair<std::optional<std::uint64_t>, const char*> cases[] = {
        {std::nullopt, "No Limit"}, {1, "1 second"},    {0, "0 seconds"},  {45, "45 seconds"},
        {60, "1 minute"},           {90, "1 minute"},   {119, "1 minute"}, {120, "2 minutes"},
        {150, "2 minutes"},         {300, "5 minutes"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(timeout_label(seconds), text);
}

TEST(PreferenceOptions, ChoicesInOrder) {
    const auto timeouts = query_timeout_choices();
    // Fatal on mismatch, because the lines below index up to 3.
    ASSERT_EQ(timeouts.size(), 4U);
    EXPECT_EQ(timeouts[0], Choice("30", "30 seconds"));
    EXPECT_EQ(timeouts[1], Choice("60", "1 minute"));
    EXPECT_EQ(timeouts[2], Choice("300", "5 minutes"));
    EXPECT_EQ(timeouts[3], Choice("none", "No Limit"));
    EXPECT_EQ(mcp_timeout_choices()[3], Choice("120", "2 minutes"));
    EXPECT_EQ(page_size_choices().front().first, "100");
    EXPECT_EQ(row_limit_choices().back().first, "10000");
    // The system choice names the language it resolves to, whatever language is active.
    EXPECT_EQ(language_choices("zh-CN")[0].second, "System (简体中文)");
    EXPECT_EQ(language_choices("en")[0].second, "System (English)");
    EXPECT_EQ(language_choices("en")[1], Choice("zh-CN", "简体中文"));
}

// Counts writes made through access(). Assigning to record directly skips the counter, which lets
// a test imitate a change made elsewhere. The returned callback captures this, so a page must not
// outlive the fixture.
struct PageFixture : ::testing::Test {
    std::shared_ptr<Preferences> record = std::make_shared<Preferences>();
    int updates = 0;
    PreferenceAccess access() {
        auto inner = local_preference_access(record);
        return {inner.current, [this, inner](Preferences p) {
                    ++updates;
                    inner.update(std::move(p));
                }};
    }
};

using GeneralDataPages = PageFixture;

TEST_F(GeneralDataPages, EveryFieldWritesItsPreferenceAtOnce) {
    std::unique_ptr<SettingsPage> data(make_data_page(access()));
    auto* timeout = data->findChild<QComboBox*>("prefs-timeout");
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->currentText(), "30 seconds");
    timeout->setFocus();
    // Each Down moves one choice: 30, 60, 300, then "none". The record must end up as nullopt, not
    // as a number.
    for (int i = 0; i < 3; ++i) QTest::keyClick(timeout, Qt::Key_Down);
    EXPECT_EQ(record->query_timeout_secs, std::nullopt);  // "No Limit" stores no limit
    EXPECT_EQ(timeout->currentText(), "No Limit");

    auto* page_size = data->findChild<QComboBox*>("prefs-page-size");
    // Starts at the default of 300, so one step down the list lands on 500.
    QTest::keyClick(page_size, Qt::Key_Down);
    EXPECT_EQ(record->page_size, 500U);
    auto* parameters = data->findChild<QCheckBox*>("prefs-query-parameters");
    // Aims near the left edge, where the indicator is. The default centre click could miss, since
    // a check box wider than its label does not react across its full width.
    QTest::mouseClick(parameters, Qt::LeftButton, {}, QPoint(4, parameters->height() / 2));
    EXPECT_TRUE(record->query_parameters);

    std::unique_ptr<SettingsPage> general(make_general_page(access(), "en"));
    auto* keep_alive = general->findChild<QCheckBox*>("prefs-keep-alive");
    EXPECT_TRUE(keep_alive->isChecked());
    QTest::mouseClick(keep_alive, Qt::LeftButton, {}, QPoint(4, keep_alive->height() / 2));
    EXPECT_FALSE(record->keep_alive);
    auto* language = general->findChild<QComboBox*>("prefs-language");
    EXPECT_EQ(language->itemText(0), "System (English)");
}

TEST_F(GeneralDataPages, FieldsShowTheCleanedRecordAndAChangeElsewhere) {
    std::unique_ptr<SettingsPage> data(make_data_page(access()));
    auto* limit = data->findChild<QComboBox*>("prefs-row-limit");
    EXPECT_EQ(limit->currentText(), "1000");
    // Bypasses access(), so updates stays put and any rise after refresh() would come from the
    // page writing back.
    record->query_row_limit = 5000;
    const int before = updates;
    data->refresh();
    EXPECT_EQ(limit->currentText(), "5000");
    EXPECT_EQ(updates, before);  // a refresh writes nothing
}

TEST_F(GeneralDataPages, ResetAllIsOfferedOnlyWhileAnItemDiffersAndRestoresThePage) {
    std::unique_ptr<SettingsPage> data(make_data_page(access()));
    // isVisible() is false for every child of a hidden parent. Without this the first check would
    // prove nothing and the later ASSERT_TRUE would fail.
    data->show();
    EXPECT_FALSE(data->reset_button()->isVisible());
    record->page_size = 1000;
    record->query_timeout_secs.reset();
    record->keep_alive = false;  // a General item: not this page's to reset
    data->refresh();
    ASSERT_TRUE(data->reset_button()->isVisible());
    // The direct record edits above were not counted, so the difference measures the reset click
    // alone, although it restores two fields.
    const int before = updates;
    QTest::mouseClick(data->reset_button(), Qt::LeftButton);
    EXPECT_EQ(updates, before + 1);  // one update for the whole page
    EXPECT_EQ(record->page_size, 300U);
    EXPECT_EQ(record->query_timeout_secs, std::optional<std::uint64_t>(30));
    EXPECT_FALSE(record->keep_alive);
    EXPECT_FALSE(data->reset_button()->isVisible());
}

TEST_F(GeneralDataPages, ChoosingALanguageBuildsTheWindowAgainInIt) {
    auto inner = local_preference_access(record);
    // The record is updated before the locale moves. p is passed on as a copy because its language
    // is still needed on the next line.
    PreferencesWindow window({inner.current, [inner](Preferences p) {
                                  inner.update(p);
                                  lib::i18n::startup_locale(app_state::language_text(p.language));
                              }});
    auto* language =
        window.settings_page(PreferencesPage::General)->findChild<QComboBox*>("prefs-language");
    language->setFocus();
    QTest::keyClick(language, Qt::Key_Down);  // 简体中文
    EXPECT_EQ(record->language, app_state::LanguagePreference::ZhCn);
    // Lets queued work run before the title is checked.
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), "设置");
    // Looks the combo box up again instead of reusing language, which may not survive the rebuild.
    EXPECT_NE(
        window.settings_page(PreferencesPage::General)->findChild<QComboBox*>("prefs-language"),
        nullptr);
    // The locale is shared by the whole process, so English goes back for tests that compare
    // English labels.
    lib::i18n::set_locale("en");
}

}  // namespace
}  // namespace velmo::ui::preferences_window
