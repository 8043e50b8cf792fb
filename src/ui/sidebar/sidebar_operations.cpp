// The object operations of the tree's row menus: confirmations, background runs through the
// object-operation runner, and what the tree, the tabs and the notices do with each outcome.

#include <QPointer>

#include "db/sql/object_statements.h"
#include "db/sql/quoting.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/object_ops/create_table_form.h"
#include "ui/object_ops/dialect_of_kind.h"
#include "ui/object_ops/extension_picker.h"
#include "ui/object_ops/form_models.h"
#include "ui/object_ops/menu_view.h"
#include "ui/object_ops/mongo_forms.h"
#include "ui/object_ops/operation_task.h"
#include "ui/object_ops/reset_sequence_dialog.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui/sidebar/templates.h"

namespace velmo::ui::sidebar {
namespace {

using namespace object_ops;
using storage::DbKind;
using Done = OperationOutcome<std::monostate>;

using kit::q;

QStringList string_list(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& line : lines) out << q(line);
    return out;
}

// Key-value kinds have no SELECT text and no table DDL here: new_query_text returns nothing for
// them and confirm_table_action stops before building a preview.
bool is_key_value(DbKind kind) {
    return kind == DbKind::Redis || kind == DbKind::Valkey;
}

// The dialect the previews colour their SQL in; none for MongoDB, whose commands are not SQL.
std::optional<std::uint8_t> preview_dialect(const SidebarModel& model) {
    // Without a record there is no kind to look up, so the preview gets no dialect, the same
    // result as for a kind that has none.
    if (!model.connection) return std::nullopt;
    return dialect_of_kind(model.connection->kind);
}

// Shared start of the confirmation dialogs in this file. The request comes back without
// on_confirm, so a caller has to set that before handing it to build_danger_dialog. The danger
// flag changes only the style of the confirm button; the statements are shown either way.
danger_dialog::DangerDialogRequest statement_request(std::optional<std::uint8_t> dialect,
                                                     QString title, QString description,
                                                     QStringList statements, const char* id,
                                                     QString confirm, bool danger) {
    danger_dialog::DangerDialogRequest request;
    request.dialect = dialect;
    request.title = std::move(title);
    request.description = std::move(description);
    request.statements = std::move(statements);
    request.preview_id = id;
    request.confirm_label = std::move(confirm);
    request.confirm_style = danger ? kit::ButtonStyle::Danger : kit::ButtonStyle::Primary;
    return request;
}

}  // namespace

// The gate in front of the background operations started here: nothing comes back while the
// connection has no record or there is no manager, and callers then return without a notice.
// Confirm callbacks call it again when the user agrees, because the record may have changed or
// gone while the dialog was open.
std::optional<JobContext> SidebarView::job_context() const {
    if (!model_.connection || !manager_) return std::nullopt;
    return JobContext{manager_, *model_.connection};
}

void SidebarView::request_object(workspace::ObjectRequestKind kind, const std::string& schema,
                                 const std::string& table) {
    // The catalog stays unset, rather than empty, while no database catalog is loaded. The
    // database field has no such state and falls back to an empty string.
    std::optional<std::string> catalog;
    if (model_.database_catalog) catalog = model_.database_catalog->current;
    emit object_requested({kind, current_database().value_or(""), schema, table, catalog});
}

// Tells the listeners, such as open tabs, what happened to an object on the server. Callers emit
// it after the server confirmed the change and, for a drop or a rename, after the model was
// edited. new_name carries a value for Renamed only.
void SidebarView::emit_object_event(workspace::ObjectEventKind kind, const std::string& schema,
                                    const std::string& name, const std::string& new_name) {
    emit object_event({kind, current_database().value_or(""), schema, name, new_name});
}

// Starter query for a table, view or collection, or nothing when the kind has no such query.
// add_row_entries uses the presence of a result to offer the menu entry, and run_entry uses the
// text itself, so a kind excluded here loses both.
std::optional<std::string> SidebarView::new_query_text(const std::string& schema,
                                                       const std::string& name) const {
    if (!model_.connection || is_key_value(model_.connection->kind)) return std::nullopt;
    // This has to come before the dialect is asked for: kinds without a dialect fall back to
    // MySQL's there, and a collection would get a SELECT. The schema is the MongoDB database, so a
    // row under shop starts with "use shop" on a line of its own.
    if (model_.is_mongo()) return "use " + schema + "\n" + mongo_collection_ref(name) + ".find({})";
    const auto d = dialect();
    const auto target = db::sql::qualified_name(d, schema, name);
    // Dialect 5 takes its row limit right after SELECT, the others at the end. For a target t the
    // texts are "SELECT TOP 100 * FROM t;" and "SELECT * FROM t LIMIT 100;".
    return d == 5 ? "SELECT TOP 100 * FROM " + target + ";"
                  : "SELECT * FROM " + target + " LIMIT 100;";
}

