/*
 * Draws one widget for Redis export, backup, import and restore, either embedded in a page or
 * inside a modal frame, and runs the chosen job in the background. State lives in members, not in
 * controls: setters and job results change a member and call render, which builds the page anew.
 * start hands the job its own copies of the settings, and begin_run numbers the run so that
 * finish_run and finish_import can drop a result that is no longer current. Export and backup pass
 * through a save prompt first, while import waits for parsed commands and restore for a backup
 * file that has been read. The openers at the end ask for a file, read it off the UI thread and
 * then open the frame.
 */
#include "ui/redis/transfer/transfer_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "db/redis/display_key.h"
#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "platform/desktop_open.h"
#include "ui/appearance/theme_export.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/kept_focus.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/transfer/transfer_rules.h"

namespace velmo::ui::redis::transfer_dialog {

namespace {

// A minimum for the modal frame, not a fixed width: wider content can still stretch it. An
// embedded dialog takes no width from here.
constexpr int kWidth = 520;

// Merges one lambda per alternative into a single visitor for std::visit. C++20 deduces F from the
// braces, so no deduction guide is needed. A visit that lacks a lambda for some alternative does
// not compile, which points to the places to extend when a mode is added.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

using kit::q;

// Lines built here can hold key names, patterns, file names and versions taken from data. A QLabel
// guesses the format by default, so without PlainText a key such as <b>x</b> would be drawn as
// bold text instead of as it is spelled.
QLabel* text_line(const QString& text, QWidget* parent, const char* id = nullptr,
                  bool muted = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (id) label->setObjectName(id);
    if (muted) label->setStyleSheet(task_dialog::text_css(0.875, "muted.foreground"));
    return label;
}

// Keeps the last path component for display: /tmp/in/keys.txt gives keys.txt, and a path that ends
// in a slash gives an empty name.
std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The workers call this on a progress record they hold through a shared pointer for the whole job,
// so the record lives at least as long as the counters built from it.
transfer::redis::RunCounters counters_of(task_dialog::TransferProgress& progress) {
    return {progress.done, progress.total, progress.found};
}

// A single existing file, asked for without a nested event loop.
QFileDialog* open_file_prompt(QWidget* parent, const QString& accept_label) {
    // The prompt deletes itself on close, so code that must run after that cannot use it as an
    // owner or a context. The caller connects its signals and then calls open(), which returns at
    // once.
    auto* prompt = new QFileDialog(parent, accept_label);
    prompt->setObjectName("redis-transfer-open-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setAcceptMode(QFileDialog::AcceptOpen);
    prompt->setFileMode(QFileDialog::ExistingFile);
    prompt->setLabelText(QFileDialog::Accept, accept_label);
    return prompt;
}

}  // namespace

// file_name_base_ is computed from target_, since the parameter has already been moved from.
// Members initialise in declaration order, so target_ has to be declared ahead of it. The first
// drawing happens here with no commands and no message, which leaves an import with Start disabled
// until set_commands.
TransferDialog::TransferDialog(RedisTransferTarget target, TransferMode mode, QWidget* window,
                               QWidget* parent)
    : QWidget(parent),
      target_(std::move(target)),
      mode_(std::move(mode)),
      window_(kit::window_of(window)),
      file_name_base_(file_name_base(target_.connection_name)) {
    setObjectName("redis-transfer-dialog");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kit::rem_px(0.75));
    render();
}

TransferDialog::~TransferDialog() = default;

// Embedding changes three things: the title header is left out, a restore offers a file picker
// inside the form, and a successful run shows a summary page instead of asking to be closed.
void TransferDialog::set_embedded(bool embedded) {
    embedded_ = embedded;
    render();
}

// For an import this is what enables Start. A null handle disables it again, and the line with the
// command count goes away with it.
void TransferDialog::set_commands(Commands commands) {
    commands_ = std::move(commands);
    render();
}

// The text appears in the footer's box beside the buttons; nullopt removes the box at the next
// drawing. Run results write to the same member, so a later outcome replaces a text set here.
void TransferDialog::set_message(std::optional<std::string> message) {
    message_ = std::move(message);
    render();
}

// Null in the other modes as well as for a restore without a file. The pointer leads into mode_,
// so it must not be kept across set_backup_file, which overwrites that object; start copies the
// path out before the job begins.
const BackupFileInfo* TransferDialog::backup_file() const {
    const auto* restore = std::get_if<mode::Restore>(&mode_);
    return restore && restore->file ? &*restore->file : nullptr;
}

// Serves as the heading of the framed dialog and as the caption of the save prompt. An embedded
// dialog has no heading but still needs the caption.
QString TransferDialog::title() const {
    const std::string db = std::to_string(target_.db);
    return std::visit(
        Overloaded{[&](const mode::Export&) {
                       return kit::tr("redis.transfer_dialog.title_export", {{"db", db}});
                   },
                   [&](const mode::Backup&) {
                       return kit::tr("redis.transfer_dialog.title_backup", {{"db", db}});
                   },
                   [&](const mode::Import&) {
                       return kit::tr("redis.transfer_dialog.title_import", {{"db", db}});
                   },
                   [&](const mode::Restore&) {
                       return kit::tr("redis.transfer_dialog.title_restore", {{"db", db}});
                   }},
        mode_);
}

// Matches the early returns in start, which checks again because a click reaches it one event-loop
// turn later, when the state may have moved on. A condition added to one belongs in the other too.
bool TransferDialog::start_disabled() const {
    // An open save prompt is a run on its way: a second Start would ask twice.
    if (prompt_open()) return true;
    if (std::holds_alternative<mode::Restore>(mode_)) return backup_file() == nullptr;
    if (std::holds_alternative<mode::Import>(mode_)) return !commands_;
    return false;
}

// The format choice counts only outside a backup: with format_ at Json an export gets the Json
// kind, while a backup stays FileKind::Backup. The clock is read at the call, so each prompt gets
// a name made for its own moment.
std::string TransferDialog::suggested_name() const {
    const FileKind kind = std::holds_alternative<mode::Backup>(mode_) ? FileKind::Backup
                          : format_ == ExportFormat::Json             ? FileKind::Json
                                                                      : FileKind::Commands;
    return suggested_file_name(file_name_base_, target_.cluster, target_.db, kind,
                               std::chrono::system_clock::now());
}

// A choice made during a run is dropped, since the job already works on its own copy of the
// format. Picking the current format again returns before the redraw.
void TransferDialog::set_format(ExportFormat format) {
    if (running() || format == format_) return;
    format_ = format;
    render();
}

// Unlike set_format this redraws even when the value is unchanged, so it must not be called from a
// signal that the redraw itself would raise.
void TransferDialog::set_include_ttl(bool on) {
    if (running()) return;
    include_ttl_ = on;
    render();
}

// Ignored during a run, whose job took the value of overwrite_ when it started. The setting is
// read by restores alone.
void TransferDialog::set_overwrite(bool on) {
    if (running()) return;
    overwrite_ = on;
    render();
}

// The number goes up before the task exists, so callers must read run_id_ after this call and not
// before. The redraw callback goes through a QPointer because the task may call it when the dialog
// is gone. Callers keep the two returned handles in the job, which lets it report progress and
// notice a stop without touching the dialog.
std::pair<std::shared_ptr<task_dialog::TransferProgress>, task_dialog::Flag>
TransferDialog::begin_run() {
    ++run_id_;
    auto handles =
        task_dialog::spawn_task(this, run_, message_, [self = QPointer<TransferDialog>(this)] {
            if (self) self->render();
        });
    emit running_changed(true);
    return handles;
}

// Import and restore start at once; the other two modes open a save prompt and reach their job
// through start_file_run. None of the jobs captures the dialog: they hold copies and shared
// handles, and only the completion callbacks look at it, through a QPointer that turns null when
// it is destroyed.
void TransferDialog::start() {
    if (running() || prompt_open()) return;
    QPointer<TransferDialog> self(this);
    if (std::holds_alternative<mode::Import>(mode_)) {
        if (!commands_) return;
        auto [progress, cancel] = begin_run();
        // A copy for the callback to carry. Comparing it later with run_id_ tells this run from a
        // newer one: a result that carries 3 is dropped once run_id_ is 4.
        const auto id = run_id_;
        // The job shares ownership of the command list, so neither closing the dialog nor clearing
        // commands_ can free the list while it is being executed.
        kit::run_in_background(
            this,
            [driver = target_.driver, db = target_.db, commands = commands_, progress, cancel] {
                return transfer::redis::import_commands(*driver, db, *commands,
                                                        counters_of(*progress), *cancel);
            },
            [self, id](transfer::redis::RunResult<transfer::redis::ImportSummary> result) {
                if (self) self->finish_import(id, std::move(result));
            });
        return;
    }
    if (std::holds_alternative<mode::Restore>(mode_)) {
        // This pointer leads into mode_ and is used on this thread only. The job takes its own
        // copy of the path, so choosing another file later cannot affect it.
        const auto* file = backup_file();
        if (!file) return;
        auto [progress, cancel] = begin_run();
        const auto id = run_id_;
        kit::run_in_background(
            this,
            [path = file->path, driver = target_.driver, db = target_.db, overwrite = overwrite_,
             progress, cancel] {
                return restore_job(path, *driver, db, overwrite, counters_of(*progress), *cancel);
            },
            [self, id](RunOutcome outcome) {
                if (self) self->finish_run(id, std::move(outcome));
            });
        return;
    }
    // Export and Backup ask for the file first; the run starts once it is chosen.
    auto* prompt = new QFileDialog(this, title());
    prompt->setObjectName("redis-transfer-save-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setAcceptMode(QFileDialog::AcceptSave);
    prompt->setFileMode(QFileDialog::AnyFile);
    // Without a start folder the prompt keeps its own default directory.
    if (const auto folder = appearance::export_start_folder())
        prompt->setDirectory(q(folder->string()));
    prompt->selectFile(q(suggested_name()));
    // Remembering the prompt is what makes prompt_open() hold back a second Start while this one
    // is on screen.
    prompt_ = prompt;
    // A chosen file ends the waiting, so the prompt is forgotten before the run begins; otherwise
    // the drawing made for the run could still count it as open.
    connect(prompt, &QFileDialog::fileSelected, this, [this](const QString& path) {
        prompt_ = nullptr;
        if (!path.isEmpty()) start_file_run(path.toStdString());
    });
    // Also reached when the user cancels, where no file is selected. Without it prompt_ would stay
    // set and Start would remain disabled after a cancelled prompt.
    connect(prompt, &QFileDialog::finished, this, [this] {
        prompt_ = nullptr;
        render();
    });
    // open() does not block, so the render after it runs while the prompt is showing and draws
    // Start as disabled.
    prompt->open();
    render();
}

// Checks running() again because time has passed since start looked: the prompt was open in
// between.
void TransferDialog::start_file_run(const std::string& path) {
    if (running()) return;
    auto [progress, cancel] = begin_run();
    const auto id = run_id_;
    // The fields are filled by position, so their order must match the declaration of FileJob. The
    // values are taken now, at the choice of the file, and not when the prompt was opened.
    FileJob job{mode_,      path,         target_.server_version,       target_.driver,
                target_.db, include_ttl_, format_ == ExportFormat::Json};
    QPointer<TransferDialog> self(this);
    kit::run_in_background(
        this,
        [job = std::move(job), progress, cancel] {
            return file_job(job, counters_of(*progress), *cancel);
        },
        [self, id](RunOutcome outcome) {
            if (self) self->finish_run(id, std::move(outcome));
        });
}

// Only asks for the end: the flag is raised and run_ stays in place until the job returns and
// finish_run clears it. Without a run the call is just a redraw, so a late click does no harm.
void TransferDialog::stop() {
    if (run_) run_->cancel->store(true);
    render();
}

// The common end of all runs except an import in which some commands failed. It leaves run_ empty
// and either a message, a summary page or a request to close.
void TransferDialog::finish_run(std::uint64_t run_id, RunOutcome result) {
    // Only the current run's outcome counts; an older one has nothing to say any more.
    if (run_id != run_id_ || !run_) return;
    // The time must be read before run_ is reset, since the run record holds it.
    const auto elapsed = run_ ? run_->elapsed() : std::chrono::nanoseconds{0};
    run_.reset();
    emit running_changed(false);
    const bool wrote =
        std::holds_alternative<mode::Import>(mode_) || std::holds_alternative<mode::Restore>(mode_);
    // Sent for cancelled and failed runs too: an import or restore that stops halfway may already
    // have written keys, so views of the database have to read again. Exports and backups only
    // read and send nothing.
    if (wrote) emit database_changed();
    if (std::holds_alternative<outcome::Cancelled>(result)) {
        message_ = lib::i18n::t("redis.transfer_dialog.cancelled");
    } else if (const auto* failed = std::get_if<outcome::Failed>(&result)) {
        message_ = failed->text;
    } else {
        const auto& done = std::get<outcome::Done>(result);
        auto notice = kit::make_notification(kit::ToastKind::Success, q(done.message));
        // An embedded dialog stays and shows the summary. A framed one asks to be closed one
        // event-loop turn later, so the render at the end of this function still works on a living
        // dialog. In both cases the toast goes to the window and not to the dialog, which may be
        // about to disappear.
        if (embedded_) {
            done_ = DoneSummary{done.file_size, local_time_text(std::chrono::system_clock::now()),
                                done.output_path, elapsed, done.key_count};
            kit::notify_window_deferred(window_, std::move(notice));
        } else {
            QPointer<TransferDialog> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self) emit self->close_requested();
            });
            kit::notify_window_deferred(window_, std::move(notice));
        }
    }
    render();
}

