#pragma once

// Turns key presses into actions: an application event filter that matches the pressed keystroke
// against the keymap in the key contexts on the path from the focused widget up to its window and
// dispatches the best binding whose action some handler takes. Unhandled presses go on as usual.

#include <QObject>
#include <span>
#include <string>
#include <vector>

#include "ui/shortcuts/keymap/keymap.h"
#include "ui/shortcuts/keymap/keystroke.h"

class QKeyEvent;
class QWidget;

namespace velmo::ui::shortcuts {

class KeyDispatcher : public QObject {
    Q_OBJECT
  public:
    explicit KeyDispatcher(const keymap::Keymap& keymap, QObject* parent = nullptr);

    // Matches and dispatches a press aimed at `focus`; true when an action was handled.
    bool dispatch_key(QWidget* focus, const QKeyEvent& event);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const keymap::Keymap& keymap_;
    bool probing_ = false;
};

// Installs one dispatcher over the global keymap on the application (again: no effect).
void install_key_dispatcher();

// The keystrokes a press may stand for, most literal first: "ctrl-shift-[" for Ctrl+Shift+[ even
// though the layout reports "{", and "ctrl-+" for Ctrl+Shift+= reported as "+". Empty for a bare
// modifier.
std::vector<keymap::Keystroke> keystrokes_of(const QKeyEvent& event);

// "shift", "control", "alt", "platform" or "capslock" for a Qt modifier key pressed alone; empty
// for any other key.
std::string bare_modifier_name(int qt_key);

// The key contexts declared on the path from the window down to `focus`, outermost first.
std::vector<std::string> context_path(const QWidget* focus);

}  // namespace velmo::ui::shortcuts
