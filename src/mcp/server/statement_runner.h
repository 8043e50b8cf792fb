#pragma once

// Runs AI statements one at a time per connection and client on a session the client keeps, on
// a worker thread, giving up at the time limit or on cancellation and then stopping the statement
// on the server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/driver/exit_turns.h"
#include "db/driver/query_session.h"
#include "db/driver/row_writer.h"
#include "mcp/server/blocking_pool.h"
#include "mcp/server/session_shelf.h"
#include "mcp/tools/tool_error.h"

namespace velmo::mcp::server {

// Opens a read-only session in a database (none: the connection's default).
using SessionFactory =
    std::function<std::expected<std::unique_ptr<db::driver::QuerySession>, db::driver::DbError>(
        const std::optional<std::string>&)>;

// How a statement is wrapped. Transaction: `before` begins one and `after` rolls it back, never a
// commit. Wrapped: `before` switches a mode on and `after` off again (a SQL Server plan).
struct StatementGuard {
    enum class Kind : std::uint8_t { Transaction, Wrapped };
    Kind kind = Kind::Transaction;
    std::string before;
    std::string after;
};

// A check the session runs before the statement, in its transaction and exchange; the refusal
// answers when the check refuses, with what the check found after it where it named that.
struct StatementVouch {
    db::driver::RunOptions::LeadingCheck check;
    ToolError refusal;
    // The read's rollback sets every session setting back (PostgreSQL), so its session may serve
    // the next client; MariaDB's user variables outlive it.
    bool rollback_resets_session = true;
};

struct StatementJob {
    std::optional<StatementGuard> guard;  // none: the statement runs as it is
    std::string connection_id;
    std::string statement;
    std::optional<std::string> database;
    SessionFactory open_session;
    std::uint64_t row_limit = 0;
    std::optional<std::chrono::milliseconds>
        server_time_limit{};  // told to the server where it can be
    // Where the rows go as they are decoded, for a driver that can; the caller's to read once
    // the statement has answered.
    std::shared_ptr<db::driver::RowWriter> rows_to{};
    // The connection manager's settings generation of the connection, read before its record
    // and driver: a session kept from another one, opened before the user edited the
    // connection, is not used again.
    std::uint64_t settings = 0;
    std::optional<StatementVouch> vouch{};
    // The statement is one of our own over the server's catalogue (RunOptions'
    // catalogue_lookup).
    bool catalogue_lookup = false;
};

// The first cell of the first row as a row count.
std::optional<std::uint64_t> first_count(const db::driver::QueryResult& result);

struct AiSessionSlot {
    std::mutex mutex;
    std::optional<std::string> database;
    std::uint64_t settings = 0;  // of the kept session's connection, as StatementJob's
    std::unique_ptr<db::driver::QuerySession> session;
    std::chrono::steady_clock::time_point last_use{};
    // The kept session may serve the next client once this one has gone.
    bool passes_on = false;
    std::string connection_id;
    std::shared_ptr<SessionShelf> shelf;  // where it goes then, and where a slot finds one
};

// One per connected client: its busy connections and its kept sessions.
class AiSessionPool {
  public:
    // `shelf`: where the sessions that may serve the next client go when this one has gone.
    explicit AiSessionPool(std::shared_ptr<SessionShelf> shelf = nullptr)
        : shelf_(std::move(shelf)) {}
    // False when a statement of this client already runs on the connection.
    bool claim(const std::string& connection_id);
    void release(const std::string& connection_id);
    std::shared_ptr<AiSessionSlot> slot(const std::string& connection_id);
    // The database this client's calls on a connection use when they name none, as chosen for
    // the connection's configured database under its settings generation (a database switch
    // changes what there is to choose from); it goes with the kept session, so the next call
    // after an idle sweep chooses again.
    std::optional<std::optional<std::string>> known_default(
        const std::string& connection_id, const std::optional<std::string>& configured,
        std::uint64_t settings);
    void keep_default(const std::string& connection_id,
                      const std::optional<std::string>& configured, std::uint64_t settings,
                      const std::optional<std::string>& database);
    // Takes the sessions unused for `idle` or longer out of their slots, and where
    // `settings_now` is given those of older settings, for the caller to close (closing may wait
    // on the network); a slot in use is skipped.
    std::vector<std::unique_ptr<db::driver::QuerySession>> take_idle(
        std::chrono::steady_clock::duration idle, const SettingsNow& settings_now = {});
    // Closes every session (the client has gone), but those that pass on to the shelf.
    void close_all();

