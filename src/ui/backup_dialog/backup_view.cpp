/*
 * Lets the user choose what to back up, runs the backup in the background and shows its result,
 * all in one widget. Loading fills groups_, and table sizes follow in a second task; the controls
 * change fields such as content_, search_ and the selected flags, and redraw builds the page from
 * them. completed_, running_ and, failing both, the choosing page decide what is drawn.
 * start_backup copies all the job needs into its inputs, so the job does not depend on the view;
 * cancel flag, progress and cancel slot are shared pointers, and finish turns the result into
 * completed_ or error_.
 */
#include "ui/backup_dialog/backup_view.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "platform/desktop_open.h"
#include "ui/backup_dialog/view_parts.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/icons.h"
#include "ui/kit/kept_focus.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::backup_dialog {

namespace {

using storage::DbKind;
using transfer::backup::BackupContent;
namespace backup = transfer::backup;

// What the loading task hands back to the view. When `error` is set the other fields are left at
// their defaults, so it has to be tested first. The driver is passed along so that the table sizes
// can be read over the connection already opened.
struct Loaded {
    std::vector<SchemaGroup> groups;
    std::optional<db::driver::DriverCapabilities> capabilities;
    std::shared_ptr<db::driver::Driver> driver;
    std::optional<std::string> error;
};

// The translation key of the routines checkbox for this kind, or nullptr where no such choice is
// offered. The null is a rule of its own: build_choosing then draws no checkbox and options()
// leaves routines out.
const char* routines_label(DbKind kind) {
    switch (kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
            return "admin.backup_dialog.include_routines_mysql";
        case DbKind::Postgres:
        case DbKind::CockroachDb:
            return "admin.backup_dialog.include_routines_postgres";
        case DbKind::SqlServer:
            return "admin.backup_dialog.include_routines_sqlserver";
        default:
            return nullptr;
    }
}

Loaded failed(std::string message) {
    Loaded loaded;
    loaded.error = std::move(message);
    return loaded;
}

// Runs in the background on a copy of the target, so it must not touch the view. One failed
// listing fails the whole load, and no partial list is shown: an object missing from the list
// could not be chosen, and nothing would tell the user so.
Loaded load(const SqlDatabaseTarget& target, bool grouped) {
    // A target without an opener takes the same path as a connection that could not be opened: an
    // error text in place of a driver.
    auto driver = target.opener ? target.opener()
                                : std::expected<storage::DriverHandle, std::string>(
                                      std::unexpected(std::string("No connection")));
    if (!driver) return failed(driver.error());
    std::vector<std::string> schemas;
    if (grouped) {
        auto listed = (*driver)->list_schemas_detailed();
        if (!listed) return failed(listed.error().display());
        for (const auto& entry : *listed)
            if (!entry.is_system) schemas.push_back(entry.name);
    } else {
        // Without grouping there is exactly one schema to list, and the database name stands in
        // when the target names none: database "shop" with an empty schema lists "shop".
        schemas.push_back(target.schema.empty() ? target.database : target.schema);
    }
    Loaded loaded;
    for (const auto& schema : schemas) {
        // Views are read before the tables because the table names are then passed through
        // drop_view_names together with them, ahead of either being turned into entries. Each
        // entry starts out selected, so an untouched list means a backup of everything listed.
        auto views = (*driver)->list_views(schema);
        if (!views) return failed(views.error().display());
        auto tables = (*driver)->list_tables(schema);
        if (!tables) return failed(tables.error().display());
        SchemaGroup group{schema, {}};
        for (auto& table : drop_view_names(*tables, *views))
            group.objects.push_back({std::move(table), false, true});
        for (auto& view : *views) group.objects.push_back({std::move(view), true, true});
        // A schema with nothing to back up gets no group.
        if (!group.objects.empty()) loaded.groups.push_back(std::move(group));
    }
    // Done after all groups are built, since it works on the finished list; without grouping there
    // is one group at most and nothing to prefer.
    if (grouped && !target.schema.empty()) prefer_schema(loaded.groups, target.schema);
    loaded.capabilities = (*driver)->capabilities();
    loaded.driver = *driver;
    return loaded;
}

// Sizes are extra information, so unlike load this does not give up on an error. Tables are keyed
// by schema and name together, because two schemas may each have a table of the same name.
TableSizes collect_table_sizes(db::driver::Driver& driver,
                               const std::vector<std::string>& schemas) {
    TableSizes sizes;
    for (const auto& schema : schemas) {
        auto rows = driver.table_sizes(schema);
        if (!rows) continue;  // that schema's rows show dashes
        // The total size is taken when the driver gives one, otherwise the plain table size; with
        // neither, the bytes stay unset and the row shows a dash.
        for (const auto& row : *rows)
            sizes[{schema, row.table}] =
                TableFigures{row.row_estimate, row.total_size ? row.total_size : row.table_size};
    }
    return sizes;
}

}  // namespace

