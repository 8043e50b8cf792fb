#pragma once

// One statement run on one connection, raced against a cancel from another thread: a Stop wakes
// the thread blocked on the server, which then ends the server's batch with an attention. A run
// that stops reading at the row limit ends the batch the same way.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/sqlserver/connection.h"

namespace velmo::db::sqlserver {

// Shared by a run and the cancel handles that may stop it.
class CancelState {
  public:
    // Asks the running statement, if any, to stop; never waits for it.
    void cancel();

  private:
    friend class RunGuard;
    std::mutex mutex_;  // held only while a run starts or ends and while a cancel wakes it
    pernock::Client* running_ = nullptr;
    std::atomic<bool> requested_{false};
};

struct StatementRun {
    std::vector<driver::StatementResult> results;
    bool truncated = false;  // reading stopped at the row limit
};

// With count_affected the text runs for its affected-row total only (its own statements, not
// those of its triggers); otherwise its result sets are read, each up to row_limit rows.
DbResult<StatementRun> run_cancellable(SqlServerConnection& connection, std::string_view sql,
                                       const std::vector<driver::CellValue>& params,
                                       bool count_affected, std::uint64_t row_limit,
                                       CancelState& state);

// True only for a lone INSERT, UPDATE, DELETE or MERGE without a query, an OUTPUT clause, calls,
// control flow or transaction words: its count is what the user wants to see.
bool wants_affected_count(std::string_view sql);

}  // namespace velmo::db::sqlserver
