#pragma once

// The Redis transfer dialog: the keys of one database exported to a command or JSON file, a
// command file replayed into it, the database backed up into one file and restored from one.
// From the workspace it is a modal dialog that closes on success; inside the welcome window's
// backup and restore pane (`embedded`) it picks its backup file itself and keeps a done page.
// Every run is a background job with the shared counters and stop flag; its outcome comes back
// only while the dialog lives, and only the current run's.

#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/redis/kv_driver.h"
#include "transfer/redis/command_import.h"
#include "transfer/redis/run.h"
#include "ui/task_dialog/task_dialog.h"

class QVBoxLayout;

namespace velmo::ui::redis::transfer_dialog {

struct RedisTransferTarget {
    std::string server_version;
    std::string connection_name;
    std::shared_ptr<db::redis::KvDriver> driver;
    std::uint32_t db = 0;
    bool cluster = false;
};

struct BackupFileInfo {
    std::optional<std::uint64_t> file_size;
    std::string path;
    std::string redis_version;
    std::optional<std::chrono::system_clock::time_point> modified;
    std::uint32_t db = 0;
};

// Which keys an export covers.
struct ExportScope {
    struct Keys {
        std::vector<std::string> keys;
    };
    struct Pattern {
        std::string pattern;
    };
    struct AllKeys {};
    std::variant<Keys, Pattern, AllKeys> what;
};

namespace mode {
struct Export {
    ExportScope scope;
};
struct Backup {};
struct Import {
    std::string path;
};
struct Restore {
    std::optional<BackupFileInfo> file;
};
}  // namespace mode
using TransferMode = std::variant<mode::Export, mode::Backup, mode::Import, mode::Restore>;

enum class ExportFormat : std::uint8_t { Commands, Json };

using Commands = std::shared_ptr<const std::vector<transfer::redis::ParsedCommand>>;

namespace outcome {
struct Done {
    std::optional<std::uint64_t> file_size;
    std::string message;
    std::optional<std::string> output_path;
    std::uint64_t key_count = 0;
};
struct Failed {
    std::string text;
};
struct Cancelled {};
}  // namespace outcome
using RunOutcome = std::variant<outcome::Done, outcome::Failed, outcome::Cancelled>;

struct DoneSummary {
    std::optional<std::uint64_t> file_size;
    std::string finished_at;
    std::optional<std::string> output_path;
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t key_count = 0;
};

// --- The background jobs (blocking; none touches a dialog).

struct FileJob {
    TransferMode mode;
    std::string path;
    std::string server_version;
    std::shared_ptr<db::redis::KvDriver> driver;
    std::uint32_t db = 0;
    bool include_ttl = true;
    bool json = false;
};
// Export or Backup into a temporary file beside `path`, moved over it only after success.
RunOutcome file_job(const FileJob& job, transfer::redis::RunCounters progress,
                    const std::atomic<bool>& cancel);
RunOutcome restore_job(const std::string& path, db::redis::KvDriver& driver, std::uint32_t db,
                       bool overwrite, transfer::redis::RunCounters progress,
                       const std::atomic<bool>& cancel);
// Reads the file as UTF-8 and parses it; the error text is ready to show.
std::expected<std::vector<transfer::redis::ParsedCommand>, std::string> read_command_file(
    const std::string& path);
// The first line's header and the file's size and time.
std::expected<BackupFileInfo, std::string> read_backup_file_info(const std::string& path);
// "Succeeded 3, failed 25:" and one item per kept failure, "…" when some were not kept.
std::string import_summary_text(const transfer::redis::ImportSummary& summary);

class TransferDialog : public QWidget {
    Q_OBJECT

  public:
    TransferDialog(RedisTransferTarget target, TransferMode mode, QWidget* window,
                   QWidget* parent = nullptr);
    ~TransferDialog() override;

    void set_embedded(bool embedded);
    void set_commands(Commands commands);
    void set_message(std::optional<std::string> message);

