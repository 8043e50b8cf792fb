#pragma once

// The Shortcuts page: the 29 configurable commands in four groups, each with its key cell. A click
// on a cell records a new keystroke: while recording, the panel takes every key press of the
// application before any binding sees it (Escape alone cancels), checks it and stores it as the
// command's override at once; "Restore Default" removes the override.

#include <QFrame>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

#include "ui/app_state/shortcut_overrides.h"
#include "ui/preferences_window/settings_page.h"

class QLabel;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::preferences_window {

// The caps of one keystroke text in order: "Ctrl", "Alt", "Shift", "Win", then the key ("K",
// "Enter", "Page Up", "F5"); empty for a text that does not parse.
std::vector<std::string> key_caps(std::string_view keystroke);

// Shows `element` fully only while the pointer is over `group`, hidden (opacity 0, its place kept)
// otherwise; it follows the group for as long as the element lives.
QWidget* reveal_on_group_hover(QWidget* element, QWidget* group);

class ShortcutsPanel;

// One command's keys: its effective keystrokes as caps, or the recording prompt.
class KeyCell : public QFrame {
    Q_OBJECT

  public:
    KeyCell(ShortcutsPanel* panel, std::string command_id, QWidget* parent = nullptr);
    void render(const app_state::ShortcutOverrides& overrides, bool recording);
    QString shown_text() const;  // the caps joined by spaces, "or" between keystrokes

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ShortcutsPanel* panel_ = nullptr;
    std::string command_id_;
    QWidget* content_ = nullptr;
};

class ShortcutsPanel : public QObject {
    Q_OBJECT

  public:
    explicit ShortcutsPanel(SettingsPage* page);
    ~ShortcutsPanel() override;

    void start_recording(const std::string& command_id);
    void cancel_recording();
    void reset_command(const std::string& command_id);
    // One key press while recording; true when the panel took it.
    bool record(const QKeyEvent& event);
    void render(const app_state::Preferences& preferences);

    const app_state::ShortcutRecorder& recorder() const { return recorder_; }
    KeyCell* cell(const std::string& command_id) const;
    QLabel* error_label(const std::string& command_id) const;
    kit::Button* reset_button(const std::string& command_id) const;
    // The widget that holds the focus while recording.
    QWidget* focus_target() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Row {
        KeyCell* cell = nullptr;
        QLabel* error = nullptr;
        kit::Button* reset = nullptr;
    };
    void changed();

    QPointer<SettingsPage> page_;
    app_state::ShortcutRecorder recorder_;
    // The row had the keys when recording began: they go back to it once it ends.
    bool row_had_keys_ = false;
    std::map<std::string, Row> rows_;
    friend SettingsPage* make_shortcuts_page(PreferenceAccess access);
};

SettingsPage* make_shortcuts_page(PreferenceAccess access);
// The page's panel (a child of the page).
ShortcutsPanel* shortcuts_panel_of(SettingsPage* page);

}  // namespace velmo::ui::preferences_window
