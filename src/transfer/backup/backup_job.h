#pragma once

// One backup run off the UI thread: the driver, a temporary file beside the target that replaces
// it only when the script is complete (or a DuckDB backup folder), the writer's progress folded
// into the shared record, and the texts the dialog shows at the end.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "transfer/backup/backup_records.h"
#include "transfer/backup/restore_runner.h"

namespace velmo::transfer::backup {

struct BackupJobInputs {
    std::filesystem::path target;
    std::string database;
    BackupOptions options;
    DriverGetter driver;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<BackupProgress> progress;
    std::uint64_t chosen_objects = 0;
    bool duckdb_folder = false;
    // Where a DuckDB export keeps the cancel handle of its one long statement.
    std::shared_ptr<CancelSlot> cancel_slot;
};

namespace job_end {
struct Completed {
    BackupOutcome outcome;
};
struct Cancelled {};
struct Failed {
    std::string message;
};
}  // namespace job_end
using BackupJobResult = std::variant<job_end::Completed, job_end::Cancelled, job_end::Failed>;

BackupJobResult run_backup_job(const BackupJobInputs& inputs);

// The writer's progress callback: folds the event into `progress`, the tables read outside the
// snapshot or written without rows into `script`, and answers the cancel flag.
bool report_progress(BackupProgress& progress, outcome::SqlScript& script,
                     const std::atomic<bool>& cancel, const BackupEvent& event);

struct BackupNotice {
    bool warning = false;
    std::string text;
};
BackupNotice completion_notice(const BackupOutcome& outcome, std::string_view locale);
// Names the first five tables read outside the snapshot; none without tables.
std::optional<std::string> outside_snapshot_notice(const std::vector<std::string>& tables,
                                                   std::string_view locale);
// Names the first five tables written without rows, each with its engine and why: first those
// whose rows are not in the backup at all, then, in a sentence of its own, those whose rows live
// elsewhere; none without.
std::optional<std::string> rows_left_out_notice(const std::vector<event::RowsLeftOut>& tables,
                                                std::string_view locale);

}  // namespace velmo::transfer::backup