// Turns an import result into the outcome finish_run understands. Those branches must leave run_
// set, because finish_run makes the same check and would otherwise ignore the call.
void TransferDialog::finish_import(
    std::uint64_t run_id, transfer::redis::RunResult<transfer::redis::ImportSummary> result) {
    if (run_id != run_id_ || !run_) return;
    if (!result) {
        if (result.error().is_cancelled())
            finish_run(run_id, outcome::Cancelled{});
        else
            finish_run(run_id, outcome::Failed{result.error().text});
        return;
    }
    // With 10 commands succeeded and none failed, the run ends as done with a key count of 10.
    // With 8 succeeded and 2 failed it falls through: the dialog stays open with a summary text,
    // and no success toast appears.
    if (result->failed == 0) {
        finish_run(run_id,
                   outcome::Done{std::nullopt,
                                 lib::i18n::t("redis.transfer_dialog.imported_commands_count",
                                              {{"count", std::to_string(result->succeeded)}}),
                                 std::nullopt, result->succeeded});
        return;
    }
    // The partial failure ends the run by itself, so it repeats the steps of finish_run: clear the
    // record, announce the end, report the database change.
    run_.reset();
    emit running_changed(false);
    emit database_changed();
    message_ = import_summary_text(*result);
    // The file ran once; running it again would repeat what succeeded.
    commands_.reset();
    render();
}

