/*
 * Draws the transfer dialog from its state and runs its jobs. Choices, refused input, a starting
 * job and most results lead to redraw(), which drops the old page and footer and builds new ones;
 * only the two line edits are carried over. start() checks the input and asks for a path or a
 * confirmation, start_job() runs the work in the background, and finish() turns the outcome into
 * an error, a report page, a done page or a request to close. Prompts and jobs answer later, so
 * their callbacks hold the dialog through a QPointer and test it first. The openers at the end put
 * the dialog into a frame or prepare it for a host window.
 */
#include "ui/content/mongo_transfer_dialog/mongo_transfer_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <filesystem>

#include "db/mongo/names.h"
#include "lib/decimal_text.h"
#include "lib/white_space.h"
#include "platform/desktop_open.h"
#include "transfer/file_stem.h"
#include "ui/appearance/theme_export.h"
#include "ui/content/mongo_transfer_dialog/dialog_state.h"
#include "ui/content/mongo_transfer_dialog/dialog_texts.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/kept_focus.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::mongo_transfer_dialog {

namespace {

namespace body = transfer::mongo::body;
using task_dialog::text_css;

constexpr int kWidth = 520;

QLabel* line(const QString& text, QWidget* parent, bool muted = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(muted ? text_css(0.875, "muted.foreground") : text_css(0.875));
    return label;
}

QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(text_css(0.75, "muted.foreground"));
    return label;
}

// Shows the file name without its folders: "/tmp/a/users.json" gives "users.json".
QString last_component(const std::string& path) {
    return QString::fromStdString(std::filesystem::path(path).filename().string());
}

// Restore is what remains after the three tests. A further alternative in the mode would count as
// Restore here until it gets a test of its own.
ModeKind kind_of(const MongoTransferMode& mode) {
    if (std::holds_alternative<MongoTransferMode::Import>(mode.value)) return ModeKind::Import;
    if (std::holds_alternative<MongoTransferMode::Export>(mode.value)) return ModeKind::Export;
    if (std::holds_alternative<MongoTransferMode::Backup>(mode.value)) return ModeKind::Backup;
    return ModeKind::Restore;
}

// Local time to the minute, such as "2024-01-31 09:05". The pattern is spelled out, so it does not
// change with the language.
QString local_now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Answers with the chosen path, or with nullopt when the prompt is dismissed. ask_for_output()
// relies on the second case to clear its pending mark.
void default_save_prompt(QWidget* parent, const QString& folder, const QString& name,
                         MongoTransferDialog::PathAnswer answer) {
    // Not a nested event loop: the dialog may close while the prompt is open.
    auto* prompt = new QFileDialog(parent);
    prompt->setObjectName("mongo-transfer-save-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet.
    prompt->setFileMode(QFileDialog::AnyFile);
    if (!folder.isEmpty()) prompt->setDirectory(folder);
    prompt->selectFile(name);
    // Both handlers need the same callback and the same flag. Shared pointers keep one of each
    // alive until the connections go, which happens with the prompt.
    auto shared = std::make_shared<MongoTransferDialog::PathAnswer>(std::move(answer));
    auto answered = std::make_shared<bool>(false);
    QObject::connect(
        prompt, &QFileDialog::fileSelected, prompt, [shared, answered](const QString& path) {
            *answered = true;
            (*shared)(path.isEmpty() ? std::nullopt : std::optional(path.toStdString()));
        });
    // `finished` is also emitted when no file was selected. The flag keeps this handler from
    // answering nullopt once a path has been given.
    QObject::connect(prompt, &QFileDialog::finished, prompt, [shared, answered](int) {
        if (!*answered) (*shared)(std::nullopt);
        *answered = true;
    });
    prompt->open();
}

// A dismissed prompt gives no answer at all here, unlike the save prompt. choose_restore_file()
// sets no pending mark, so nothing waits for one.
void default_open_prompt(QWidget* parent, MongoTransferDialog::PathAnswer answer) {
    auto* prompt = new QFileDialog(parent, kit::tr("connection.transfer_picker.restore"));
    prompt->setObjectName("mongo-transfer-open-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setAcceptMode(QFileDialog::AcceptOpen);
    prompt->setFileMode(QFileDialog::ExistingFile);
    prompt->setLabelText(QFileDialog::Accept, kit::tr("connection.transfer_picker.restore"));
    auto shared = std::make_shared<MongoTransferDialog::PathAnswer>(std::move(answer));
    QObject::connect(prompt, &QFileDialog::fileSelected, prompt, [shared](const QString& path) {
        if (!path.isEmpty()) (*shared)(path.toStdString());
    });
    prompt->open();
}

}  // namespace

// `window` is where toasts and the clearing confirmation go, while `parent` owns the widget. The
// openers that use a frame pass no parent; present() puts the dialog into its frame afterwards.
MongoTransferDialog::MongoTransferDialog(MongoTransferTarget target, MongoTransferMode mode,
                                         const QString& initial_filter, TransferDone on_done,
                                         QWidget* window, QWidget* parent)
    : QWidget(parent),
      save_prompt(default_save_prompt),
      open_prompt(default_open_prompt),
      target_(std::move(target)),
      mode_(std::move(mode)),
      on_done_(std::move(on_done)),
      window_(kit::window_of(window)) {
    setObjectName("mongo-transfer-dialog");
    // Made once in every mode, since redraw() carries it over whatever the mode is. It stays
    // hidden until build_options() places it in an export form.
    filter_input_ = new QLineEdit(initial_filter, this);
    filter_input_->setObjectName("mongo-export-filter");
    kit::set_placeholder_following_language(filter_input_,
                                            "admin.mongo_transfer_dialog.filter_placeholder");
    filter_input_->hide();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kit::rem_px(1));
    // Every part is built from the state, so a new language is a redraw.
    kit::follow_language(this, [this] { redraw(); });
}

