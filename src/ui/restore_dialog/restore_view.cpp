/*
 * Lets the user pick a backup and restores it into a database, moving between a form, a running
 * page and a done page. State lives in a few optional members, and redraw() picks the page from
 * them, so each method changes state first and redraws after. The restore runs in the background
 * and shares a progress object with the view, which a ticker reads to refresh the running page and
 * through which a stop is requested. DuckDB restores a folder through its own job; the other
 * databases run a backup file's statements, with a chosen error policy.
 */
#include "ui/restore_dialog/restore_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "db/driver/default_schema.h"
#include "lib/decimal_text.h"
#include "ui/backup_dialog/backup_view.h"
#include "ui/backup_dialog/view_parts.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/restore_dialog/skipped_list.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::restore_dialog {

namespace {

using backup_dialog::cancel_running_statement;
using backup_dialog::finish_page;
using backup_dialog::start_page;
using backup_dialog::text_label;
using storage::DbKind;
namespace backup = transfer::backup;

// How many skipped statements the done page shows while its list is collapsed.
constexpr std::size_t kShownSkipped = 3;

// What the restore will do to the database, with the warning icon beside it.
QWidget* warning_box(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("restore-warning");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    row->addWidget(
        new kit::IconLabel("icons/circle-alert.svg", "warning.background", kit::rem_px(1), box), 0,
        Qt::AlignTop);
    row->addWidget(text_label(text, 0.75, "warning.background", box), 1);
    return box;
}

// Turns an empty opener into an error result, since calling an empty std::function would throw.
// The opener is captured by copy, so the getter works after the view is gone.
backup::DriverGetter getter_of(const storage::DriverOpener& opener) {
    return [opener]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
        if (!opener) return std::unexpected(std::string("No connection"));
        return opener();
    };
}

}  // namespace

// The target's schema is stored before the list is loaded, because it is the preferred choice once
// the list arrives. Loading also marks its state before the first redraw, so the form opens with
// the loading line.
RestoreView::RestoreView(SqlDatabaseTarget target, std::function<void()> on_restored, bool embedded,
                         QWidget* parent)
    : QWidget(parent),
      target_(std::move(target)),
      on_restored_(std::move(on_restored)),
      embedded_(embedded) {
    setObjectName("restore-view");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    schema_ = target_.schema;
    if (schema_target()) load_schemas();
    redraw();
}

RestoreView::~RestoreView() {
    // A view closed while its restore runs stops it, the statement in flight too.
    if (running_) {
        // The job holds its own reference to the progress, so both requests reach it although the
        // view is going away. The flag comes first, so a job whose statement was just cancelled
        // already finds the stop request.
        running_->progress->stop_requested = true;
        cancel_running_statement(running_->progress->cancel_copy());
    }
}

// For these kinds the restore goes into a chosen schema, so a schema list is loaded and a valid
// choice is required before starting.
bool RestoreView::schema_target() const {
    return target_.kind == DbKind::Postgres || target_.kind == DbKind::CockroachDb;
}

// Tries the preferred schema, then the session's default, then the dialect's, and accepts a
// candidate only if it is in names. With "app" and "sales" listed, a preferred "old" and a session
// default "sales" give "sales". An empty list gives nothing.
std::optional<std::string> default_schema(const std::vector<std::string>& names,
                                          const std::string& preferred,
                                          const std::optional<std::string>& session_default) {
    const auto listed = [&](const std::string& name) {
        return std::ranges::find(names, name) != names.end();
    };
    if (!preferred.empty() && listed(preferred)) return preferred;
    if (session_default && listed(*session_default)) return session_default;
    // Restores go to the PostgreSQL family only (see schema_target).
    constexpr auto kDialectDefault = db::driver::default_schema(db::driver::kDialectPostgres);
    // Checked at compile time, so the empty fallback on the next line is not used.
    static_assert(kDialectDefault.has_value());
    std::string dialect_default(kDialectDefault.value_or(""));
    if (listed(dialect_default)) return dialect_default;
    return std::nullopt;
}