  private:
    std::shared_ptr<SessionShelf> shelf_;
    std::mutex busy_mutex_;
    std::set<std::string> busy_;
    std::mutex slots_mutex_;
    std::map<std::string, std::shared_ptr<AiSessionSlot>> slots_;
    struct ChosenDefault {
        std::optional<std::string> configured;
        std::uint64_t settings = 0;
        std::optional<std::string> database;
    };
    std::mutex defaults_mutex_;
    std::map<std::string, ChosenDefault> defaults_;
};

// Drops the sessions on a blocking worker and returns at once.
void close_sessions_in_background(std::vector<std::unique_ptr<db::driver::QuerySession>> sessions);

using RunOutcome = std::expected<db::driver::QueryResult, ToolError>;

// What `limit` leaves after `elapsed`, never below zero, kept to the millisecond: 2.4 s of
// preparation leave 27.6 s of 30, which a timeout text names as 27 whole seconds.
std::chrono::milliseconds remaining_time(std::chrono::seconds limit,
                                         std::chrono::steady_clock::duration elapsed);
// The whole seconds a timeout text names for a limit.
std::int64_t whole_seconds(std::chrono::milliseconds limit);

RunOutcome run_on_connection(StatementJob job, std::chrono::milliseconds time_limit,
                             const std::shared_ptr<AiSessionPool>& pool,
                             const CancelSignal& cancel);

// Wakes the calls waiting under `signal`; called after setting it, so a cancellation needs no
// waiter to look at the flag from time to time.
void wake_cancelled(const CancelSignal& signal);

namespace detail {

// While alive, a cancellation of `signal` notifies `wake` (taking `mutex` first, so a waiter that
// checked the flag under it cannot miss the notice), or runs `on_cancel`. `on_cancel` runs
// inside `wake_cancelled` and must neither block nor end a watch.
class CancelWatch {
  public:
    CancelWatch(const CancelSignal& signal, std::mutex& mutex, std::condition_variable& wake);
    CancelWatch(const CancelSignal& signal, std::function<void()> on_cancel);
    ~CancelWatch();
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    const std::atomic<bool>* signal;
    std::function<void()> on_cancel;
};

// Where a running statement's cancel handle is kept, for a call that gives up.
struct CancelSlot {
    std::mutex mutex;
    std::shared_ptr<db::driver::CancelHandle> handle;
    // The job's statement, so that a cancel never stops another one of the session.
    db::driver::StatementTicket ticket = 0;
};
// Stops the statement on the server from a thread of its own (the cancel request may block).
void cancel_in_background(const std::shared_ptr<CancelSlot>& slot);
// Runs a job's statement on the client's kept session, with one retry on a lost session.
RunOutcome run_statement_on_slot(const StatementJob& job, AiSessionSlot& slot,
                                 const std::atomic<bool>& gave_up, CancelSlot& cancel_slot);

// The result of a worker job, handed to the waiting call.
template <typename T>
struct Handoff {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> value;

    void deliver(T outcome) {
        {
            std::lock_guard lock(mutex);
            value = std::move(outcome);
        }
        done.notify_all();
    }
};

// Waits for the job's result, the limit or the cancellation (which sets `cancelled`), asleep
// until one of them comes.
template <typename T>
std::optional<T> wait_for(Handoff<T>& handoff, std::chrono::milliseconds limit,
                          const CancelSignal& cancel, bool* cancelled) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<CancelWatch> watch;
    if (cancel) watch.emplace(cancel, handoff.mutex, handoff.done);
    std::unique_lock lock(handoff.mutex);
    const auto cancelled_now = [&] { return cancel && cancel->load(); };
    // Asleep until the answer, the deadline or `wake_cancelled`: nothing looks from time to time.
    handoff.done.wait_until(lock, deadline, [&] { return handoff.value || cancelled_now(); });
    if (handoff.value) return std::move(handoff.value);
    if (cancelled_now()) *cancelled = true;
    return std::nullopt;
}

// The INTERNAL_ERROR of the job numbered `job` that ended by a fault, with the fault's text
// when it has one.
ToolError task_failure(std::uint64_t job, std::optional<std::string_view> what);
std::uint64_t next_job_number();

// Runs a job, turning a fault into its answer, so that neither the worker nor the program ends.
template <typename Outcome, typename Job>
Outcome guarded_job(Job&& job) {
    const auto number = next_job_number();
    try {
        return std::forward<Job>(job)();
    } catch (const std::exception& e) {
        return std::unexpected(task_failure(number, e.what()));
    } catch (...) {
        return std::unexpected(task_failure(number, std::nullopt));
    }
}

}  // namespace detail

// A blocking job raced against the limit and the cancellation; the job runs on to its end on its
// worker thread and a result nobody waits for is dropped.
template <typename T>
std::expected<T, ToolError> run_limited_step(std::function<std::expected<T, ToolError>()> job,
                                             std::chrono::milliseconds limit,
                                             const CancelSignal& cancel) {
    using Outcome = std::expected<T, ToolError>;
    auto handoff = std::make_shared<detail::Handoff<Outcome>>();
    // The job may be in TLS code: the exit waits for it from here on, so one whose worker has not
    // started yet counts too, and none starts once the exit has begun.
    auto turn = std::make_shared<std::optional<db::driver::ExitTurn>>(db::driver::take_exit_turn());
    if (!*turn) return std::unexpected(tool_error("CANCELLED", "The request was cancelled."));
    const bool started = run_blocking([job = std::move(job), handoff, turn] {
        auto outcome = detail::guarded_job<Outcome>(job);
        // A failure once the quit has run its wakes is most often a wake shutting the connection; a
        // server error that merely arrives then is answered as cancelled too, never as done.
        if (!outcome && db::driver::exit_has_begun())
            outcome = std::unexpected(tool_error("CANCELLED", "The request was cancelled."));
        turn->reset();
        handoff->deliver(std::move(outcome));
    });
    if (!started) return std::unexpected(tool_error(kWorkersBusyCode, kWorkersBusyText));
    bool cancelled = false;
    if (auto outcome = detail::wait_for(*handoff, limit, cancel, &cancelled))
        return std::move(*outcome);
    if (cancelled) return std::unexpected(tool_error("CANCELLED", "The request was cancelled."));
    return std::unexpected(tool_error(
        "TIMEOUT",
        "The request did not finish within " + std::to_string(whole_seconds(limit)) + " seconds."));
}

}  // namespace velmo::mcp::server