// The flag feeds the choice of page and header, the file picker of a restore, and what finish()
// does with a result. The first two are settled while building, hence the redraw.
void MongoTransferDialog::set_hosted(bool hosted) {
    hosted_ = hosted;
    redraw();
}

// The mere presence of `name_input_` marks an import into a new collection: the form then asks for
// a name instead of conflict handling and clearing, and the job refuses a name already taken. A
// second call keeps the input and replaces its text and the callback.
void MongoTransferDialog::set_new_collection(const QString& name, NewCollectionDone on_imported) {
    if (!name_input_) {
        name_input_ = new QLineEdit(this);
        name_input_->setObjectName("mongo-new-collection-name");
        name_input_->hide();
    }
    name_input_->setText(name);
    on_imported_ = std::move(on_imported);
    redraw();
    // Focus is set from a posted call, after the redraw has placed the input in the form. The
    // QPointer covers an input destroyed before the call runs.
    QPointer<QLineEdit> input(name_input_);
    kit::post_to(this, [input] {
        if (input) input->setFocus();
    });
}

// ---- drawing -----------------------------------------------------------------------------------

void MongoTransferDialog::redraw() {
    // The remembered value is updated before the signal goes out, so a listener that causes
    // another redraw finds no difference and the signal is not sent twice.
    if (running() != told_running_) {
        told_running_ = running();
        emit running_changed(told_running_);
    }
    // The other controls are made anew: the keys stay on the one of the name that had them.
    const kit::KeptFocus kept(this);
    // The inputs keep their text across redraws: they are taken out before the old parts go.
    for (QLineEdit* input : {filter_input_, name_input_}) {
        // `name_input_` is null until set_new_collection() has been called.
        if (!input) continue;
        input->hide();
        input->setParent(this);
    }
    // Taken out at once (a redraw may come from one of their own buttons), deleted later.
    for (QWidget* old : {content_, footer_}) {
        // Both are null on the first redraw.
        if (!old) continue;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    content_ = new QWidget(this);
    content_->setObjectName("mongo-transfer-content");
    auto* content = new QVBoxLayout(content_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(kit::rem_px(1));
    // The page is chosen from the state alone. Each case that shows a record still tests its
    // optional before using it, so a dereference does not depend on the choice being right.
    const auto page =
        content_page(hosted_, done_.has_value(), task_.has_value(), import_report_.has_value());
    if (page != ContentPage::Done && shows_header(hosted_)) content->addWidget(build_header());
    switch (page) {
        case ContentPage::Done:
            if (done_) content->addWidget(build_done_page(*done_));
            break;
        case ContentPage::Progress:
            if (task_) content->addWidget(build_progress(*task_));
            break;
        case ContentPage::ImportReport:
            if (import_report_) content->addWidget(build_import_page(*import_report_));
            break;
        case ContentPage::Options:
            content->addWidget(build_options());
            break;
    }
    // Spare height goes below the page, which therefore stays at the top. `content_` gets the
    // column's stretch for the same reason, which holds the footer at the bottom.
    content->addStretch(1);
    footer_ = build_footer();
    column_->addWidget(content_, 1);
    column_->addWidget(footer_);
    // Comes last because the new controls must be in place before one can take the focus. They are
    // matched by object name, so a control whose name changed between redraws would lose the
    // keyboard.
    kept.give_to(this);
}

QWidget* MongoTransferDialog::build_header() {
    const HeaderLook look = header_look(kind_of(mode_), name_input_ != nullptr);
    // Import and Export are titled by their collection, the others by their database. An
    // alternative added to the mode needs a `database` member or a place in the condition,
    // otherwise this does not compile.
    const std::string named = std::visit(
        [](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, MongoTransferMode::Import> ||
                          std::is_same_v<T, MongoTransferMode::Export>)
                return m.collection;
            else
                return m.database;
        },
        mode_.value);
    // `placeholder` is dereferenced without a test, so it must point to a string. An empty string
    // is the sign that the title takes no name.
    const QString title = *look.placeholder ? kit::tr(look.title_key, {{look.placeholder, named}})
                                            : kit::tr(look.title_key);
    const char* icon = look.icon;
    // Made without a parent: adding it to the layout in redraw() gives it one.
    auto* header = new QWidget;
    header->setObjectName("mongo-transfer-header");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    row->addWidget(new kit::IconLabel(icon, "foreground", kit::rem_px(1.25), header));
    auto* text = new QLabel(title, header);
    text->setObjectName("mongo-transfer-title");
    text->setStyleSheet(text_css(1, {}, 600));
    row->addWidget(text, 1);
    // The frame's own close control would stand alone on a line above the title: it sits here.
    auto* close = new kit::Button(kit::ButtonStyle::Ghost, QString(), header);
    close->setObjectName("mongo-transfer-close");
    close->set_size(kit::ButtonSize::Small);
    close->set_compact(true);
    close->set_icon_path("icons/close.svg");
    // Keeps the button out of the tab order and stops a click from moving the focus to it.
    close->setFocusPolicy(Qt::NoFocus);
    QObject::connect(close, &QPushButton::clicked, this, [this] { emit close_requested(); });
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

// Builds the form of the current mode from the current choices. Controls write their new value
// straight into the dialog and then ask for a redraw, so the texts and options that depend on the
// value follow it.
QWidget* MongoTransferDialog::build_options() {
    auto* form = new QWidget;
    form->setObjectName("mongo-transfer-options");
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(options_gap(kind_of(mode_))));
    QPointer<MongoTransferDialog> self(this);
    // `field` must be a member of the dialog: the handler keeps a reference to it long after this
    // function has returned, and a local variable would be gone by then.
    const auto checkbox = [&](const char* id, const char* key, bool& field) {
        auto* box = new QCheckBox(kit::tr(key), form);
        box->setObjectName(id);
        // Set before the handler is connected. Otherwise a field that is already true would emit
        // toggled during each build, each build would post a redraw, and the redraws would not
        // end.
        box->setChecked(field);
        connect(box, &QCheckBox::toggled, this, [self, &field](bool on) {
            if (!self) return;
            field = on;
            // Posted, not called: redraw() takes away the very box whose signal is still being
            // handled. The dialog may close in between, so `self` is tested again when the call
            // runs.
            kit::post_to(self, [self] {
                if (self) self->redraw();
            });
        });
        column->addWidget(box);
    };
    // The same posted redraw for the segmented controls, which are replaced in the same way.
    const auto changed = [self] {
        kit::post_to(self, [self] {
            if (self) self->redraw();
        });
    };
    const auto collection_line = [&](const std::string& collection) {
        column->addWidget(line(kit::tr("admin.mongo_transfer_dialog.collection_with_count",
                                       {{"collection", collection}, {"p0", target_.database}}),
                               form));
    };

    if (const auto* m = std::get_if<MongoTransferMode::Export>(&mode_.value)) {
        collection_line(m->collection);
        // The description and the options below depend on the format, so a new choice needs a
        // redraw and not just a stored value.
        column->addWidget(kit::segmented_options<MongoExportFormat>(
            "mongo-export-format",
            kit::segment_pairs<MongoExportFormat>({{MongoExportFormat::JsonArray, "JSON"},
                                                   {MongoExportFormat::JsonLines, "JSON Lines"},
                                                   {MongoExportFormat::Csv, "CSV"}}),
            export_format,
            [self, changed](const MongoExportFormat& format) {
                if (!self) return;
                self->export_format = format;
                changed();
            },
            true, form));
        column->addWidget(hint(kit::tr(export_format_description(export_format)), form));
        // For a format without these options the filter input stays hidden under the dialog and
        // keeps its text, so switching the format and back loses nothing.
        if (export_offers_json_options(export_format)) {
            checkbox("mongo-canonical", "admin.mongo_transfer_dialog.canonical_extjson",
                     canonical_extjson);
            auto* block = new QWidget(form);
            auto* lines = new QVBoxLayout(block);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(kit::rem_px(0.25));
            lines->addWidget(
                hint(kit::tr("admin.mongo_transfer_dialog.filter_criteria_optional"), block));
            // Qt hides a widget when its parent changes, so show() has to follow setParent().
            filter_input_->setParent(block);
            filter_input_->show();
            lines->addWidget(filter_input_);
            column->addWidget(block);
        }
    } else if (const auto* m = std::get_if<MongoTransferMode::Import>(&mode_.value)) {
        // An import into a new collection asks for its name; otherwise the name is settled and
        // merely shown.
        if (name_input_) {
            auto* block = new QWidget(form);
            auto* lines = new QVBoxLayout(block);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(kit::rem_px(0.25));
            lines->addWidget(hint(kit::tr("admin.mongo_admin_forms.collection_name"), block));
            name_input_->setParent(block);
            name_input_->show();
            lines->addWidget(name_input_);
            column->addWidget(block);
        } else {
            collection_line(m->collection);
        }
        column->addWidget(line(kit::tr("admin.mongo_transfer_dialog.transfer_file_path",
                                       {{"p0", kit::to_utf8(last_component(m->path))}}),
                               form));
        // A collection that is yet to be made holds no documents to clash with or to clear, so
        // these choices appear for an existing one only.
        if (!name_input_) {
            column->addWidget(hint(kit::tr("admin.mongo_transfer_dialog.existing_docs"), form));
            // The numbers are the ones conflict_policy() reads when the job runs: 1 skips, 2
            // updates, 3 replaces. Moving a label must not change its number.
            column->addWidget(kit::segmented_options<std::uint8_t>(
                "mongo-import-conflict",
                kit::segment_pairs<std::uint8_t>({{0, kit::tr("admin.import_conflict.fail")},
                                                  {1, kit::tr("admin.import_conflict.skip")},
                                                  {2, kit::tr("admin.import_conflict.update")},
                                                  {3, kit::tr("admin.import_conflict.replace")}}),
                conflict,
                [self, changed](const std::uint8_t& value) {
                    if (!self) return;
                    self->conflict = value;
                    changed();
                },
                true, form));
            column->addWidget(line(kit::tr(conflict_description(conflict)), form, true));
        }
        column->addWidget(hint(kit::tr("admin.import_conflict.on_error_label"), form));
        column->addWidget(kit::segmented_options<bool>(
            "mongo-import-on-error",
            kit::segment_pairs<bool>({{false, kit::tr("admin.import_conflict.on_error_stop")},
                                      {true, kit::tr("admin.import_conflict.on_error_skip")}}),
            skip_errors,
            [self, changed](const bool& value) {
                if (!self) return;
                self->skip_errors = value;
                changed();
            },
            true, form));
        column->addWidget(line(kit::tr(on_error_description(skip_errors)), form, true));
        if (!name_input_) {
            // A tick here makes start() ask for a confirmation before the import begins.
            checkbox("mongo-import-clear-box", "admin.mongo_transfer_dialog.clear_before_import",
                     clear_before_import);
            column->addWidget(
                hint(kit::tr("admin.mongo_transfer_dialog.clear_before_import_desc"), form));
        }
        column->addWidget(hint(kit::tr("admin.mongo_transfer_dialog.import_formats_desc"), form));
    } else if (const auto* m = std::get_if<MongoTransferMode::Backup>(&mode_.value)) {
        column->addWidget(line(kit::tr("admin.mongo_transfer_dialog.transfer_database_name",
                                       {{"database", m->database}}),
                               form));
        column->addWidget(line(kit::tr("admin.mongo_transfer_dialog.whole_db_backup_desc"), form));
        column->addWidget(
            hint(kit::tr("admin.mongo_transfer_dialog.full_backup_includes_desc"), form));
    } else {
        // Restore is the only alternative left, as the other three were tested above; std::get
        // would throw for any other.
        const auto& restore = std::get<MongoTransferMode::Restore>(mode_.value);
        column->addWidget(line(kit::tr("admin.mongo_transfer_dialog.target_database_name",
                                       {{"database", restore.database}}),
                               form));
        // In a host window the file is picked inside the form and may still be missing. In a frame
        // the form only names a file that was set beforehand and offers no way to change it.
        if (hosted_) {
            std::optional<task_dialog::ChosenFile> chosen;
            if (restore.file) {
                chosen = task_dialog::ChosenFile{
                    restore.file->size, std::filesystem::path(restore.file->path), std::nullopt};
                // The record keeps the bare time. The words around it are added while building, so
                // they follow a change of language.
                if (restore.file->modified)
                    chosen->modified = kit::tr("admin.restore_dialog.modified_at",
                                               {{"time", *restore.file->modified}});
            }
            column->addWidget(task_dialog::backup_file_picker(
                chosen,
                {"mongo-restore-choose-file", "mongo-restore-file-dir", "mongo-restore-change-file",
                 "mongo-restore-no-file", "mongo-restore-file"},
                true, running(),
                [self] {
                    if (self) self->choose_restore_file();
                },
                form));
        } else if (restore.file) {
            column->addWidget(
                line(kit::tr("admin.mongo_transfer_dialog.backup_file_path",
                             {{"p0", kit::to_utf8(last_component(restore.file->path))}}),
                     form));
        }
        if (restore.file) {
            column->addWidget(line(kit::tr("admin.mongo_transfer_dialog.source_db_and_version",
                                           {{"p0", restore.file->header.database},
                                            {"p1", restore.file->header.mongo_version}}),
                                   form, true));
        }
        checkbox("mongo-drop-existing", "admin.mongo_transfer_dialog.drop_existing_collections",
                 drop_existing);
        column->addWidget(
            hint(kit::tr("admin.mongo_transfer_dialog.drop_existing_collections_desc"), form));
    }
    return form;
}

// Shows the counters as they stand at this moment, while the job goes on changing them in the
// background. Newer values appear when redraw() runs again, as it does through the callback given
// to spawn_task().
QWidget* MongoTransferDialog::build_progress(ProgressRecord& task) {
    const auto progress = progress_line(*task.progress);
    auto* block = task_dialog::progress_times(
        progress.fraction, QString::fromStdString(progress.status), task.elapsed());
    block->setObjectName("mongo-transfer-progress");
    return block;
}

QWidget* MongoTransferDialog::build_done_page(const MongoTransferDone& done) {
    task_dialog::DoneSummary summary;
    // Only Backup gets a title of its own choice; other modes that reach this page share the
    // second one.
    const bool backup = std::holds_alternative<MongoTransferMode::Backup>(mode_.value);
    summary.title = kit::tr(done_title(backup));
    summary.subtitle = kit::tr("admin.mongo_transfer_dialog.done_subtitle",
                               {{"database", target_.database},
                                {"connection", target_.connection_name},
                                {"time", done.finished_at}});
    summary.stats.push_back(
        task_dialog::done_stat(kit::tr("admin.mongo_transfer_dialog.done_stat_documents"),
                               QString::fromStdString(lib::format_thousands(done.documents))));
    summary.stats.push_back(
        task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_elapsed"),
                               QString::fromStdString(elapsed_text(done.elapsed))));
    // Size and path appear only when the job reported them. run_backup() sets the path and, if it
    // could be read, the size; run_export() and run_restore() leave both empty.
    if (done.size)
        summary.stats.push_back(
            task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_size"),
                                   QString::fromStdString(file_size_text(*done.size))));
    if (done.path) {
        const QString path = QString::fromStdString(*done.path);
        summary.path = task_dialog::done_path(path, "transfer-copy-path");
    }
    auto* page = task_dialog::done_summary(std::move(summary));
    page->setObjectName("mongo-done");
    return page;
}

