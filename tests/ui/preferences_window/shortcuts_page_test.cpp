/*
 * Drives the shortcuts page inside a shown, active settings window with synthetic clicks and key
 * presses, after a plain check of how a keystroke's text splits into key caps. A click on a
 * command's cell, or Enter or Space while it has the focus, starts recording; the next presses go
 * to the focused widget until a keystroke is accepted or the recording is given up. Results are
 * read from the panel's cells, labels and recorder, and from the Preferences record the fixture
 * shares with the window. That record holds overrides only, so an empty shortcuts map means every
 * command is at its default.
 */
#include "ui/preferences_window/shortcuts_page.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <memory>

#include "ui/kit/button.h"
#include "ui/kit/theme.h"
#include "ui/preferences_window/preferences_window.h"

namespace velmo::ui::preferences_window {
namespace {

using app_state::Preferences;

TEST(ShortcutKeyCaps, OneCapPerModifierThenTheKey) {
    using Caps = std::vector<std::string>;
    EXPECT_EQ(key_caps("secondary-shift-enter"), (Caps{"Ctrl", "Shift", "Enter"}));
    // The caps follow a fixed order, not the written one: "alt-secondary-shift-e" names Alt first,
    // yet Ctrl leads.
    EXPECT_EQ(key_caps("alt-secondary-shift-e"), (Caps{"Ctrl", "Alt", "Shift", "E"}));
    EXPECT_EQ(key_caps("secondary-."), (Caps{"Ctrl", "."}));
    EXPECT_EQ(key_caps("f5"), (Caps{"F5"}));
    EXPECT_EQ(key_caps("ctrl-pageup"), (Caps{"Ctrl", "Page Up"}));
    EXPECT_EQ(key_caps("win-k"), (Caps{"Win", "K"}));
    // Modifiers with no key after them give no caps at all, not a lone "Ctrl".
    EXPECT_TRUE(key_caps("ctrl-").empty());
}

// The page and panel pointers are borrowed from the window and are good only while it lives. Tests
// keep using them after refresh_pages(), so a refresh has to leave the panel in place.
struct ShortcutsPageTest : ::testing::Test {
    std::shared_ptr<Preferences> record = std::make_shared<Preferences>();
    std::unique_ptr<PreferencesWindow> window;
    SettingsPage* page = nullptr;
    ShortcutsPanel* panel = nullptr;

    // The window must be active before a test sends keys: without an active window
    // QApplication::focusWidget() is null and press() has no target. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        window = std::make_unique<PreferencesWindow>(local_preference_access(record));
        window->select_page(PreferencesPage::Shortcuts);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        page = window->settings_page(PreferencesPage::Shortcuts);
        panel = shortcuts_panel_of(page);
        ASSERT_NE(panel, nullptr);
    }
    // The assertion leaves only this helper, so a test goes on even when recording did not start.
    void record_for(const std::string& id) {
        QTest::mouseClick(panel->cell(id), Qt::LeftButton);
        ASSERT_EQ(panel->recorder().recording(), std::optional<std::string>(id));
    }
    // A key press as the platform delivers it, to whatever holds the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = {}) {
        // The target is looked up at each press because recording may move the focus. sendEvent()
        // runs the handlers before it returns, so callers can check the outcome at once.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(focus, &event);
    }
    // Reads the label's text whether or not it is visible; empty means no refusal is reported for
    // that command.
    QString error(const std::string& id) { return panel->error_label(id)->text(); }
};