BackupView::BackupView(SqlDatabaseTarget target, QWidget* parent)
    : QWidget(parent), target_(std::move(target)) {
    setObjectName("backup-view");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kit::rem_px(0.75));
    // A DuckDB backup has no object list to choose from: it needs just a folder name, suggested
    // here from the database name and the current time. The state is set to Loaded directly
    // because no load will run to set it.
    if (duckdb()) {
        folder_name_ = default_folder_name(target_.database, std::chrono::system_clock::now());
        list_state_ = ListState::Loaded;
    } else {
        load_objects();
    }
    // Comes after load_objects has set the Loading state, so the first page drawn already says
    // that the objects are being read.
    redraw();
}

BackupView::~BackupView() {
    // A view closed while its backup runs stops the backup.
    if (running_) {
        // The flag goes up before the statement is cancelled, so it is already set when the job
        // gets control back from that statement. Both are shared with the job, which may outlive
        // the view.
        running_->cancel->store(true);
        cancel_running_statement(running_->cancel_slot->copy());
    }
}

// The kinds whose objects are listed schema by schema. The answer decides whether load asks the
// driver for its schemas, whether the list has a header per schema, and which form the footer's
// summary takes.
bool BackupView::grouped() const {
    return target_.kind == DbKind::Postgres || target_.kind == DbKind::SqlServer ||
           target_.kind == DbKind::CockroachDb;
}

void BackupView::set_embedded(bool embedded) {
    embedded_ = embedded;
    redraw();
}

// Changes the content alone; the selected flags in groups_ stay as they are. What the new content
// cannot take is filtered out wherever the selection is read, so switching to data only and back
// gives the earlier choice again.
void BackupView::set_content(BackupContent content) {
    if (running()) return;
    content_ = content;
    redraw();
}

// The work gets copies of the target and of grouped(), since it runs away from the view. The
// result is handled through a QPointer because the view may be gone by the time the listing comes
// back.
void BackupView::load_objects() {
    list_state_ = ListState::Loading;
    QPointer<BackupView> self(this);
    kit::run_in_background(
        this, [target = target_, grouped = grouped()] { return load(target, grouped); },
        [self](Loaded loaded) {
            if (!self) return;
            if (loaded.error) {
                self->list_state_ = ListState::Failed;
                self->load_error_ = std::move(loaded.error);
                self->redraw();
                return;
            }
            self->groups_ = std::move(loaded.groups);
            // Set before the redraw, because the routines checkbox appears only when the
            // capabilities are known.
            self->capabilities_ = loaded.capabilities;
            self->list_state_ = ListState::Loaded;
            self->redraw();
            // Started last, after the list is on screen: reading sizes can take a while, and the
            // user can already choose objects in the meantime.
            self->load_table_sizes(loaded.driver);
        });
}

// Second stage of loading. Until it ends table_sizes_ is unset and the rows have no figures at
// all; afterwards each row has both columns, with dashes for what is not known. The task holds the
// shared driver, which keeps it alive while the sizes are read.
void BackupView::load_table_sizes(const std::shared_ptr<db::driver::Driver>& driver) {
    if (!driver) return;
    std::vector<std::string> schemas;
    schemas.reserve(groups_.size());
    for (const auto& group : groups_) schemas.push_back(group.schema);
    QPointer<BackupView> self(this);
    kit::run_in_background(
        this, [driver, schemas] { return collect_table_sizes(*driver, schemas); },
        [self](TableSizes sizes) {
            if (!self) return;
            self->table_sizes_ = std::move(sizes);
            self->redraw();
        });
}

// The choices as the job takes them, read at the moment of the call. start_backup calls this once
// and works from that result, so a later change in the view does not reach a run already started.
backup::BackupOptions BackupView::options() const {
    backup::BackupOptions options;
    options.schemas = selections(groups_, content_);
    options.rows_per_insert = 100;
    // The same conditions under which build_choosing shows the checkbox: a label for the kind, and
    // a driver that has routines or events. Keep the two in step, or a choice the user was not
    // offered could count.
    options.include_routines = include_routines_ && routines_label(target_.kind) && capabilities_ &&
                               (capabilities_->routines() || capabilities_->events());
    options.drop_existing = drop_existing_;
    options.content = content_;
    options.read_only = target_.read_only;
    return options;
}

// Empty for two reasons: the kind is not DuckDB, or the typed name is not valid. Callers therefore
// ask duckdb() first and read an empty result as a bad name only then.
std::optional<std::string> BackupView::folder_name() const {
    if (!duckdb()) return std::nullopt;
    return valid_folder_name(folder_name_);
}

// False while the list is loading or has failed, which keeps the start button disabled in both
// states. The question goes to selections() with the current content and not to the raw flags, so
// it agrees with what options() would send to the job.
bool BackupView::has_selection() const {
    return list_state_ == ListState::Loaded && !selections(groups_, content_).empty();
}

// Serves Select all and Select none. No schema is given, so the search alone limits the change
// across all groups, whereas a schema's own checkbox passes its name. Objects the search hides
// keep their choice.
void BackupView::select_shown(bool value) {
    if (running()) return;
    set_selected(groups_, content_, std::nullopt, search_query(search_), value);
    redraw();
}

