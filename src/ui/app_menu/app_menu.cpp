/*
 * Turns a constant table of rows into the menu model and publishes it to the menu bars. install()
 * stores the hooks, registers the sample-database handler, builds the menus with build_app_menu()
 * and hands them to AppMenus::replace(), whose signal tells the bars to read them again. The
 * labels are translated while building, so a change of language needs reinstall(), which repeats
 * the whole path with the stored hooks. A change of the key bindings takes that path as well,
 * because the bars write the shortcuts into the text of their entries.
 */
#include "ui/app_menu/app_menu.h"

#include <QApplication>
#include <array>

#include "lib/i18n.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/shortcuts/installation.h"

namespace velmo::ui::app_menu {
namespace {

namespace a = velmo::ui::actions;

// A row of the menu tree: a menu title (action empty, key set), an entry, or a separator (both
// empty).
struct Row {
    std::string_view key;
    std::string_view action;
    // Set for Cut, Copy, Paste and Select All only; Undo and Redo keep None.
    EditRole role = EditRole::None;
    bool needs_handler = false;
};

constexpr Row title(std::string_view key) {
    return {key, {}, EditRole::None};
}

// An entry whose action the workspace offers only where it has the feature.
constexpr Row offered(std::string_view key, std::string_view action) {
    return {key, action, EditRole::None, true};
}
constexpr Row kSeparator{};

// Order carries meaning: an entry or separator belongs to the nearest title above it, so the table
// must begin with a title, and Help must stay the last one for the update entry to land in it.
constexpr std::array kTree = {
    title("menu.file.title"),
    Row{"menu.file.new_query", a::content_tabs::NewQueryTab},
    Row{"menu.file.search", a::quick_open::QuickOpenTable},
    Row{"menu.file.switch_database", a::quick_open::SwitchDatabase},
    kSeparator,
    offered("menu.file.backup", a::workspace::BackupDatabase),
    offered("menu.file.restore", a::workspace::RestoreDatabase),
    kSeparator,
    Row{"menu.file.close_tab", a::content_tabs::CloseTab},
    Row{"menu.file.close_connection", a::app::CloseConnection},
    kSeparator,
    Row{"menu.app.preferences", a::app::ShowPreferences},
    kSeparator,
    Row{"menu.file.exit", a::app::Quit},
    title("menu.edit.title"),
    Row{"menu.edit.undo", a::kit_input::Undo},
    Row{"menu.edit.redo", a::kit_input::Redo},
    kSeparator,
    Row{"menu.edit.cut", a::kit_input::Cut, EditRole::Cut},
    Row{"menu.edit.copy", a::kit_input::Copy, EditRole::Copy},
    Row{"menu.edit.paste", a::kit_input::Paste, EditRole::Paste},
    Row{"menu.edit.select_all", a::kit_input::SelectAll, EditRole::SelectAll},
    title("menu.view.title"),
    Row{"menu.view.toggle_sidebar", a::workspace::ToggleSidebar},
    Row{"menu.view.toggle_details", a::table_tab::ToggleRowDetail},
    Row{"menu.view.toggle_console", a::workspace::ToggleConsole},
    kSeparator,
    Row{"menu.view.filter", a::table_tab::ToggleFilter},
    Row{"menu.view.refresh", a::content_tabs::RefreshTab},
    title("menu.navigate.title"),
    Row{"menu.navigate.back", a::content_tabs::GoBack},
    Row{"menu.navigate.forward", a::content_tabs::GoForward},
    kSeparator,
    Row{"menu.navigate.prev_tab", a::content_tabs::PrevTab},
    Row{"menu.navigate.next_tab", a::content_tabs::NextTab},
    title("menu.data.title"),
    Row{"menu.data.commit", a::table_tab::CommitChanges},
    Row{"menu.data.discard", a::table_tab::DiscardChanges},
    kSeparator,
    Row{"menu.data.add_row", a::table_tab::AddRow},
    Row{"menu.data.duplicate_row", a::table_tab::DuplicateRow},
    Row{"menu.data.delete_row", a::table_tab::DeleteRow},
    title("menu.query.title"),
    Row{"menu.query.stop", a::sql_editor::CancelQuery},
    kSeparator,
    Row{"menu.query.format", a::sql_editor::FormatSql},
    Row{"menu.query.explain", a::sql_editor::ExplainSql},
    title("menu.window.title"),
    Row{"menu.window.minimize", a::app_window::MinimizeWindow},
    kSeparator,
    Row{"menu.window.connections", a::app::ShowConnections},
    offered("menu.window.er_diagram", a::content_tabs::ShowErDiagram),
    offered("menu.window.process_list", a::content_tabs::ShowProcessList),
    offered("menu.window.users", a::content_tabs::ShowUsers),
    title("menu.help.title"),
    Row{"menu.help.open_sample_database", a::app_window::OpenSampleDatabase},
    kSeparator,
    Row{"menu.help.report_issue", a::app_window::ReportIssue},
    Row{"menu.help.show_logs", a::app_window::ShowLogs},
};

// Made on first use and kept for the whole run, so the sample-database handler and reinstall() can
// read the hooks after install() has returned.
MenuHooks& installed_hooks() {
    static MenuHooks hooks;
    return hooks;
}

}  // namespace

std::vector<Menu> build_app_menu(bool show_update_item) {
    std::vector<Menu> menus;
    for (const auto& row : kTree) {
        if (!row.key.empty() && row.action.empty()) {
            menus.push_back({lib::i18n::translate(row.key), {}});
        } else if (row.key.empty()) {
            menus.back().entries.push_back({true, {}, {}, EditRole::None});
        } else {
            menus.back().entries.push_back({false, lib::i18n::translate(row.key),
                                            std::string(row.action), row.role, row.needs_handler});
        }
    }
    if (show_update_item) {
        // Help has four rows in the table, separator included; the two added here make six.
        auto& help = menus.back().entries;
        help.push_back({true, {}, {}, EditRole::None});
        help.push_back({false, lib::i18n::translate("menu.app.check_updates"),
                        std::string(a::app_window::CheckForUpdates), EditRole::None});
    }
    return menus;
}

AppMenus& AppMenus::global() {
    static AppMenus menus;
    return menus;
}

void AppMenus::replace(std::vector<Menu> menus) {
    menus_ = std::move(menus);
    // The menus are in place and the revision has risen before the signal goes out, since a bar
    // reads menus() while handling it. It is sent even when the new menus equal the old ones:
    // after a change of key bindings only the shortcuts differ, and those are not part of the
    // model.
    ++revision_;
    emit revision_changed(revision_);
}

void install(const MenuHooks& hooks) {
    static bool follows_keymap = false;
    // When reinstall() calls, the argument is the stored object itself; assigning it to itself
    // leaves the hooks as they are.
    installed_hooks() = hooks;
    // Asked anew at each install, so the update entry appears or goes only then; an empty hook
    // counts as not running.
    const bool show_update = hooks.update_check_running && hooks.update_check_running();

    // Registered anew each time; the registry holds one handler per action, so one choice acts
    // once.
    a::on_app_action(std::string(a::app_window::OpenSampleDatabase), [](const a::Action&) {
        // Read at the moment of the choice, so the hooks of the latest install serve. With an
        // active window but no open_sample_database hook nothing happens; the welcome window is
        // opened only when no window is active.
        const auto& current = installed_hooks();
        if (auto* window = QApplication::activeWindow()) {
            if (current.open_sample_database) current.open_sample_database(window);
        } else if (current.open_welcome_window) {
            current.open_welcome_window();
        }
    });
    AppMenus::global().replace(build_app_menu(show_update));

    // The signal must be connected once only: its slot runs install() again, so connecting each
    // time would double the connections with every change, from 1 to 2 to 4, and build the menus
    // that many times.
    if (!follows_keymap) {
        follows_keymap = true;
        QObject::connect(&shortcuts::KeymapNotifier::global(), &shortcuts::KeymapNotifier::changed,
                         &AppMenus::global(), [] { reinstall(); });
    }
}

void reinstall() {
    install(installed_hooks());
}

}  // namespace velmo::ui::app_menu
