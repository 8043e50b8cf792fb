#include "ui/backup_dialog/backup_view.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <set>

#include "lib/ascii_case.h"
#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "platform/desktop_open.h"
#include "ui/backup_dialog/view_parts.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/duration_text.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/task_dialog/task_dialog.h"

namespace velmo::ui::backup_dialog {

namespace {

using storage::DbKind;
using transfer::backup::BackupContent;
namespace backup = transfer::backup;

// The progress list shows the last objects finished, then the one being written.
constexpr std::size_t kShownFinished = 8;

struct Loaded {
    std::vector<SchemaGroup> groups;
    std::optional<db::driver::DriverCapabilities> capabilities;
    std::optional<std::string> error;
};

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

bool contains_ignoring_case(const std::string& text, const std::string& part) {
    if (part.empty()) return true;
    return lib::ascii_lower(text).find(lib::ascii_lower(part)) != std::string::npos;
}

Loaded load(const SqlDatabaseTarget& target, bool grouped) {
    Loaded loaded;
    auto driver = target.opener ? target.opener()
                                : std::expected<storage::DriverHandle, std::string>(
                                      std::unexpected(std::string("No connection")));
    if (!driver) {
        loaded.error = driver.error();
        return loaded;
    }
    loaded.capabilities = (*driver)->capabilities();
    std::vector<std::string> schemas;
    if (grouped) {
        auto listed = (*driver)->list_schemas_detailed();
        if (!listed) {
            loaded.error = listed.error().display();
            return loaded;
        }
        for (const auto& entry : *listed)
            if (!entry.is_system) schemas.push_back(entry.name);
    } else {
        schemas.push_back(target.schema.empty() ? target.database : target.schema);
    }
    for (const auto& schema : schemas) {
        auto views = (*driver)->list_views(schema);
        auto tables = (*driver)->list_tables(schema);
        if (!tables || !views) {
            loaded.error = (!tables ? tables.error() : views.error()).display();
            return loaded;
        }
        std::map<std::string, std::uint64_t> estimates;
        if (auto sizes = (*driver)->table_sizes(schema))
            for (const auto& row : *sizes)
                if (row.row_estimate) estimates[row.table] = *row.row_estimate;
        const std::set<std::string> view_names(views->begin(), views->end());
        SchemaGroup group{schema, {}};
        // A schema other than the one asked for starts unchosen.
        const bool chosen = !grouped || target.schema.empty() || target.schema == schema;
        for (const auto& table : *tables) {
            if (view_names.contains(table)) continue;
            const auto estimate = estimates.find(table);
            group.objects.push_back(
                {table, false, chosen,
                 estimate == estimates.end() ? std::nullopt : std::optional(estimate->second)});
        }
        for (const auto& view : *views) group.objects.push_back({view, true, chosen, std::nullopt});
        loaded.groups.push_back(std::move(group));
    }
    return loaded;
}

}  // namespace

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (seconds < 60) return backup::seconds_text(elapsed) + "s";
    return kit::format_duration_short(static_cast<std::uint64_t>(seconds));
}

BackupView::BackupView(SqlDatabaseTarget target, QWidget* parent)
    : QWidget(parent), target_(std::move(target)) {
    setObjectName("backup-view");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kit::rem_px(0.75));
    folder_name_ = target_.database.empty() ? "backup" : target_.database + "-backup";
    redraw();
    if (!duckdb())
        load_objects();
    else
        loading_ = false;
    redraw();
}

BackupView::~BackupView() {
    // A view closed while its backup runs stops the backup.
    if (running_) {
        running_->cancel->store(true);
        cancel_running_statement(running_->cancel_slot->copy());
    }
}

bool BackupView::grouped() const {
    return target_.kind == DbKind::Postgres || target_.kind == DbKind::SqlServer ||
           target_.kind == DbKind::CockroachDb;
}

void BackupView::set_content(BackupContent content) {
    if (running()) return;
    content_ = content;
    redraw();
}