// "shop" gives "shop.sql"; a target without a database name gives "backup.sql", so the prompt does
// not suggest a bare ".sql".
std::string BackupView::default_file_name() const {
    return (target_.database.empty() ? std::string("backup") : target_.database) + ".sql";
}

void BackupView::choose_target() {
    if (running()) return;
    // The same test that disables the start button, made again here because the click arrives
    // through a posted call and the state may have changed in between.
    if (duckdb() ? !folder_name() : !has_selection()) return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* prompt = new QFileDialog(this, kit::tr("admin.backup_dialog.title"));
    prompt->setObjectName("backup-target-prompt");
    // The prompt is opened with open(), which returns at once, so nothing here waits to delete it;
    // it deletes itself when it closes.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // DuckDB asks for an existing directory in which the backup folder is to be placed; the other
    // kinds ask for the script file itself, which need not exist yet.
    if (duckdb()) {
        prompt->setFileMode(QFileDialog::Directory);
        prompt->setOption(QFileDialog::ShowDirsOnly, true);
        prompt->setLabelText(QFileDialog::Accept,
                             kit::tr("admin.backup_dialog.duckdb_choose_location"));
    } else {
        prompt->setAcceptMode(QFileDialog::AcceptSave);
        prompt->setFileMode(QFileDialog::AnyFile);
        prompt->selectFile(QString::fromStdString(default_file_name()));
    }
    // The documents location is empty when the platform cannot name one; the prompt then keeps its
    // own starting directory.
    if (!folder.isEmpty()) prompt->setDirectory(folder);
    QPointer<BackupView> self(this);
    // For a script the chosen path is the target as it stands. For DuckDB the folder name is added
    // to it: "/backups" with the name "shop-copy" becomes "/backups/shop-copy". If the name is no
    // longer valid, nothing starts.
    connect(prompt, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (!self || path.isEmpty()) return;
        if (!self->duckdb()) {
            self->start_backup(path.toStdString());
            return;
        }
        // The name checked again: it may have changed while the prompt was open.
        if (const auto name = self->folder_name())
            self->start_backup((std::filesystem::path(path.toStdString()) / *name).string());
    });
    prompt->open();
}

// Fills the inputs, sets running_, draws the running page, and only then starts the ticker and the
// job. Both of these use flags that are created here, and the ticker's redraws need running_ to be
// in place.
void BackupView::start_backup(const std::string& path) {
    if (running()) return;
    // Copied into the background task as a whole. What both sides must see during the run (cancel
    // flag, progress, cancel slot) is held by shared pointer, so the copies refer to the same
    // objects.
    backup::BackupJobInputs inputs;
    inputs.target = path;
    inputs.database = target_.database;
    inputs.options = options();
    for (const auto& selection : inputs.options.schemas)
        inputs.chosen_objects += selection.tables.size() + selection.views.size();
    // Captures the opener alone, not the view, so the job can open its connection even if the view
    // is gone by then.
    inputs.driver =
        [opener =
             target_.opener]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
        if (!opener) return std::unexpected(std::string("No connection"));
        return opener();
    };
    // Stopping needs two things: this flag tells the job to end, and the cancel slot further down
    // gives access to a statement that is still running. The flag alone would not interrupt a long
    // statement.
    inputs.cancel = std::make_shared<std::atomic<bool>>(false);
    inputs.progress = std::make_shared<backup::BackupProgress>();
    inputs.duckdb_folder = duckdb();
    inputs.cancel_slot = std::make_shared<backup::CancelSlot>();
    // The objects in the order of the selections: within a schema its tables first, then its
    // views. A table has an estimate only if the sizes have arrived and include it; a view has
    // none. With the sizes still loading, the run starts anyway, without estimates.
    std::vector<BackupPlanEntry> plan;
    for (const auto& selection : inputs.options.schemas) {
        for (const auto& table : selection.tables) {
            std::optional<std::uint64_t> estimate;
            if (table_sizes_)
                if (const auto found = table_sizes_->find({selection.schema, table});
                    found != table_sizes_->end())
                    estimate = found->second.rows;
            plan.push_back({table, false, estimate});
        }
        for (const auto& view : selection.views) plan.push_back({view, true, std::nullopt});
    }
    // Besides the job's shared parts this gets a `finished` flag of its own. It is distinct from
    // `cancel`: a cancelled run goes on until the job has returned, and only then is it finished.
    running_ = RunningBackup{std::chrono::steady_clock::now(),
                             inputs.progress,
                             inputs.cancel,
                             std::make_shared<std::atomic<bool>>(false),
                             inputs.chosen_objects,
                             inputs.cancel_slot,
                             std::move(plan),
                             inputs.options.include_routines};
    // An earlier result has to go before the redraw: redraw tests completed_ ahead of running_, so
    // a leftover one would put the done page on screen during the run. A leftover error would
    // reappear in the footer after a cancelled run.
    error_.reset();
    completed_.reset();
    redraw();
    QPointer<BackupView> self(this);
    // Redraws the view at intervals while the job runs, so that progress and elapsed time move on.
    // The last callback covers a dialog that has gone away; it looks at `finished` first, so a job
    // that has already ended gets no cancel.
    task_dialog::spawn_ticker(
        this,
        [self] {
            if (self) self->redraw();
        },
        running_->finished, running_->cancel,
        [slot = inputs.cancel_slot, finished = running_->finished] {
            // The dialog is gone: its statement is cancelled too.
            if (!finished->load()) cancel_running_statement(slot->copy());
        });
    // The task belongs to the window and not to the view, so its result is still handled after the
    // view has closed and the user gets the notice. A view without a window has to own the task
    // itself.
    QPointer<QWidget> owner_window = kit::window_of(this);
    QObject* owner =
        owner_window ? static_cast<QObject*>(owner_window.data()) : static_cast<QObject*>(this);
    QPointer<QWidget> window = task_dialog::notice_window(this);
    // Copied now, because the notice may be made when the view and its target no longer exist.
    const std::string title = target_.database;
    kit::run_in_background(
        owner, [inputs] { return backup::run_backup_job(inputs); },
        [self, window, finished = running_->finished, path, title](backup::BackupJobResult result) {
            // Comes first, so the ticker and its closing callback see the run as ended before
            // finish changes the view.
            finished->store(true);
            std::optional<kit::Notification> toast;
            // The notice is made before the result is moved into finish, as the outcome it reads
            // would be gone afterwards. A failure gets no notice here: its message goes to the
            // footer instead.
            if (const auto* done = std::get_if<backup::job_end::Completed>(&result)) {
                const auto notice = backup::completion_notice(done->outcome, lib::i18n::locale());
                toast = kit::make_notification(
                    notice.warning ? kit::ToastKind::Warning : kit::ToastKind::Success,
                    notice.text);
                toast->title = QString::fromStdString(title);
            } else if (std::holds_alternative<backup::job_end::Cancelled>(result)) {
                toast = kit::make_notification(kit::ToastKind::Info,
                                               kit::tr("admin.backup_dialog.backup_canceled"));
            }
            // View and window are checked separately, since either can be gone without the other:
            // with the dialog closed and the window still open, finish is skipped but the notice
            // appears.
            if (self) self->finish(std::move(result), path);
            if (window && toast) kit::push_notification(window, std::move(*toast));
        });
}

