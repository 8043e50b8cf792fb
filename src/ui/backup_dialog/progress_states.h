#pragma once

// What the running backup's page shows, derived afresh at each redraw from a copy of the shared
// progress: each planned object's state, the routines row, the overall fraction and the status
// line.

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/backup/backup_records.h"

namespace velmo::ui::backup_dialog {

// One object of a run, in the order the run writes them.
struct BackupPlanEntry {
    std::string name;
    bool is_view = false;
    std::optional<std::uint64_t> estimate;  // tables with a known row estimate
};

namespace progress {

// What the view reads of the shared record, copied under its lock.
struct Snapshot {
    std::optional<std::string> current;  // the object being written
    std::uint64_t current_rows = 0;
    std::vector<transfer::backup::FinishedObject> finished;
    std::uint64_t total = 0;  // routines and events included; 0 until counted
};
Snapshot snapshot_of(const transfer::backup::BackupProgress& progress);

enum class Stage : std::uint8_t { Pending, Running, Done };

struct ObjectState {
    Stage stage = Stage::Pending;
    std::uint64_t rows = 0;
    std::chrono::nanoseconds elapsed{0};
};
// Done entries claim the plan's objects of their name in order; the current one the next.
std::vector<ObjectState> object_states(const std::vector<BackupPlanEntry>& plan,
                                       const Snapshot& snapshot);

struct ExtrasState {
    Stage stage = Stage::Pending;
    std::uint64_t count = 0;  // done entries that are not planned objects
};
ExtrasState extras_state(const std::vector<BackupPlanEntry>& plan, const Snapshot& snapshot);

// By the row estimates when every object has one, else by objects done; none until counted.
std::optional<float> overall_fraction(const std::vector<BackupPlanEntry>& plan,
                                      const std::vector<ObjectState>& states,
                                      const Snapshot& snapshot);

QString status_line(const std::vector<BackupPlanEntry>& plan,
                    const std::vector<ObjectState>& states, const ExtrasState& extras,
                    const Snapshot& snapshot, bool cancelling, bool duckdb);

// The right-hand text of an object's row and the fill of its bar (only a running table with an
// estimate has one).
struct RowText {
    QString text;
    std::optional<float> fraction;
};
RowText object_row_text(const BackupPlanEntry& object, const ObjectState& state,
                        const QString& view_text);

}  // namespace progress
}  // namespace velmo::ui::backup_dialog
