// The tree's entry points into file transfers: CSV and MongoDB imports, the export of a whole
// table, view or collection, backups and restores. Each reads the connection record anew when it
// continues, refuses a read-only connection where the transfer writes, asks for the file where
// one is needed and hands the dialog its target; the completion callbacks refresh the tree.

#include <QPointer>

#include "db/sql/quoting.h"
#include "storage/driver_opening.h"
#include "ui/export_dialog/export_dialog.h"
#include "ui/kit/text.h"
#include "ui/object_ops/dialect_of_kind.h"
#include "ui/object_ops/operation_task.h"
#include "ui/object_ops/path_prompt_task.h"
#include "ui/object_ops/table_actions.h"
#include "ui/sidebar/sidebar_view.h"

namespace velmo::ui::sidebar {

using namespace object_ops;
using storage::DbKind;

namespace {

PathPrompt file_prompt(const char* title_key, const char* button_key) {
    return {kit::tr(title_key), kit::tr(button_key), false};
}

}  // namespace

// The imports, backups and restores below call openers_ without testing it, so this has to run
// before the first of them starts. export_table does not go through it.
void SidebarView::set_transfer_openers(TransferOpeners openers) {
    openers_ = std::move(openers);
}

// An export only reads, so a read-only connection is let through. A kind without an SQL dialect
// ends here silently, because the dialog cannot be opened without one.
void SidebarView::export_table(const std::string& schema, const std::string& table) {
    if (!model_.connection) return;
    const auto d = object_ops::dialect_of_kind(model_.connection->kind);
    if (!d) return;
    export_dialog::open_for_object(
        schema, table, *d, storage::make_driver_opener(manager_, *model_.connection), window());
}

// Both loads only start here, so the new table usually has no row yet when open_table runs.
// open_table still records it as the selected table, and the rebuild that follows the load finds
// its row and marks it.
void SidebarView::show_created_table(const std::string& schema, const std::string& table) {
    load_database_objects(schema, true);
    reload_databases();
    open_table(schema, table);
}

// Forces the read, since a restore changes objects the model already holds, and tells the
// workspace through an event; unlike show_created_table there is no single table to open.
void SidebarView::database_restored(const std::string& schema) {
    load_database_objects(schema, true);
    reload_databases();
    emit_object_event(workspace::ObjectEventKind::DatabaseRestored, schema, {});
}

// ---- CSV import ------------------------------------------------------------------------------

void SidebarView::choose_csv_file(const std::string& schema,
                                  const std::optional<std::string>& table) {
    // The view can be closed while the prompt is open. The callback holds only this guarded
    // pointer, which turns null with the view, and then does nothing.
    QPointer<SidebarView> self(this);
    start_path_prompt(window(), this,
                      file_prompt("shell.table_ops.import_dialog_name", "shell.table_ops.import"),
                      [self, schema, table](const std::string& path) {
                          if (self) self->open_csv_import(schema, table, path);
                      });
}

void SidebarView::open_csv_import(const std::string& schema,
                                  const std::optional<std::string>& table,
                                  const std::string& path) {
    if (!model_.connection) return;
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_import_data"));
        return;
    }
    auto target = csv_import_target(manager_, *model_.connection, schema, table);
    // With a catalog the database and the schema differ: current database app and schema public
    // give app here. Where schemas are the databases, the selected one is taken. The schema itself
    // fills in when neither is known.
    target.database = current_database().value_or(schema);
    // Read before target is moved into the opener. The completion callback needs it to tell a
    // table the import created from one that was there before.
    const bool new_table = target.new_table;
    QPointer<SidebarView> self(this);
    openers_.csv_import(
        std::move(target), path,
        [self, schema, new_table](const std::string& written) {
            if (!self) return;
            // Only a new table needs the tree read again and a tab opened. The event goes out in
            // both cases, so that views already showing the table can follow.
            if (new_table) self->show_created_table(schema, written);
            self->emit_object_event(workspace::ObjectEventKind::DataChanged, schema, written);
        },
        window());
}

// ---- MongoDB import and export ---------------------------------------------------------------

void SidebarView::choose_collection_import_file(const std::string& schema,
                                                const std::string& collection) {
    // A read-only connection gets no file prompt at all. open_collection_import tests again after
    // the prompt, this time with a warning, because the record may have changed while the user was
    // choosing.
    if (!model_.connection || read_only()) return;
    QPointer<SidebarView> self(this);
    start_path_prompt(window(), this,
                      file_prompt("shell.table_ops.import_dialog_name", "shell.table_ops.import"),
                      [self, schema, collection](const std::string& path) {
                          if (self) self->open_collection_import(schema, collection, path);
                      });
}

void SidebarView::open_collection_import(const std::string& schema, const std::string& collection,
                                         const std::string& path) {
    if (!model_.connection) return;
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_import_data"));
        return;
    }
    // This opener takes no completion callback: the collection already has its row, and the tree
    // is not read again afterwards.
    openers_.mongo_import(mongo_transfer_target(manager_, *model_.connection, schema, collection),
                          path, window());
}

void SidebarView::choose_new_collection_file(const std::string& schema) {
    if (!model_.connection || read_only()) return;
    QPointer<SidebarView> self(this);
    start_path_prompt(window(), this,
                      file_prompt("shell.table_ops.import_dialog_name", "shell.table_ops.import"),
                      [self, schema](const std::string& path) {
                          if (self) self->open_new_collection_import(schema, path);
                      });
}