// ---- menus -------------------------------------------------------------------------------

void SidebarView::add_row_entries(QMenu* menu, const RowRef& ref, const std::string& schema) {
    // Collects the entries that fit the row's type and connects them all to run_entry. Without a
    // record the menu stays untouched, since the entries depend on the kind.
    if (!model_.connection) return;
    std::vector<MenuEntry> entries;
    switch (ref.type) {
        case RowRef::Type::Table:
        case RowRef::Type::View: {
            TableMenuContext context;
            context.name = ref.name;
            context.is_table = ref.type == RowRef::Type::Table;
            // A row only knows that it is a view. Whether it is a materialized one comes from the
            // schema's loaded objects, and the lookup is skipped for tables.
            context.materialized =
                !context.is_table && model_.is_materialized_view(schema, ref.name);
            context.read_only = read_only();
            context.kind = model_.connection->kind;
            context.has_new_query = new_query_text(schema, ref.name).has_value();
            entries = table_menu_entries(context);
            break;
        }
        case RowRef::Type::Routine:
            entries = routine_menu_entries({ref.name, ref.detail, ref.routine_kind}, read_only());
            break;
        case RowRef::Type::SchemaObject:
            entries = object_menu_entries({{ref.name, ref.detail, ref.object_kind},
                                           read_only(),
                                           dialect_of_kind(model_.connection->kind)});
            break;
        // Among the folders only Extensions has entries of its own. Other folders, like columns
        // and status rows, leave the list empty.
        case RowRef::Type::Folder:
            if (ref.folder == FolderKind::Extensions)
                entries = extensions_folder_entries(read_only());
            break;
        default:
            break;
    }
    // The menu can outlive this call and even the view, so the callback checks a guarded pointer.
    // The row and schema are captured by value because a rebuild of the tree can replace the row
    // references while the menu is open.
    QPointer<SidebarView> self(this);
    fill_menu(menu, entries, [self, ref, schema](const MenuEntry& entry) {
        if (self) self->run_entry(entry, ref, schema);
    });
}