void BackupView::finish(backup::BackupJobResult result, const std::string& path) {
    // Cleared before the redraw, which would otherwise take the run for still active and merely
    // update the running page. A completed run sets completed_ and a failed one error_; a
    // cancelled one sets neither, so the choosing page comes back with its selection as it was.
    running_.reset();
    if (auto* done = std::get_if<backup::job_end::Completed>(&result))
        completed_ = CompletedBackup{
            path, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm").toStdString(),
            std::move(done->outcome)};
    else if (const auto* failed = std::get_if<backup::job_end::Failed>(&result))
        error_ = failed->message;
    redraw();
}

// Only asks the job to stop. running_ stays set, and with it the running page, until the job
// returns and finish clears it; a new backup cannot start before that.
void BackupView::stop_backup() {
    if (!running_) return;
    running_->cancel->store(true);
    cancel_running_statement(running_->cancel_slot->copy());
    redraw();
}

// Brings the screen in line with the fields; whatever changes a field the page depends on calls
// this afterwards. It has two paths: a tick of a run already on screen updates its lines, and all
// else rebuilds the page.
void BackupView::redraw() {
    // running_changed is sent on a change and not on each redraw. The remembered value is updated
    // before the signal, so a slot that causes another redraw does not set it off a second time.
    if (running() != told_running_) {
        told_running_ = running();
        emit running_changed(told_running_);
    }
    // A run's ticks update the running page's lines in place.
    if (running_ && running_page_) {
        update_running();
        emit redrawn();
        return;
    }
    // Reached for the first draw of a run too, when running_page_ is still empty. It is cleared
    // before the rebuild because it belongs to the page about to be replaced.
    running_page_.reset();
    // Each change builds the page anew: the keys stay on the control that had them.
    const kit::KeptFocus kept(page_);
    // The done page's subtitle names the database and connection itself.
    auto* page =
        start_page(column_, page_, this, target_, "backup-database", !embedded_ && !completed_);
    // The order matters: a finished backup takes precedence over a run, and the choosing page is
    // what remains when there is neither.
    if (completed_)
        page->addWidget(build_done(*completed_));
    else if (running_)
        page->addWidget(build_running(*running_));
    else
        page->addWidget(build_choosing());
    // A failed run's error stands in the footer, in place of the summary.
    finish_page(column_, page_, std::nullopt, build_footer());
    // Only now do the new controls exist, footer included, so the focus can go to the counterpart
    // of the one that had it.
    kept.give_to(page_);
    emit redrawn();
}

namespace {

// A titled group of the choosing page: its title, then its content in a column.
QVBoxLayout* titled_group(QVBoxLayout* page, const char* title_key, QWidget* parent) {
    // The group widget goes into the page, but the inner column is returned, so that callers add
    // their content below the title. A caller that needs the group itself reaches it through the
    // column's parentWidget().
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.375));
    column->addWidget(text_label(kit::tr(title_key), 0.875, {}, group));
    page->addWidget(group);
    return column;
}

}  // namespace

