#pragma once

// The application menu in a window's title bar: rebuilt from AppMenus at every revision, each
// entry showing the keystroke the keymap binds to its action and dispatching the action from the
// window's focused widget; an entry that needs a handler is greyed while none would take it. The
// bar shows its titles at once and builds the drop-downs when the mouse or the keyboard first
// reaches it (the keys of their actions are the keymap's, which needs no menu), or at once for
// assistive tools and a global menu bar, which send it no event. It owns them
// without being their parent, so they are styled when they first open rather than with the
// window.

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
    // Gives each title its drop-down of the current revision, once per revision; for a view that
    // shows the drop-downs without the bar (a folded title's menu button).
    void build_drop_downs();

  protected:
    bool event(QEvent* event) override;

  private:
    // Where a chosen entry's action starts: the window's focused widget, else the window.
    QWidget* dispatch_from() const;

    std::vector<QPointer<QMenu>> menus_;
};

}  // namespace velmo::ui::app_menu
