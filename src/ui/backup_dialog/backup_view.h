#pragma once

// The backup of one SQL database: what to write (structure, data or both; drop statements;
// routines), the chosen tables and views grouped by schema with a search, and while it runs the
// objects done so far with Stop. A DuckDB database is backed up whole into a folder. The view is
// both the body of the Back Up Database dialog and the welcome window's backup pane; it keeps no
// driver, only the target's opener, and redraws from its state on every change.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/capabilities.h"
#include "transfer/backup/backup_job.h"
#include "ui/backup_dialog/object_list.h"
#include "ui/backup_dialog/progress_states.h"
#include "ui/backup_dialog/sql_database_target.h"
#include "ui/kit/duration_text.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::task_dialog {
class ProgressTimes;
}
namespace velmo::ui::kit {
class FractionBar;
}

namespace velmo::ui::backup_dialog {

enum class ListState : std::uint8_t { Loading, Loaded, Failed };

struct RunningBackup {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::shared_ptr<transfer::backup::BackupProgress> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> finished;
    std::uint64_t objects = 0;
    std::shared_ptr<transfer::backup::CancelSlot> cancel_slot;
    std::vector<BackupPlanEntry> plan;
    bool include_routines = false;
};

// One row of the running page, updated where it stands at each tick.
struct ProgressRow {
    QWidget* pending = nullptr;
    QWidget* running = nullptr;
    QWidget* done = nullptr;
    QLabel* text = nullptr;
    kit::FractionBar* bar = nullptr;
};

// The running page's parts that each tick updates.
struct RunningPage {
    task_dialog::ProgressTimes* progress = nullptr;
    std::vector<ProgressRow> rows;  // one per planned object, then the routines row
};

struct CompletedBackup {
    std::string path;
    std::string finished_at;  // local time, "2026-12-30 14:05"
    transfer::backup::BackupOutcome outcome;
};

using kit::elapsed_text;

class BackupView : public QWidget {
    Q_OBJECT

  public:
    BackupView(SqlDatabaseTarget target, QWidget* parent = nullptr);
    ~BackupView() override;

    const SqlDatabaseTarget& target() const { return target_; }
    // Shown inside the backup and restore window, which names the source itself: no target line.
    void set_embedded(bool embedded);
    bool duckdb() const { return target_.kind == storage::DbKind::DuckDb; }
    bool grouped() const;
    bool loading() const { return list_state_ == ListState::Loading; }
    ListState list_state() const { return list_state_; }
    const std::optional<TableSizes>& table_sizes() const { return table_sizes_; }
    // The shown folder name checked, none when it may not be used (DuckDB only).
    std::optional<std::string> folder_name() const;
    // Whether a start would back up anything: the list loaded and an eligible object chosen.
    bool has_selection() const;
    // Select all and Select none: the objects the search shows, across every group.
    void select_shown(bool value);
    bool running() const { return running_.has_value(); }
    const std::vector<SchemaGroup>& groups() const { return groups_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<CompletedBackup>& completed() const { return completed_; }
    transfer::backup::BackupContent content() const { return content_; }
    void set_content(transfer::backup::BackupContent content);

    // The choices as the writer takes them.
    transfer::backup::BackupOptions options() const;
    std::string default_file_name() const;
    // Writes the backup to `path`; nothing while one runs.
    void start_backup(const std::string& path);
    void stop_backup();

    // Draws the page from the state: afresh, or while a run goes on (its ticker calls it every
    // 100 ms) by updating the running page in place.
    void redraw();

  signals:
    void close_requested();
    void redrawn();
    // A run started or ended (told at the redraw).
    void running_changed(bool running);

  private:
    void load_objects();
    void load_table_sizes(const std::shared_ptr<db::driver::Driver>& driver);
    QWidget* build_object_list(QWidget* parent);
    QWidget* build_object_row(const std::string& schema, std::size_t group, std::size_t index,
                              QWidget* parent);
    QWidget* build_progress_list(QWidget* parent, const RunningBackup& running, RunningPage& parts);
    QWidget* build_choosing();
    QWidget* build_running(const RunningBackup& running);
    void update_running();
    QWidget* build_done(const CompletedBackup& completed);
    QWidget* build_footer();
    // The start button follows the folder name as it is typed.
    void refresh_footer();
    void choose_target();
    void finish(transfer::backup::BackupJobResult result, const std::string& path);

    SqlDatabaseTarget target_;
    std::vector<SchemaGroup> groups_;
    ListState list_state_ = ListState::Loading;
    std::optional<std::string> load_error_;
    std::optional<TableSizes> table_sizes_;
    std::optional<db::driver::DriverCapabilities> capabilities_;
    transfer::backup::BackupContent content_ = transfer::backup::BackupContent::StructureAndData;
    bool drop_existing_ = true;
    bool include_routines_ = true;
    QString search_;
    std::string folder_name_;
    std::optional<RunningBackup> running_;
    std::optional<CompletedBackup> completed_;
    std::optional<std::string> error_;
    QVBoxLayout* column_ = nullptr;
    QWidget* page_ = nullptr;
    bool told_running_ = false;
    bool embedded_ = false;
    // Set while the page shown is the running one.
    std::optional<RunningPage> running_page_;
    QPointer<QLineEdit> search_input_;
};

}  // namespace velmo::ui::backup_dialog