void SidebarView::open_new_collection_import(const std::string& schema, const std::string& path) {
    if (!model_.connection) return;
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_import_data"));
        return;
    }
    QPointer<SidebarView> self(this);
    // The target names no collection. The name comes back with the callback, together with whether
    // the import succeeded, and only a success opens the collection.
    openers_.mongo_import_new(
        mongo_transfer_target(manager_, *model_.connection, schema, std::nullopt), path,
        [self, schema](const std::string& collection, bool succeeded) {
            if (!self) return;
            if (succeeded) {
                self->show_created_table(schema, collection);
                return;
            }
            // A failed or cancelled import may have created the collection all the same.
            self->load_database_objects(schema, true);
            self->reload_databases();
        },
        window());
}

// Needs no read-only test, as an export leaves the server's data alone.
void SidebarView::open_mongo_export(const std::string& schema, const std::string& collection) {
    if (!model_.connection) return;
    openers_.mongo_export(mongo_transfer_target(manager_, *model_.connection, schema, collection),
                          QString(), window());
}

// ---- backup and restore ----------------------------------------------------------------------

// Redis and Valkey have transfers of their own, and a DuckDB file is backed up as a folder from
// the backup and restore window; nothing starts before a schema is chosen from a loaded list.
bool SidebarView::can_back_up() const {
    if (!model_.selected_schema || model_.schemas.state != SchemaListState::State::Loaded)
        return false;
    // Without a record the answer is yes, yet nothing opens: the backup and restore steps that
    // follow each return when the record is missing.
    if (!model_.connection) return true;
    const auto kind = model_.connection->kind;
    return kind != DbKind::Redis && kind != DbKind::Valkey && kind != DbKind::DuckDb;
}

void SidebarView::start_backup() {
    if (!can_back_up() || !model_.selected_schema) return;
    const auto schema = *model_.selected_schema;
    if (model_.is_mongo())
        open_mongo_backup(schema);
    else
        open_sql_backup(current_database().value_or(schema), schema);
}

void SidebarView::start_restore() {
    // A restore writes, so read-only stops it here, before any prompt. start_backup has no such
    // test because a backup only reads.
    if (!can_back_up() || read_only() || !model_.selected_schema) return;
    const auto schema = *model_.selected_schema;
    if (model_.is_mongo())
        choose_mongo_backup_file(schema);
    else
        choose_restore_file(schema, current_database().value_or(schema));
}

void SidebarView::open_mongo_backup(const std::string& schema) {
    if (!model_.connection) return;
    openers_.mongo_backup(mongo_transfer_target(manager_, *model_.connection, schema, std::nullopt),
                          window());
}

// Takes the database first and the schema second, the reverse of choose_restore_file and
// open_sql_restore. Both are strings, so a swapped call still compiles.
void SidebarView::open_sql_backup(const std::string& database, const std::string& schema) {
    if (!model_.connection) return;
    openers_.sql_backup(sql_database_target(manager_, *model_.connection, database, schema),
                        window());
}

void SidebarView::choose_restore_file(const std::string& schema, const std::string& database) {
    QPointer<SidebarView> self(this);
    const auto prompt =
        file_prompt("shell.table_ops.restore_dialog_name", "shell.table_ops.restore");
    start_path_prompt(window(), this, prompt, [self, schema, database](const std::string& path) {
        if (self) self->open_sql_restore(schema, database, path);
    });
}

void SidebarView::open_sql_restore(const std::string& schema, const std::string& database,
                                   const std::string& path) {
    if (!model_.connection) return;
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_execute_sql"));
        return;
    }
    QPointer<SidebarView> self(this);
    openers_.sql_restore(
        sql_database_target(manager_, *model_.connection, database, schema), path,
        [self, schema] {
            if (self) self->database_restored(schema);
        },
        window());
}

void SidebarView::choose_mongo_backup_file(const std::string& schema) {
    if (!model_.connection || read_only()) return;
    QPointer<SidebarView> self(this);
    // Unlike the plain path prompt, this one hands back the dump's header with the path. The
    // header is an outcome that may hold an error, so it goes through continue_mongo_restore
    // before a dialog is opened.
    start_backup_header_prompt(
        window(), this,
        file_prompt("shell.table_ops.restore_dialog_name", "shell.table_ops.restore"),
        [self, schema](const std::string& path,
                       const OperationOutcome<transfer::mongo::DumpHeader>& header) {
            if (self) self->continue_mongo_restore(header, schema, path);
        });
}

void SidebarView::continue_mongo_restore(
    const OperationOutcome<transfer::mongo::DumpHeader>& header, const std::string& schema,
    const std::string& path) {
    // A file whose header could not be read stops here with the reason shown. The dereference
    // below depends on this test.
    if (!header) {
        notify(kit::ToastKind::Error,
               kit::tr("shell.table_ops.failed_restore_table_data", {{"err", header.error()}}));
        return;
    }
    open_mongo_restore(schema, path, *header);
}

void SidebarView::open_mongo_restore(const std::string& schema, const std::string& path,
                                     const transfer::mongo::DumpHeader& header) {
    if (!model_.connection) return;
    // The protection may have been raised while the file prompt was open.
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_restore_data"));
        return;
    }
    QPointer<SidebarView> self(this);
    // The header read at the prompt is passed on with the path, so the dialog is opened knowing
    // what the dump says about itself.
    openers_.mongo_restore(
        mongo_transfer_target(manager_, *model_.connection, schema, std::nullopt), path, header,
        [self, schema] {
            if (self) self->database_restored(schema);
        },
        window());
}

}  // namespace velmo::ui::sidebar
