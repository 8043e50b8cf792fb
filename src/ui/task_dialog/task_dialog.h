#pragma once

// The task dialog frame: what the import, export, backup, restore and transfer dialogs draw the
// same way, as functions that build one widget from their arguments on every redraw (the progress
// block can also be updated where it stands), and the one run mechanism (a run record, a cancel
// flag, a done flag and a ticker that redraws the dialog ten times a second while its job runs in
// the background).

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/connection_enums.h"
#include "transfer/transfer_progress.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class FractionBar;
}  // namespace velmo::ui::kit

namespace velmo::ui::task_dialog {

// --- Building blocks.

// The style of a text: its size in rem, a theme colour (none: the default) and a font weight.
QString text_css(double rem_size, std::string_view color_key = {}, int weight = 0);

// A full-width line: `left` (may be null) taking the free space, `right` at the right edge.
QWidget* field_row(QWidget* left, QWidget* right, QWidget* parent = nullptr);
QWidget* footer_row(QWidget* left, kit::Button* button, QWidget* parent = nullptr);
// Engine badge, connection name, " · ", database name with a copy button (`copy_id`).
QWidget* target_line(storage::DbKind kind, const QString& connection, const QString& database,
                     const std::string& copy_id, QWidget* parent = nullptr);

// "12%": 100 × the fraction (clamped to 0-1) rounded half to even.
std::string percent_text(float fraction);
// The estimated seconds left, shown once 5 % is done and two seconds have passed.
std::optional<std::uint64_t> remaining_seconds(float fraction, std::chrono::nanoseconds elapsed);
// "1:15", "62:05", "0:09".
std::string minutes_seconds(std::uint64_t seconds);
// Percentage (or a spinner without a fraction), elapsed and remaining time, status line, bar.
// A run's tick updates it in place with `set`: built afresh ten times a second it would lay the
// page out again each time and restart its spinner.
class ProgressTimes : public QWidget {
  public:
    explicit ProgressTimes(QWidget* parent = nullptr);
    void set(std::optional<float> fraction, const QString& status,
             std::chrono::nanoseconds elapsed);

  private:
    QHBoxLayout* top_ = nullptr;
    QVBoxLayout* times_ = nullptr;
    QLabel* percent_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* remaining_ = nullptr;
    QLabel* status_ = nullptr;
    kit::FractionBar* bar_ = nullptr;
};
// The kit's loader icon turning while shown: the running mark of a task's rows.
QWidget* spinner(int size_px, QWidget* parent = nullptr);
ProgressTimes* progress_times(std::optional<float> fraction, const QString& status,
                              std::chrono::nanoseconds elapsed, QWidget* parent = nullptr);
// A statistic tile: the value over its label.
QWidget* done_stat(const QString& label, const QString& value, QWidget* parent = nullptr);
// The task's error text in a box at most 160 px high that scrolls ("transfer-error").
QWidget* error_box(const QString& message, QWidget* parent = nullptr);
// The same box for a text that may be long (a restore's skipped statements, "restore-errors"): a
// read-only plain text view, which lays out only the lines in sight, so a thousand entries show
// at once where a label would take seconds to wrap them.
QPlainTextEdit* error_list_box(const QString& message, QWidget* parent = nullptr);
// Sets the box as high as its document's text, at most 160 px: again after the document changes.
void fit_error_list(QPlainTextEdit* box);
// A labelled row of a form.
QWidget* labelled_field(const QString& label, QWidget* control, QWidget* parent = nullptr);

// --- Backup file picker: the chosen backup file (or folder) of a restore or transfer dialog.

struct ChosenFile {
    std::optional<std::uint64_t> size;  // absent for a folder
    std::filesystem::path path;
    std::optional<QString> modified;  // a ready "Modified …" line, or none
};

struct PickerIds {
    const char* choose_id;
    const char* dir_id;
    const char* change_id;
    const char* empty_id = nullptr;  // the "nothing chosen" line
    const char* name_id = nullptr;   // the file name
};

// The local date and time to the minute, "2026-12-28 09:17".
QString local_minute_text(std::filesystem::file_time_type time);
// The modification time of `path` (links followed) in that form; none when unreadable.
std::optional<QString> file_modified_text(const std::filesystem::path& path);

// Before a pick: a line saying so and the choose button. After: name and size, the modified
// line, the folder with its copy button and, with `show_change`, a change button disabled while
// `running`. Both buttons call `on_choose`; the picker itself keeps no state.
QWidget* backup_file_picker(const std::optional<ChosenFile>& file, const PickerIds& ids,
                            bool show_change, bool running, std::function<void()> on_choose,
                            QWidget* parent = nullptr);

// --- Footer: Stop while running; otherwise Cancel and the action.

struct FooterIds {
    const char* stop;
    const char* cancel;
    const char* action;
};

QWidget* task_footer(const FooterIds& ids, QWidget* left, bool running, const QString& action_label,
                     bool action_disabled, std::function<void()> on_cancel,
                     std::function<void()> on_action, QWidget* parent = nullptr);

// --- Run state.

// The counters of a transfer, below the UI so that the jobs of src/transfer write them.
using TransferProgress = transfer::TransferProgress;

// Present exactly while a task runs.
template <typename Progress>
struct RunRecord {
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();