namespace {

// Carries the result of the background listing to the callback in one value.
struct ListedSchemas {
    std::vector<std::string> names;  // the ones not of the system, in the driver's order
    std::optional<std::string> session_default;
};

}  // namespace

// The background part captures only a copy of the opener and builds its own result, so it does not
// touch the view. Members change in the second callback, which first checks that the view still
// exists.
void RestoreView::load_schemas() {
    schema_state_ = SchemaListState::Loading;
    QPointer<RestoreView> self(this);
    kit::run_in_background(
        this,
        [opener = target_.opener]() -> std::expected<ListedSchemas, std::string> {
            if (!opener) return std::unexpected(std::string("No connection"));
            auto driver = opener();
            if (!driver) return std::unexpected(driver.error());
            auto listed = (*driver)->list_schemas_detailed();
            if (!listed) return std::unexpected(listed.error().display());
            ListedSchemas schemas;
            for (const auto& entry : *listed) {
                // System schemas are dropped before the default test, so one of them cannot become
                // the session default.
                if (entry.is_system) continue;
                schemas.names.push_back(entry.name);
                // Keeps the first default if the driver marks several.
                if (entry.is_default && !schemas.session_default)
                    schemas.session_default = entry.name;
            }
            return schemas;
        },
        [self](std::expected<ListedSchemas, std::string> listed) {
            if (!self) return;
            if (!listed) {
                self->schema_state_ = SchemaListState::Failed;
                self->schema_error_ = std::move(listed.error());
            } else {
                self->schemas_ = std::move(listed->names);
                // A schema that is still listed is kept. If no candidate fits, the empty string
                // leaves the selection unready and the user has to choose.
                self->schema_ =
                    default_schema(self->schemas_, self->schema_, listed->session_default)
                        .value_or("");
                self->schema_state_ = SchemaListState::Ready;
            }
            self->redraw();
        });
}

// A file is enough for kinds without a schema choice. For the others the list must be loaded and
// the schema must be in it, so a loading or failed list blocks the start.
bool RestoreView::selection_ready() const {
    if (!file_) return false;
    if (!schema_target()) return true;
    return schema_state_ == SchemaListState::Ready && !schema_.empty() &&
           std::ranges::find(schemas_, schema_) != schemas_.end();
}

// Ignored during a run, which was started with the earlier choice. The redraw rebuilds the form
// and updates whether the start button is enabled.
void RestoreView::set_schema(std::string schema) {
    if (running()) return;
    schema_ = std::move(schema);
    redraw();
}

void RestoreView::set_skip_on_error(bool on) {
    if (running()) return;
    skip_on_error_ = on;
    redraw();
}

// An empty path keeps the current file. The path is stored even when its size cannot be read; the
// error surfaces when the restore is run.
void RestoreView::set_backup_file(const std::string& path) {
    if (running() || path.empty()) return;
    file_ = path;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The condition groups as (ec || duckdb()), so a failed lookup or a DuckDB folder gives size
    // 0. The progress bar later treats a total of 0 as unknown.
    file_size_ = ec || duckdb() ? 0 : size;
    // Cleared first, so a file whose time cannot be read does not show the previous file's.
    file_modified_.reset();
    if (const auto time = task_dialog::file_modified_text(path))
        file_modified_ =
            kit::tr("admin.restore_dialog.modified_at", {{"time", time->toStdString()}});
    // The last run's error belongs to the earlier choice, and clearing it also returns the button
    // from "run again" to "start".
    error_.reset();
    redraw();
}

// Names what the restore session should be set to: the schema for the PostgreSQL family, nothing
// for SQL Server, whose schemas come from the backup, and the database name for the rest.
std::optional<std::string> RestoreView::session_target() const {
    if (target_.kind == DbKind::SqlServer) return std::nullopt;
    if (schema_target()) return schema_.empty() ? std::nullopt : std::optional(schema_);
    return target_.database;
}