// Built from the fields alone, so it can be thrown away and built again at any change. The
// controls do not keep state of their own: each handler writes to a field first, and the next
// build reads it back.
QWidget* BackupView::build_choosing() {
    auto* body = new QWidget(page_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.75));
    // DuckDB gets a page of its own, a note on the scope and a folder name, and returns early:
    // content, options and objects below do not apply to it.
    if (duckdb()) {
        auto* scope = titled_group(column, "admin.backup_dialog.duckdb_scope_group", body);
        scope->addWidget(text_label(kit::tr("admin.backup_dialog.duckdb_scope_note"), 0.875,
                                    "muted.foreground", body));
        auto* folder = titled_group(column, "admin.backup_dialog.duckdb_folder_group", body);
        folder->addWidget(text_label(kit::tr("admin.backup_dialog.duckdb_folder_hint"), 0.75,
                                     "muted.foreground", body));
        auto* name = new QLineEdit(QString::fromStdString(folder_name_), body);
        name->setObjectName("backup-folder-name");
        kit::set_placeholder_following_language(
            name, "admin.backup_dialog.duckdb_folder_name_placeholder");
        // textEdited fires for typing and not for text set by the program, so filling the field
        // does not count as a change.
        connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
            folder_name_ = text.toStdString();
            // Only the footer follows the name: the input keeps its focus and cursor.
            refresh_footer();
        });
        folder->addWidget(name);
        return body;
    }
    const bool data_only = content_ == BackupContent::DataOnly;
    // Content: one segment per choice.
    auto* content_group = titled_group(column, "admin.backup_dialog.content", body);
    // Both first on screen, so backup-content-0 is "Structure and Data".
    auto* segments = kit::segmented<BackupContent>(
        QStringLiteral("backup-content"),
        {{BackupContent::StructureAndData, kit::tr("admin.backup_dialog.content_both")},
         {BackupContent::StructureOnly, kit::tr("admin.backup_dialog.content_structure")},
         {BackupContent::DataOnly, kit::tr("admin.backup_dialog.content_data")}},
        content_,
        [this](const BackupContent& value) {
            // Posted and not called directly, because set_content rebuilds the page and with it
            // the control whose callback is running. The other handlers on this page that lead to
            // a redraw do the same.
            kit::post_to(this, [this, value] { set_content(value); });
        },
        body);
    content_group->addWidget(segments);

    // Options: shown in every content, but a data-only backup writes no definitions.
    auto* options_group = titled_group(column, "admin.backup_dialog.options", body);
    // The handler holds `field` by reference and uses it long after this lambda has returned. That
    // works because both calls pass members of the view, the context object of the connection; a
    // local variable passed here would dangle.
    const auto check = [&](const char* id, const QString& text, const char* hint, bool& field) {
        auto* box = new QCheckBox(text, body);
        box->setObjectName(id);
        // Set before the signal is connected: otherwise a checked box would report a toggle while
        // being built, and each redraw would post the next one.
        box->setChecked(field);
        // Disabled, but still showing its value: the choice is kept and counts again once the
        // content includes definitions.
        box->setEnabled(!data_only);
        connect(box, &QCheckBox::toggled, this, [this, &field](bool on) {
            field = on;
            kit::post_to(this, [this] { redraw(); });
        });
        options_group->addWidget(box);
        options_group->addWidget(text_label(kit::tr(hint), 0.75, "muted.foreground", body));
    };
    check("backup-drop", kit::tr("admin.backup_dialog.drop_existing_first"),
          "admin.backup_dialog.drop_existing_hint", drop_existing_);
    // Only once the driver has said it has routines to write.
    if (const char* key = routines_label(target_.kind);
        key && capabilities_ && (capabilities_->routines() || capabilities_->events()))
        check("backup-routines", kit::tr(key), "admin.backup_dialog.routines_hint",
              include_routines_);

    // Objects: search, Select all and Select none, then the list.
    auto* objects_group = titled_group(column, "admin.backup_dialog.objects", body);
    auto* search = new QLineEdit(search_, body);
    search->setObjectName("backup-search");
    kit::set_placeholder_following_language(search, "admin.backup_dialog.search_placeholder");
    // Read before search_input_ is pointed at the new field, since it is the old one whose focus
    // matters.
    const bool had_focus = search_input_ && search_input_->hasFocus();
    connect(search, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Stored as typed, so that the rebuilt field shows exactly the same text; search_query
        // makes the form used for matching wherever it is needed.
        search_ = text;
        kit::post_to(this, [this] { redraw(); });
    });
    search_input_ = search;
    if (had_focus)
        kit::post_to(search, [search] {
            search->setFocus();
            // Setting the focus must not leave the text selected or the cursor at the start, or
            // the next key typed would land in the wrong place or replace the search.
            search->end(false);
        });
    auto* all_none = new QWidget(body);
    auto* all_row = new QHBoxLayout(all_none);
    all_row->setContentsMargins(0, 0, 0, 0);
    all_row->addWidget(search, 1);
    // Counts what the search finds and the content allows. With no match the two buttons would
    // change nothing, so they are disabled.
    const bool any_match = eligible_matches(groups_, content_, search_query(search_)) > 0;
    for (const auto& [id, key, on] :
         {std::tuple{"backup-select-all", "admin.backup_dialog.select_all", true},
          std::tuple{"backup-select-none", "admin.backup_dialog.select_none", false}}) {
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, kit::tr(key), all_none);
        button->setObjectName(id);
        button->set_compact(true);
        button->setEnabled(any_match);
        connect(button, &QPushButton::clicked, this,
                [this, on = on] { kit::post_to(this, [this, on] { select_shown(on); }); });
        all_row->addWidget(button);
    }
    objects_group->addWidget(all_none);
    // Looks at all groups, whatever the search says: the hint concerns the backup as a whole and
    // not just the rows in view.
    const bool any_view = std::ranges::any_of(groups_, [](const SchemaGroup& group) {
        return std::ranges::any_of(group.objects, &ObjectEntry::is_view);
    });
    if (data_only && any_view)
        objects_group->addWidget(text_label(kit::tr("admin.backup_dialog.views_skipped_hint"), 0.75,
                                            "muted.foreground", body));
    objects_group->addWidget(build_object_list(body), 1);
    // The objects group takes the spare height, so the list grows with the dialog. objects_group
    // is the inner column; the item that the outer column knows is its parent widget.
    column->setStretchFactor(objects_group->parentWidget(), 1);
    return body;
}

