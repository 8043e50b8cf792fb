#pragma once

// The child views a workspace places and wires: the object tree, the content view with its tabs,
// the details panel, the favourites and history panels, the SQL console and the global search.
// Each is a widget with the small interface the workspace needs of it; a real view derives from
// one of these and registers its maker in `child_views()`. Where no maker is registered, a plain
// stand-in fills the place.

#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session_state/session_records.h"
#include "storage/connection_manager.h"
#include "storage/connection_record.h"
#include "ui/connection_switcher/connection_card.h"
#include "ui/connection_switcher/switcher_model.h"

class QLineEdit;

namespace velmo::ui::app_state {
class ConnectionList;
}

namespace velmo::ui::workspace {

// Object-tree requests that need an open driver; the success steps differ per kind.
enum class ObjectRequestKind : std::uint8_t {
    UseSession,          // the active query tab and the content view take the driver
    OpenTable,           // the session, then the table's tab
    ErDiagram,           // the ER diagram of the database
    OpenTableTab,        // open the table as the preview tab, or focus its tab
    OpenTableTabPinned,  // open the table in a kept tab, or focus and keep its tab
};

struct ObjectRequest {
    ObjectRequestKind kind = ObjectRequestKind::UseSession;
    std::string database;
    std::string schema;
    std::string table;
    // The tree's database on engines that hold several, each with schemas; none elsewhere.
    std::optional<std::string> catalog = std::nullopt;
};

// What an object operation of the tree changed, for the open tabs of that object.
// DatabaseRestored names only the database and schema: everything in it may have changed.
// ConnectionRefreshed names nothing: every table of the connection may have changed.
enum class ObjectEventKind : std::uint8_t {
    Dropped,
    Renamed,
    DataChanged,
    DatabaseRestored,
    ConnectionRefreshed,
};

struct ObjectEvent {
    ObjectEventKind kind = ObjectEventKind::Dropped;
    std::string database;
    std::string schema;
    std::string name;
    std::string new_name;  // of a rename
};

// The driver the content view works with, on a database and schema.
struct ContentSession {
    storage::DriverHandle driver;
    std::string database;
    std::string schema;
};

// The object tree of the connection.
class SidebarPane : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    // 0 connecting, 1 loaded, 2 failed.
    virtual std::uint8_t connection_state() const = 0;
    virtual bool connected() const = 0;
    virtual std::optional<storage::StoredConnectionConfig> record() const = 0;
    virtual std::optional<std::string> current_database() const = 0;
    virtual std::optional<std::string> current_schema() const = 0;
    // The card at the top of the side column; none while the tree has no record.
    virtual std::optional<connection_switcher::ConnectionCard> connection_card() const = 0;
    // What the database switcher offers; none while nothing can be switched.
    virtual std::optional<connection_switcher::SwitcherModel> database_switcher_model() = 0;

    virtual void set_database(const std::string& database) = 0;
    virtual void load_database_objects(const std::string& database, bool force) = 0;
    virtual void reload_databases() = 0;
    virtual void select_object(const std::string& schema, const std::string& table) = 0;
    // Reloads the database list and the current database's objects.
    virtual void refresh() = 0;
    virtual void start_backup() = 0;
    virtual void start_restore() = 0;
    virtual void focus_filter() = 0;
    // The tree picks a database by itself when its first list arrives while this is on.
    virtual void set_auto_first_choice(bool on) = 0;
    // The database a restored session had selected, taken once the first list shows it.
    virtual void restore_selection(std::optional<std::string> database) { (void)database; }
    // A tab changed the table's columns: the tree reads them again.
    virtual void reload_table_columns(const std::string& schema, const std::string& table) {
        (void)schema;
        (void)table;
    }

  signals:
    void changed();
    void object_requested(const velmo::ui::workspace::ObjectRequest& request);
    // A new query tab with this text (empty: a blank one).
    void sql_requested(const QString& sql);
    // A new query tab titled with an object's name, holding its statement text.
    void titled_sql_requested(const QString& title, const QString& sql);
    void object_event(const velmo::ui::workspace::ObjectEvent& event);
};

enum class TabKind : std::uint8_t { Table, Query, Other };

// What the workspace reads of the content view on every change.
struct ContentState {
    std::size_t tab_count = 0;
    std::size_t active = 0;
    TabKind active_kind = TabKind::Other;
    std::size_t query_panes = 0;  // of the active query tab
    std::size_t history_length = 0;
    std::size_t history_position = 0;
};

// An active table tab whose schema and table are known.
struct TableTarget {
    std::string connection_id;
    std::string schema;
    std::string table;
};

// The display name and write protection of a connection, keyed by connection id.
struct ConnectionProfile {
    std::string name;
    storage::WriteProtection write_protection = storage::WriteProtection::Off;
    bool operator==(const ConnectionProfile&) const = default;
};
using ProfileMap = std::map<std::string, ConnectionProfile>;

// What the tab restore of a saved workspace hands the content view.
struct RestoreData {
    std::vector<session_state::TabSession> tabs;
    std::optional<std::uint64_t> active;
    std::optional<std::string> catalog;
};