void SidebarView::run_entry(const MenuEntry& entry, const RowRef& ref, const std::string& schema) {
    // Both are filled from the same row, whatever its type, and just one of them can describe it.
    // The cases below therefore look at the row type, or belong to an action offered for that
    // type, before they use either.
    const db::driver::RoutineInfo routine{ref.name, ref.detail, ref.routine_kind};
    const db::driver::SchemaObject object{ref.name, ref.detail, ref.object_kind};
    switch (entry.action) {
        case EntryAction::Separator:
            return;
        case EntryAction::Open:
            if (ref.type == RowRef::Type::Routine)
                open_routine(schema, routine);
            else if (ref.type == RowRef::Type::SchemaObject)
                open_object(schema, object);
            else
                open_table(schema, ref.name);
            return;
        // The copied text is the bare name without its schema or arguments; the row type only
        // picks the wording of the notice.
        case EntryAction::CopyName: {
            const char* what = ref.type == RowRef::Type::Routine ? "shell.routine_ops.routine_name"
                               : ref.type == RowRef::Type::SchemaObject
                                   ? "shell.object_ops.object_name"
                                   : "shell.table_ops.table_name";
            kit::copy_with_notice(ref.name, kit::tr(what), window());
            return;
        }
        case EntryAction::NewQuery:
            // The text is built again instead of being kept from the time the menu opened, so it
            // can be missing by now, for example when the record has gone. Then no query opens.
            if (auto text = new_query_text(schema, ref.name))
                emit titled_sql_requested(q(ref.name), q(*text));
            return;
        case EntryAction::ShowInErDiagram:
            request_object(workspace::ObjectRequestKind::ErDiagram, schema, ref.name);
            return;
        case EntryAction::Export:
            if (model_.is_mongo())
                open_mongo_export(schema, ref.name);
            else
                export_table(schema, ref.name);
            return;
        case EntryAction::ImportCsv:
            choose_csv_file(schema, ref.name);
            return;
        case EntryAction::ImportCollection:
            choose_collection_import_file(schema, ref.name);
            return;
        // Both actions use the same name dialog. entry.mode tells it whether it renames a table, a
        // view or a materialized view, or copies a table, and the mode travels on to
        // run_table_statements, which handles the result by it.
        case EntryAction::Rename:
        case EntryAction::CopyTable:
            open_table_name_dialog(entry.mode, schema, ref.name);
            return;
        case EntryAction::TableAction:
            confirm_table_action(entry.table_action, schema, ref.name);
            return;
        case EntryAction::Refresh:
            confirm_object_op(schema, RefreshMaterializedView{ref.name, entry.concurrently});
            return;
        case EntryAction::ObjectAction:
            // The action is optional in a menu entry; an entry without one does nothing here.
            if (entry.object_action) confirm_object_op(schema, *entry.object_action);
            return;
        case EntryAction::ResetSequence:
            open_reset_sequence_dialog(schema, ref.name);
            return;
        case EntryAction::DropRoutine:
            confirm_drop_routine(schema, routine);
            return;
        case EntryAction::InstallExtension:
            load_installable_extensions();
            return;
        case EntryAction::NewTable:
            open_create_table_dialog(schema);
            return;
        case EntryAction::NewCollection:
            new_mongo_collection(schema);
            return;
        // Import into something that does not exist yet. The CSV path passes no table name, unlike
        // ImportCsv, which passes the name of the clicked table.
        case EntryAction::ImportNew:
            if (model_.is_mongo())
                choose_new_collection_file(schema);
            else
                choose_csv_file(schema, std::nullopt);
            return;
        // Here entry.mode holds a TemplateKind, not a name-dialog mode as in the rename and copy
        // cases. What the number means depends on the action, so an entry has to set the two
        // together.
        case EntryAction::NewTemplate: {
            const auto kind = static_cast<TemplateKind>(entry.mode);
            if (auto text = template_text(kind, dialect()))
                emit titled_sql_requested(
                    kit::tr("shell.sidebar.new_item", {{"item", template_label(kind)}}), q(*text));
            return;
        }
        case EntryAction::SchemaErDiagram:
            request_object(workspace::ObjectRequestKind::ErDiagram, schema, {});
            return;
        case EntryAction::RefreshTree:
            refresh_objects();
            return;
        // For MongoDB the tree's schema is the database, so the schema name is what gets dropped.
        case EntryAction::DropDatabase:
            confirm_drop_mongo_database(schema);
            return;
        case EntryAction::NewQueryTab:
            emit sql_requested(QString());
            return;
    }
}

// ---- drop and truncate -----------------------------------------------------------------------

