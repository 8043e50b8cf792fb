#pragma once

// The application menu in a window's title bar: rebuilt from AppMenus at every revision, each
// entry showing the keystroke the keymap binds to its action and dispatching the action from the
// window's focused widget; an entry that needs a handler is greyed while none would take it. The
// bar owns its drop-downs without being their parent, so they are styled when they first open
// rather than with the window.

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <vector>

namespace velmo::ui::app_menu {

class AppMenuBar : public QMenuBar {
    Q_OBJECT
  public:
    explicit AppMenuBar(QWidget* parent = nullptr);
    ~AppMenuBar() override;
    AppMenuBar(const AppMenuBar&) = delete;
    AppMenuBar& operator=(const AppMenuBar&) = delete;
    void reload();

  private:
    // Where a chosen entry's action starts: the window's focused widget, else the window.
    QWidget* dispatch_from() const;

    std::vector<QPointer<QMenu>> menus_;
};

}  // namespace velmo::ui::app_menu