QWidget* MongoTransferDialog::build_import_page(const ImportReport& report) {
    task_dialog::DoneSummary summary;
    summary.title = kit::tr("admin.mongo_transfer_dialog.done_import_title");
    // A cancelled import can still arrive here with a report, which then counts what was written
    // before the stop.
    if (report.summary.cancelled)
        summary.subtitle = kit::tr("admin.import_dialog.done_cancelled_subtitle");
    summary.stats.push_back(task_dialog::done_stat(
        kit::tr("admin.mongo_transfer_dialog.done_stat_documents"),
        QString::fromStdString(lib::format_thousands(report.summary.written))));
    if (report.summary.skipped != 0)
        summary.stats.push_back(task_dialog::done_stat(
            kit::tr("admin.import_dialog.done_stat_skipped"),
            QString::fromStdString(lib::format_thousands(report.summary.skipped))));
    summary.stats.push_back(
        task_dialog::done_stat(kit::tr("admin.backup_dialog.done_stat_elapsed"),
                               QString::fromStdString(elapsed_text(report.elapsed))));
    // The list holds the failures the report recorded, while the total is the number skipped, and
    // the two can differ. With 5 skipped and 3 failures recorded, 3 rows stand under a total of 5.
    if (report.summary.skipped != 0) {
        task_dialog::TaskIssues issues;
        for (const auto& failure : report.summary.failures)
            issues.listed.push_back({failure.message, failure.line});
        issues.total = report.summary.skipped;
        task_dialog::IssueListSpec spec;
        spec.id = "mongo-import-issues";
        spec.title = [](std::uint64_t count) {
            return kit::tr("admin.mongo_transfer_dialog.issues_title",
                           {{"count", std::to_string(count)}});
        };
        spec.row_label = [](std::uint64_t n) {
            return kit::tr("admin.mongo_transfer_dialog.issue_row", {{"n", std::to_string(n)}});
        };
        spec.more = [](std::uint64_t count) {
            return kit::tr("admin.mongo_transfer_dialog.issues_more",
                           {{"count", std::to_string(count)}});
        };
        summary.extra = task_dialog::issue_list(issues, spec);
    }
    auto* page = task_dialog::done_summary(std::move(summary));
    page->setObjectName("mongo-import-done");
    return page;
}