// Checks readiness again although the button is disabled when unready, because the click is posted
// and the state may have changed by the time it arrives.
void RestoreView::start_restore() {
    if (running() || !file_ || !selection_ready()) return;
    const std::string path = *file_;
    // The new run and its progress must exist before the redraw below, which reads both to build
    // the running page.
    running_.emplace();
    running_->progress = std::make_shared<backup::RestoreProgress>();
    running_->progress->total_bytes = duckdb() ? 0 : file_size_;
    error_.reset();
    outcome_.reset();
    errors_expanded_ = false;
    redraw();
    QPointer<RestoreView> self(this);
    auto progress = running_->progress;
    // Each tick redraws the view if it still exists. The stop flag is passed as a shared pointer
    // that points at the flag but owns the whole progress object, so the flag stays valid as long
    // as the ticker holds it.
    task_dialog::spawn_ticker(
        this,
        [self] {
            if (self) self->redraw();
        },
        running_->finished, std::shared_ptr<std::atomic<bool>>(progress, &progress->stop_requested),
        [progress, finished = running_->finished] {
            // The dialog is gone: its statement is cancelled too.
            if (!finished->load()) cancel_running_statement(progress->cancel_copy());
        });
    // The window under the dialog awaits the end, so a run stopped by closing its dialog still
    // lets the opener look again at what it changed.
    QPointer<QWidget> window = task_dialog::notice_window(this);
    QObject* owner = window ? static_cast<QObject*>(window.data()) : static_cast<QObject*>(this);
    // Everything the jobs and their callbacks need is copied here, because they can outlive the
    // view when the window owns them. They reach the view only through the guarded pointer.
    const auto getter = getter_of(target_.opener);
    const auto finished = running_->finished;
    const auto on_restored = on_restored_;
    if (duckdb()) {
        kit::run_in_background(
            owner,
            [getter, path, progress] {
                return backup::restore_duckdb_job(getter, path, *progress);
            },
            [self, window, finished, on_restored, database = target_.database](auto result) {
                // Marked before any other work, so the ticker's closing callback no longer tries
                // to cancel a statement of a run that has ended.
                finished->store(true);
                // The result is passed as a copy, since the notification below still reads it.
                if (self) self->finish_duckdb(result);
                // Whatever the end, some objects may have been made: the opener looks again.
                if (on_restored) on_restored();
                // Only a success is announced; a failure is shown in the view's footer, if the
                // view is still open.
                if (result && window) {
                    auto toast = kit::make_notification(
                        kit::ToastKind::Success, backup::duckdb_finished_notice(*result).text);
                    toast.title = QString::fromStdString(database);
                    kit::push_notification(window, std::move(toast));
                }
            });
        return;
    }
    // The schema and the error policy are read once here, so the job keeps the values the run was
    // started with.
    const auto target = session_target();
    const auto policy = skip_on_error_ ? backup::RestoreErrorPolicy::SkipAndContinue
                                       : backup::RestoreErrorPolicy::Stop;
    kit::run_in_background(
        owner,
        [getter, path, target, policy, progress] {
            return backup::open_restore_file(getter, path, target, policy, *progress);
        },
        [self, window, finished, on_restored, database = target_.database](auto result) {
            // As above, the end is marked first. The notice and the ran flag are then taken from
            // the result before it is moved into the view.
            finished->store(true);
            std::optional<backup::RestoreNotice> notice;
            // A run that was stopped or broke off has a result too, but only a finished one gets a
            // notice.
            if (result && std::holds_alternative<backup::run_end::Finished>(result->end))
                notice = backup::finished_notice(*result);
            // A run that reached its statements may have changed the database, however it ended.
            const bool ran = result.has_value();
            if (self) self->finish_sql(std::move(result));
            // An error in place of a result means the statements were not reached, so the opener
            // is not asked to look again.
            if (ran && on_restored) on_restored();
            if (notice && window) {
                auto toast = kit::make_notification(
                    notice->warning ? kit::ToastKind::Warning : kit::ToastKind::Success,
                    notice->text);
                toast.title = QString::fromStdString(database);
                kit::push_notification(window, std::move(toast));
            }
        });
}

