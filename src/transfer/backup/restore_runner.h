#pragma once

// Plays an SQL script back into a database statement by statement, on a session of its own, with
// the script's DELIMITER and GO lines, a stop between statements (and of the statement in flight
// through its cancel handle), and either a stop or a skip at a failing statement. Nothing is
// wrapped in a transaction and nothing is rolled back: what ran stays.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/driver.h"
#include "db/driver/query_session.h"
#include "db/sql_split/statement_reader.h"
#include "transfer/backup/cancel_slot.h"

namespace velmo::db::duckdb {
class DuckDbDriver;
}

namespace velmo::transfer::backup {

enum class RestoreErrorPolicy : std::uint8_t { Stop = 0, SkipAndContinue = 1 };

struct StatementError {
    std::uint64_t index = 0;  // 1-based among the statements read; 0 for the set-up statement
    std::string message;
    std::string snippet;  // the first 200 characters, "…" after a longer statement

    friend bool operator==(const StatementError&, const StatementError&) = default;
};

// The skipped statements of a run: the first ones kept whole, the rest only counted, so a
// data-only restore over existing keys does not hold a million entries.
class SkippedStatements {
  public:
    static constexpr std::size_t kKept = 1000;
    void add(StatementError error);
    const std::vector<StatementError>& kept() const { return kept_; }
    std::uint64_t size() const { return kept_.size() + not_kept_; }
    std::uint64_t not_kept() const { return not_kept_; }
    bool empty() const { return kept_.empty(); }

  private:
    std::vector<StatementError> kept_;
    std::uint64_t not_kept_ = 0;
};

namespace run_end {
struct Finished {};
struct Stopped {};
struct Failed {
    StatementError error;
    // The run would have stopped here under either policy: skipping does not pass it.
    bool whatever_the_policy = false;
};
struct ReadError {
    std::string message;
};
}  // namespace run_end
using RunEnd =
    std::variant<run_end::Finished, run_end::Stopped, run_end::Failed, run_end::ReadError>;

struct RestoreRunResult {
    RunEnd end;
    SkippedStatements skipped;
    std::uint64_t executed = 0;
};

// Shared by the dialog, its redraw ticker and the job: atomics, and the cancel slot behind its
// own lock, held only to store, clear or copy the handle.
struct RestoreProgress {
    std::atomic<std::uint64_t> bytes_read{0};
    std::atomic<std::uint64_t> executed{0};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> finished{false};
    // Set while the file is read through before anything runs; `bytes_read` then counts that read.
    std::atomic<bool> checking{false};
    std::uint64_t total_bytes = 0;

    void store_cancel(std::shared_ptr<db::driver::CancelHandle> handle);
    void clear_cancel();
    std::shared_ptr<db::driver::CancelHandle> cancel_copy() const;
    // Names the statement about to run: a Stop from now on cancels that one. True when a Stop
    // came first, so that it is not sent.
    bool name_statement(db::driver::StatementTicket ticket);

    CancelSlot slot;
};

// Told the bytes read and the statements executed; answers true to stop.
using RestoreProgressCallback =
    std::function<bool(std::uint64_t bytes_read, std::uint64_t executed)>;

// Told the ticket of each statement before it is sent; answers true to stop instead.
using StatementNaming = std::function<bool(db::driver::StatementTicket ticket)>;

RestoreRunResult run_statements(db::driver::QuerySession& session,
                                const db::driver::DriverCapabilities& capabilities,
                                db::sql_split::StatementReader& reader, RestoreErrorPolicy policy,
                                const RestoreProgressCallback& progress,
                                const StatementNaming& naming = {});

using DriverGetter =
    std::function<std::expected<std::shared_ptr<db::driver::Driver>, std::string>()>;

// The whole job: the driver, the file, a session in `target` (a PostgreSQL-family target is then
// the one schema on the search path), and the statement loop. A text when the loop cannot start.
std::expected<RestoreRunResult, std::string> open_restore_file(
    const DriverGetter& driver, const std::filesystem::path& file,
    const std::optional<std::string>& target, RestoreErrorPolicy policy, RestoreProgress& progress);

// The DuckDB driver behind the statement log, or null for another engine.
const db::duckdb::DuckDbDriver* duckdb_driver_of(const db::driver::Driver& driver);

// A DuckDB backup folder into an empty DuckDB database.
struct DuckDbRestored {
    std::uint64_t tables = 0;
    std::chrono::nanoseconds elapsed{0};
};
struct RestoreStopped {};
using DuckDbRestoreFailure = std::variant<RestoreStopped, std::string>;
// Stops on `progress.stop_requested`; the import statement's handle sits in the progress's slot.
std::expected<DuckDbRestored, DuckDbRestoreFailure> restore_duckdb_job(
    const DriverGetter& driver, const std::filesystem::path& folder, RestoreProgress& progress);

// "Statement 3 failed: …\n<snippet>".
std::string statement_error_text(const StatementError& error);
// Every kept entry, a blank line between, and a last line with how many more were not kept.
// Built only when the user copies.
std::string skipped_copy_text(const SkippedStatements& skipped);
// The first `count` kept entries, as the done page shows them collapsed.
std::string skipped_shown_text(const SkippedStatements& skipped, std::size_t count);

// The final texts of a run that did not finish, each saying how many statements ran.
std::string run_end_text(const RestoreRunResult& result);
struct RestoreNotice {
    bool warning = false;
    std::string text;
};
RestoreNotice finished_notice(const RestoreRunResult& result);
RestoreNotice duckdb_finished_notice(const DuckDbRestored& restored);
std::string duckdb_stopped_text();
// Seconds with one decimal: 12.5.
std::string seconds_text(std::chrono::nanoseconds elapsed);

}  // namespace velmo::transfer::backup
