#pragma once

// Runs an AI change: checks once more that the connection is open to AI writes, opens a fresh
// session, wraps two or more statements (or an unasked one) in a transaction where the engine
// allows, enforces the time limit and the cancellation with a watchdog, and says exactly how much
// was applied.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "library/records.h"
#include "mcp/limits/limits.h"
#include "mcp/proposals/proposal.h"
#include "mcp/tools/ai_history.h"
#include "storage/connection_manager.h"

namespace velmo::mcp::proposals {

struct ChangeRequest {
    ChangeStatements change;
    std::string connection_id;
    std::string reason;
    std::optional<std::string> database;
    bool needs_review = false;
    // The kind of database the statements were checked for; none: the connection's.
    std::optional<storage::DbKind> engine = std::nullopt;
};

ChangeRequest change_request(const Proposal& proposal);

using tools::ai_history_entry;
using tools::HistorySink;

// What a run that nobody approved was let through on: each statement whose rows were counted
// may change at most `most_rows` rows. The count ran on another session, whose reading a WHERE
// can tell apart (its read-only mode, its variables), so the server's own count of the change
// decides, before the commit.
struct UnaskedLimit {
    std::vector<bool> counted;  // by statement
    std::uint64_t most_rows = 0;
};

struct RunContext {
    std::string client;
    HistorySink history;
    ChangeApproval approval = ChangeApproval::Approved;
    limits::McpLimits limits;
    CancelSignal cancel;
    std::optional<UnaskedLimit> unasked = std::nullopt;
};

struct StatementDone {
    std::optional<std::uint64_t> affected_rows;
    std::optional<Json> reply;
};
// The rows a table gained while a statement that did not complete ran.
struct PartialWrite {
    std::string table;
    std::uint64_t rows = 0;
};
struct StatementFailed {
    std::string error;
    bool session_lost = false;
    // The server has no transaction to undo a statement stopped part-way (ClickHouse): it may
    // have written some of its rows.
    bool may_have_written = false;
    // Where they could be counted: the INSERT's table, before and after.
    std::optional<PartialWrite> written = std::nullopt;
    // What a stop left of it, when one ended it.
    enum class Stopped : std::uint8_t {
        No,
        NotSent,     // before it was sent: it did not run
        NotRun,      // on the server before it took effect (a blocked command, a killed script)
        MayHaveRun,  // after the server took it: only its answer was lost
    };
    Stopped stopped = Stopped::No;
};

class ChangeRunner {
  public:
    virtual ~ChangeRunner() = default;
    virtual std::size_t statement_count() const = 0;
    virtual std::string statement_text(std::size_t index) const = 0;
    virtual std::expected<StatementDone, StatementFailed> run_statement(std::size_t index) = 0;
    // One transaction word; the error text on failure.
    virtual std::expected<void, std::string> run_sql(const std::string& text) = 0;
    // Asked after each statement that another follows: what a statement changed in how the
    // server lexes text (a procedure or a function may set it), which the later statements
    // were not checked with; none while it holds.
    virtual std::optional<std::string> lexing_changed() { return std::nullopt; }
    // Asked after a rollback: the server's word that it could not undo everything; none when it
    // did.
    virtual std::optional<std::string> rollback_incomplete() { return std::nullopt; }
    // Whether the engine keeps its own running total of the rows written in the transaction, by
    // the statements and all they set off (triggers, rules, cascades).
    virtual bool counts_all_writes() const { return false; }
    // That total now; none when the server did not give it.
    virtual std::optional<std::uint64_t> rows_written() { return std::nullopt; }
};

struct TransactionWords {
    std::string begin;
    std::string commit;
    std::string rollback;
};

enum class RunControl : std::uint8_t { TimedOut = 0, Cancelled = 1, Running = 2 };

// Shared by a run and its watchdog; only the watchdog changes it, at most once.
class RunState {
  public:
    RunControl read() const;
    void set(RunControl value);

  private:
    mutable std::mutex mutex_;
    RunControl value_ = RunControl::Running;
};

// Watches one run: cancels the session's statement when the time limit passes or the
// cancellation fires. Ends, untouched, within about 50 ms of being destroyed.
class Watchdog {
  public:
    // `stop_statement` cancels what the session runs; it is called at most once.
    Watchdog(std::function<void()> stop_statement, std::chrono::milliseconds time_limit,
             CancelSignal cancel);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    const std::shared_ptr<RunState>& control() const { return control_; }

  private:
    struct Shared;
    std::shared_ptr<RunState> control_;
    std::shared_ptr<Shared> shared_;
};

ChangeOutcome run_statements(ChangeRunner& runner, const std::optional<TransactionWords>& words,
                             const RunState& control, std::chrono::milliseconds time_limit,
                             const std::string& connection_id,
                             const std::optional<std::string>& database, const RunContext& run);

// The transaction words of `statements` on a connection of `kind`; `even_one`: also for a single
// statement.
std::optional<TransactionWords> transaction_words(storage::DbKind kind,
                                                  const std::vector<std::string>& statements,
                                                  bool even_one = false);

ChangeOutcome run_in_transaction(storage::ConnectionManager& manager, const ChangeRequest& request,
                                 const RunContext& run);

}  // namespace velmo::mcp::proposals