    std::chrono::nanoseconds elapsed() const {
        return std::chrono::steady_clock::now() - started_at;
    }
};

using Flag = std::shared_ptr<std::atomic<bool>>;
inline Flag new_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

inline constexpr std::chrono::milliseconds kTickInterval{100};

// Redraws `dialog` every tick interval until `done` is set; once it ends (also because the dialog
// is gone) it raises `cancel`, so a dialog closed mid-run stops its job, and runs `on_stop` (the
// restore's statement cancel).
void spawn_ticker(QObject* dialog, std::function<void()> redraw, const Flag& done,
                  const Flag& cancel, std::function<void()> on_stop = {});
// The state form: redraws while `running()` answers true; the job is never cancelled by it.
void spawn_ticker(QObject* dialog, std::function<void()> redraw, std::function<bool()> running);

// The window a finished run's toast goes to: the one under the dialog when `view` sits in a
// dialog (a toast in the dialog would lie over its footer buttons), else the view's own window.
QWidget* notice_window(QWidget* view);

// The start of a transfer dialog's run: a fresh record in `record`, the error cleared, a redraw
// and the state-form ticker. Hands back the progress and cancel the job is to use.
std::pair<std::shared_ptr<TransferProgress>, Flag> spawn_task(
    QObject* dialog, std::optional<RunRecord<TransferProgress>>& record,
    std::optional<std::string>& error, std::function<void()> redraw);

// --- Finished page.

struct DonePath {
    QString copy_text;
    QString shown;
    QString tooltip;
    QString noun;
    std::string button_id;
};

// The written file's path with "Copy path" as the copy button's label and tooltip and "path" as
// the copy notice's noun, in every dialog.
DonePath done_path(const QString& path, std::string button_id);

struct DoneSummary {
    std::vector<QWidget*> stats;  // done_stat tiles, in order
    std::optional<DonePath> path;
    QString title;
    std::optional<QString> subtitle;
    QWidget* extra = nullptr;
};

QWidget* done_summary(DoneSummary summary, QWidget* parent = nullptr);

// --- Issue list of skipped items.

struct TaskIssue {
    std::string message;
    std::uint64_t number = 0;
};

struct TaskIssues {
    std::vector<TaskIssue> listed;
    std::uint64_t total = 0;
};

struct IssueListSpec {
    std::string id;
    std::function<QString(std::uint64_t count)> title;
    std::function<QString(std::uint64_t number)> row_label;
    std::function<QString(std::uint64_t count)> more;
    std::function<QString(std::uint64_t count)> unlisted;  // may be empty
};

// The lines "label<TAB>message" joined by line feeds.
QString issue_copy_text(const TaskIssues& issues, const IssueListSpec& spec);
// The closing line, if any.
std::optional<QString> issue_footer_text(const TaskIssues& issues, const IssueListSpec& spec);
QWidget* issue_list(const TaskIssues& issues, const IssueListSpec& spec, QWidget* parent = nullptr);

}  // namespace velmo::ui::task_dialog