// Either the scrolling list or one line of text in its place. The order of the tests matters:
// groups_ is empty during loading and after a failure too, so testing for that first would claim
// that there are no objects.
QWidget* BackupView::build_object_list(QWidget* parent) {
    const auto message = [&](const QString& text) {
        return text_label(text, 0.875, "muted.foreground", parent);
    };
    if (list_state_ == ListState::Loading)
        return message(kit::tr("admin.backup_dialog.loading_tables"));
    if (list_state_ == ListState::Failed) {
        auto* failure = message(QString::fromStdString(load_error_.value_or(std::string())));
        failure->setObjectName("backup-list-error");
        return failure;
    }
    if (groups_.empty()) return message(kit::tr("admin.backup_dialog.no_objects"));
    const QString query = search_query(search_);
    // Indexes into groups_, not copies, so each row can be built from its group's and its own
    // position.
    const auto shown = shown_groups(groups_, query);
    if (shown.empty())
        return message(kit::tr("admin.backup_dialog.no_matches",
                               {{"query", search_.trimmed().toStdString()}}));

    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName("backup-items");
    // No Tab stop of its own: Tab reaches its rows, scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(kit::rem_px(12));
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(kit::rem_px(0.125));
    for (const std::size_t g : shown) {
        // A reference for the time of the build only. The handlers below take the schema name
        // instead, as they run later, when the list may have changed.
        const auto& group = groups_[g];
        if (grouped()) {
            const auto header = group_header(group, content_, query);
            auto* line = new QWidget(list);
            line->setObjectName(QString::fromStdString("backup-group-" + group.schema));
            auto* line_row = new QHBoxLayout(line);
            line_row->setContentsMargins(0, kit::rem_px(0.25), 0, 0);
            auto* box = new QCheckBox(QString::fromStdString(group.schema), line);
            box->setObjectName(QString::fromStdString("backup-group-check-" + group.schema));
            // The third state is allowed only while the group is partly chosen; a group that is
            // fully chosen or not at all switches between on and off.
            box->setTristate(header.check == CheckState::Partial);
            box->setCheckState(header.check == CheckState::Checked   ? Qt::Checked
                               : header.check == CheckState::Partial ? Qt::PartiallyChecked
                                                                     : Qt::Unchecked);
            // A click on a partly checked box checks it: every visible object then is chosen.
            connect(box, &QCheckBox::clicked, this, [this, schema = group.schema](bool on) {
                kit::post_to(this, [this, schema, on] {
                    set_selected(groups_, content_, schema, search_query(search_), on);
                    redraw();
                });
            });
            line_row->addWidget(box);
            line_row->addWidget(
                text_label(kit::tr("admin.backup_dialog.schema_selected",
                                   {{"selected", header.selected}, {"total", header.total}}),
                           0.75, "muted.foreground", line),
                1);
            rows->addWidget(line);
        }
        // Counted by index because build_object_row looks the object up by its position in the
        // full group. Positions among the visible rows would point to other objects as soon as the
        // search hides one.
        for (std::size_t i = 0; i < group.objects.size(); ++i) {
            const auto& object = group.objects[i];
            if (!matches(object, query) || !eligible(object, content_)) continue;
            rows->addWidget(build_object_row(group.schema, g, i, list));
        }
    }
    // Takes up the height left over, so a few rows stand together at the top and are not spread
    // over the whole area.
    rows->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// One line of the list: checkbox, kind and, once the sizes are there, row count and size. The
// indexes serve only to build it; its handler does not keep them.
QWidget* BackupView::build_object_row(const std::string& schema, std::size_t group,
                                      std::size_t index, QWidget* parent) {
    const auto& object = groups_[group].objects[index];
    // Part of the object names of the row and its parts: table "orders" in schema "main" gives
    // "backup-row-main/orders" and "backup-item-main/orders".
    const QString key = QString::fromStdString(schema + "/" + object.name);
    auto* row = new QWidget(parent);
    row->setObjectName("backup-row-" + key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kit::rem_px(0.5));
    auto* box = new QCheckBox(QString::fromStdString(object.name), row);
    box->setObjectName("backup-item-" + key);
    // Set before the handler is connected, so showing a selected object is not taken for a click
    // by the user.
    box->setChecked(object.selected);
    box->setEnabled(eligible(object, content_));
    connect(box, &QCheckBox::toggled, this,
            [this, schema, name = object.name, view = object.is_view](bool on) {
                // Found again by schema and name: the list may have been redrawn since.
                for (auto& g : groups_)
                    if (g.schema == schema)
                        for (auto& o : g.objects)
                            if (o.name == name && o.is_view == view) o.selected = on;
                kit::post_to(this, [this] { redraw(); });
            });
    line->addWidget(box, 1);
    auto* chip = new QWidget(row);
    chip->setObjectName("backup-kind-" + key);
    auto* chip_row = new QHBoxLayout(chip);
    chip_row->setContentsMargins(0, 0, 0, 0);
    chip_row->setSpacing(kit::rem_px(0.25));
    chip_row->addWidget(new kit::IconLabel(object.is_view ? "icons/eye.svg" : "icons/table.svg",
                                           "muted.foreground", kit::rem_px(0.75), chip));
    chip_row->addWidget(text_label(kit::tr(object.is_view ? "admin.backup_dialog.kind_view"
                                                          : "admin.backup_dialog.kind_table"),
                                   0.75, "muted.foreground", chip));
    line->addWidget(chip);
    // No columns at all while the sizes are still being read: a dash means that a figure is not
    // known, which would be premature before the answer is in.
    if (table_sizes_) {
        static const QString kDash = QStringLiteral("\u2014");
        QString rows_text = kDash;
        QString size_text = kDash;
        // A view has its label in the rows column and a dash for the size. A table starts from two
        // dashes and replaces each one separately, so a known row count still shows when the size
        // is missing.
        if (object.is_view) {
            rows_text = kit::tr("admin.backup_dialog.view_label");
        } else if (const auto found = table_sizes_->find({schema, object.name});
                   found != table_sizes_->end()) {
            const auto& figures = found->second;
            if (figures.rows)
                rows_text = QString::fromStdString(lib::format_thousands(*figures.rows));
            if (figures.bytes)
                size_text = QString::fromStdString(lib::format_byte_size(*figures.bytes));
        }
        for (const auto& [suffix, text] :
             {std::pair{"rows", rows_text}, std::pair{"size", size_text}}) {
            auto* figure = text_label(text, 0.75, "muted.foreground", row);
            figure->setObjectName(QStringLiteral("backup-%1-").arg(suffix) + key);
            // One line, right-aligned and with a minimum width, so that the figures of different
            // rows stand in columns under each other.
            figure->setWordWrap(false);
            figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            figure->setMinimumWidth(kit::rem_px(4.5));
            line->addWidget(figure);
        }
    }
    return row;
}

// Two kinds of outcome, two sets of figures: a DuckDB folder shows tables, time and folder name; a
// script shows objects, rows, file size and time, with notices below them where there are any.
QWidget* BackupView::build_done(const CompletedBackup& completed) {
    task_dialog::DoneSummary summary;
    summary.title = kit::tr("admin.backup_dialog.done_title");
    summary.subtitle =
        kit::tr("admin.backup_dialog.done_subtitle", {{"database", target_.database},
                                                      {"connection", target_.connection_name},
                                                      {"time", completed.finished_at}});
    const auto& outcome = completed.outcome;
    if (const auto* folder = std::get_if<backup::outcome::DuckDbFolder>(&outcome)) {
        summary.stats = {
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_tables"),
                                   QString::number(folder->tables), page_),
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_elapsed"),
                                   QString::fromStdString(elapsed_text(folder->elapsed)), page_),
            task_dialog::done_stat(
                kit::tr("admin.backup_dialog.done_stat_folder"),
                QString::fromStdU16String(
                    std::filesystem::path(completed.path).filename().u16string()),
                page_)};
    } else {
        // std::get throws if the outcome is of another type, so a further outcome needs a branch
        // of its own before this one.
        const auto& script = std::get<backup::outcome::SqlScript>(outcome);
        summary.stats = {
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_objects"),
                                   QString::number(script.objects), page_),
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_rows"),
                                   QString::fromStdString(lib::format_thousands(script.rows)),
                                   page_),
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_size"),
                                   QString::fromStdString(lib::format_byte_size(script.file_size)),
                                   page_),
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_elapsed"),
                                   QString::fromStdString(elapsed_text(script.elapsed)), page_)};
        if (auto notice =
                backup::outside_snapshot_notice(script.outside_snapshot, lib::i18n::locale())) {
            summary.extra = text_label(QString::fromStdString(*notice), 0.875, {}, page_);
            summary.extra->setObjectName("backup-outside-snapshot");
        }
        if (auto notice = backup::rows_left_out_notice(script.rows_left_out, lib::i18n::locale())) {
            auto* label = text_label(QString::fromStdString(*notice), 0.875, {}, page_);
            label->setObjectName("backup-rows-left-out");
            // The summary has room for a single extra widget. If the snapshot notice is already
            // there, both move into a common column, with that notice first; one notice alone is
            // used directly.
            if (!summary.extra) {
                summary.extra = label;
            } else {
                auto* both = new QWidget(page_);
                auto* column = new QVBoxLayout(both);
                column->setContentsMargins(0, 0, 0, 0);
                summary.extra->setParent(both);
                column->addWidget(summary.extra);
                column->addWidget(label);
                summary.extra = both;
            }
        }
    }
    if (!completed.path.empty())
        summary.path =
            task_dialog::done_path(QString::fromStdString(completed.path), "backup-copy-path");
    auto* done = task_dialog::done_summary(std::move(summary), page_);
    done->setObjectName("backup-done");
    return done;
}

