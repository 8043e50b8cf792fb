#pragma once

// The welcome window's view: the sidebar (views All, Starred and Recent; Import / Export, backup,
// restore and the sample database), the header (search field, kind filter, New Connection, the
// count of entries this version cannot read) and the connection list with its empty states.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/welcome/connection_list/connection_list.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QSpacerItem;
class QStackedWidget;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::title_bar {
class FixedTitleBarView;
}

namespace velmo::ui::welcome {

namespace list {
class ConnectionListView;
class ShownRows;
}  // namespace list
namespace sidebar {
class NavItem;
}

// How the view reaches the rest of the program; the defaults go to the application state.
struct WelcomeServices {
    std::function<void(const std::string& id, QWidget* window)> connect;
    std::function<void(const std::string& id)> connect_in_new_window;
    std::function<void(const std::string& id)> cancel_connecting;
    std::function<bool(const std::string& id)> is_connecting;
    std::function<void(std::optional<storage::StoredConnectionConfig> record)>
        open_connection_window;
    // Asks a yes/no question in the window; `confirmed` runs on yes.
    std::function<void(QWidget* window, const QString& title, const QString& message,
                       const QString& confirm_label, std::function<void()> confirmed)>
        confirm;
    // A path from the system's file dialog (save or open), none when cancelled.
    std::function<std::optional<QString>(QWidget* window, bool save, const QString& suggested)>
        choose_file;
    // Asks for a non-blank name (a group's); `named` gets it trimmed, and is never called when the
    // user cancels.
    std::function<void(QWidget* window, const QString& title, const QString& initial,
                       std::function<void(const std::string& name)> named)>
        ask_name;
    std::function<void(QWidget* window, int mode)> open_transfer_picker;  // 0 backup, 1 restore
    // The record's address for "Copy as URL", with or without its password; none when unsupported.
    std::function<std::optional<QString>(const storage::StoredConnectionConfig& record,
                                         bool with_password)>
        connection_url;
};

WelcomeServices default_welcome_services();

class WelcomeView : public QWidget {
    Q_OBJECT

  public:
    WelcomeView(connection_list::ConnectionList* list, WelcomeServices services,
                QWidget* parent = nullptr);

    connection_list::ConnectionList* connection_list() const { return list_; }
    // The rows the list shows and their selection, there before the list widget is.
    const list::ShownRows& shown_rows() const { return *rows_; }
    // The list widget, built here when the list has not been shown yet.
    list::ConnectionListView* list_view();
    QLineEdit* search_input() const { return search_; }
    QComboBox* kind_filter() const { return kind_filter_; }
    QStackedWidget* body() const { return body_; }
    QLabel* status_label() const { return status_; }
    sidebar::NavItem* nav_item(connection_list::ListView view) const;
    kit::Button* sample_button() const { return empty_sample_; }

    connection_list::ListView view() const { return view_; }
    void set_view(connection_list::ListView view);
    bool sample_in_progress() const { return sample_in_progress_; }

    void open_sample_database();
    void move_connection(const std::string& id, const connection_list::DropTarget& target);
    void move_selected_connection(int step);
    void open_nth_connection(int n);
    void delete_selected_connection();
    void confirm_delete(const std::string& id);

    // The menus, filled into `menu` (tests read their entries).
    void fill_connection_menu(QMenu& menu, const std::string& id);
    void fill_group_menu(QMenu& menu, const std::string& name);
    void fill_import_export_menu(QMenu& menu);

    void import_connections();
    void export_connections(std::optional<std::vector<std::string>> ids);

    // Which of loading, list and the empty states shows.
    enum class Page { Loading, List, NoMatch, Empty, NoStarred, NoRecent, LoadFailed };
    Page page() const;
    QString empty_text() const;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* build_sidebar();
    QWidget* build_main();
    // The list page and the empty page are built when first shown: the window's first paint
    // shows the loading page.
    list::ConnectionListView& built_list_view();
    void build_empty_page();
    void apply_filter();
    // The search shares the header row while it has room for its whole placeholder there; at a
    // large text size it takes a row of its own above the kind filter and New Connection.
    void place_search();
    void refresh();
    void retranslate();
    // The theme's colours and the sidebar's sizes on the widgets that take them by hand; a theme
    // change applies them again and refreshes the rest.
    void apply_sidebar_look();
    void apply_main_spacing();
    void register_actions();
    // The backup (0) or restore (1) window, from the sidebar or the File menu.
    void open_transfer(int mode);
    void show_menu_at(QMenu& menu, const QPoint& global_pos);

    connection_list::ConnectionList* list_;
    WelcomeServices services_;
    connection_list::ListView view_ = connection_list::ListView::All;
    bool sample_in_progress_ = false;
    bool painted_ = false;

    list::ShownRows* rows_ = nullptr;
    list::ConnectionListView* list_view_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* kind_filter_ = nullptr;
    QLabel* status_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* main_area_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QWidget* empty_page_ = nullptr;
    title_bar::FixedTitleBarView* title_bar_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* empty_icon_ = nullptr;
    QLabel* empty_title_ = nullptr;
    QLabel* empty_hint_ = nullptr;
    QWidget* empty_buttons_ = nullptr;
    kit::Button* empty_new_ = nullptr;
    kit::Button* empty_sample_ = nullptr;
    kit::Button* new_connection_ = nullptr;
    sidebar::NavItem* all_item_ = nullptr;
    sidebar::NavItem* starred_item_ = nullptr;
    sidebar::NavItem* recent_item_ = nullptr;
    sidebar::NavItem* import_export_item_ = nullptr;
    sidebar::NavItem* backup_item_ = nullptr;
    sidebar::NavItem* restore_item_ = nullptr;
    sidebar::NavItem* sample_item_ = nullptr;
    QLabel* workspace_caption_ = nullptr;
    QLabel* tools_caption_ = nullptr;
    QSpacerItem* sidebar_gap_ = nullptr;
};

// The view of the application's welcome window, made a child of `window`.
QWidget* make_welcome_view(QWidget* window);

// The sample database asked for from any window: through its welcome view when it has one.
void open_sample_database_from(QWidget* window);

}  // namespace velmo::ui::welcome
