#pragma once

// The application menu: eight menus (File, Edit, View, Navigate, Data, Query, Window, Help) whose
// entries carry a translated label and the action they dispatch. It is a model only; the menu bar
// of each window (AppMenuBar) draws it with the shortcut the keymap holds for each action.

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace velmo::ui::app_menu {

enum class EditRole { None, Cut, Copy, Paste, SelectAll };

struct MenuEntry {
    bool separator = false;
    std::string label;
    std::string action;  // "namespace::Name"
    EditRole role = EditRole::None;
    // Greyed while no view on the focus path handles the action: the workspace handles these
    // only where its engine and connection have the feature.
    bool needs_handler = false;

    bool operator==(const MenuEntry&) const = default;
};

struct Menu {
    std::string label;
    std::vector<MenuEntry> entries;

    bool operator==(const Menu&) const = default;
};

// The menus in the active language; Help ends with "Check for Updates…" only when asked.
std::vector<Menu> build_app_menu(bool show_update_item);

// What the menus need of the rest of the program.
struct MenuHooks {
    std::function<bool()> update_check_running;
    // "Open Sample Database" with no active window: the connections window opens instead.
    std::function<void()> open_welcome_window;
    std::function<void(QWidget* window)> open_sample_database;
};

// The installed menus and their revision, which the menu bars follow.
class AppMenus : public QObject {
    Q_OBJECT
  public:
    static AppMenus& global();
    const std::vector<Menu>& menus() const { return menus_; }
    std::uint64_t revision() const { return revision_; }

    void replace(std::vector<Menu> menus);

  signals:
    void revision_changed(std::uint64_t revision);

  private:
    std::vector<Menu> menus_;
    std::uint64_t revision_ = 0;
};

// Builds the menus, registers the sample-database handler and raises the revision. The first call
// also makes every later change of the key bindings install the menus again.
void install(const MenuHooks& hooks);
// Installs again with the hooks of the last install (the language changed).
void reinstall();

}  // namespace velmo::ui::app_menu