void SidebarView::confirm_table_action(TableActionKind kind, const std::string& schema,
                                       const std::string& name) {
    // Drops or truncates in three stages: preview the statement, run a job once the user confirms,
    // then bring the model and the tabs in line. The read-only check comes first, so a read-only
    // connection gets a warning and no dialog.
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_modify_table"));
        return;
    }
    if (!model_.connection || is_key_value(model_.connection->kind)) return;
    const auto texts = table_action_texts(kind, name);
    // The server version goes into the preview beside the dialect, and is an empty string while
    // the server has not reported one.
    const auto preview = table_action_preview(kind, dialect_code(model_.connection->kind), schema,
                                              name, model_.server_version.value_or(""));
    auto request =
        statement_request(preview_dialect(model_), q(texts.title), q(texts.warning), {q(preview)},
                          "table-ddl-preview", q(texts.confirm_label), true);
    QPointer<SidebarView> self(this);
    // The dialog outlives this function, so everything the later steps need is captured by value,
    // including the preview text, which the job takes over for views.
    request.on_confirm = [self, kind, schema, name, preview](QWidget*) {
        if (!self) return;
        auto context = self->job_context();
        if (!context) return;
        const auto dialect = dialect_code(context->connection.kind);
        const bool view =
            kind == TableActionKind::DropView || kind == TableActionKind::DropMaterializedView;
        // For a view the job receives the exact statement that was previewed. For a table, dropped
        // or truncated, that field is empty and the job has the kind, names and dialect to go by.
        start_operation(
            self, std::move(*context),
            jobs::TableAction{schema, name, kind, dialect, view ? preview : std::string()},
            [self, kind, schema, name](Done outcome) {
                if (!outcome) {
                    self->notify(kit::ToastKind::Error,
                                 kit::tr("shell.table_ops.table_op_failed_notify",
                                         {{"err", outcome.error()}}));
                    return;
                }
                // A truncated table still exists, so the tree stays as it is and the tabs are told
                // only that the data changed. The other kinds remove the object.
                if (kind == TableActionKind::Truncate) {
                    self->emit_object_event(workspace::ObjectEventKind::DataChanged, schema, name);
                } else {
                    // Truncate was handled above, so anything but DropTable is one of the two view
                    // kinds here: DropView passes true, DropTable false. The model is edited
                    // before the rows are built, because the rows are made from it; no reload from
                    // the server is needed.
                    self->model_.forget_object(schema, name, kind != TableActionKind::DropTable);
                    self->build_tree_items();
                    self->emit_object_event(workspace::ObjectEventKind::Dropped, schema, name);
                }
                self->notify(kit::ToastKind::Success, q(table_action_done(kind, name)));
                emit self->changed();
            });
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

// ---- rename and copy -------------------------------------------------------------------------

void SidebarView::open_table_name_dialog(std::uint8_t mode, const std::string& schema,
                                         const std::string& name) {
    // First stage of a rename or copy: this form builds the statements, preview_table_statements
    // shows them, and run_table_statements runs them and updates the tree.
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_modify_table"));
        return;
    }
    // The dialog gets the title as a function, not as finished text. Views and materialized views
    // share the last wording, since only the table rename and the copy have a mode tested here.
    auto title = [mode, name] {
        return mode == kRenameTable
                   ? kit::tr("shell.table_ops.rename_table_dialog_title", {{"table", name}})
               : mode == kCopyTable
                   ? kit::tr("shell.table_ops.duplicate_table_dialog_title", {{"table", name}})
                   : kit::tr("shell.table_ops.rename_view_dialog_title", {{"view", name}});
    };
    // 255 is passed when there is no record and so no kind to derive a dialect from.
    const auto dialect = model_.connection ? dialect_code(model_.connection->kind) : 255;
    const auto context = job_context();
    // The submit callback needs the dialog, but the dialog is returned only after the callback has
    // been built. The shared holder closes that gap: it is filled by the assignment below and read
    // when the form is submitted. It keeps a guarded pointer, so it neither owns the dialog nor
    // keeps it alive.
    auto holder = std::make_shared<QPointer<kit::Dialog>>();
    QPointer<SidebarView> self(this);
    *holder = object_ops::open_table_name_dialog(
        window(), title, mode, schema, dialect, name,
        [self, schema, mode, name, holder](RenameStatements built,
                                           std::optional<std::string> copy_of) {
            if (self)
                self->preview_table_statements(schema, std::move(built), std::move(copy_of), mode,
                                               name, *holder);
        },
        context ? make_driver_opener(*context) : DriverOpener{});
}

void SidebarView::open_create_table_dialog(const std::string& schema) {
    if (!model_.connection) return;
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.table_ops.readonly_cannot_modify_table"));
        return;
    }
    // The form builds SQL, so kinds without a dialect get no dialog at all.
    const auto dialect = dialect_of_kind(model_.connection->kind);
    if (!dialect) return;
    // A missing context does not stop the dialog; it opens with an empty driver opener instead.
    const auto context = job_context();
    auto holder = std::make_shared<QPointer<kit::Dialog>>();
    QPointer<SidebarView> self(this);
    *holder = object_ops::open_create_table_dialog(
        window(), *dialect, schema, model_.capabilities,
        context ? make_driver_opener(*context) : DriverOpener{},
        [self, schema, holder](object_ops::create_table_form::CreateTablePlan plan) {
            if (!self || !self->model_.connection) return;
            // The plan is repacked as RenameStatements so that creating a table can share the
            // preview and run steps of rename and copy. There is no source table and no old name,
            // hence the empty values; kCreateTable keeps the run step from treating it as a
            // rename.
            RenameStatements built{std::move(plan.statements), plan.table_name,
                                   std::move(plan.typed_names)};
            self->preview_table_statements(schema, std::move(built), std::nullopt, kCreateTable, {},
                                           *holder);
        });
    // The form is a child of the dialog just opened and is looked up there to be told the
    // connection's kind and name. The lookup is skipped when no dialog came back.
    if (auto* form = *holder ? (*holder)->findChild<object_ops::CreateTableForm*>() : nullptr)
        form->set_target(model_.connection->kind, QString::fromStdString(model_.connection->name));
}

