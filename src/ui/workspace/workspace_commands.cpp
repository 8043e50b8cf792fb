// The workspace's commands: the handlers its frame registers, the More menu, and the
// open-connection task that gives the content view a driver before a command's own step.

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include "lib/log.h"
#include "storage/record_labels.h"
#include "ui/actions/action.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/windows.h"
#include "ui/connection_switcher/switcher_panel.h"
#include "ui/connection_switcher/switcher_slot.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/workspace/workspace.h"

namespace velmo::ui::workspace {

namespace {

using SuccessStep = std::function<void(ContentPane& content, const OpenedSession& opened)>;

// Opens the connection in the background, then runs `success` on the content view; failures
// become toasts in the workspace's window. Nobody waits for it and nothing cancels it.
void open_connection_task(Workspace& workspace, SuccessStep success) {
    const auto& manager = workspace.connection_manager();
    if (!manager) return;
    // The workspace or its window can be closed while the connection is opening. These pointers
    // turn null then, and the window is read now, so a toast goes to the window the command was
    // given in.
    QPointer<ContentPane> content = workspace.content();
    QPointer<QWidget> window = workspace.window();
    // The job holds its own copies of the manager pointer and the id and touches no widget, so it
    // can run on after the workspace is gone.
    auto job = [manager, id = workspace.connection_id()] {
        return open_connection_job(*manager, id);
    };
    kit::run_in_background(
        content.data(), std::move(job),
        [content, window,
         success = std::move(success)](std::expected<OpenedSession, storage::StorageError> opened) {
            // Checked before either outcome is handled, so a success step can use its content
            // reference without a check of its own, and a late failure shows no toast.
            if (!content || !window) return;
            if (opened) {
                // Set before the step runs, so a step that reads the default database from the
                // content finds the one just opened.
                content->set_default_database(opened->default_database);
                success(*content, *opened);
                return;
            }
            const auto& error = opened.error();
            // A missing secret is something the user can supply, so it becomes a warning that
            // names the kind of secret and is not logged. Any other error is logged and shown with
            // its text.
            if (const auto* missing =
                    std::get_if<storage::StorageError::NeedSecret>(&error.value)) {
                kit::push_notification(
                    window, kit::make_notification(
                                kit::ToastKind::Warning,
                                kit::tr("shell.workspace.expand_connection_prompt",
                                        {{"p0", storage::secret_kind_label(missing->kind)}})));
                return;
            }
            const auto text = error.display();
            lib::log::error("failed to open connection: " + text);
            kit::push_notification(
                window, kit::make_notification(
                            kit::ToastKind::Error,
                            kit::tr("shell.workspace.failed_open_connection", {{"err", text}})));
        });
}

bool is_mongo(const std::optional<storage::StoredConnectionConfig>& record) {
    // A connection without a record counts as not MongoDB.
    return record && record->kind == storage::DbKind::MongoDb;
}

}  // namespace

MoreMenuState Workspace::more_menu_state() const {
    const auto record = sidebar_->record();
    const auto content = content_->state();
    const auto session = content_->session();
    AvailabilityInputs inputs;
    inputs.mongo = is_mongo(record);
    // The dialect stays unset both without a session and for a session whose driver is null.
    if (session && session->driver) inputs.session_dialect = session->driver->dialect();
    // The kind of the active tab counts only while a tab is open. With no tabs this is false
    // whatever the state's kind field holds.
    inputs.active_is_query = content.tab_count > 0 && content.active_kind == TabKind::Query;
    inputs.query_panes = content.query_panes;
    inputs.connected = sidebar_->connected();
    // The entry of the tree's database list it shows: a schema where it lists schemas, the
    // database itself on engines whose tree lists databases (SQLite's "main" among them).
    inputs.database_entered = sidebar_->current_schema().has_value();
    if (record) {
        inputs.record_kind = record->kind;
        inputs.read_only = record->write_protection == storage::WriteProtection::ReadOnly;
    }
    // The namespace is needed here: inside the class the bare name finds this member, which takes
    // no inputs, and not the free function that turns the inputs into a state.
    return workspace::more_menu_state(inputs);
}

// Builds a new menu on each call, with the entries enabled as the state is at that moment. A menu
// kept open or reused does not follow later changes. The menu belongs to the given parent.
QMenu* Workspace::more_menu(QWidget* parent) {
    const auto state = more_menu_state();
    auto* menu = new QMenu(parent);
    menu->setObjectName("title-more-menu");
    QPointer<QWidget> focus = focus_handle_;
    // The helper borrows the local variables because it runs only inside this function. The slot
    // it connects runs later, so that one copies the focus pointer and the action name.
    const auto item = [&](std::string_view key, const std::string& action, bool enabled) {
        auto* entry = menu->addAction(kit::plain_label(kit::tr(key)));
        entry->setObjectName(QString::fromStdString(action));
        entry->setEnabled(enabled);
        QObject::connect(entry, &QAction::triggered, menu, [focus, action] {
            if (focus) actions::dispatch(action, focus);
        });
    };
    item("shell.workspace.workspace_new_query", "content_tabs::NewQueryTab", true);
    item("shell.workspace.workspace_split_right", "content_tabs::SplitQueryPane",
         state.split_enabled);
    menu->addSeparator();
    // This entry is left out for other engines, while the entries that depend on state below are
    // greyed instead.
    if (state.mongo) {
        item("shell.workspace.workspace_server_status", "content_tabs::ShowServerStatus", true);
    }
    item("shell.workspace.workspace_er_diagram", "content_tabs::ShowErDiagram", state.er_enabled);
    item("shell.workspace.workspace_process_list", "content_tabs::ShowProcessList",
         state.process_list_enabled);
    item("shell.workspace.workspace_users_privileges", "content_tabs::ShowUsers",
         state.users_enabled);
    menu->addSeparator();
    item("menu.file.backup", "workspace::BackupDatabase", state.backup_enabled);
    item("menu.file.restore", "workspace::RestoreDatabase", state.restore_enabled);
    return menu;
}

void Workspace::register_handlers() {
    const auto on = [this](const char* name, std::function<void()> body) {
        actions::on_action(this, name,
                           [body = std::move(body)](const actions::Action&) { body(); });
    };
    on("content_tabs::NewQueryTab", [this] { content_->new_query_tab(); });
    // This handler stays registered whatever the state is, so it checks the conditions itself.
    // With two query panes open it adds a third; with three, or on a tab that is not a query, it
    // does nothing.
    on("content_tabs::SplitQueryPane", [this] {
        const auto state = content_->state();
        if (state.tab_count > 0 && state.active_kind == TabKind::Query && state.query_panes < 3) {
            content_->split_right();
        }
    });
    on("content_tabs::RefreshTab", [this] {
        content_->refresh_active();
        sidebar_->refresh();
    });
    // The filter cannot take the focus while its column or tab is hidden, so both are shown first.
    // The focus call waits for the next turn of the event loop, after the changes made by the
    // render.
    on("workspace::FocusSidebarFilter", [this] {
        sidebar_visible_ = true;
        left_tab_ = 0;
        render();
        QTimer::singleShot(0, this, [this] { sidebar_->focus_filter(); });
    });
    on("content_tabs::CloseTab", [this] { close_tab_or_connection(); });
    on("content_tabs::NextTab", [this] { content_->next_tab(); });
    on("content_tabs::PrevTab", [this] { content_->prev_tab(); });
    on("content_tabs::GoBack", [this] { content_->go_back(); });
    on("content_tabs::GoForward", [this] { content_->go_forward(); });
    on("quick_open::QuickOpenTable", [this] {
        // MySQL-family trees have databases but no schemas: the database is the schema there.
        auto schema = sidebar_->current_schema();
        search_->quick_open(schema ? schema : sidebar_->current_database());
    });
    on("content_tabs::ShowServerStatus", [this] { show_server_status(); });
    on("quick_open::SwitchDatabase", [this] { open_switcher(); });
    on("table_tab::ToggleFilter", [this] { content_->toggle_filter(); });
    on("workspace::ToggleSidebar", [this] { toggle_sidebar(); });
    on("table_tab::ToggleRowDetail", [this] { toggle_details(); });
    on("workspace::ToggleConsole", [this] { toggle_console(); });
    // The handlers above stay for the life of the workspace. The rest depend on the state, so this
    // sets them for the state at registration, and it must run again when that state changes.
    update_conditional_handlers();
}

// The commands the more menu greys are handled only while it offers them, so the menu bar greys
// them too and a key or search does nothing where the engine lacks the feature.
void Workspace::update_conditional_handlers() {
    const auto state = more_menu_state();
    const auto offer = [this](bool offered, const char* name, std::function<void()> body) {
        if (offered) {
            actions::on_action(this, name,
                               [body = std::move(body)](const actions::Action&) { body(); });
        } else {
            actions::remove_action(this, name);
        }
    };
    // Offered without a session only where no database is chosen yet (MySQL), which it asks for.
    offer(state.er_enabled, "content_tabs::ShowErDiagram", [this] {
        // The session is looked up when the command runs, not when the handler is registered,
        // since one may have come or gone in between.
        if (content_->session()) {
            content_->open_er_diagram();
        } else {
            kit::push_notification(
                window(),
                kit::make_notification(kit::ToastKind::Info, kit::tr("query.tab.er_no_database")));
        }
    });
    offer(state.process_list_enabled, "content_tabs::ShowProcessList",
          [this] { show_process_list(); });
    // One action name serves both kinds of connection, so the tree's record decides at the time of
    // the click which users tab opens.
    offer(state.users_enabled, "content_tabs::ShowUsers", [this] {
        if (is_mongo(sidebar_->record())) {
            show_mongo_users();
        } else {
            show_users();
        }
    });
    offer(state.backup_enabled, "workspace::BackupDatabase", [this] { sidebar_->start_backup(); });
    offer(state.restore_enabled, "workspace::RestoreDatabase",
          [this] { sidebar_->start_restore(); });
}

void Workspace::toggle_sidebar() {
    sidebar_visible_ = !sidebar_visible_;
    render();
}

void Workspace::toggle_details() {
    details_visible_ = !details_visible_;
    render();
}

void Workspace::toggle_console() {
    console_visible_ = !console_visible_;
    // Refreshed only on the way to being shown; hiding the console leaves its content as it is.
    if (console_visible_) console_->refresh();
    render();
}

void Workspace::close_tab_or_connection() {
    if (content_->state().tab_count > 0) {
        content_->close_active();
        return;
    }
    // Closing the connection may take this workspace down, so it waits until the running handler
    // has returned. The callback captures nothing and the timer is not tied to the workspace, so
    // it does not depend on the workspace still being there.
    QTimer::singleShot(0, [] { app_state::windows::close_connection_in_host(); });
}

// Closing renders only when the slot reports that it did close, so a repeated close request costs
// no render. Opening goes through the same path as the switch-database command.
void Workspace::toggle_switcher(bool open) {
    if (open) {
        open_switcher();
    } else if (switcher_->close()) {
        render();
    }
}

// The model, the schema flag and the connected flag are read from the tree at each opening, so the
// switcher shows the current state. The callback brings back a hidden side column, because the
// connection card sits there. The final render is needed because the open switcher can widen that
// column.
void Workspace::open_switcher() {
    connection_switcher::open_workspace_switcher(
        *switcher_, sidebar_->database_switcher_model(), sidebar_->current_schema().has_value(),
        sidebar_->connected(), card_width_, window(), [this] {
            sidebar_visible_ = true;
            render();
        });
    render();
}

// Server-wide tabs need the connection, not a chosen database: without a session the connection
// is opened first, on its default database.
void Workspace::with_session(std::function<void(ContentPane&, const ContentSession&)> step) {
    // With a session the step runs at once, before this function returns. Otherwise it runs later
    // from the task, or not at all when the connection fails to open, so callers must not rely on
    // it having run.
    if (auto session = content_->session()) {
        step(*content_, *session);
        return;
    }
    open_connection_task(
        *this, [step = std::move(step)](ContentPane& content, const OpenedSession& opened) {
            // The tree's choice or an earlier click may have landed meanwhile: keep its session,
            // or statements would run on a database other than the one the tree shows.
            if (const auto current = content.session()) {
                step(content, *current);
                return;
            }
            const ContentSession session{opened.driver, opened.default_database.value_or(""), ""};
            // The session must be in place before the step: the users step ignores the session it
            // is handed and leaves the content to work with its own.
            content.use_session(session);
            step(content, session);
        });
}

void Workspace::show_process_list() {
    with_session([](ContentPane& content, const ContentSession& session) {
        content.open_process_list(session);
    });
}

void Workspace::show_users() {
    with_session([](ContentPane& content, const ContentSession&) { content.open_users(); });
}

void Workspace::show_server_status() {
    // The server status command is registered for every engine, so the kind is checked here. It
    // goes by the stored record, and nothing happens for another kind or without a record.
    if (is_mongo(stored_record())) content_->open_mongo_server_status();
}

void Workspace::show_mongo_users() {
    if (is_mongo(stored_record())) content_->open_mongo_users();
}

void Workspace::spawn_object_task(const ObjectRequest& request) {
    // The database the tree works on is the one the saved workspace comes back on.
    if (request.catalog) content_->set_current_catalog(request.catalog);
    // The request is copied into the step because the caller's reference may be gone when the
    // connection has opened. This opens through the manager even when the content already has a
    // session, since the request may name another database or schema.
    open_connection_task(*this, [request](ContentPane& content, const OpenedSession& opened) {
        switch (request.kind) {
            case ObjectRequestKind::UseSession:
                content.use_session({opened.driver, request.database, request.schema});
                break;
            case ObjectRequestKind::OpenTable:
                content.open_table_with_session({opened.driver, request.database, request.schema},
                                                request.table);
                break;
            case ObjectRequestKind::ErDiagram:
                // An empty table name is passed on as no table, while a name such as "orders" is
                // passed as that table.
                content.open_er_diagram_tab(
                    opened.driver, request.database, request.schema,
                    request.table.empty() ? std::nullopt : std::optional(request.table));
                break;
            // Both kinds take the same call. The whole request goes along, so the content can
            // still tell a pinned tab from a plain one by its kind.
            case ObjectRequestKind::OpenTableTab:
            case ObjectRequestKind::OpenTableTabPinned:
                content.open_table_tab(opened.driver, request);
                break;
        }
    });
}

void Workspace::restore_session(const session_state::WorkspaceSession& record) {
    // Turned off before the database and the selection are set, so that the tree's own first
    // choice does not compete with the restored one.
    sidebar_->set_auto_first_choice(false);
    if (record.catalog) sidebar_->set_database(*record.catalog);
    sidebar_->restore_selection(record.database);
    // Kept before the task starts. If the opening fails, the restoring step never runs and this
    // record stays in place.
    unrestored_ = record;
    RestoreData data{record.tabs, record.active, record.catalog};
    QPointer<Workspace> self(this);
    open_connection_task(*this, [self, data](ContentPane& content, const OpenedSession&) {
        // The timer is tied to the content and dropped with it; the guarded pointer covers the
        // workspace itself. The opened session is not used here, as the task has already given the
        // content its default database.
        QTimer::singleShot(0, &content, [self, data] {
            if (self) self->restore_tabs_in_content(data);
        });
    });
}

void Workspace::restore_tabs_in_content(const RestoreData& data) {
    // The catalog comes first because the next line reads it back to work out which databases the
    // saved tabs need reopened.
    content_->set_current_catalog(data.catalog);
    const auto names = databases_to_reopen(data.tabs, content_->current_catalog());
    // With nothing to reopen the tabs come back at once with an empty driver map. Otherwise they
    // wait for the background job, which hands over the drivers by database name.
    if (names.empty() || !manager_) {
        content_->restore_tabs(data, {});
        unrestored_.reset();
        return;
    }
    QPointer<Workspace> self(this);
    kit::run_in_background(
        content_,
        [manager = manager_, id = connection_id_, names] {
            return reopen_databases(*manager, id, names);
        },
        [self, data](const std::map<std::string, storage::DriverHandle>& drivers) {
            if (!self) return;
            self->content_->restore_tabs(data, drivers);
            self->unrestored_.reset();
        });
}

std::optional<session_state::WorkspaceSession> Workspace::session_record() const {
    // If a session of five tabs is saved while the connection is still opening, the five saved
    // tabs are returned and not the empty content. The live state is read once the restore has
    // cleared the old record.
    if (unrestored_) return unrestored_;
    session_state::WorkspaceSession record;
    record.connection_id = connection_id_;
    record.database = sidebar_->current_database();
    record.catalog = content_->current_catalog();
    record.tabs = content_->tab_records();
    record.active = content_->active_tab_record();
    return record;
}

std::size_t Workspace::pending_change_count() const {
    return content_->pending_change_count();
}

void Workspace::apply_restored_state(const session_state::WorkspaceSession& record) {
    restore_session(record);
}

void Workspace::refresh_tree() {
    sidebar_->refresh();
}

// The record passed in is not used; the workspace takes its state from the tree again and then
// redraws.
void Workspace::record_saved(const storage::StoredConnectionConfig&) {
    sync_from_sidebar();
    render();
}

}  // namespace velmo::ui::workspace