// Gives null during a run, so callers have to check the result. The file is read in the
// background, and the form changes only once that has succeeded; a failed read leaves the earlier
// file in place and shows a toast.
QFileDialog* TransferDialog::choose_backup_file() {
    if (running()) return nullptr;
    auto* prompt = open_file_prompt(this, kit::tr("connection.transfer_picker.restore"));
    QPointer<TransferDialog> self(this);
    QPointer<QWidget> window = window_;
    connect(prompt, &QFileDialog::fileSelected, this, [self, window](const QString& path) {
        if (path.isEmpty() || !self) return;
        kit::run_in_background(
            self.data(), [path = path.toStdString()] { return read_backup_file_info(path); },
            [self, window](std::expected<BackupFileInfo, std::string> info) {
                // The read may end after the dialog, its window or the whole application has begun
                // to go away. Each is checked before a widget is touched.
                if (QCoreApplication::closingDown() || !window || !self) return;
                if (!info) {
                    kit::push_notification(
                        window, kit::make_notification(kit::ToastKind::Error, q(info.error())));
                    return;
                }
                self->set_backup_file(std::move(*info));
            });
    });
    prompt->open();
    return prompt;
}

// Clears the message as well, since it spoke of an earlier file or run. In a mode other than
// restore the info is dropped, but the message is still cleared.
void TransferDialog::set_backup_file(BackupFileInfo info) {
    if (auto* restore = std::get_if<mode::Restore>(&mode_)) restore->file = std::move(info);
    message_.reset();
    render();
}