QWidget* MongoTransferDialog::build_footer() {
    QPointer<MongoTransferDialog> self(this);
    // Makes a new button at each call. Its handler is tied to the button itself and ends with it
    // at the next redraw.
    const auto done_button = [self] {
        auto* button =
            new kit::Button(kit::ButtonStyle::Primary, kit::tr("admin.backup_dialog.done_close"));
        button->setObjectName("transfer-done-close");
        QObject::connect(button, &QPushButton::clicked, button, [self] {
            if (self) emit self->close_requested();
        });
        return button;
    };
    // Finished jobs get a footer that closes or reveals. Otherwise the footer has the start and
    // cancel buttons, with the last error to their left.
    const auto footer =
        footer_kind(task_.has_value(), import_report_.has_value(), done_.has_value());
    if (footer == FooterKind::ImportDone) return task_dialog::footer_row(nullptr, done_button());
    if (footer == FooterKind::Done) {
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kit::rem_px(0.5));
        // `done_` is read without a test, so footer_kind() may answer Done only when it holds a
        // value.
        if (done_->path) {
            auto* reveal =
                new kit::Button(kit::ButtonStyle::Secondary,
                                kit::tr("admin.backup_dialog.show_in_finder_windows"), buttons);
            reveal->setObjectName("transfer-reveal");
            // The path is copied into the handler, which then does not depend on `done_`. A
            // failure to reveal the file is ignored on purpose, as the file itself is written.
            connect(reveal, &QPushButton::clicked, this, [path = *done_->path] {
                (void)platform::reveal_path(std::filesystem::path(path));
            });
            row->addWidget(reveal);
        }
        row->addWidget(done_button());
        return task_dialog::field_row(nullptr, buttons);
    }
    QWidget* left = error_ ? task_dialog::error_box(QString::fromStdString(*error_)) : nullptr;
    const auto* restore = std::get_if<MongoTransferMode::Restore>(&mode_.value);
    // The second argument is false in every mode but Restore as well as for a Restore without a
    // file. The mode passed beside it tells these cases apart.
    const PrimaryLook primary = primary_look(kind_of(mode_), restore && restore->file);
    return task_dialog::task_footer(
        {"transfer-cancel", "transfer-cancel", "transfer-start"}, left, task_.has_value(),
        kit::tr(primary.label_key), primary.disabled,
        [self] {
            if (self) self->stop_or_close();
        },
        [self] {
            if (self) self->start();
        });
}