void BackupView::load_objects() {
    loading_ = true;
    QPointer<BackupView> self(this);
    kit::run_in_background(
        this, [target = target_, grouped = grouped()] { return load(target, grouped); },
        [self](Loaded loaded) {
            if (!self) return;
            self->loading_ = false;
            self->groups_ = std::move(loaded.groups);
            self->capabilities_ = loaded.capabilities;
            self->load_error_ = std::move(loaded.error);
            self->redraw();
        });
}

backup::BackupOptions BackupView::options() const {
    backup::BackupOptions options;
    for (const auto& group : groups_) {
        backup::SchemaSelection selection{group.schema, {}, {}};
        for (const auto& object : group.objects) {
            if (!object.selected) continue;
            if (!object.view)
                selection.tables.push_back(object.name);
            else if (content_ != BackupContent::DataOnly)
                selection.views.push_back(object.name);
        }
        if (!selection.tables.empty() || !selection.views.empty())
            options.schemas.push_back(std::move(selection));
    }
    options.rows_per_insert = 100;
    options.include_routines = include_routines_ && routines_label(target_.kind) && capabilities_ &&
                               (capabilities_->routines() || capabilities_->events());
    options.drop_existing = drop_existing_;
    options.content = content_;
    return options;
}

std::string BackupView::default_file_name() const {
    return (target_.database.empty() ? std::string("backup") : target_.database) + ".sql";
}

void BackupView::choose_target() {
    if (running()) return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* prompt = new QFileDialog(this, kit::tr("admin.backup_dialog.title"));
    prompt->setObjectName("backup-target-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    if (duckdb()) {
        prompt->setFileMode(QFileDialog::Directory);
        prompt->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        prompt->setAcceptMode(QFileDialog::AcceptSave);
        prompt->setFileMode(QFileDialog::AnyFile);
        prompt->selectFile(QString::fromStdString(default_file_name()));
    }
    if (!folder.isEmpty()) prompt->setDirectory(folder);
    QPointer<BackupView> self(this);
    connect(prompt, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (!self || path.isEmpty()) return;
        if (self->duckdb())
            self->start_backup(
                (std::filesystem::path(path.toStdString()) / self->folder_name_).string());
        else
            self->start_backup(path.toStdString());
    });
    prompt->open();
}

void BackupView::start_backup(const std::string& path) {
    if (running()) return;
    backup::BackupJobInputs inputs;
    inputs.target = path;
    inputs.database = target_.database;
    inputs.options = options();
    for (const auto& selection : inputs.options.schemas)
        inputs.chosen_objects += selection.tables.size() + selection.views.size();
    inputs.driver =
        [opener =
             target_.opener]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
        if (!opener) return std::unexpected(std::string("No connection"));
        return opener();
    };
    inputs.cancel = std::make_shared<std::atomic<bool>>(false);
    inputs.progress = std::make_shared<backup::BackupProgress>();
    inputs.duckdb_folder = duckdb();
    inputs.cancel_slot = std::make_shared<backup::CancelSlot>();
    running_ = RunningBackup{
        std::chrono::steady_clock::now(),           inputs.progress,       inputs.cancel,
        std::make_shared<std::atomic<bool>>(false), inputs.chosen_objects, inputs.cancel_slot};
    error_.reset();
    completed_.reset();
    redraw();
    QPointer<BackupView> self(this);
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
    QPointer<QWidget> owner_window = kit::window_of(this);
    QObject* owner =
        owner_window ? static_cast<QObject*>(owner_window.data()) : static_cast<QObject*>(this);
    QPointer<QWidget> window = task_dialog::notice_window(this);
    const std::string title = target_.database;
    kit::run_in_background(
        owner, [inputs] { return backup::run_backup_job(inputs); },
        [self, window, finished = running_->finished, path, title](backup::BackupJobResult result) {
            finished->store(true);
            std::optional<kit::Notification> toast;
            if (const auto* done = std::get_if<backup::job_end::Completed>(&result)) {
                const auto notice = backup::completion_notice(done->outcome, lib::i18n::locale());
                toast = kit::make_notification(
                    notice.warning ? kit::ToastKind::Warning : kit::ToastKind::Success,
                    notice.text);
            } else if (std::holds_alternative<backup::job_end::Cancelled>(result)) {
                toast = kit::make_notification(kit::ToastKind::Info,
                                               kit::tr("admin.backup_dialog.backup_canceled"));
            }
            if (self) self->finish(std::move(result), path);
            if (window && toast) kit::push_notification(window, std::move(*toast));
        });
}