// --- Drawing.

void TransferDialog::render() {
    // The page is built anew: the keys stay on the control that had them.
    const kit::KeptFocus kept(this);
    // The new page is built completely before the old one is taken out, so the builders must not
    // rely on page_ being the page they draw.
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.75));
    if (embedded_ && done_) {
        column->addWidget(build_done(*done_));
    } else {
        if (!embedded_) {
            auto* header = new QWidget(page);
            auto* row = new QHBoxLayout(header);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kit::rem_px(0.5));
            auto* icon = new QLabel(header);
            icon->setObjectName("redis-transfer-icon");
            icon->setPixmap(kit::icon_pixmap(
                mode_icon(), kit::Theme::global().color("muted.foreground"), kit::rem_px(1.125)));
            row->addWidget(icon, 0, Qt::AlignVCenter);
            auto* text = text_line(title(), header, "redis-transfer-title");
            text->setStyleSheet(task_dialog::text_css(1.125, {}, 600));
            row->addWidget(text, 1);
            column->addWidget(header);
        }
        // The presence of run_ alone decides between progress and form, which is why the finishing
        // functions reset it before they redraw.
        column->addWidget(run_ ? build_progress(*run_) : build_form());
    }
    column->addStretch(1);
    column->addWidget(build_footer());
    if (page_) {
        // Out of the tree at once; deleted later, since a click on one of its buttons may be
        // what redraws.
        column_->removeWidget(page_);
        page_->hide();
        page_->setParent(nullptr);
        page_->deleteLater();
    }
    page_ = page;
    column_->addWidget(page_);
    // Has to come last: the focus can be handed on only when the new controls exist and sit in the
    // dialog.
    kept.give_to(page_);
}

