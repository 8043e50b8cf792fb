#pragma once

// The restore of an SQL script (or, for DuckDB, a backup folder) into one database: the chosen
// file, the target schema on PostgreSQL and CockroachDB, stop or skip on a failing statement, and
// while it runs the bytes read and statements executed with Stop, which also cancels the statement
// in flight. The end is a page of counts with the skipped statements, or the form again with the
// error text. Body of the Restore Database dialog and the welcome window's restore pane.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/backup/restore_runner.h"
#include "ui/backup_dialog/sql_database_target.h"

class QVBoxLayout;

namespace velmo::ui::task_dialog {
class ProgressTimes;
}

namespace velmo::ui::restore_dialog {

using backup_dialog::SqlDatabaseTarget;
class SkippedList;

struct RestoreOutcome {
    bool duckdb = false;
    std::uint64_t tables = 0;
    transfer::backup::SkippedStatements skipped;
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t executed = 0;
};

enum class SchemaListState : std::uint8_t { Loading, Failed, Ready };

// The schema to preselect: the preferred one when listed, else the session's default schema as
// the driver marks it, else "public" when listed, else none.
std::optional<std::string> default_schema(const std::vector<std::string>& names,
                                          const std::string& preferred,
                                          const std::optional<std::string>& session_default);

struct RunningRestore {
    std::shared_ptr<transfer::backup::RestoreProgress> progress;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

class RestoreView : public QWidget {
    Q_OBJECT

  public:
    // An embedded view (the welcome window's pane) shows the file's modified time and offers
    // Change…; the tree's dialog restores the file it was opened with.
    RestoreView(SqlDatabaseTarget target, std::function<void()> on_restored, bool embedded,
                QWidget* parent = nullptr);
    ~RestoreView() override;

    bool duckdb() const { return target_.kind == storage::DbKind::DuckDb; }
    bool schema_target() const;
    bool running() const { return running_.has_value(); }
    const std::optional<std::string>& file() const { return file_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<RestoreOutcome>& outcome() const { return outcome_; }
    const std::vector<std::string>& schemas() const { return schemas_; }
    SchemaListState schema_state() const { return schema_state_; }
    // The start gate: a file, and on PostgreSQL and CockroachDB a listed schema chosen.
    bool selection_ready() const;
    const std::string& chosen_schema() const { return schema_; }
    void set_schema(std::string schema);
    void set_skip_on_error(bool on);

    void set_backup_file(const std::string& path);
    // The session's target: the chosen schema, the database, or none (SQL Server).
    std::optional<std::string> session_target() const;
    void start_restore();
    void stop_restore();
    // The whole skipped list as the clipboard gets it.
    QString copy_text() const;

    // Draws the page from the state: afresh, or while a run goes on (its ticker calls it every
    // 100 ms) by updating the running page in place.
    void redraw();

  signals:
    void close_requested();
    void redrawn();
    // A run started or ended (told at the redraw).
    void running_changed(bool running);

  private:
    void load_schemas();
    void choose_file();
    QWidget* build_form();
    QWidget* build_running();
    void update_running();
    QWidget* build_done(const RestoreOutcome& outcome);
    QWidget* build_footer();
    void finish_sql(std::expected<transfer::backup::RestoreRunResult, std::string> result);
    void finish_duckdb(
        std::expected<transfer::backup::DuckDbRestored, transfer::backup::DuckDbRestoreFailure>
            result);

    SqlDatabaseTarget target_;
    std::function<void()> on_restored_;
    std::optional<std::string> file_;
    std::uint64_t file_size_ = 0;
    std::optional<QString> file_modified_;
    bool embedded_ = false;
    std::vector<std::string> schemas_;
    SchemaListState schema_state_ = SchemaListState::Ready;
    std::string schema_error_;
    std::string schema_;
    bool skip_on_error_ = false;
    bool errors_expanded_ = false;
    std::optional<RunningRestore> running_;
    std::optional<RestoreOutcome> outcome_;
    std::optional<std::string> error_;
    QVBoxLayout* column_ = nullptr;
    QWidget* page_ = nullptr;
    bool told_running_ = false;
    // Set while the page shown is the running one.
    task_dialog::ProgressTimes* running_progress_ = nullptr;
    bool done_shown_ = false;
    SkippedList* skipped_list_ = nullptr;
};

}  // namespace velmo::ui::restore_dialog