void BackupView::finish(backup::BackupJobResult result, const std::string& path) {
    running_.reset();
    if (auto* done = std::get_if<backup::job_end::Completed>(&result))
        completed_ = CompletedBackup{path, std::move(done->outcome)};
    else if (const auto* failed = std::get_if<backup::job_end::Failed>(&result))
        error_ = failed->message;
    redraw();
}

void BackupView::stop_backup() {
    if (!running_) return;
    running_->cancel->store(true);
    cancel_running_statement(running_->cancel_slot->copy());
    redraw();
}

void BackupView::redraw() {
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
    running_page_.reset();
    auto* page = start_page(column_, page_, this, target_, "backup-copy-database");
    if (completed_)
        page->addWidget(build_done(*completed_));
    else if (running_)
        page->addWidget(build_running());
    else
        page->addWidget(build_choosing());
    finish_page(column_, page_, running_ ? std::optional<std::string>() : error_, build_footer());
    emit redrawn();
}

QWidget* BackupView::build_choosing() {
    auto* body = new QWidget(page_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.5));
    if (duckdb()) {
        column->addWidget(text_label(kit::tr("admin.backup_dialog.duckdb_scope_note"), 0.875,
                                     "muted.foreground", body));
        auto* name = new QLineEdit(QString::fromStdString(folder_name_), body);
        name->setObjectName("backup-folder-name");
        name->setPlaceholderText(kit::tr("admin.backup_dialog.duckdb_folder_name_placeholder"));
        connect(name, &QLineEdit::textEdited, this,
                [this](const QString& text) { folder_name_ = text.toStdString(); });
        column->addWidget(name);
        column->addWidget(text_label(kit::tr("admin.backup_dialog.duckdb_folder_hint"), 0.75,
                                     "muted.foreground", body));
        return body;
    }
    // Content: one segment per choice.
    auto* segments = new QWidget(body);
    auto* segment_row = new QHBoxLayout(segments);
    segment_row->setContentsMargins(0, 0, 0, 0);
    segment_row->setSpacing(kit::rem_px(0.25));
    static constexpr std::pair<BackupContent, const char*> kContents[] = {
        {BackupContent::StructureAndData, "admin.backup_dialog.content_both"},
        {BackupContent::StructureOnly, "admin.backup_dialog.content_structure"},
        {BackupContent::DataOnly, "admin.backup_dialog.content_data"}};
    for (std::size_t i = 0; i < std::size(kContents); ++i) {
        const auto [value, key] = kContents[i];
        auto* segment = new kit::Button(
            value == content_ ? kit::ButtonStyle::Secondary : kit::ButtonStyle::Ghost, kit::tr(key),
            segments);
        segment->setObjectName(QStringLiteral("backup-content-%1").arg(i));
        segment->set_compact(true);
        segment->setCheckable(true);
        segment->setChecked(value == content_);
        connect(segment, &QPushButton::clicked, this, [this, value = value] {
            kit::post_to(this, [this, value] { set_content(value); });
        });
        segment_row->addWidget(segment);
    }
    segment_row->addStretch(1);
    column->addWidget(segments);
    const auto check = [&](const char* id, const QString& text, bool& field) {
        auto* box = new QCheckBox(text, body);
        box->setObjectName(id);
        box->setChecked(field);
        connect(box, &QCheckBox::toggled, this, [this, &field](bool on) {
            field = on;
            kit::post_to(this, [this] { redraw(); });
        });
        column->addWidget(box);
    };
    if (content_ != BackupContent::DataOnly)
        check("backup-drop-existing", kit::tr("admin.backup_dialog.drop_existing_first"),
              drop_existing_);
    if (const char* key = routines_label(target_.kind); key && content_ != BackupContent::DataOnly)
        check("backup-include-routines", kit::tr(key), include_routines_);
    if (content_ == BackupContent::DataOnly)
        column->addWidget(text_label(kit::tr("admin.backup_dialog.views_skipped_hint"), 0.75,
                                     "muted.foreground", body));

    if (loading_) {
        column->addWidget(text_label(kit::tr("admin.backup_dialog.loading_tables"), 0.875,
                                     "muted.foreground", body));
        return body;
    }
    if (load_error_) {
        column->addWidget(task_dialog::error_box(QString::fromStdString(*load_error_), body));
        return body;
    }
    auto* search = new QLineEdit(QString::fromStdString(search_), body);
    search->setObjectName("backup-search");
    search->setPlaceholderText(kit::tr("admin.backup_dialog.search_placeholder"));
    const bool had_focus = search_input_ && search_input_->hasFocus();
    connect(search, &QLineEdit::textEdited, this, [this](const QString& text) {
        search_ = text.toStdString();
        kit::post_to(this, [this] { redraw(); });
    });
    search_input_ = search;
    if (had_focus)
        kit::post_to(search, [search] {
            search->setFocus();
            search->end(false);
        });
    auto* all_none = new QWidget(body);
    auto* all_row = new QHBoxLayout(all_none);
    all_row->setContentsMargins(0, 0, 0, 0);
    all_row->addWidget(search, 1);
    const auto select_shown = [this](bool on) {
        for (auto& group : groups_)
            for (auto& object : group.objects)
                if (contains_ignoring_case(object.name, search_)) object.selected = on;
        kit::post_to(this, [this] { redraw(); });
    };
    for (const auto& [id, key, on] :
         {std::tuple{"backup-select-all", "admin.backup_dialog.select_all", true},
          std::tuple{"backup-select-none", "admin.backup_dialog.select_none", false}}) {
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, kit::tr(key), all_none);
        button->setObjectName(id);
        button->set_compact(true);
        connect(button, &QPushButton::clicked, this, [select_shown, on = on] { select_shown(on); });
        all_row->addWidget(button);
    }
    column->addWidget(all_none);

    auto* scroll = new QScrollArea(body);
    scroll->setObjectName("backup-items");
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(kit::rem_px(12));
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(kit::rem_px(0.125));
    std::size_t shown = 0;
    std::size_t tables = 0;
    std::size_t views = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        auto& group = groups_[g];
        bool header = false;
        for (std::size_t i = 0; i < group.objects.size(); ++i) {
            auto& object = group.objects[i];
            if (object.selected) {
                (object.view ? views : tables) += 1;
            }
            if (!contains_ignoring_case(object.name, search_)) continue;
            if (grouped() && !header) {
                rows->addWidget(text_label(QString::fromStdString(group.schema), 0.75,
                                           "muted.foreground", list));
                header = true;
            }
            QString text = QString::fromStdString(object.name);
            if (object.view) text += " \u00b7 " + kit::tr("admin.backup_dialog.kind_view");
            if (object.rows)
                text += " \u00b7 " + kit::tr("admin.backup_dialog.row_estimate",
                                             {{"rows", lib::format_thousands(*object.rows)}});
            auto* box = new QCheckBox(text, list);
            box->setObjectName(QStringLiteral("backup-item-%1-%2").arg(g).arg(i));
            box->setChecked(object.selected);
            box->setEnabled(!(object.view && content_ == BackupContent::DataOnly));
            connect(box, &QCheckBox::toggled, this, [this, g, i](bool on) {
                groups_[g].objects[i].selected = on;
                kit::post_to(this, [this] { redraw(); });
            });
            rows->addWidget(box);
            ++shown;
        }
    }
    if (shown == 0)
        rows->addWidget(text_label(
            search_.empty() ? kit::tr("admin.backup_dialog.no_objects")
                            : kit::tr("admin.backup_dialog.no_matches", {{"query", search_}}),
            0.875, "muted.foreground", list));
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    auto* summary =
        text_label(kit::tr("admin.backup_dialog.summary", {{"tables", tables}, {"views", views}}),
                   0.75, "muted.foreground", body);
    summary->setObjectName("backup-summary");
    column->addWidget(summary);
    return body;
}

