#pragma once

// One editable grid's commit bookkeeping. Every installed result gets a new generation; a commit
// carries the generation it was built for, and its answer is folded in only while that same
// result is shown. While a commit runs, runs and result switches are refused, so a late answer can
// never mark another result's staged edits as committed.

#include <QObject>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/driver.h"
#include "db/driver/row_edit.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::content::editing {

using db::driver::DbError;
using db::driver::RowEdit;

struct CommitTarget {
    std::string schema;
    std::string table;
    db::driver::TableKeyInfo key;
};

struct CommitAnswer {
    std::uint64_t generation = 0;
    std::size_t change_count = 0;
    // The driver's answer to supports_transactions when the commit started: a failure without
    // transactions may have written some of the changes.
    bool transactional = true;
    // The rows written, or the error (with the failing change's index where the driver knows it).
    std::expected<std::uint64_t, DbError> outcome;
};

class CommitSession {
  public:
    // A new result is shown: staged edits of the old one are gone. Refused while committing.
    bool install_result();
    std::uint64_t generation() const { return generation_; }
    bool committing() const { return committing_; }
    // Runs, result switches and staging wait while a commit (or a structure statement) runs.
    bool accepts_changes() const { return !committing_ && !structure_running_; }
    bool structure_running() const { return structure_running_; }
    void set_structure_running(bool running) { structure_running_ = running; }

    // Starts the edits in the background; `done` runs on the UI thread while `owner` lives, with
    // `current` telling whether the answer still belongs to the shown result. False (and nothing
    // started) while another commit runs or when there is nothing to write.
    bool start(QObject* owner, std::shared_ptr<const db::driver::Driver> driver,
               CommitTarget target, std::vector<RowEdit> edits, std::size_t change_count,
               std::function<void(CommitAnswer answer, bool current)> done);

    // The answer's generation is the shown result's.
    bool is_current(const CommitAnswer& answer) const { return answer.generation == generation_; }

  private:
    std::uint64_t generation_ = 1;
    bool committing_ = false;
    bool structure_running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The message of a failed commit: which change failed and why, and that nothing was written.
std::string commit_failure_text(const DbError& error, bool transactional);

}  // namespace velmo::ui::content::editing
