#pragma once

// The application menu in a window's title bar: rebuilt from AppMenus at every revision, each
// entry showing the keystroke the keymap binds to its action and dispatching the action from the
// window's focused widget.

#include <QMenuBar>

namespace velmo::ui::app_menu {

class AppMenuBar : public QMenuBar {
    Q_OBJECT
  public:
    explicit AppMenuBar(QWidget* parent = nullptr);
    void reload();
};

}  // namespace velmo::ui::app_menu
