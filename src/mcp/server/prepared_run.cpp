#include "mcp/server/prepared_run.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "db/driver/exit_turns.h"
#include "mcp/server/blocking_pool.h"
#include "mcp/server/deadline_timer.h"

namespace velmo::mcp::server {
namespace {

using Clock = std::chrono::steady_clock;

thread_local bool start_here = false;

constexpr std::string_view kBusy =
    "Another statement is still running on this connection; retry after it finishes.";

// One run, shared by its worker, its deadline and its cancellation; whoever ends the call first
// takes `done`, under `mutex`.
struct PreparedCall {
    std::mutex mutex;
    PreparedDone done;
    bool answered = false;
    bool running = false;  // the statement runs, until `deadline`
    std::chrono::seconds limit{0};
    std::chrono::milliseconds statement_limit{0};
    Clock::time_point deadline{};  // of the step now on
    CancelSignal cancel;
    std::atomic<bool> gave_up{false};
    std::shared_ptr<detail::CancelSlot> cancel_slot = std::make_shared<detail::CancelSlot>();
    // Ended by whoever answers, outside `mutex` (a cancellation runs under the watch's own lock).
    std::unique_ptr<detail::CancelWatch> watch;
    std::optional<DeadlineId> timer;
};

void end_watches(PreparedCall& call) {
    std::unique_ptr<detail::CancelWatch> watch;
    std::optional<DeadlineId> timer;
    {
        std::lock_guard lock(call.mutex);
        watch = std::move(call.watch);
        timer = std::exchange(call.timer, std::nullopt);
    }
    watch.reset();
    if (timer) disarm_deadline(*timer);
}

// Takes the answer; false when the call was answered already.
bool take_answer(PreparedCall& call, PreparedDone* done) {
    if (call.answered) return false;
    call.answered = true;
    *done = std::move(call.done);
    return true;
}

PreparedRun given_up(const PreparedCall& call, bool cancelled) {
    const ToolError cancelled_error = tool_error("CANCELLED", "The request was cancelled.");
    if (!call.running) {
        if (cancelled) return {cancelled_error, std::nullopt};
        return {tool_error("TIMEOUT", fmt::format("The request did not finish within {} seconds.",
                                                  call.limit.count())),
                std::nullopt};
    }
    if (cancelled) return {std::nullopt, RunOutcome(std::unexpected(cancelled_error))};
    return {std::nullopt,
            RunOutcome(std::unexpected(
                tool_error("TIMEOUT", fmt::format("The statement did not finish within {} seconds.",
                                                  whole_seconds(call.statement_limit)))))};
}

// At a deadline or a cancellation: the call is answered on a worker, and a statement that runs
// is stopped on the server; it keeps its connection busy until it has stopped.
void give_up(const std::shared_ptr<PreparedCall>& call) {
    PreparedDone done;
    PreparedRun outcome;
    bool running = false;
    {
        std::lock_guard lock(call->mutex);
        const bool cancelled = call->cancel && call->cancel->load();
        // A deadline of the preparation passed after the statement had its own, later one.
        if (!cancelled && Clock::now() < call->deadline) return;
        if (!take_answer(*call, &done)) return;
        outcome = given_up(*call, cancelled);
        running = call->running;
    }
    if (running) {
        call->gave_up.store(true);
        detail::cancel_in_background(call->cancel_slot);
    }
    run_blocking_owed([call, done = std::move(done), outcome = std::move(outcome)]() mutable {
        end_watches(*call);
        done(std::move(outcome));
    });
}

// Arms the call's deadline as it stands, in place of the one armed before.
void arm(const std::shared_ptr<PreparedCall>& call, Clock::time_point when) {
    const auto armed = arm_deadline(when, [call] { give_up(call); });
    std::optional<DeadlineId> dropped = armed;
    {
        std::lock_guard lock(call->mutex);
        if (!call->answered) dropped = std::exchange(call->timer, armed);
    }
    if (dropped) disarm_deadline(*dropped);
}

void watch_cancellation(const std::shared_ptr<PreparedCall>& call) {
    if (!call->cancel) return;
    auto watch = std::make_unique<detail::CancelWatch>(call->cancel,
                                                       [weak = std::weak_ptr<PreparedCall>(call)] {
                                                           if (auto alive = weak.lock())
                                                               give_up(alive);
                                                       });
    {
        std::lock_guard lock(call->mutex);
        if (!call->answered) call->watch = std::move(watch);
    }
    watch.reset();
    // Cancelled before the watch stood.
    if (call->cancel->load()) give_up(call);
}

using Prepared = std::expected<std::optional<StatementJob>, ToolError>;

void run_on_worker(const std::shared_ptr<PreparedCall>& call, const PrepareStatement& prepare,
                   const std::shared_ptr<AiSessionPool>& pool, Clock::time_point start) {
    Prepared job = detail::guarded_job<Prepared>(prepare);
    PreparedDone done;
    PreparedRun settled;
    bool settles = true;
    Clock::time_point statement_deadline{};
    bool rearm = false;
    {
        std::lock_guard lock(call->mutex);
        // A call answered already starts nothing and takes no connection.
        if (call->answered) return;
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): read only once both are checked
        const bool claimed = job && *job && pool->claim((*job)->connection_id);
        if (!job) {
            settled.prepare_failure = std::move(job.error());
        } else if (*job && !claimed) {
            settled.rows = std::unexpected(tool_error("BUSY", kBusy));
        } else if (claimed) {
            const auto now = Clock::now();
            call->statement_limit = remaining_time(call->limit, now - start);
            statement_deadline = now + call->statement_limit;
            rearm = statement_deadline > call->deadline;
            call->deadline = statement_deadline;
            call->running = true;
            settles = false;
        }
        if (settles) take_answer(*call, &done);
    }
    if (settles) {
        end_watches(*call);
        done(std::move(settled));
        return;
    }
    // What is left is counted in whole milliseconds, so the statement's deadline falls at most a
    // millisecond before the preparation's, whose timer serves it (give_up reads the deadline
    // set above); only a statement that starts past the preparation's deadline is armed anew.
    if (rearm) arm(call, statement_deadline);
    // The claim ends when the statement really ends, not when the call stops waiting.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a claimed statement gets here
    const auto& statement = **job;
    auto slot = pool->slot(statement.connection_id);
    RunOutcome outcome = detail::guarded_job<RunOutcome>([&] {
        return detail::run_statement_on_slot(statement, *slot, call->gave_up, *call->cancel_slot);
    });
    pool->release(statement.connection_id);
    {
        std::lock_guard lock(call->mutex);
        if (!take_answer(*call, &done)) return;
    }
    end_watches(*call);
    done(PreparedRun{std::nullopt, std::move(outcome)});
}

}  // namespace