// The tab area.
class ContentPane : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    virtual ContentState state() const = 0;
    virtual std::optional<ContentSession> session() const = 0;
    virtual std::optional<TableTarget> active_table_target() const = 0;
    // The view that feeds the details panel: the active table tab or query pane, else none.
    virtual QWidget* active_detail_source() const = 0;
    // Tabs holding uncommitted changes or open transactions.
    virtual std::size_t pending_change_count() const = 0;
    virtual std::vector<session_state::TabSession> tab_records() const = 0;
    virtual std::optional<std::uint64_t> active_tab_record() const = 0;

    virtual void set_profiles(const ProfileMap& profiles) = 0;
    virtual void set_default_database(std::optional<std::string> database) = 0;
    virtual void set_current_catalog(std::optional<std::string> catalog) = 0;
    virtual std::optional<std::string> current_catalog() const = 0;

    virtual void open_sql(const QString& sql) = 0;
    virtual void open_titled_sql(const QString& title, const QString& sql) = 0;
    // Into the active query editor at its cursor line, else into a new query tab.
    virtual void insert_sql(const QString& sql) { open_sql(sql); }
    virtual void new_query_tab() = 0;
    virtual void split_right() = 0;
    virtual void open_er_diagram() = 0;
    virtual void open_process_list(const ContentSession& session) = 0;
    virtual void open_users() = 0;
    virtual void open_mongo_server_status() = 0;
    virtual void open_mongo_users() = 0;
    virtual void next_tab() = 0;
    virtual void prev_tab() = 0;
    virtual void go_back() = 0;
    virtual void go_forward() = 0;
    virtual void refresh_active() = 0;
    virtual void close_active() = 0;
    virtual void toggle_filter() = 0;
    virtual void take_focus() = 0;

    // Success steps of the open-connection task.
    virtual void use_session(ContentSession session) = 0;
    virtual void open_table_with_session(ContentSession session, const std::string& table) = 0;
    // The ER tab of (database, schema), one per pair; the table, when given, is focused.
    virtual void open_er_diagram_tab(storage::DriverHandle driver, const std::string& database,
                                     const std::string& schema,
                                     const std::optional<std::string>& table) = 0;
    virtual void open_table_tab(storage::DriverHandle driver, const ObjectRequest& request) = 0;
    virtual void restore_tabs(const RestoreData& data,
                              const std::map<std::string, storage::DriverHandle>& drivers) = 0;
    // A dropped object's tabs close, a renamed one's follow the new name.
    virtual void apply_object_event(const ObjectEvent&) {}

  signals:
    void changed();
    void refresh_objects(const QString& object, const QString& database);
    // A table's structure was changed from its tab.
    void table_structure_changed(const QString& schema, const QString& table);
};

class DetailsPane : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    // The view the panel follows, or none.
    virtual void set_source(QWidget* source) = 0;
    // A table's rows changed outside the panel's view: figures it keeps are read again.
    virtual void invalidate_table_info() {}
    // The least width the panel's header holds its parts in whole at the current text size.
    virtual int minimum_width() const { return 0; }

  signals:
    void close_requested();
};

enum class LibraryMode : std::uint8_t { Favorites = 0, History = 1 };

class LibraryPane : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    virtual LibraryMode mode() const = 0;
    virtual void set_current_connection(const std::string& connection_id) = 0;
    // Replaces the id-to-name map; true when it differed (and the panel redrew).
    virtual bool set_connection_names(const std::map<std::string, std::string>& names) = 0;

  signals:
    void insert_sql(const QString& sql);
};

class ConsolePane : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    // Rebuilds the text from the statement log.
    virtual void refresh() = 0;
};

class SearchPane : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    virtual void set_database(std::optional<std::string> database) = 0;
    // Focuses the input, lists the schema's objects first (none: no scope) and opens when closed.
    virtual void quick_open(std::optional<std::string> schema) = 0;

  signals:
    // A table or view hit: open it in a table tab.
    void table_requested(const QString& schema, const QString& table);
};

// What the makers are given.
struct ChildContext {
    std::shared_ptr<storage::ConnectionManager> manager;
    app_state::ConnectionList* connection_list = nullptr;
    std::string connection_id;
    QWidget* parent = nullptr;
};

struct ChildViews {
    std::function<SidebarPane*(const ChildContext&)> sidebar;
    std::function<ContentPane*(const ChildContext&)> content;
    std::function<DetailsPane*(const ChildContext&)> details;
    std::function<LibraryPane*(const ChildContext&, LibraryMode)> library;
    std::function<ConsolePane*(const ChildContext&)> console;
    std::function<SearchPane*(const ChildContext&)> search;
};

// The makers every new workspace uses; empty slots get the stand-ins.
ChildViews& child_views();

// The object filter's placeholder, naming its shortcut where the field shows it whole and
// leaving it out of a narrower field; the returned function fits it again after a language change.
std::function<void()> keep_filter_placeholder_whole(QLineEdit* filter);
// The stand-in makers.
ChildViews standin_views();

}  // namespace velmo::ui::workspace