// ---- starting and finishing --------------------------------------------------------------------

void MongoTransferDialog::stop_or_close() {
    // While a job runs this only raises the cancel flag. The dialog stays on the progress page
    // until the job notices the flag and finish() gets its outcome.
    if (task_) {
        task_->cancel->store(true);
        return;
    }
    emit close_requested();
}

void MongoTransferDialog::ask_for_output(const std::string& proposed,
                                         std::function<void(const std::string&)> chosen) {
    const auto folder = appearance::export_start_folder();
    // Set before the prompt is shown, since a prompt may answer before save_prompt() returns. Set
    // afterwards, the mark would then stay on.
    prompt_pending_ = true;
    QPointer<MongoTransferDialog> self(this);
    save_prompt(this, folder ? QString::fromStdString(folder->string()) : QString(),
                QString::fromStdString(proposed),
                [self, chosen = std::move(chosen)](std::optional<std::string> path) {
                    if (!self) return;
                    // Cleared for a dismissed prompt too, otherwise start() would ignore every
                    // later press. A replacement for `save_prompt` must therefore answer nullopt
                    // on dismissal.
                    self->prompt_pending_ = false;
                    if (path) chosen(*path);
                });
}

// Export and Backup go through the save prompt, an import that clears goes through a confirmation,
// and the rest start directly. Refused input sets the error and redraws without starting anything.
void MongoTransferDialog::start() {
    // Two presses while a prompt waits would otherwise start two jobs.
    if (task_ || prompt_pending_) return;
    QPointer<MongoTransferDialog> self(this);
    // The UTC day can differ from the local one: at 23:30 on 31 January 2024, five hours behind
    // UTC, the proposed name says 20240201.
    const std::string date = utc_date_text(std::chrono::system_clock::now());
    if (const auto* m = std::get_if<MongoTransferMode::Export>(&mode_.value)) {
        // Read once and carried along to the job, so the text that was checked is the text that
        // runs, whatever the input holds when the prompt is answered.
        const std::string filter = kit::to_utf8(filter_input_->text());
        if (export_offers_json_options(export_format)) {
            if (auto refused = check_export_filter(filter)) {
                error_ = std::move(refused);
                redraw();
                return;
            }
        }
        ask_for_output(
            default_export_file_name(target_.connection_name, m->collection, export_format, date),
            [self, filter](const std::string& path) {
                // The answer may come when the dialog is gone or another job is running; both end
                // here.
                if (!self || self->task_) return;
                // Looked up again through `self`. The pointer `m` from above leads into the dialog
                // and is not carried into the callback.
                const auto* mode = std::get_if<MongoTransferMode::Export>(&self->mode_.value);
                // The job gets copies of all it needs. It runs in the background and must not read
                // the dialog's members, which the user interface may change or destroy meanwhile.
                self->start_job([path, database = self->target_.database,
                                 collection = mode->collection, filter,
                                 opener = self->target_.opener, canonical = self->canonical_extjson,
                                 format = self->export_format](auto& progress, auto& cancel) {
                    return run_export(path, database, collection, filter, opener, canonical, format,
                                      progress, cancel);
                });
            });
        return;
    }
    if (const auto* m = std::get_if<MongoTransferMode::Backup>(&mode_.value)) {
        ask_for_output(
            default_backup_file_name(target_.connection_name, m->database, date),
            [self](const std::string& path) {
                if (!self || self->task_) return;
                self->start_job([path, database = self->target_.database,
                                 opener = self->target_.opener](auto& progress, auto& cancel) {
                    return run_backup(path, database, opener, progress, cancel);
                });
            });
        return;
    }
    if (auto* m = std::get_if<MongoTransferMode::Import>(&mode_.value)) {
        if (name_input_) {
            const std::string typed = kit::to_utf8(name_input_->text());
            // Checked here so that a bad name is refused with a message before any job or
            // confirmation starts.
            if (auto refused = db::mongo::validate_collection_name(typed)) {
                error_ = std::move(refused);
                redraw();
                return;
            }
            // The name the rules passed, trimmed as they read it.
            m->collection = std::string(lib::trim_white_space(typed));
        }
        if (!clear_before_import) {
            start_import();
            return;
        }
        // The confirmation counts as a waiting prompt, so a second press of the start button opens
        // no second one.
        prompt_pending_ = true;
        auto* confirm = danger_dialog::confirm(
            window_ ? window_.data() : window(),
            kit::tr("admin.mongo_transfer_dialog.clear_confirm_title", {{"name", m->collection}}),
            kit::tr("admin.mongo_transfer_dialog.clear_confirm_ok"),
            kit::tr("admin.mongo_transfer_dialog.clear_confirm_body"), [self](QWidget*) {
                // The mark goes off before the import starts. The confirmation may be destroyed
                // only later, and the handler below then clears the mark again, which does no
                // harm.
                if (self) {
                    self->prompt_pending_ = false;
                    self->start_import();
                }
                return true;
            });
        // Covers a confirmation that was dismissed: its accept handler does not run, and without
        // this the start button would stay dead.
        connect(confirm, &QObject::destroyed, this, [self] {
            if (self) self->prompt_pending_ = false;
        });
        return;
    }
    const auto& restore = std::get<MongoTransferMode::Restore>(mode_.value);
    // A restore in a host window begins without a file, and there is nothing to run until one is
    // chosen.
    if (!restore.file) return;
    start_job([path = restore.file->path, database = target_.database, drop = drop_existing,
               opener = target_.opener](auto& progress, auto& cancel) {
        return run_restore(path, database, drop, opener, progress, cancel);
    });
}