std::string_view TransferDialog::mode_icon() const {
    return std::visit(
        Overloaded{
            [](const mode::Export&) { return std::string_view("icons/file-export.svg"); },
            [](const mode::Backup&) { return std::string_view("icons/database-backup.svg"); },
            [](const mode::Import&) { return std::string_view("icons/file-import.svg"); },
            [](const mode::Restore&) { return std::string_view("icons/archive-restore.svg"); }},
        mode_);
}

// The job changes the counters while they are read here, so each is loaded once and both the text
// and the bar use the same values.
QWidget* TransferDialog::build_progress(
    const task_dialog::RunRecord<task_dialog::TransferProgress>& run) {
    const auto& progress = *run.progress;
    const auto done = progress.done.load();
    const auto total = progress.total.load();
    const auto found = progress.found.load();
    const QString status = QString::fromStdString(
        progress_status(std::holds_alternative<mode::Restore>(mode_), done, total, found));
    std::optional<float> fraction;
    // A total of 0 means there is nothing to divide by, and the bar gets no fraction at all. With
    // 25 done of 100 it gets 0.25.
    if (total != 0) fraction = static_cast<float>(done) / static_cast<float>(total);
    return task_dialog::progress_times(fraction, status, run.elapsed());
}

QWidget* TransferDialog::build_form() {
    // Created without a parent; adding it to the page's layout gives it one, and it is then
    // deleted with the page.
    auto* form = new QWidget;
    form->setObjectName("redis-transfer-form");
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(0.5));
    QPointer<TransferDialog> self(this);
    const auto checkbox = [&](const char* id, const QString& label, bool checked,
                              void (TransferDialog::*set)(bool)) {
        auto* box = new QCheckBox(label, form);
        box->setObjectName(id);
        // Must stay ahead of the connect below. Setting a fresh box to checked emits toggled, and
        // with the slot attached that would call the setter, redraw, build another checked box and
        // so on without end.
        box->setChecked(checked);
        connect(box, &QCheckBox::toggled, form, [self, set](bool on) {
            if (!self) return;
            // The redraw replaces this box: leave its signal first.
            QTimer::singleShot(0, self.data(), [self, set, on] {
                if (self) (self.data()->*set)(on);
            });
        });
        column->addWidget(box);
    };
    std::visit(
        Overloaded{
            [&](const mode::Export& e) {
                const QString scope = std::visit(
                    Overloaded{
                        [&](const ExportScope::Keys& k) {
                            // One key is shown by name and other numbers as a count, so three keys
                            // give the count 3. A list with a single entry is the only case in
                            // which front() is read, so an empty list is no problem here.
                            if (k.keys.size() == 1)
                                return kit::tr("redis.transfer_dialog.scope_single_key",
                                               {{"key", db::redis::display_key(k.keys.front())}});
                            return kit::tr("redis.transfer_dialog.scope_keys_count",
                                           {{"count", std::to_string(k.keys.size())}});
                        },
                        [&](const ExportScope::Pattern& p) {
                            return kit::tr("redis.transfer_dialog.scope_pattern",
                                           {{"pattern", db::redis::display_key(p.pattern)}});
                        },
                        [&](const ExportScope::AllKeys&) {
                            return kit::tr(target_.cluster
                                               ? "redis.transfer_dialog.all_keys_all_nodes"
                                               : "redis.transfer_dialog.all_keys_current_db");
                        }},
                    e.scope.what);
                column->addWidget(text_line(kit::tr("redis.transfer_dialog.backup_scope_label",
                                                    {{"p0", kit::to_utf8(scope)}}),
                                            form, "redis-transfer-scope"));
                auto* toggle = kit::segmented<ExportFormat>(
                    "transfer-format",
                    {{ExportFormat::Commands, "redis-cli"}, {ExportFormat::Json, "JSON"}}, format_,
                    [self](const ExportFormat& f) {
                        // Deferred for the same reason as the checkboxes: set_format redraws and
                        // so replaces the control whose callback is still running.
                        QTimer::singleShot(0, self.data(), [self, f] {
                            if (self) self->set_format(f);
                        });
                    },
                    form);
                toggle->setObjectName("transfer-format");
                column->addWidget(toggle);
                column->addWidget(
                    text_line(kit::tr(format_ == ExportFormat::Json
                                          ? "redis.transfer_dialog.json_export_format_desc"
                                          : "redis.transfer_dialog.redis_export_desc"),
                              form, "redis-transfer-format-desc", true));
                checkbox("transfer-ttl", kit::tr("redis.transfer_dialog.include_ttl"), include_ttl_,
                         &TransferDialog::set_include_ttl);
            },
            [&](const mode::Backup&) {
                column->addWidget(text_line(kit::tr("redis.transfer_dialog.dump_desc"), form));
                column->addWidget(text_line(kit::tr("redis.transfer_dialog.restore_version_note"),
                                            form, nullptr, true));
            },
            [&](const mode::Import& i) {
                column->addWidget(text_line(kit::tr("redis.transfer_dialog.restore_file_path",
                                                    {{"p0", file_name_of(i.path)}}),
                                            form, "redis-transfer-file"));
                if (commands_)
                    column->addWidget(
                        text_line(kit::tr("redis.transfer_dialog.commands_to_execute_summary",
                                          {{"count", std::to_string(commands_->size())},
                                           {"p0", std::to_string(target_.db)}}),
                                  form, "redis-transfer-count"));
                column->addWidget(text_line(kit::tr("redis.transfer_dialog.batch_not_txn_desc"),
                                            form, nullptr, true));
            },
            [&](const mode::Restore& r) {
                // Embedded, the file can be chosen and changed here, so the picker is drawn even
                // without one. In the modal frame the file was picked before the dialog opened,
                // and only its name is shown.
                if (embedded_) {
                    std::optional<task_dialog::ChosenFile> chosen;
                    if (r.file) {
                        chosen =
                            task_dialog::ChosenFile{r.file->file_size, r.file->path, std::nullopt};
                        // The modification time is optional, and the picker gets no text for it
                        // when it is absent.
                        if (r.file->modified)
                            chosen->modified =
                                kit::tr("admin.restore_dialog.modified_at",
                                        {{"time", local_time_text(*r.file->modified)}});
                    }
                    column->addWidget(task_dialog::backup_file_picker(
                        chosen,
                        {"redis-restore-choose-file", "redis-restore-file-dir",
                         "redis-restore-change-file", "redis-restore-no-file",
                         "redis-restore-file"},
                        true, running(),
                        [self] {
                            if (self) self->choose_backup_file();
                        },
                        form));
                } else if (r.file) {
                    column->addWidget(text_line(kit::tr("redis.transfer_dialog.restore_file_path",
                                                        {{"p0", file_name_of(r.file->path)}}),
                                                form, "redis-transfer-file"));
                }
                if (r.file) {
                    column->addWidget(text_line(kit::tr("redis.transfer_dialog.restore_source_info",
                                                        {{"source_version", r.file->redis_version},
                                                         {"source_db", std::to_string(r.file->db)},
                                                         {"db", std::to_string(target_.db)}}),
                                                form, "redis-restore-source"));
                    // Only a strictly higher major version in the file brings up the warning;
                    // equal majors do not, even if the minor versions differ. The warning does not
                    // disable Start.
                    if (major_version(r.file->redis_version) >
                        major_version(target_.server_version)) {
                        auto* warning =
                            text_line(kit::tr("redis.transfer_dialog.newer_redis_version_warning",
                                              {{"source_version", r.file->redis_version},
                                               {"p0", target_.server_version}}),
                                      form, "redis-restore-version-warning");
                        warning->setStyleSheet(task_dialog::text_css(0.875, "warning.background"));
                        column->addWidget(warning);
                    }
                }
                checkbox("transfer-replace", kit::tr("redis.transfer_dialog.overwrite_keys"),
                         overwrite_, &TransferDialog::set_overwrite);
                column->addWidget(text_line(kit::tr("redis.transfer_dialog.no_overwrite_desc"),
                                            form, nullptr, true));
            }},
        mode_);
    return form;
}