// Follows the same order as redraw: completed, running, choosing. The two have to agree, or the
// buttons would not match the page above them.
QWidget* BackupView::build_footer() {
    const auto hint = [this](const QString& text) {
        auto* label = text_label(text, 0.75, "muted.foreground", page_);
        label->setObjectName("backup-footer-hint");
        return label;
    };
    if (completed_) {
        const bool folder =
            std::holds_alternative<backup::outcome::DuckDbFolder>(completed_->outcome);
        auto* buttons = new QWidget(page_);
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kit::rem_px(0.5));
        auto* reveal =
            new kit::Button(kit::ButtonStyle::Secondary,
                            kit::tr("admin.backup_dialog.show_in_finder_windows"), buttons);
        reveal->setObjectName("backup-reveal");
        // The path is copied into the handler, so a click does not depend on completed_ still
        // being set.
        connect(reveal, &QPushButton::clicked, this, [path = completed_->path] {
            (void)platform::reveal_path(std::filesystem::path(path));
        });
        row->addWidget(reveal);
        auto* close = new kit::Button(kit::ButtonStyle::Primary,
                                      kit::tr("admin.backup_dialog.done_close"), buttons);
        close->setObjectName("backup-done-close");
        connect(close, &QPushButton::clicked, this, [this] { emit close_requested(); });
        row->addWidget(close);
        return task_dialog::field_row(
            hint(kit::tr(folder ? "admin.backup_dialog.done_restore_hint_folder"
                                : "admin.backup_dialog.done_restore_hint")),
            buttons, page_);
    }
    if (running_) {
        auto* stop = new kit::Button(kit::ButtonStyle::Secondary,
                                     kit::tr("admin.backup_dialog.stop_backup"), page_);
        stop->setObjectName("backup-cancel");
        connect(stop, &QPushButton::clicked, this,
                [this] { kit::post_to(this, [this] { stop_backup(); }); });
        return task_dialog::footer_row(hint(kit::tr("admin.backup_dialog.running_hint")), stop,
                                       page_);
    }
    // Left of the buttons stands the error of a failed run or, failing that, the summary of the
    // selection. While the list is loading, after it has failed, and for DuckDB there is nothing
    // to sum up, so the place stays empty.
    QWidget* left = nullptr;
    if (error_)
        left = task_dialog::error_box(QString::fromStdString(*error_), page_);
    else if (!duckdb() && list_state_ == ListState::Loaded) {
        left = hint(summary_line(selections(groups_, content_), grouped(), table_sizes_));
        left->setObjectName("backup-summary");
    }
    // The counterpart of the test at the start of choose_target and of the one in refresh_footer;
    // a change to the conditions for starting belongs in all three.
    const bool disabled = duckdb() ? !folder_name() : !has_selection();
    return task_dialog::task_footer(
        {"backup-cancel", "backup-close", "backup-ok"}, left, false,
        kit::tr(duckdb() ? "admin.backup_dialog.duckdb_choose_location"
                         : "admin.backup_dialog.backup_action"),
        disabled, [this] { kit::post_to(this, [this] { emit close_requested(); }); },
        [this] { kit::post_to(this, [this] { choose_target(); }); }, page_);
}

// Switches the start button without a rebuild, which would replace the name field during typing.
// The button is found by its object name, so that name must match the one given in build_footer;
// without a page or such a button nothing happens.
void BackupView::refresh_footer() {
    if (auto* start = page_ ? page_->findChild<QPushButton*>("backup-ok") : nullptr)
        start->setEnabled(duckdb() ? folder_name().has_value() : has_selection());
}

}  // namespace velmo::ui::backup_dialog