QWidget* BackupView::build_running() {
    auto* body = new QWidget(page_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    RunningPage parts;
    parts.progress = new task_dialog::ProgressTimes(body);
    parts.progress->setObjectName("backup-progress");
    column->addWidget(parts.progress);
    if (!duckdb()) {
        auto* list = new QWidget(body);
        list->setObjectName("backup-progress-list");
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        for (std::size_t i = 0; i < kShownFinished; ++i) {
            parts.finished.push_back(text_label({}, 0.75, "muted.foreground", list));
            parts.finished.back()->hide();
            lines->addWidget(parts.finished.back());
        }
        parts.current = text_label({}, 0.75, {}, list);
        parts.current->setObjectName("backup-current-object");
        parts.current->hide();
        lines->addWidget(parts.current);
        column->addWidget(list);
        column->addWidget(text_label(kit::tr("admin.backup_dialog.running_hint"), 0.75,
                                     "muted.foreground", body));
    }
    running_page_ = std::move(parts);
    update_running();
    return body;
}

void BackupView::update_running() {
    if (!running_ || !running_page_) return;
    const auto elapsed = std::chrono::steady_clock::now() - running_->started;
    auto& parts = *running_page_;
    if (duckdb()) {
        parts.progress->set(
            std::nullopt,
            kit::tr(running_->cancel->load() ? "admin.backup_dialog.cancelling"
                                             : "admin.backup_dialog.duckdb_exporting"),
            elapsed);
        return;
    }
    std::vector<transfer::backup::FinishedObject> finished;
    std::string current;
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::uint64_t rows = 0;
    bool started = false;
    {
        // Only the lines shown: the writer waits on this lock at its next report.
        std::lock_guard lock(running_->progress->mutex);
        const auto& done = running_->progress->finished;
        finished.assign(
            done.end() - static_cast<std::ptrdiff_t>(std::min(done.size(), kShownFinished)),
            done.end());
        current = running_->progress->current_object;
        index = running_->progress->current_index;
        total = running_->progress->total_objects;
        rows = running_->progress->current_rows;
        started = running_->progress->current_started.has_value();
    }
    QString status;
    if (running_->cancel->load())
        status = kit::tr("admin.backup_dialog.cancelling");
    else if (!started)
        status = kit::tr("admin.backup_dialog.preparing");
    else
        status = kit::tr(
            "admin.backup_dialog.progress_line",
            {{"current", index + 1}, {"total", total}, {"rows", lib::format_thousands(rows)}});
    const std::optional<float> fraction =
        total > 0 ? std::optional(static_cast<float>(index) / static_cast<float>(total))
                  : std::nullopt;
    parts.progress->set(fraction, status, elapsed);
    // The last finished objects and the one being written, in lines kept from tick to tick.
    for (std::size_t i = 0; i < parts.finished.size(); ++i) {
        QLabel* line = parts.finished[i];
        if (i >= finished.size()) {
            line->hide();
            continue;
        }
        const QString text = QString::fromStdString(finished[i].name) + "  " +
                             kit::tr("admin.backup_dialog.row_done",
                                     {{"rows", lib::format_thousands(finished[i].rows)},
                                      {"elapsed", elapsed_text(finished[i].elapsed)}});
        if (line->text() != text) line->setText(text);
        line->show();
    }
    if (started) {
        const QString text =
            QString::fromStdString(current) + "  " +
            kit::tr("admin.backup_dialog.rows_written", {{"rows", lib::format_thousands(rows)}});
        if (parts.current->text() != text) parts.current->setText(text);
        parts.current->show();
    } else {
        parts.current->hide();
    }
}

QWidget* BackupView::build_done(const CompletedBackup& completed) {
    task_dialog::DoneSummary summary;
    summary.title = kit::tr("admin.backup_dialog.done_title");
    summary.subtitle = kit::tr(
        "admin.backup_dialog.done_subtitle",
        {{"database", target_.database},
         {"connection", target_.connection_name},
         {"time", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm").toStdString()}});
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
        summary.extra = text_label(kit::tr("admin.backup_dialog.done_restore_hint_folder"), 0.75,
                                   "muted.foreground", page_);
    } else {
        const auto& script = std::get<backup::outcome::SqlScript>(outcome);
        summary.stats = {
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_objects"),
                                   QString::fromStdString(lib::format_thousands(script.objects)),
                                   page_),
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_rows"),
                                   QString::fromStdString(lib::format_thousands(script.rows)),
                                   page_),
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_size"),
                                   QString::fromStdString(lib::format_byte_size(script.file_size)),
                                   page_),
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_elapsed"),
                                   QString::fromStdString(elapsed_text(script.elapsed)), page_)};
        QString extra = kit::tr("admin.backup_dialog.done_restore_hint");
        if (auto notice =
                backup::outside_snapshot_notice(script.outside_snapshot, lib::i18n::locale()))
            extra = QString::fromStdString(*notice) + "\n" + extra;
        summary.extra = text_label(extra, 0.75, "muted.foreground", page_);
    }
    if (!completed.path.empty()) {
        const QString path = QString::fromStdString(completed.path);
        summary.path = task_dialog::DonePath{
            path, path, path, kit::tr("admin.backup_dialog.path_noun"), "backup-copy-path"};
    }
    auto* done = task_dialog::done_summary(std::move(summary), page_);
    done->setObjectName("backup-done");
    return done;
}