// Sorts the end of a run into one of two members: a finished run becomes the outcome and leads to
// the done page, while a failed or interrupted one becomes an error and leads back to the form.
void RestoreView::finish_sql(std::expected<backup::RestoreRunResult, std::string> result) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a result comes only while its run is held
    const auto elapsed = std::chrono::steady_clock::now() - running_->started;
    // The elapsed time is taken above because this discards the start time. Dropping the run is
    // also what lets the redraw leave the running page.
    running_.reset();
    if (!result)
        error_ = result.error();
    else if (std::holds_alternative<backup::run_end::Finished>(result->end))
        outcome_ = RestoreOutcome{false, 0, std::move(result->skipped), elapsed, result->executed};
    else
        error_ = backup::run_end_text(*result);
    redraw();
}

// DuckDB reports its own elapsed time and a table count, so the run's start time is not needed and
// the skipped list stays empty. A stop by the user gets its own text, apart from a real failure.
void RestoreView::finish_duckdb(
    std::expected<backup::DuckDbRestored, backup::DuckDbRestoreFailure> result) {
    running_.reset();
    if (result)
        outcome_ = RestoreOutcome{true, result->tables, {}, result->elapsed, 0};
    else if (std::holds_alternative<backup::RestoreStopped>(result.error()))
        error_ = backup::duckdb_stopped_text();
    else
        error_ = std::get<std::string>(result.error());
    redraw();
}

// Only asks for the stop. The run stays held until its job reports back, so the page shows the
// stopping text meanwhile and a second start is refused.
void RestoreView::stop_restore() {
    if (!running_) return;
    running_->progress->stop_requested = true;
    cancel_running_statement(running_->progress->cancel_copy());
    redraw();
}

// Without an outcome there is nothing to copy and the text is empty.
QString RestoreView::copy_text() const {
    if (!outcome_) return {};
    return QString::fromStdString(backup::skipped_copy_text(outcome_->skipped));
}

// Opens the prompt without waiting for it. The chosen path arrives later through set_backup_file,
// which checks for a run again.
void RestoreView::choose_file() {
    if (running()) return;
    auto* prompt = new QFileDialog(this, kit::tr("admin.restore_dialog.title"));
    prompt->setObjectName("restore-file-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // A DuckDB backup is a folder, so the prompt selects directories and hides files.
    prompt->setFileMode(duckdb() ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (duckdb()) prompt->setOption(QFileDialog::ShowDirsOnly, true);
    prompt->setLabelText(QFileDialog::Accept, kit::tr("connection.transfer_picker.restore"));
    QPointer<RestoreView> self(this);
    connect(prompt, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self) self->set_backup_file(path.toStdString());
    });
    prompt->open();
}

// The one place that brings the widgets in line with the state. It rebuilds the page when the kind
// of page or the form's content changes, and updates the running and done pages in place, so ticks
// do not recreate widgets.
void RestoreView::redraw() {
    // The signal is sent only when the state differs from what was last told. The new value is
    // stored before emitting, so a redraw caused by a listener does not send it again.
    if (running() != told_running_) {
        told_running_ = running();
        emit running_changed(told_running_);
    }
    // A run's ticks update the running page in place.
    if (running_ && running_progress_) {
        update_running();
        emit redrawn();
        return;
    }
    // The done page stays; only its skipped list opens or closes.
    if (outcome_ && done_shown_) {
        if (skipped_list_) skipped_list_->set_expanded(errors_expanded_);
        emit redrawn();
        return;
    }
    // These pointers refer to widgets of the page being replaced, so they are cleared before the
    // builders set new ones. A stale progress pointer would send the next run's first redraw into
    // the in-place branch.
    running_progress_ = nullptr;
    skipped_list_ = nullptr;
    // Set while building, so the next redraw with an outcome takes the short path above.
    done_shown_ = outcome_.has_value();
    // An outcome is tested before a run, and the form is what remains. An embedded view passes
    // false for the last argument, where a dialog passes true.
    auto* page = start_page(column_, page_, this, target_, "restore-database", !embedded_);
    if (outcome_)
        page->addWidget(build_done(*outcome_));
    else if (running_)
        page->addWidget(build_running());
    else
        page->addWidget(build_form());
    // The error of a run that did not finish stands in the footer.
    finish_page(column_, page_, std::nullopt, build_footer());
    emit redrawn();
}