// The path and the size are optional and are left out when the outcome had none. The key count and
// the elapsed time are always shown.
QWidget* TransferDialog::build_done(const DoneSummary& done) {
    task_dialog::DoneSummary summary;
    summary.title = kit::tr(std::holds_alternative<mode::Backup>(mode_)
                                ? "redis.transfer_dialog.done_backup_title"
                                : "redis.transfer_dialog.done_restore_title");
    summary.subtitle =
        kit::tr("redis.transfer_dialog.done_subtitle", {{"connection", target_.connection_name},
                                                        {"db", std::to_string(target_.db)},
                                                        {"time", done.finished_at}});
    if (done.output_path)
        summary.path = task_dialog::done_path(q(*done.output_path), "transfer-copy-path");
    summary.stats.push_back(task_dialog::done_stat(kit::tr("redis.transfer_dialog.done_stat_keys"),
                                                   q(lib::format_thousands(done.key_count))));
    summary.stats.push_back(task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_elapsed"),
                                                   q(elapsed_text(done.elapsed))));
    if (done.file_size)
        summary.stats.push_back(task_dialog::done_stat(
            kit::tr("admin.backup_dialog.done_stat_size"), q(file_size_text(*done.file_size))));
    auto* page = task_dialog::done_summary(std::move(summary));
    page->setObjectName("redis-done");
    return page;
}