// Middle stage shared by create, rename and copy. The form stays open behind the preview and is
// only passed along, so that cancelling the preview or a failed run leaves the user's input in
// place.
void SidebarView::preview_table_statements(const std::string& schema, RenameStatements built,
                                           std::optional<std::string> copy_of, std::uint8_t mode,
                                           const std::string& old_name,
                                           QPointer<kit::Dialog> form) {
    // The preview takes just the SQL texts. It has to be put together before the callback below
    // moves the statements away.
    std::vector<std::string> texts;
    texts.reserve(built.statements.size());
    for (const auto& statement : built.statements) texts.push_back(statement.sql);
    // MongoDB commands are shown without the semicolon that ends an SQL statement.
    const auto terminator = model_.is_mongo() ? "" : ";";
    auto request = statement_request(preview_dialect(model_),
                                     kit::tr("shell.table_ops.run_statements_confirm"), {},
                                     string_list(preview_lines(texts, terminator)),
                                     "table-op-preview", kit::tr("shell.table_ops.run"), false);
    QPointer<SidebarView> self(this);
    // The lambda is not mutable, so its captured statements are constant and run_table_statements
    // receives copies of them; the captured set stays whole.
    request.on_confirm = [self, schema, built = std::move(built), copy_of = std::move(copy_of),
                          mode, old_name, form = std::move(form)](QWidget*) {
        if (self) self->run_table_statements(schema, built, copy_of, mode, old_name, form);
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

void SidebarView::run_table_statements(const std::string& schema, RenameStatements built,
                                       std::optional<std::string> copy_of, std::uint8_t mode,
                                       const std::string& old_name, QPointer<kit::Dialog> form) {
    auto context = job_context();
    if (!context) return;
    // Copied out because the result arrives after this function has returned, when built no longer
    // exists, and the tree update and the notices need the name.
    const auto new_name = built.new_name;
    start_operation(
        this, std::move(*context),
        jobs::TableStatements{schema, std::move(built.statements), std::move(copy_of),
                              std::move(built.typed_names)},
        [this, schema, mode, old_name, new_name, form = std::move(form)](Done outcome) {
            // On failure the form is left open, so the name or the columns can be corrected and
            // submitted again.
            if (!outcome) {
                notify(kit::ToastKind::Error,
                       kit::tr("shell.table_ops.execution_failed", {{"err", outcome.error()}}));
                return;
            }
            // The guarded pointer is null when the user has already closed the form and it was
            // destroyed.
            if (form) form->close();
            if (mode == kCreateTable) {
                show_created_table(schema, new_name);
                notify(kit::ToastKind::Success,
                       kit::tr("shell.table_ops.created_table_notify", {{"table", new_name}}));
                return;
            }
            // A copy adds an object the model does not know yet, so the schema's objects are
            // loaded again, with force set because they may already be loaded. The database list
            // is reloaded too.
            if (mode == kCopyTable) {
                load_database_objects(schema, true);
                reload_databases();
                notify(kit::ToastKind::Success,
                       kit::tr("shell.table_ops.copied_table_notify", {{"table", new_name}}));
                return;
            }
            // Create and copy have returned, which leaves the renames. Renaming orders to
            // orders_old edits the cached entry, rebuilds the rows from it and then sends Renamed
            // with both names, so listeners can match the old one. The view flag tells the model
            // which list holds the name.
            const bool view = mode == kRenameView || mode == kRenameMaterializedView;
            model_.rename_object(schema, old_name, new_name, view);
            build_tree_items();
            emit_object_event(workspace::ObjectEventKind::Renamed, schema, old_name, new_name);
            notify(kit::ToastKind::Success,
                   view ? kit::tr("shell.table_ops.renamed_view_notify", {{"view", new_name}})
                        : kit::tr("shell.table_ops.renamed_table_notify", {{"table", new_name}}));
            emit changed();
        });
}

// ---- schema objects --------------------------------------------------------------------------

void SidebarView::confirm_object_op(const std::string& schema, const ObjectAction& action) {
    // Entry point for object actions chosen from a menu. Depending on the action and the
    // connection's write protection it either runs the action at once or shows its statement
    // first; both ways end in start_object_op.
    if (read_only()) {
        notify(kit::ToastKind::Warning,
               kit::tr("shell.object_ops.readonly_cannot_modify_database"));
        return;
    }
    // Without a record the protection counts as Off. The action still cannot run then, as
    // start_object_op returns when there is no record.
    const auto protection =
        model_.connection ? model_.connection->write_protection : storage::WriteProtection::Off;
    if (!needs_confirmation(action, protection)) {
        start_object_op(schema, action);
        return;
    }
    if (!model_.connection) return;
    const auto dialect = dialect_of_kind(model_.connection->kind);
    if (!dialect) return;
    // Some actions cannot be written as a statement for the dialect. The reason is then shown as a
    // warning and no dialog opens.
    const auto statement = operation_statement(action, *dialect, schema);
    if (!statement) {
        notify(kit::ToastKind::Warning, q(statement.error()));
        return;
    }
    const auto texts = confirmation_texts(action);
    auto request = statement_request(preview_dialect(model_), q(texts.title),
                                     q(texts.warning.value_or("")), {q(*statement)},
                                     "object-op-preview", q(texts.confirm_label), texts.danger);
    QPointer<SidebarView> self(this);
    request.on_confirm = [self, schema, action](QWidget*) {
        if (self) self->start_object_op(schema, action);
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

// Runs an action without asking again. The record and read-only checks are repeated because the
// reset-sequence dialog and the extension picker call this directly, and because the connection
// can change while a confirmation is open.
void SidebarView::start_object_op(const std::string& schema, const ObjectAction& action) {
    if (!model_.connection) return;
    if (read_only()) {
        notify(kit::ToastKind::Warning,
               kit::tr("shell.object_ops.readonly_cannot_modify_database"));
        return;
    }
    auto context = job_context();
    if (!context) return;
    start_operation(
        this, std::move(*context), jobs::RunObjectAction{schema, action},
        [this, schema, action](Done outcome) {
            if (!outcome) {
                notify(kit::ToastKind::Error,
                       kit::tr("shell.object_ops.operation_failed", {{"err", outcome.error()}}));
                return;
            }
            // Only this schema's object list is read again; its tables, views and routines stay
            // cached. The reload runs in the background, so the success notice does not wait for
            // it.
            refresh_schema_objects(schema);
            notify(kit::ToastKind::Success, q(notify_done(action)));
        });
}

void SidebarView::refresh_schema_objects(const std::string& schema) {
    auto context = job_context();
    if (!context) return;
    // Taken before the job starts and compared when it ends. If a full load raises it from 4 to 5
    // in between, the list read under 4 is ignored. A failed read is ignored as well, without a
    // notice, and the old rows stay.
    const auto generation = model_.load_generation;
    start_operation(this, std::move(*context), jobs::SchemaObjects{schema},
                    [this, schema,
                     generation](OperationOutcome<std::vector<db::driver::SchemaObject>> objects) {
                        if (!objects || generation != model_.load_generation) return;
                        model_.replace_schema_objects(schema, std::move(*objects));
                        build_tree_items();
                        emit changed();
                    });
}

// Reads the object's definition from the server and opens it as query text under the object's
// name. The callback keeps only the name, which serves as the title and in the error notice.
void SidebarView::open_object(const std::string& schema, const db::driver::SchemaObject& object) {
    auto context = job_context();
    if (!context) return;
    start_operation(this, std::move(*context), jobs::ObjectDefinition{schema, object},
                    [this, name = object.name](OperationOutcome<std::string> definition) {
                        if (!definition) {
                            notify(kit::ToastKind::Error,
                                   kit::tr("shell.object_ops.failed_open_object",
                                           {{"name", name}, {"err", definition.error()}}));
                            return;
                        }
                        emit titled_sql_requested(q(name), q(*definition));
                    });
}

void SidebarView::open_reset_sequence_dialog(const std::string& schema,
                                             const std::string& sequence) {
    if (read_only()) {
        notify(kit::ToastKind::Warning,
               kit::tr("shell.object_ops.readonly_cannot_modify_database"));
        return;
    }
    if (!model_.connection) return;
    const auto dialect = dialect_of_kind(model_.connection->kind);
    if (!dialect) return;
    QPointer<SidebarView> self(this);
    // The action from this dialog goes straight to start_object_op, not through confirm_object_op,
    // so no statement preview follows it.
    object_ops::open_reset_sequence_dialog(window(), *dialect, schema, sequence,
                                           [self, schema](ResetSequence action) {
                                               if (self) self->start_object_op(schema, action);
                                           });
}

void SidebarView::load_installable_extensions() {
    // The extension is installed in the selected schema, not in one taken from the clicked row.
    // The name is copied when the job starts, so choosing another schema while the list loads or
    // the picker is open does not move the target.
    if (!model_.selected_schema) return;
    auto context = job_context();
    if (!context) return;
    start_operation(
        this, std::move(*context), jobs::AvailableExtensions{},
        [this, schema = *model_.selected_schema](
            OperationOutcome<std::vector<db::driver::ExtensionEntry>> extensions) {
            if (!extensions) {
                notify(kit::ToastKind::Error, kit::tr("shell.object_ops.failed_read_extensions",
                                                      {{"err", extensions.error()}}));
                return;
            }
            // With nothing to install, a notice replaces a picker without entries.
            if (extensions->empty()) {
                notify(kit::ToastKind::Info, kit::tr("shell.object_ops.no_installable_extensions"));
                return;
            }
            // The picker stays open after this callback ends, so its own callback needs a guarded
            // pointer to the view.
            QPointer<SidebarView> self(this);
            open_extension_picker_dialog(
                window(), std::move(*extensions), [self, schema](std::string name) {
                    if (self) self->start_object_op(schema, InstallExtension{std::move(name)});
                });
        });
}

// ---- routines --------------------------------------------------------------------------------

void SidebarView::open_routine(const std::string& schema, const db::driver::RoutineInfo& routine) {
    // Works like open_object, but for a routine. The whole RoutineInfo goes to the job and not
    // just the name, because overloads share a name and differ in their arguments.
    auto context = job_context();
    if (!context) return;
    start_operation(this, std::move(*context), jobs::RoutineDefinition{schema, routine},
                    [this, name = routine.name](OperationOutcome<std::string> script) {
                        if (!script) {
                            notify(kit::ToastKind::Error,
                                   kit::tr("shell.routine_ops.failed_open_routine",
                                           {{"name", name}, {"err", script.error()}}));
                            return;
                        }
                        emit titled_sql_requested(q(name), q(*script));
                    });
}

void SidebarView::confirm_drop_routine(const std::string& schema,
                                       const db::driver::RoutineInfo& routine) {
    if (!model_.connection) return;
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.routine_ops.readonly_cannot_modify_db"));
        return;
    }
    const auto dialect = dialect_of_kind(model_.connection->kind);
    if (!dialect) return;
    // This statement is for the preview and to find out early whether the drop can be written in
    // this dialect; if not, its error becomes a warning. The job is given the schema and the
    // routine, not this text.
    const auto statement = db::sql::drop_routine_statement(*dialect, schema, routine);
    if (!statement) {
        notify(kit::ToastKind::Warning, q(statement.error().display()));
        return;
    }
    const auto label = routine_kind_label(routine.kind);
    auto request = statement_request(
        preview_dialect(model_),
        kit::tr("shell.routine_ops.confirm_drop_routine", {{"label", label}, {"p0", routine.name}}),
        kit::tr("shell.routine_ops.irreversible_action"), {q(statement->sql)},
        "routine-drop-preview", kit::tr("shell.routine_ops.delete"), true);
    QPointer<SidebarView> self(this);
    // The routine is captured whole, with its identity arguments. Of two overloads f(integer) and
    // f(text), the name alone could not tell the job or the model which one was confirmed.
    request.on_confirm = [self, schema, routine, label](QWidget*) {
        if (!self) return;
        auto context = self->job_context();
        if (!context) return;
        start_operation(self, std::move(*context), jobs::DropRoutine{schema, routine},
                        [self, schema, routine, label](Done outcome) {
                            if (!outcome) {
                                self->notify(kit::ToastKind::Error,
                                             kit::tr("shell.routine_ops.failed_drop_routine",
                                                     {{"label", label}, {"err", outcome.error()}}));
                                return;
                            }
                            // The cached entry goes first and the rows are rebuilt after it, since
                            // they are made from the model. The other objects of the schema are
                            // not read again.
                            self->model_.forget_routine(schema, routine);
                            self->build_tree_items();
                            self->notify(kit::ToastKind::Success,
                                         kit::tr("shell.routine_ops.dropped_routine_notify",
                                                 {{"label", label}, {"p0", routine.name}}));
                        });
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

// ---- MongoDB databases and collections -------------------------------------------------------

void SidebarView::new_mongo_database() {
    // A new database goes through the same stages as a new collection: the form makes a
    // MongoCommand, preview_mongo_command shows it, and run_mongo_command runs it and closes the
    // form on success.
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.mongo_ops.readonly_cannot_create_db"));
        return;
    }
    auto holder = std::make_shared<QPointer<kit::Dialog>>();
    QPointer<SidebarView> self(this);
    *holder = open_new_database_dialog(window(), [self, holder](MongoCommand command) {
        if (self) self->preview_mongo_command(std::move(command), *holder);
    });
}

void SidebarView::new_mongo_collection(const std::string& database) {
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.mongo_ops.readonly_cannot_modify_db"));
        return;
    }
    // The holder lets the callback reach the dialog that is returned only after the callback was
    // built, as in open_table_name_dialog.
    auto holder = std::make_shared<QPointer<kit::Dialog>>();
    QPointer<SidebarView> self(this);
    *holder = open_new_collection_dialog(window(), database, [self, holder](MongoCommand command) {
        if (self) self->preview_mongo_command(std::move(command), *holder);
    });
}

void SidebarView::confirm_drop_mongo_database(const std::string& database) {
    if (read_only()) {
        notify(kit::ToastKind::Warning, kit::tr("shell.mongo_ops.readonly_cannot_drop_db"));
        return;
    }
    // The same command object supplies the preview and is run on confirmation, so what was shown
    // is what runs. No dialect is passed, because the text is not SQL.
    const auto command = drop_database_command(database);
    auto request = statement_request(
        std::nullopt, kit::tr("shell.mongo_ops.confirm_drop_database", {{"database", database}}),
        kit::tr("shell.mongo_ops.delete_database_warning"), string_list(command.preview_items()),
        "mongo-drop-database-preview", kit::tr("shell.mongo_ops.delete"), true);
    QPointer<SidebarView> self(this);
    request.on_confirm = [self, command](QWidget*) {
        // There is no form behind this confirmation, so a null pointer is passed and the closing
        // step is skipped.
        if (self) self->run_mongo_command(command, nullptr);
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

void SidebarView::preview_mongo_command(MongoCommand command, QPointer<kit::Dialog> form) {
    // The preview items are read here, before the callback below moves the command into its
    // capture.
    auto request =
        statement_request(std::nullopt, kit::tr("shell.mongo_ops.run_statements_confirm"), {},
                          string_list(command.preview_items()), "mongo-admin-statement-preview",
                          kit::tr("shell.mongo_ops.run"), false);
    QPointer<SidebarView> self(this);
    request.on_confirm = [self, command = std::move(command), form = std::move(form)](QWidget*) {
        if (self) self->run_mongo_command(command, form);
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

// Last stage for the MongoDB commands of this file: create database, create collection and drop
// database. The job runs one command against the database named in it. An error leaves the form
// open for another try.
void SidebarView::run_mongo_command(const MongoCommand& command, QPointer<kit::Dialog> form) {
    auto context = job_context();
    if (!context) return;
    start_operation(
        this, std::move(*context), jobs::MongoStatements{command.database, {command.command}},
        [this, form = std::move(form)](Done outcome) {
            if (!outcome) {
                notify(kit::ToastKind::Error,
                       kit::tr("shell.mongo_ops.execution_failed", {{"err", outcome.error()}}));
                return;
            }
            if (form) form->close();
            // The cached columns of all tables are dropped, not just those of the database
            // concerned, before the tree is rebuilt, so the rebuild cannot show columns read
            // before the command ran.
            model_.table_columns.clear();
            rebuild_tree();
            notify(kit::ToastKind::Success, kit::tr("shell.mongo_ops.mongo_op_completed"));
        });
}

}  // namespace velmo::ui::sidebar