// The keys of a command reached from the keyboard: Enter or Space records as a click does, and
// once a keystroke is recorded or Escape gives up, the focus is back on the row.
TEST_F(ShortcutsPageTest, KeysAreRecordedFromTheKeyboardAlone) {
    const std::string id = "global.switch_database";
    KeyCell* cell = panel->cell(id);
    EXPECT_EQ(cell->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    // Samples the middle of the top pixel row, where the focus border is drawn, clear of the
    // corners. The width comes from the grabbed image, so the point stays centred on a scaled
    // display.
    const auto top_edge = [&] {
        const QImage image = cell->grab().toImage();
        return image.pixelColor(image.width() / 2, 0).rgb();
    };
    const auto ring = kit::Theme::global().color("ring").rgb();
    // Checked before focusing, so that the match below can only come from the focus.
    EXPECT_NE(top_edge(), ring);
    cell->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(cell->hasFocus());
    EXPECT_EQ(top_edge(), ring) << "the focus shows";
    QTest::keyClick(cell, Qt::Key_Space);
    ASSERT_EQ(panel->recorder().recording(), std::optional<std::string>(id));
    press(Qt::Key_Escape);
    EXPECT_FALSE(panel->recorder().recording());
    EXPECT_TRUE(record->shortcuts.empty());
    EXPECT_TRUE(window->isVisible()) << "Escape gave up the recording, not the window";
    EXPECT_TRUE(cell->hasFocus());

    QTest::keyClick(cell, Qt::Key_Return);
    ASSERT_EQ(panel->recorder().recording(), std::optional<std::string>(id));
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    EXPECT_FALSE(panel->recorder().recording());
    // One entry, keyed by command id, with the modifiers and key in lower case joined by hyphens.
    EXPECT_EQ(record->shortcuts, (std::map<std::string, std::string>{{id, "ctrl-alt-k"}}));
    EXPECT_TRUE(cell->hasFocus());
}

// Recorded by a click, the row is left as the mouse found it: no focus border once the
// keystroke is in or Escape gave up, as a click never draws one.
TEST_F(ShortcutsPageTest, ARecordingStartedByAClickLeavesNoFocusBorder) {
    const std::string id = "global.switch_database";
    KeyCell* cell = panel->cell(id);
    const auto ring = kit::Theme::global().color("ring").rgb();
    const auto top_edge = [&] {
        const QImage image = cell->grab().toImage();
        return image.pixelColor(image.width() / 2, 0).rgb();
    };
    const struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } endings[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier, ""},
                   {"Ctrl+Alt+K", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k"}};
    // Both endings run on the same cell, so the second recording also shows that a click works
    // again after Escape.
    for (const auto& ending : endings) {
        record_for(id);
        press(ending.key, ending.modifiers, QString::fromUtf8(ending.text));
        EXPECT_FALSE(panel->recorder().recording()) << ending.what;
        EXPECT_FALSE(cell->hasFocus()) << ending.what;
        EXPECT_NE(top_edge(), ring) << ending.what;
    }
    EXPECT_EQ(record->shortcuts, (std::map<std::string, std::string>{{id, "ctrl-alt-k"}}));
}

TEST_F(ShortcutsPageTest, ARecordedKeystrokeIsStoredAndShownAsCustomized) {
    EXPECT_EQ(panel->cell("global.switch_database")->shown_text(), "Ctrl K");
    record_for("global.switch_database");
    press(Qt::Key_Control, Qt::ControlModifier);  // a lone modifier keeps waiting
    EXPECT_TRUE(panel->recorder().recording());
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    EXPECT_FALSE(panel->recorder().recording());
    EXPECT_EQ(record->shortcuts,
              (std::map<std::string, std::string>{{"global.switch_database", "ctrl-alt-k"}}));
    // Lets pending events run before the row's new text and reset button are read.
    QApplication::processEvents();
    EXPECT_EQ(panel->cell("global.switch_database")->shown_text(), "Ctrl Alt K");
    EXPECT_TRUE(panel->reset_button("global.switch_database")->isVisible());

    QTest::mouseClick(panel->reset_button("global.switch_database"), Qt::LeftButton);
    // Resetting erases the entry instead of storing the default keystroke as an override.
    EXPECT_TRUE(record->shortcuts.empty());
    EXPECT_FALSE(panel->reset_button("global.switch_database")->isVisible());
}

TEST_F(ShortcutsPageTest, ThePencilShowsOnlyWhileThePointerIsOnThatShortcutsKeys) {
    // The pencil is hidden by opacity, so isVisible() would not tell. A missing icon or effect
    // gives -1.0, which matches neither expected value, 0.0 or 1.0.
    auto opacity = [&](const std::string& id) {
        auto* icon = panel->cell(id)->findChild<QWidget*>(
            QString::fromStdString("shortcut-edit-icon-" + id));
        EXPECT_NE(icon, nullptr) << id;
        auto* effect =
            icon ? qobject_cast<QGraphicsOpacityEffect*>(icon->graphicsEffect()) : nullptr;
        return effect ? effect->opacity() : -1.0;
    };
    // Sends the event straight to the cell, so no real pointer has to move.
    auto hover = [&](const std::string& id, QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(panel->cell(id), &event);
    };
    EXPECT_EQ(opacity("global.switch_database"), 0.0);
    hover("global.switch_database", QEvent::Enter);
    EXPECT_EQ(opacity("global.switch_database"), 1.0);
    EXPECT_EQ(opacity("tabs.new_query"), 0.0) << "another shortcut's pencil stays hidden";
    hover("global.switch_database", QEvent::Leave);
    EXPECT_EQ(opacity("global.switch_database"), 0.0);
    EXPECT_EQ(panel->cell("global.switch_database")->shown_text(), "Ctrl K")
        << "the icon adds no text";
}

TEST_F(ShortcutsPageTest, RefusalsShowUnderTheRecordedCommandAndRecordingGoesOn) {
    record_for("tabs.new_query");
    // The three presses belong to one recording: each refusal replaces the message before it and
    // leaves the recorder waiting.
    press(Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_EQ(error("tabs.new_query"), "Add Ctrl or Alt, or use F1–F12");
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(error("tabs.new_query"), "Reserved by Windows or the menus");
    press(Qt::Key_W, Qt::ControlModifier);  // intercepted: the window stays open
    EXPECT_EQ(error("tabs.new_query"), "Already used by \"Close Tab\"");
    EXPECT_TRUE(window->isVisible());
    // The clash is reported under the command being recorded, not under the one that already owns
    // Ctrl+W.
    EXPECT_TRUE(error("tabs.close").isEmpty());
    EXPECT_TRUE(panel->recorder().recording());
    EXPECT_TRUE(record->shortcuts.empty());
    press(Qt::Key_Escape);  // ends recording, does not close the window
    EXPECT_FALSE(panel->recorder().recording());
    EXPECT_TRUE(error("tabs.new_query").isEmpty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ShortcutsPageTest, TheOwnDefaultRemovesTheOverrideAndAClickElsewhereCancels) {
    // The override is written directly into the record, so the pages are refreshed before the
    // recording starts.
    record->shortcuts["query.execute"] = "ctrl-alt-enter";
    window->refresh_pages();
    record_for("query.execute");
    press(Qt::Key_Return, Qt::ControlModifier);
    // Ctrl+Enter is this command's default, so the map goes from one entry to none instead of
    // holding "ctrl-enter".
    EXPECT_TRUE(record->shortcuts.empty());

    record_for("data.refresh");
    // A refused key first, so that cancelling has a message to clear.
    press(Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_FALSE(error("data.refresh").isEmpty());
    // A point near the page's top-left corner, away from the cell being recorded.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(panel->recorder().recording());
    EXPECT_TRUE(error("data.refresh").isEmpty());
}

}  // namespace
}  // namespace velmo::ui::preferences_window