QWidget* TransferDialog::build_footer() {
    QPointer<TransferDialog> self(this);
    if (done_) {
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        // Only an outcome that named an output file offers to reveal it.
        if (done_->output_path) {
            auto* reveal =
                new kit::Button(kit::ButtonStyle::Secondary,
                                kit::tr("admin.backup_dialog.show_in_finder_windows"), buttons);
            reveal->setObjectName("transfer-reveal");
            // The click holds its own copy of the path, so it does not depend on done_ at that
            // time.
            connect(reveal, &QPushButton::clicked, this,
                    [path = *done_->output_path] { (void)platform::reveal_path(path); });
            row->addWidget(reveal);
        }
        auto* close = new kit::Button(kit::ButtonStyle::Primary,
                                      kit::tr("admin.backup_dialog.done_close"), buttons);
        close->setObjectName("transfer-done-close");
        connect(close, &QPushButton::clicked, this, [self] {
            if (self) emit self->close_requested();
        });
        row->addWidget(close);
        return task_dialog::field_row(nullptr, buttons);
    }
    const QString label = std::visit(
        Overloaded{
            [](const mode::Export&) { return kit::tr("redis.transfer_dialog.btn_export"); },
            [](const mode::Backup&) { return kit::tr("redis.transfer_dialog.btn_backup"); },
            [](const mode::Import&) { return kit::tr("redis.transfer_dialog.btn_import"); },
            [](const mode::Restore&) { return kit::tr("redis.transfer_dialog.btn_restore"); }},
        mode_);
    // Cancellation, failure and the summary of a partly failed import all come through message_,
    // so all three are shown in this box.
    QWidget* box = message_ ? task_dialog::error_box(q(*message_)) : nullptr;
    // Fixed at drawing time, so the left button does what it was drawn for: stop during a run,
    // close otherwise.
    const bool is_running = running();
    return task_dialog::task_footer(
        {"transfer-cancel", "transfer-cancel", "transfer-start"}, box, is_running, label,
        start_disabled(),
        [self, is_running] {
            if (!self) return;
            if (is_running)
                self->stop();
            else
                emit self->close_requested();
        },
        [self] {
            // The click's button is replaced by the redraw Start makes.
            QTimer::singleShot(0, self.data(), [self] {
                if (self) self->start();
            });
        });
}

// --- Openers.

