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
#include "ui/kit/toast.h"
#include "ui/object_ops/menu_entries.h"
#include "ui/object_ops/mongo_statements.h"
#include "ui/object_ops/object_actions.h"
#include "ui/object_ops/operation_jobs.h"
#include "ui/object_ops/table_actions.h"
#include "ui/object_ops/table_name_form.h"
#include "ui/object_ops/transfer_openers.h"
#include "ui/sidebar/sidebar_model.h"
#include "ui/sidebar/templates.h"
#include "ui/workspace/panes.h"

class QLineEdit;
class QMenu;

namespace velmo::ui::kit {
class Button;
class Dialog;
}  // namespace velmo::ui::kit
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
    void start_backup() override;
    void start_restore() override;
    void focus_filter() override;
    void set_auto_first_choice(bool on) override;
    void restore_selection(std::optional<std::string> database) override;
    void reload_table_columns(const std::string& schema, const std::string& table) override;

    void rebuild_tree();
    void select_schema(const std::string& name);
    void apply_connection_update(const storage::StoredConnectionConfig& record);
    // The record's AI access level changed: the status bar shows or hides its AI tag.
    void apply_ai_access(storage::AiAccess level);
    // By value: the tree's rows, which the caller's name may come from, are rebuilt on the way.
    void toggle_table_columns(std::string table);
    // Reads the columns of an expanded table in the background.
    void load_table_columns(const TableKey& key);
    // Opens the table (or view) of a row: selects it and asks the workspace for its tab.
    void open_table(const std::string& schema, const std::string& table);
    // The context menu of a row id (empty: the panel's own database menu); none for a row
    // without a menu.
    QMenu* row_menu(const std::string& row_id);
    // The New button's menu: a template per kind the engine has, then New Query.
    QMenu* new_menu();
    // Runs CREATE DATABASE; `created` runs once it succeeded, before the switch to it, `failed`
    // once it was refused. False when nothing was started (neither of them runs then).
    bool create_database(const std::string& name, const std::function<void()>& created = {},
                         const std::function<void()>& failed = {});

    // Object operations of the row menus (sidebar_operations.cpp). Each refuses a read-only
    // connection, asks where the table of its kind says so, runs in the background and updates
    // the tree from its outcome.
    void confirm_table_action(object_ops::TableActionKind kind, const std::string& schema,
                              const std::string& name);
    void open_table_name_dialog(std::uint8_t mode, const std::string& schema,
                                const std::string& name);
    void open_create_table_dialog(const std::string& schema);
    void confirm_object_op(const std::string& schema, const object_ops::ObjectAction& action);
    void start_object_op(const std::string& schema, const object_ops::ObjectAction& action);
    void open_object(const std::string& schema, const db::driver::SchemaObject& object);
    void open_reset_sequence_dialog(const std::string& schema, const std::string& sequence);
    // Reads the extensions the server can install, then lets the user pick one.
    void load_installable_extensions();
    void open_routine(const std::string& schema, const db::driver::RoutineInfo& routine);
    void confirm_drop_routine(const std::string& schema, const db::driver::RoutineInfo& routine);
    void new_mongo_database();
    void new_mongo_collection(const std::string& database);
    void confirm_drop_mongo_database(const std::string& database);
    // Transfer entry points (sidebar_transfers.cpp). A `choose_` entry asks for the file and
    // continues with its `open_` step, which reads the record and the protection anew.
    // The whole table or view, streamed from the driver when the export runs (SQL engines).
    void export_table(const std::string& schema, const std::string& table);
    void choose_csv_file(const std::string& schema, const std::optional<std::string>& table);
    void open_csv_import(const std::string& schema, const std::optional<std::string>& table,
                         const std::string& path);
    void choose_collection_import_file(const std::string& schema, const std::string& collection);
    void open_collection_import(const std::string& schema, const std::string& collection,
                                const std::string& path);
    void choose_new_collection_file(const std::string& schema);
    void open_new_collection_import(const std::string& schema, const std::string& path);
    void open_mongo_export(const std::string& schema, const std::string& collection);
    void open_mongo_backup(const std::string& schema);
    void open_sql_backup(const std::string& database, const std::string& schema);
    void choose_restore_file(const std::string& schema, const std::string& database);
    void open_sql_restore(const std::string& schema, const std::string& database,
                          const std::string& path);
    void choose_mongo_backup_file(const std::string& schema);
    void continue_mongo_restore(
        const object_ops::OperationOutcome<transfer::mongo::DumpHeader>& header,
        const std::string& schema, const std::string& path);
    void open_mongo_restore(const std::string& schema, const std::string& path,
                            const transfer::mongo::DumpHeader& header);
    // After a finished import into a new table or collection: reload, select and open it.
    void show_created_table(const std::string& schema, const std::string& table);
    // After a finished restore: reload the schema and the database list, and tell the tabs.
    void database_restored(const std::string& schema);
    // The transfer dialogs' openers; tests stand in for them.
    void set_transfer_openers(object_ops::TransferOpeners openers);

    const SidebarModel& model() const { return model_; }
    QTreeView* tree() const { return tree_; }
    QLineEdit* filter_input() const { return filter_; }
    ObjectTreeModel* tree_model() const { return tree_model_; }
    // Where the chevron of a row is drawn, in the tree's viewport; empty for a row without one.
    QRect toggle_rect(const std::string& row_id) const;

  protected:
    // Presses on the tree and anywhere else in the application move the row highlight.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Marks the row whose context menu is open; none clears the mark.
    void set_active_row(const std::optional<std::string>& id);
    // The row whose chevron is under a point of the tree's viewport.
    std::optional<std::string> toggle_at(const QPoint& pos) const;
    bool press_chevron(const QPoint& pos);
    void apply_texts();
    void build_tree_items();
    void show_selected_row();  // the selected object's row becomes the tree's current one
    void after_full_load(const AfterFullLoad& next);
    // The full load's job, begun as `generation`; its answer is applied from the event loop.
    void start_full_load(std::uint64_t generation);
    // What the tree and the status bar show while the full load runs.
    void show_full_load();
    void on_row_clicked(const std::string& id);
    void open_create_database_prompt();
    void add_row_entries(QMenu* menu, const RowRef& ref, const std::string& schema);
    // The tree's own entries (a folder's, the panel's, the New button's), run for `ref`.
    void fill_entries(QMenu* menu, const std::vector<object_ops::MenuEntry>& entries,
                      const RowRef& ref);
    void run_entry(const object_ops::MenuEntry& entry, const RowRef& ref,
                   const std::string& schema);
    std::optional<std::string> new_query_text(const std::string& schema,
                                              const std::string& name) const;
    void notify(kit::ToastKind kind, const QString& text);
    std::optional<object_ops::JobContext> job_context() const;
    // A request on the tree's current database (and catalog, where it has one).
    void request_object(workspace::ObjectRequestKind kind, const std::string& schema,
                        const std::string& table);
    void emit_object_event(workspace::ObjectEventKind kind, const std::string& schema,
                           const std::string& name, const std::string& new_name = {});
    void preview_table_statements(const std::string& schema, object_ops::RenameStatements built,
                                  std::optional<std::string> copy_of, std::uint8_t mode,
                                  const std::string& old_name, QPointer<kit::Dialog> form);
    void run_table_statements(const std::string& schema, object_ops::RenameStatements built,
                              std::optional<std::string> copy_of, std::uint8_t mode,
                              const std::string& old_name, QPointer<kit::Dialog> form);
    void refresh_schema_objects(const std::string& schema);
    void preview_mongo_command(object_ops::MongoCommand command, QPointer<kit::Dialog> form);
    void run_mongo_command(const object_ops::MongoCommand& command, QPointer<kit::Dialog> form);
    std::uint8_t dialect() const;
    bool can_create_database() const;
    bool can_back_up() const;
    // The database menu's Refresh: the selected schema's objects and the database list again, or
    // a full load while the schemas are not loaded.
    void refresh_objects();
    bool read_only() const;
    void refresh_status();

    std::shared_ptr<storage::ConnectionManager> manager_;
    // Gone with the view: a catalogue load in the background stops at its next read.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    SidebarModel model_;
    QLineEdit* filter_ = nullptr;
    std::function<void()> fit_filter_placeholder_;
    QTreeView* tree_ = nullptr;
    ObjectTreeModel* tree_model_ = nullptr;
    connection_status::ConnectionStatusBarView* status_ = nullptr;
    kit::Button* new_button_ = nullptr;
    bool restoring_ = false;
    bool auto_first_choice_ = true;
    std::optional<std::string> restored_database_;
    object_ops::TransferOpeners openers_;
};

// Registers the tree as the workspace's sidebar for every new workspace.
void install_sidebar();

}  // namespace velmo::ui::sidebar