void MongoTransferDialog::start_import() {
    // Tested again because the confirmation calls this some time after start() made the same test.
    if (task_) return;
    const auto& m = std::get<MongoTransferMode::Import>(mode_.value);
    // Filled by position in the order of ImportJobInput's fields. Three flags stand in a row (new
    // collection, clear first, skip errors), and swapping two of them would still compile.
    ImportJobInput input{
        m.path,      target_.database, m.collection, name_input_ != nullptr, clear_before_import,
        skip_errors, conflict};
    start_job([input, opener = target_.opener](auto& progress, auto& cancel) {
        return run_import(input, opener, progress, cancel);
    });
}

void MongoTransferDialog::start_job(
    std::function<MongoTransferOutcome(transfer::TransferProgress&, const std::atomic<bool>&)>
        job) {
    QPointer<MongoTransferDialog> self(this);
    // The task record and the job share the cancel flag, which is how stop_or_close() reaches a
    // running job. The background call keeps its own handles to the counters and the flag.
    auto [progress, cancel] = task_dialog::spawn_task(this, task_, error_, [self] {
        if (self) self->redraw();
    });
    // Numbers the jobs. If job 3 has started while the outcome of job 2 is still on its way, 2 no
    // longer matches and that outcome is dropped.
    const auto generation = ++generation_;
    kit::run_in_background(
        this, [job = std::move(job), progress, cancel] { return job(*progress, *cancel); },
        [self, generation](MongoTransferOutcome outcome) {
            // Only the latest job's outcome is applied.
            if (self && self->generation_ == generation) self->finish(std::move(outcome));
        });
}