namespace {

// The modal frame around a dialog of the workspace: the dialog's own footer replaces the frame's.
class TransferWindow : public kit::Dialog {
  public:
    // Hides both of the frame's own buttons, because the inner dialog draws a footer that changes
    // with the run. Its close_requested is then routed to cancel(), which closes the frame.
    TransferWindow(RedisTransferTarget target, TransferMode mode, QWidget* window,
                   DatabaseChanged changed)
        : kit::Dialog(window) {
        setObjectName("redis-transfer-window");
        setMinimumWidth(kWidth);
        confirm_button()->hide();
        set_show_cancel(false);
        dialog_ = new TransferDialog(std::move(target), std::move(mode), window, this);
        add_body(dialog_);
        connect(dialog_, &TransferDialog::close_requested, this, [this] { cancel(); });
        // An empty callback is not connected. The window is the context object, so the connection
        // ends with the window and the callback cannot run after it.
        if (changed)
            connect(dialog_, &TransferDialog::database_changed, window, std::move(changed));
    }
    TransferDialog* dialog() const { return dialog_; }

  private:
    TransferDialog* dialog_ = nullptr;
};

}  // namespace

// Returns while the frame is still open. The dialog belongs to the frame, so a caller that keeps
// the pointer should hold it in a QPointer.
TransferDialog* open_dialog(RedisTransferTarget target, TransferMode mode, QWidget* window,
                            DatabaseChanged changed) {
    auto* frame = new TransferWindow(std::move(target), std::move(mode), kit::window_of(window),
                                     std::move(changed));
    frame->open();
    return frame->dialog();
}

// Nothing opens until the file has been read. The dialog appears even if reading failed, with the
// error as its message; it then has no commands, so Start stays disabled.
QFileDialog* open_import(const RedisTransferTarget& target, QWidget* window,
                         const DatabaseChanged& changed) {
    QPointer<QWidget> host(kit::window_of(window));
    auto* prompt = open_file_prompt(host, kit::tr("redis.transfer_dialog.import"));
    QObject::connect(
        prompt, &QFileDialog::fileSelected, prompt, [host, target, changed](const QString& chosen) {
            if (chosen.isEmpty() || !host) return;
            // The window owns the task, since the prompt deletes itself on close and may be gone
            // before the read ends.
            kit::run_in_background(
                host.data(),
                [path = chosen.toStdString()] {
                    // The path travels with the result because the dialog needs it in both cases,
                    // to name the file on success and on failure.
                    return std::make_pair(path, read_command_file(path));
                },
                [host, target,
                 changed](std::pair<
                          std::string,
                          std::expected<std::vector<transfer::redis::ParsedCommand>, std::string>>
                              read) {
                    if (!host || QCoreApplication::closingDown()) return;
                    auto* dialog = open_dialog(target, mode::Import{read.first}, host, changed);
                    if (read.second)
                        dialog->set_commands(
                            std::make_shared<const std::vector<transfer::redis::ParsedCommand>>(
                                std::move(*read.second)));
                    else
                        dialog->set_message(read.second.error());
                });
        });
    prompt->open();
    return prompt;
}

// Differs from open_import when the read fails: without a valid backup info there is nothing to
// fill the form with, so a toast on the window reports the error and no dialog opens.
QFileDialog* open_restore(const RedisTransferTarget& target, QWidget* window,
                          const DatabaseChanged& changed) {
    QPointer<QWidget> host(kit::window_of(window));
    auto* prompt = open_file_prompt(host, kit::tr("redis.transfer_dialog.restore"));
    QObject::connect(
        prompt, &QFileDialog::fileSelected, prompt, [host, target, changed](const QString& chosen) {
            if (chosen.isEmpty() || !host) return;
            kit::run_in_background(
                host.data(), [path = chosen.toStdString()] { return read_backup_file_info(path); },
                [host, target, changed](std::expected<BackupFileInfo, std::string> info) {
                    // The window can close during the read, and it is needed both for the toast
                    // and as the parent of the dialog.
                    if (!host || QCoreApplication::closingDown()) return;
                    if (!info) {
                        kit::push_notification(
                            host, kit::make_notification(
                                      kit::ToastKind::Error,
                                      kit::tr("redis.transfer_dialog.failed_restore_error",
                                              {{"err", info.error()}})));
                        return;
                    }
                    open_dialog(target, mode::Restore{std::move(*info)}, host, changed);
                });
        });
    prompt->open();
    return prompt;
}

}  // namespace velmo::ui::redis::transfer_dialog