void start_prepared_run(PrepareStatement prepare, std::chrono::seconds limit,
                        const std::shared_ptr<AiSessionPool>& pool, const CancelSignal& cancel,
                        PreparedDone done) {
    const auto start = Clock::now();
    auto call = std::make_shared<PreparedCall>();
    call->done = std::move(done);
    call->limit = limit;
    call->deadline = start + limit;
    call->cancel = cancel;
    // The preparation and the statement may be in TLS code, on a worker that runs on after the
    // call has given up: the exit waits for them from here on, and none starts once it has begun.
    auto turn = db::driver::take_exit_turn();
    if (!turn) {
        call->done(
            PreparedRun{tool_error("CANCELLED", "The request was cancelled."), std::nullopt});
        return;
    }
    arm(call, call->deadline);
    watch_cancellation(call);
    if (std::exchange(start_here, false)) {
        run_on_worker(call, prepare, pool, start);
        return;
    }
    if (run_blocking([call, prepare = std::move(prepare), pool = pool, start,
                      turn = std::make_shared<db::driver::ExitTurn>(std::move(*turn))]() mutable {
            run_on_worker(call, prepare, pool, start);
            // The session or driver this worker held last has closed by now.
            call.reset();
            prepare = {};
            pool.reset();
            turn.reset();
        }))
        return;
    PreparedDone refused;
    {
        std::lock_guard lock(call->mutex);
        if (!take_answer(*call, &refused)) return;
    }
    end_watches(*call);
    refused(PreparedRun{tool_error(kWorkersBusyCode, kWorkersBusyText), std::nullopt});
}

void run_here(const std::function<void()>& body) {
    struct Reset {
        ~Reset() { start_here = false; }
    } reset;
    start_here = true;
    body();
}

PreparedRun run_prepared_on_connection(PrepareStatement prepare, std::chrono::seconds limit,
                                       const std::shared_ptr<AiSessionPool>& pool,
                                       const CancelSignal& cancel) {
    auto handoff = std::make_shared<detail::Handoff<PreparedRun>>();
    start_prepared_run(std::move(prepare), limit, pool, cancel,
                       [handoff](PreparedRun run) { handoff->deliver(std::move(run)); });
    std::unique_lock lock(handoff->mutex);
    handoff->done.wait(lock, [&] { return handoff->value.has_value(); });
    // The wait ends only once the value is there.
    return std::move(handoff->value).value_or(PreparedRun{});
}

}  // namespace velmo::mcp::server