QWidget* BackupView::build_footer() {
    if (completed_) {
        auto* close = new kit::Button(kit::ButtonStyle::Primary,
                                      kit::tr("admin.backup_dialog.done_close"), page_);
        close->setObjectName("backup-done-close");
        connect(close, &QPushButton::clicked, this, [this] { emit close_requested(); });
        QWidget* left = nullptr;
        if (!completed_->path.empty()) {
            auto* reveal =
                new kit::Button(kit::ButtonStyle::Ghost,
                                kit::tr("admin.backup_dialog.show_in_finder_windows"), page_);
            reveal->setObjectName("backup-reveal");
            // As wide as its text at the footer's left: stretched, its text floated mid-footer.
            reveal->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            connect(reveal, &QPushButton::clicked, this, [path = completed_->path] {
                (void)platform::reveal_path(std::filesystem::path(path));
            });
            left = reveal;
        }
        return task_dialog::footer_row(left, close, page_);
    }
    const bool nothing_chosen = !duckdb() && options().schemas.empty();
    const bool disabled = loading_ || nothing_chosen || (duckdb() && folder_name_.empty());
    return task_dialog::task_footer(
        {"backup-stop", "backup-cancel", "backup-ok"}, nullptr, running(),
        kit::tr(duckdb() ? "admin.backup_dialog.duckdb_choose_location"
                         : "admin.backup_dialog.backup_action"),
        disabled,
        [this] {
            kit::post_to(this, [this] {
                if (running())
                    stop_backup();
                else
                    emit close_requested();
            });
        },
        [this] { kit::post_to(this, [this] { choose_target(); }); }, page_);
}

}  // namespace velmo::ui::backup_dialog
