#pragma once

// The object tree of one workspace: the filter, the tree of the selected schema's objects and the
// status bar. All state and decisions live in `SidebarModel`; this view starts the background
// loads, applies their answers and draws the rows.

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "storage/connection_manager.h"
#include "ui/sidebar/object_ops.h"
#include "ui/sidebar/sidebar_model.h"
#include "ui/workspace/panes.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace velmo::ui::connection_status {
class ConnectionStatusBarView;
}

namespace velmo::ui::sidebar {

class ObjectTreeModel;

class SidebarView : public workspace::SidebarPane {
    Q_OBJECT

  public:
    SidebarView(std::string connection_id, std::shared_ptr<storage::ConnectionManager> manager,
                QWidget* parent = nullptr);

    // The pane the workspace reads.
    std::uint8_t connection_state() const override;
    bool connected() const override;
    std::optional<storage::StoredConnectionConfig> record() const override;
    std::optional<std::string> current_database() const override;
    std::optional<std::string> current_schema() const override;
    std::optional<connection_switcher::ConnectionCard> connection_card() const override;
    std::optional<connection_switcher::SwitcherModel> database_switcher_model() override;
    void set_database(const std::string& database) override;
    void load_database_objects(const std::string& database, bool force) override;
    void reload_databases() override;
    void select_object(const std::string& schema, const std::string& table) override;
    void refresh() override;
    void start_backup() override {}
    void start_restore() override {}
    void focus_filter() override;
    void set_auto_first_choice(bool on) override;

    void rebuild_tree();
    void select_schema(const std::string& name);
    void apply_connection_update(const storage::StoredConnectionConfig& record);
    void toggle_table_columns(const std::string& table);
    // Opens the table (or view) of a row: selects it and asks the workspace for its tab.
    void open_table(const std::string& schema, const std::string& table);
    // The context menu of a row id (empty: the panel's own menu).
    QMenu* row_menu(const std::string& row_id);
    // The New button's menu: a template per kind the engine has, then New Query.
    QMenu* new_menu();
    // Runs CREATE DATABASE; `created` runs once it succeeded, before the switch to it.
    void create_database(const std::string& name, std::function<void()> created = {});

    // Reads the extensions the server can install, then lets the user pick one.
    void open_extension_picker(const std::string& schema);

    const SidebarModel& model() const { return model_; }
    QTreeView* tree() const { return tree_; }
    QLineEdit* filter_input() const { return filter_; }
    ObjectTreeModel* tree_model() const { return tree_model_; }

  private:
    void build_tree_items();
    void after_full_load(const AfterFullLoad& next);
    void on_row_clicked(const std::string& id);
    void run_drop(const RowRef& ref, bool truncate);
    void run_on_driver(std::function<std::expected<void, std::string>(db::driver::Driver&)> body,
                       QString success, std::string schema);
    void open_create_database_prompt();
    void add_new_entries(QMenu* menu);
    void confirm_operation(const std::string& schema, const object_ops::ObjectOperation& operation);
    void open_reset_form(const std::string& schema, const std::string& sequence);
    void open_routine(const std::string& schema, const db::driver::RoutineInfo& routine);
    void show_extension_picker(const std::string& schema,
                               std::vector<db::driver::ExtensionEntry> extensions);
    void new_query_for(const std::string& schema, const std::string& name);
    void notify(int kind, const QString& text);
    std::uint8_t dialect() const;
    bool can_create_database() const;
    bool read_only() const;
    void refresh_status();

    std::shared_ptr<storage::ConnectionManager> manager_;
    SidebarModel model_;
    QLineEdit* filter_ = nullptr;
    QTreeView* tree_ = nullptr;
    ObjectTreeModel* tree_model_ = nullptr;
    connection_status::ConnectionStatusBarView* status_ = nullptr;
    QPushButton* new_button_ = nullptr;
    bool restoring_ = false;
    bool auto_first_choice_ = true;
};

// Registers the tree as the workspace's sidebar for every new workspace.
void install_sidebar();

}  // namespace velmo::ui::sidebar