void MongoTransferDialog::finish(MongoTransferOutcome outcome) {
    // Must be read before `task_` is reset, as the record measures the time. Without a record the
    // time is zero.
    const auto elapsed = task_ ? task_->elapsed() : std::chrono::nanoseconds(0);
    // Points into `outcome`, which this function owns, so it stays valid until the end. It is null
    // for a failed or cancelled job.
    auto* summary = std::get_if<MongoTransferSummary>(&outcome);
    // Told about every end of the job, with false for a failure or a cancellation. The callback is
    // kept, so another attempt reports again.
    if (const auto* m = std::get_if<MongoTransferMode::Import>(&mode_.value);
        m && name_input_ && on_imported_)
        on_imported_(m->collection, summary != nullptr);
    // From here on start() accepts a press again, and the closing redraw() leaves the progress
    // page.
    task_.reset();
    const QPointer<QWidget> window = window_;
    const JobEnd end = summary                                         ? JobEnd::Succeeded
                       : std::holds_alternative<body::Failed>(outcome) ? JobEnd::Failed
                                                                       : JobEnd::Cancelled;
    // The callback is taken out before it is called, so it runs at most once, at the first
    // success.
    if (summary)
        if (auto done = std::exchange(on_done_, {})) done();
    const db::driver::ImportSummary* imported =
        summary && summary->import_report ? &*summary->import_report : nullptr;
    switch (after_job(end, imported != nullptr, hosted_)) {
        case AfterJob::ShowFailure:
            error_ = std::get<body::Failed>(outcome).message;
            break;
        case AfterJob::ShowCancelled:
            error_ = kit::to_utf8(kit::tr("admin.mongo_transfer_dialog.cancelled"));
            break;
        case AfterJob::ShowImportReport: {
            const auto& report = *imported;
            const ImportNotice notice = import_notice(report);
            // An import that was stopped or skipped documents still counts as succeeded if it
            // brought a report. The job's own message would hide that, so the notice replaces it.
            QString text = QString::fromStdString(summary->message);
            if (notice.text == ImportNotice::Text::Cancelled)
                text = kit::tr("admin.import_dialog.done_cancelled_subtitle");
            else if (notice.text == ImportNotice::Text::Skipped)
                text = kit::tr("admin.mongo_transfer_dialog.toast_skipped",
                               {{"count", std::to_string(report.skipped)}});
            // Copied out of `outcome`, which ends with this function, while later redraws still
            // need the report.
            import_report_ = ImportReport{report, elapsed};
            kit::notify_window_deferred(window, kit::make_notification(notice.kind, text));
            break;
        }
        case AfterJob::ShowDone:
            // The time is stored as text now, so later redraws show when the job ended and not
            // when they ran.
            done_ = MongoTransferDone{summary->size, kit::to_utf8(local_now()), summary->path,
                                      elapsed, summary->documents};
            kit::notify_window_deferred(
                window, kit::make_notification(kit::ToastKind::Success, summary->message));
            break;
        case AfterJob::Close:
            kit::notify_window_deferred(
                window, kit::make_notification(kit::ToastKind::Success, summary->message));
            // A listener may close the dialog on this signal, so the toast is arranged before it
            // and the function returns straight after, without a redraw.
            emit close_requested();
            return;
    }
    redraw();
}

// ---- restore file ------------------------------------------------------------------------------

void MongoTransferDialog::set_restore_file(RestoreFile file) {
    // In any other mode the file is dropped, though the error is still cleared and the form
    // redrawn.
    if (auto* restore = std::get_if<MongoTransferMode::Restore>(&mode_.value))
        restore->file = std::move(file);
    error_.reset();
    redraw();
}