// Lays out the choices from the current state: the file first, then the schema where one applies,
// the error policy and the overwrite warning. The widgets hold nothing of their own, so rebuilding
// the form loses no choice.
QWidget* RestoreView::build_form() {
    auto* body = new QWidget(page_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.5));
    column->addWidget(text_label(kit::tr(duckdb() ? "admin.restore_dialog.duckdb_folder_group"
                                                  : "admin.restore_dialog.file_group"),
                                 0.875, {}, body));
    // The size is left out for a DuckDB folder, where it was not measured, and the modification
    // time is given only when embedded.
    std::optional<task_dialog::ChosenFile> chosen;
    if (file_)
        chosen = task_dialog::ChosenFile{duckdb() ? std::nullopt : std::optional(file_size_),
                                         std::filesystem::path(*file_),
                                         embedded_ ? file_modified_ : std::nullopt};
    column->addWidget(task_dialog::backup_file_picker(
        chosen,
        {"restore-choose-file", "restore-file-dir", "restore-change-file", "restore-no-file",
         "restore-file"},
        embedded_, running(), [this] { kit::post_to(this, [this] { choose_file(); }); }, body));
    // The DuckDB job takes neither a schema nor an error policy, so its form ends after the file
    // and the warning.
    if (duckdb()) {
        column->addWidget(warning_box(kit::tr("admin.restore_dialog.duckdb_warning"), body));
        return body;
    }
    if (schema_target()) {
        column->addWidget(
            text_label(kit::tr("admin.restore_dialog.schema_group"), 0.875, {}, body));
        // Shows the loading line, the load error or the list, depending on the state, so a choice
        // is offered only when the list is ready.
        if (schema_state_ == SchemaListState::Loading) {
            auto* loading = text_label(kit::tr("admin.restore_dialog.schema_loading"), 0.75,
                                       "muted.foreground", body);
            loading->setObjectName("restore-schema-loading");
            column->addWidget(loading);
        } else if (schema_state_ == SchemaListState::Failed) {
            auto* failed =
                text_label(QString::fromStdString(schema_error_), 0.75, "danger.background", body);
            failed->setObjectName("restore-schema-error");
            column->addWidget(failed);
        } else {
            auto* select = new QComboBox(body);
            select->setObjectName("restore-schema");
            select->setPlaceholderText(kit::tr("admin.restore_dialog.schema_placeholder"));
            for (const auto& name : schemas_) select->addItem(QString::fromStdString(name));
            // The position in schemas_ equals the combo box index because the items were added in
            // that order. With "app" and "sales" listed, "sales" gives 1; a name not listed gives
            // -1, which shows the placeholder.
            const auto chosen = std::ranges::find(schemas_, schema_);
            select->setCurrentIndex(
                chosen == schemas_.end() ? -1 : static_cast<int>(chosen - schemas_.begin()));
            // Connected after the index is set, so filling the box does not count as a choice. The
            // change is posted because set_schema rebuilds the page this box sits on, and its own
            // signal should finish first.
            connect(select, &QComboBox::currentTextChanged, this, [this](const QString& text) {
                kit::post_to(this, [this, text] { set_schema(text.toStdString()); });
            });
            column->addWidget(select);
        }
        column->addWidget(text_label(kit::tr("admin.restore_dialog.schema_hint"), 0.75,
                                     "muted.foreground", body));
    } else if (target_.kind == DbKind::SqlServer) {
        // The schemas come from the backup: the section says so, with nothing to choose.
        column->addWidget(
            text_label(kit::tr("admin.restore_dialog.schema_group"), 0.875, {}, body));
        column->addWidget(text_label(kit::tr("admin.restore_dialog.schema_sqlserver_hint"), 0.75,
                                     "muted.foreground", body));
    }
    column->addWidget(text_label(kit::tr("admin.restore_dialog.on_error_group"), 0.875, {}, body));
    auto* skip = new QCheckBox(kit::tr("admin.restore_dialog.skip_on_error"), body);
    skip->setObjectName("restore-continue");
    // Set before connecting, so restoring the tick does not trigger another redraw.
    skip->setChecked(skip_on_error_);
    // Posted for the same reason as the schema: the redraw replaces this check box.
    connect(skip, &QCheckBox::toggled, this,
            [this](bool on) { kit::post_to(this, [this, on] { set_skip_on_error(on); }); });
    column->addWidget(skip);
    column->addWidget(text_label(kit::tr("admin.restore_dialog.restore_execution_behavior_desc"),
                                 0.75, "muted.foreground", body));
    column->addWidget(warning_box(kit::tr("admin.restore_dialog.overwrite_warning"), body));
    return body;
}