    const TransferMode& mode() const { return mode_; }
    const RedisTransferTarget& target() const { return target_; }
    ExportFormat format() const { return format_; }
    bool include_ttl() const { return include_ttl_; }
    bool overwrite() const { return overwrite_; }
    bool embedded() const { return embedded_; }
    bool running() const { return run_.has_value(); }
    bool prompt_open() const { return prompt_ != nullptr; }
    const std::optional<std::string>& message() const { return message_; }
    const Commands& commands() const { return commands_; }
    const std::optional<DoneSummary>& done() const { return done_; }
    const std::optional<task_dialog::RunRecord<task_dialog::TransferProgress>>& run() const {
        return run_;
    }
    const std::string& base_name() const { return file_name_base_; }
    QString title() const;
    // The header icon of the mode.
    std::string_view mode_icon() const;
    bool start_disabled() const;
    // The save prompt of an Export or Backup while it is open.
    QFileDialog* save_prompt() const { return prompt_; }
    // The file name Start proposes now.
    std::string suggested_name() const;

    void set_format(ExportFormat format);
    void set_include_ttl(bool on);
    void set_overwrite(bool on);
    void start();
    void start_file_run(const std::string& path);
    void stop();
    // Embedded Restore: the open prompt for another backup file.
    QFileDialog* choose_backup_file();
    void set_backup_file(BackupFileInfo info);

  signals:
    // Cancel, Done, or a success outside the welcome window: the host closes the dialog.
    void close_requested();
    // A run began or ended (the welcome window's pane keeps its source fixed meanwhile).
    void running_changed(bool running);
    // An Import or Restore run ended having written keys (also one that failed or stopped on
    // the way): views of the database have something new to show.
    void database_changed();

  private:
    void finish_run(std::uint64_t run_id, RunOutcome outcome);
    void finish_import(std::uint64_t run_id,
                       transfer::redis::RunResult<transfer::redis::ImportSummary> result);
    std::pair<std::shared_ptr<task_dialog::TransferProgress>, task_dialog::Flag> begin_run();
    void render();
    QWidget* build_form();
    QWidget* build_progress(const task_dialog::RunRecord<task_dialog::TransferProgress>& run);
    QWidget* build_done(const DoneSummary& done);
    QWidget* build_footer();
    const BackupFileInfo* backup_file() const;

    RedisTransferTarget target_;
    TransferMode mode_;
    QPointer<QWidget> window_;
    std::string file_name_base_;
    ExportFormat format_ = ExportFormat::Commands;
    bool include_ttl_ = true;
    bool overwrite_ = false;
    bool embedded_ = false;
    std::optional<task_dialog::RunRecord<task_dialog::TransferProgress>> run_;
    std::uint64_t run_id_ = 0;
    std::optional<std::string> message_;
    Commands commands_;
    std::optional<DoneSummary> done_;
    QPointer<QFileDialog> prompt_;
    QVBoxLayout* column_ = nullptr;
    QWidget* page_ = nullptr;
};

// --- Openers of the Redis workspace.

// Called after an Import or Restore of the opened dialog changed the database.
using DatabaseChanged = std::function<void()>;

// The dialog as the window's modal dialog; answers the dialog inside it.
TransferDialog* open_dialog(RedisTransferTarget target, TransferMode mode, QWidget* window,
                            DatabaseChanged changed = {});
// The open prompt first; the chosen command file is read and parsed in the background, then the
// dialog opens, with the commands or with the reason in its message.
QFileDialog* open_import(const RedisTransferTarget& target, QWidget* window,
                         const DatabaseChanged& changed = {});
// The open prompt first; the chosen backup's header is read in the background; a dialog opens
// for a valid backup, an error toast says why otherwise.
QFileDialog* open_restore(const RedisTransferTarget& target, QWidget* window,
                          const DatabaseChanged& changed = {});

}  // namespace velmo::ui::redis::transfer_dialog