void MongoTransferDialog::choose_restore_file() {
    QPointer<MongoTransferDialog> self(this);
    // A nullopt answer changes nothing, and the file chosen before stays.
    open_prompt(this, [self](std::optional<std::string> path) {
        if (self && path) self->load_restore_file(*path);
    });
}

void MongoTransferDialog::load_restore_file(const std::string& path) {
    QPointer<MongoTransferDialog> self(this);
    // The header is read in the background, so a slow disk does not freeze the window. A file
    // whose header cannot be read does not replace the former choice; the error appears as a toast
    // instead.
    kit::run_in_background(
        this,
        [path]() -> std::expected<RestoreFile, std::string> {
            auto header = transfer::mongo::read_dump_header(path);
            if (!header) return std::unexpected(header.error());
            // Size and time start empty and are filled in only if the file can still be found
            // after its header was read. The form has to cope with either missing.
            RestoreFile file{std::nullopt, path, std::move(*header), std::nullopt};
            const QFileInfo info(QString::fromStdString(path));
            if (info.exists()) {
                file.size = static_cast<std::uint64_t>(info.size());
                file.modified =
                    kit::to_utf8(info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
            }
            return file;
        },
        [self](std::expected<RestoreFile, std::string> file) {
            if (!self) return;
            if (!file) {
                kit::push_notification(self->window_ ? self->window_.data() : self->window(),
                                       kit::make_notification(kit::ToastKind::Error, file.error()));
                return;
            }
            self->set_restore_file(std::move(*file));
        });
}

// ---- openers -----------------------------------------------------------------------------------

namespace {

// The dialog brings its own header and footer, so the frame's title and buttons are emptied or
// hidden. Equal minimum and maximum pin the width while the height follows the page.
MongoTransferDialog* present(MongoTransferDialog* dialog, QWidget* window) {
    auto* frame = new kit::Dialog(window);
    frame->setObjectName("mongo-transfer-frame");
    frame->set_title({});
    frame->close_button()->hide();
    frame->set_show_cancel(false);
    frame->confirm_button()->hide();
    frame->setMinimumWidth(kWidth);
    frame->setMaximumWidth(kWidth);
    // The frame owns the dialog from here on, and the two are destroyed together.
    dialog->setParent(frame);
    frame->add_body(dialog);
    // A close request goes through the frame's own cancel path, since the dialog does not close
    // itself.
    QObject::connect(dialog, &MongoTransferDialog::close_requested, frame,
                     [frame] { frame->cancel(); });
    frame->open();
    return dialog;
}

}  // namespace

// The returned dialog belongs to its frame, so a caller that keeps the pointer must expect it to
// be destroyed when the frame is.
MongoTransferDialog* open_dialog(MongoTransferTarget target, MongoTransferMode mode,
                                 const QString& initial_text, TransferDone done, QWidget* window) {
    auto* dialog = new MongoTransferDialog(std::move(target), std::move(mode), initial_text,
                                           std::move(done), window);
    return present(dialog, window);
}

MongoTransferDialog* open_export(MongoTransferTarget target, const QString& initial_text,
                                 QWidget* window) {
    // Built in a statement of its own, before `target` is moved from. A target without a
    // collection gives an empty name.
    MongoTransferMode mode{MongoTransferMode::Export{target.collection.value_or("")}};
    return open_dialog(std::move(target), std::move(mode), initial_text, {}, window);
}

MongoTransferDialog* open_backup(MongoTransferTarget target, QWidget* window) {
    // Here too the database name is copied out before `target` is moved.
    MongoTransferMode mode{MongoTransferMode::Backup{target.database}};
    return open_dialog(std::move(target), std::move(mode), {}, {}, window);
}

MongoTransferMode::Import import_new_mode(const std::string& path) {
    return {transfer::file_stem_or(path, "imported"), path};
}

MongoTransferDialog* open_import_new(MongoTransferTarget target, const std::string& path,
                                     NewCollectionDone done, QWidget* window) {
    auto mode = import_new_mode(path);
    // Taken before `mode` is moved into the dialog, because the name field needs it afterwards.
    const auto name = QString::fromStdString(mode.collection);
    auto* dialog = new MongoTransferDialog(std::move(target), {std::move(mode)}, {}, {}, window);
    // Called before the frame opens, so the first page shown already asks for the name.
    dialog->set_new_collection(name, std::move(done));
    return present(dialog, window);
}

MongoTransferDialog* make_hosted(MongoTransferTarget target, bool restore, QWidget* parent) {
    MongoTransferMode mode{MongoTransferMode::Backup{target.database}};
    // A restore starts without a file, which the hosted form then asks for.
    if (restore) mode = {MongoTransferMode::Restore{std::nullopt, target.database}};
    auto* dialog =
        new MongoTransferDialog(std::move(target), std::move(mode), {}, {}, parent, parent);
    dialog->set_hosted(true);
    // There is no frame to cancel here, so a close request closes the top-level window that holds
    // the dialog.
    QObject::connect(dialog, &MongoTransferDialog::close_requested, dialog, [dialog] {
        if (auto* window = dialog->window()) window->close();
    });
    return dialog;
}

}  // namespace velmo::ui::content::mongo_transfer_dialog