// Creates the progress widget and fills it at once, so the page does not stay blank until the
// first tick. The pointer has to be set before update_running, which writes through it.
QWidget* RestoreView::build_running() {
    auto* body = new QWidget(page_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    running_progress_ = new task_dialog::ProgressTimes(body);
    running_progress_->setObjectName("restore-progress");
    column->addWidget(running_progress_);
    update_running();
    return body;
}

// Reads the shared progress on every tick while the job keeps writing it. A stop request takes
// precedence over the other texts, so the user sees that it was noticed.
void RestoreView::update_running() {
    if (!running_) return;
    const auto elapsed = std::chrono::steady_clock::now() - running_->started;
    const auto& progress = *running_->progress;
    const bool stopping = progress.stop_requested.load();
    // A DuckDB restore has no byte total, so it passes no fraction and shows only the state and
    // the time.
    if (duckdb()) {
        running_progress_->set(std::nullopt,
                               kit::tr(stopping ? "admin.restore_dialog.restore_stopping_state"
                                                : "admin.restore_dialog.duckdb_running"),
                               elapsed);
        return;
    }
    // Read once, so the text and the bar of one tick agree even if the job advances in between.
    const std::uint64_t read = progress.bytes_read.load();
    const std::uint64_t total = progress.total_bytes;
    // The order matters: stopping hides both other phases, and the checking phase shows only
    // bytes, while the last text adds the number of executed statements.
    const QString status =
        stopping ? kit::tr("admin.restore_dialog.restore_stopping_state")
        : progress.checking.load()
            ? kit::tr(
                  "admin.restore_dialog.progress_checking",
                  {{"read", lib::format_byte_size(read)}, {"total", lib::format_byte_size(total)}})
            : kit::tr("admin.restore_dialog.progress_executed",
                      {{"read", lib::format_byte_size(read)},
                       {"total", lib::format_byte_size(total)},
                       {"executed", lib::format_thousands(progress.executed.load())}});
    // With 50 of 200 bytes read the bar stands at 0.25. A total of 0 gives no fraction instead of
    // dividing by zero, and reading past the measured size is capped at 1.
    const std::optional<float> fraction =
        total > 0
            ? std::optional(std::min(1.0f, static_cast<float>(read) / static_cast<float>(total)))
            : std::nullopt;
    running_progress_->set(fraction, status, elapsed);
}

// Builds the figures for the kind of run: tables and time for DuckDB, or executed, skipped and
// time for statements. It is called once per outcome, since later redraws only open or close the
// list.
QWidget* RestoreView::build_done(const RestoreOutcome& outcome) {
    task_dialog::DoneSummary summary;
    summary.title = kit::tr("admin.restore_dialog.done_title");
    const QString elapsed = QString::fromStdString(backup_dialog::elapsed_text(outcome.elapsed));
    if (outcome.duckdb) {
        summary.stats = {task_dialog::done_stat(kit::tr("admin.restore_dialog.done_stat_tables"),
                                                QString::number(outcome.tables), page_),
                         task_dialog::done_stat(kit::tr("admin.restore_dialog.done_stat_elapsed"),
                                                elapsed, page_)};
    } else {
        summary.stats = {
            task_dialog::done_stat(kit::tr("admin.restore_dialog.done_stat_executed"),
                                   QString::fromStdString(lib::format_thousands(outcome.executed)),
                                   page_),
            task_dialog::done_stat(
                kit::tr("admin.restore_dialog.done_stat_skipped"),
                QString::fromStdString(lib::format_thousands(outcome.skipped.size())), page_),
            task_dialog::done_stat(kit::tr("admin.restore_dialog.done_stat_elapsed"), elapsed,
                                   page_)};
    }
    // With nothing skipped no list is made and skipped_list_ stays null, which redraw() checks
    // for.
    if (!outcome.skipped.empty()) {
        // The whole list's text is made when first expanded, the copy's only when copied.
        skipped_list_ = new SkippedList(
            QString::fromStdString(backup::skipped_shown_text(outcome.skipped, kShownSkipped)),
            [this] {
                // Runs later, on expansion, so it reads the member instead of the parameter. The
                // text covers the entries kept in the list, while the count passed below comes
                // from size().
                return QString::fromStdString(
                    backup::skipped_shown_text(outcome_->skipped, outcome_->skipped.kept().size()));
            },
            outcome.skipped.size(), kShownSkipped, page_);
        skipped_list_->set_expanded(errors_expanded_);
        // Only the flag changes here; the posted redraw applies it to the existing list.
        connect(skipped_list_, &SkippedList::toggle_requested, this, [this] {
            errors_expanded_ = !errors_expanded_;
            kit::post_to(this, [this] { redraw(); });
        });
        connect(skipped_list_, &SkippedList::copy_requested, this, [this] {
            kit::copy_with_notice_in_window(copy_text(), kit::tr("common.error_label"), this);
        });
        summary.extra = skipped_list_;
    }
    auto* done = task_dialog::done_summary(std::move(summary), page_);
    done->setObjectName("restore-done");
    return done;
}

// Offers a single close button after a finished run, and otherwise a cancel and a start button
// with a message on the left.
QWidget* RestoreView::build_footer() {
    if (outcome_) {
        auto* close = new kit::Button(kit::ButtonStyle::Primary,
                                      kit::tr("admin.restore_dialog.done_close"), page_);
        close->setObjectName("restore-done-close");
        connect(close, &QPushButton::clicked, this, [this] { emit close_requested(); });
        return task_dialog::footer_row(nullptr, close, page_);
    }
    // A running restore shows the stop hint and an idle view the last error, if there is one;
    // start_restore clears that error, so the two do not compete.
    QWidget* left = nullptr;
    if (running_)
        left =
            text_label(kit::tr("admin.restore_dialog.stop_hint"), 0.75, "muted.foreground", page_);
    else if (error_)
        left = task_dialog::error_box(QString::fromStdString(*error_), page_);
    // The start button is disabled until the selection is ready. Its label offers to run again
    // after an error, with the file and choices still in place.
    return task_dialog::task_footer(
        {"restore-cancel", "restore-close", "restore-ok"}, left, running(),
        kit::tr(error_ ? "admin.restore_dialog.run_again_button"
                       : "admin.restore_dialog.start_restore_button"),
        !selection_ready(),
        [this, was_running = running()] {
            // Acts on what the button meant when the footer was built. If the run ends between the
            // click and this call, stop_restore finds no run and returns, whereas asking again
            // here would close the view before its result was seen.
            kit::post_to(this, [this, was_running] {
                if (was_running)
                    stop_restore();
                else
                    emit close_requested();
            });
        },
        [this] { kit::post_to(this, [this] { start_restore(); }); }, page_);
}

}  // namespace velmo::ui::restore_dialog
