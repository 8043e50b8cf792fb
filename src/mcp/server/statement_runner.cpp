#include "mcp/server/statement_runner.h"

#include <fmt/format.h>

#include <condition_variable>
#include <utility>
#include <vector>

#include "db/driver/exit_turns.h"
#include "lib/decimal_text.h"
#include "lib/white_space.h"

namespace velmo::mcp::server {
namespace {

using db::driver::DbError;
using db::driver::QueryResult;
using db::driver::RunOptions;
using db::driver::StatementTicket;

using detail::CancelSlot;
using detail::Handoff;
using detail::wait_for;

// `fresh`: a session that was lost is not followed by one another client left.
std::expected<void, ToolError> ensure_session(AiSessionSlot& slot, const StatementJob& job,
                                              bool fresh = false) {
    if (slot.session && slot.database == job.database && slot.settings == job.settings) return {};
    slot.session.reset();
    slot.database = job.database;
    slot.settings = job.settings;
    if (slot.shelf && !fresh) {
        SessionShelf::Sessions stale;
        slot.session = slot.shelf->take(slot.connection_id, job.database, job.settings, &stale);
        close_sessions_in_background(std::move(stale));
        if (slot.session) {
            slot.passes_on = true;
            return {};
        }
    }
    auto opened = job.open_session(job.database);
    if (!opened) return std::unexpected(db_error(opened.error()));
    slot.session = std::move(*opened);
    // Only where each read's ROLLBACK sets every session setting back is nothing of one client's
    // reads left for the next.
    slot.passes_on = job.vouch && job.vouch->rollback_resets_session;
    return {};
}

// The tickets of one attempt's statements, in the order they run.
struct AttemptTickets {
    StatementTicket before = 0;  // the guard's opening statement
    StatementTicket job = 0;
};

// One attempt; `unusable` says the session must not be kept.
// `unvouched` is set where the job's vouch refused the statement, which did not run, to what the
// check named as found (empty where it named nothing).
std::expected<QueryResult, DbError> attempt(db::driver::QuerySession& session,
                                            const StatementJob& job, bool* unusable,
                                            bool* rollback_failed,
                                            std::optional<std::string>* unvouched,
                                            const AttemptTickets& tickets) {
    const auto under = [](StatementTicket ticket) {
        RunOptions options;
        if (ticket != 0) options.ticket = ticket;
        return options;
    };
    RunOptions statement_options = under(tickets.job);
    statement_options.max_rows = job.row_limit;
    statement_options.time_limit = job.server_time_limit;
    statement_options.rows_to = job.rows_to.get();
    statement_options.catalogue_lookup = job.catalogue_lookup;
    // The check runs under the statement's ticket, so a Stop during it keeps the statement from
    // starting.
    std::optional<db::driver::RunOptions::LeadingCheck> check;
    if (job.vouch) {
        check = job.vouch->check;
        check->refused = false;
        statement_options.check = &*check;
    }
    const auto judged = [&](std::expected<QueryResult, DbError> outcome) {
        if (check && check->refused) {
            *unvouched = check->found;
            return std::expected<QueryResult, DbError>(std::unexpected(DbError::cancelled()));
        }
        return outcome;
    };
    if (!job.guard) return judged(session.execute(job.statement, statement_options));
    if (auto begun = session.execute(job.guard->before, under(tickets.before)); !begun) {
        *unusable = true;
        return std::unexpected(std::move(begun.error()));
    }
    auto outcome = judged(session.execute(job.statement, statement_options));
    const bool ended = session.execute(job.guard->after, RunOptions{}).has_value();
    if (ended) return outcome;
    *unusable = true;
    if (job.guard->kind == StatementGuard::Kind::Wrapped) return outcome;
    *rollback_failed = true;
    if (outcome)
        return std::unexpected(
            DbError::session_lost("Could not roll back the read-only guard transaction"));
    return outcome;
}

ToolError cancelled_text() {
    return tool_error("CANCELLED", "The statement was cancelled.");
}

}  // namespace

bool AiSessionPool::claim(const std::string& connection_id) {
    std::lock_guard lock(busy_mutex_);
    return busy_.insert(connection_id).second;
}

void AiSessionPool::release(const std::string& connection_id) {
    std::lock_guard lock(busy_mutex_);
    busy_.erase(connection_id);
}

std::shared_ptr<AiSessionSlot> AiSessionPool::slot(const std::string& connection_id) {
    std::lock_guard lock(slots_mutex_);
    auto& slot = slots_[connection_id];
    if (!slot) {
        slot = std::make_shared<AiSessionSlot>();
        slot->connection_id = connection_id;
        slot->shelf = shelf_;
    }
    return slot;
}

std::optional<std::optional<std::string>> AiSessionPool::known_default(
    const std::string& connection_id, const std::optional<std::string>& configured,
    std::uint64_t settings) {
    std::lock_guard lock(defaults_mutex_);
    const auto found = defaults_.find(connection_id);
    if (found == defaults_.end() || found->second.configured != configured ||
        found->second.settings != settings)
        return std::nullopt;
    return found->second.database;
}

void AiSessionPool::keep_default(const std::string& connection_id,
                                 const std::optional<std::string>& configured,
                                 std::uint64_t settings,
                                 const std::optional<std::string>& database) {
    std::lock_guard lock(defaults_mutex_);
    defaults_[connection_id] = ChosenDefault{configured, settings, database};
}

std::vector<std::unique_ptr<db::driver::QuerySession>> AiSessionPool::take_idle(
    std::chrono::steady_clock::duration idle, const SettingsNow& settings_now) {
    std::vector<std::pair<std::string, std::shared_ptr<AiSessionSlot>>> slots;
    {
        std::lock_guard lock(slots_mutex_);
        for (auto& [id, slot] : slots_) slots.emplace_back(id, slot);
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<db::driver::QuerySession>> taken;
    for (auto& [id, slot] : slots) {
        std::unique_lock lock(slot->mutex, std::try_to_lock);
        if (!lock.owns_lock()) continue;
        const bool outdated = settings_now && slot->session && settings_now(id) != slot->settings;
        if (!outdated && now - slot->last_use < idle) continue;
        if (slot->session) taken.push_back(std::move(slot->session));
        std::lock_guard defaults(defaults_mutex_);
        defaults_.erase(id);
    }
    return taken;
}

void close_sessions_in_background(std::vector<std::unique_ptr<db::driver::QuerySession>> sessions) {
    if (sessions.empty()) return;
    auto held = std::make_shared<decltype(sessions)>(std::move(sessions));
    run_blocking_owed([held] { held->clear(); });
}

void AiSessionPool::close_all() {
    std::map<std::string, std::shared_ptr<AiSessionSlot>> slots;
    {
        std::lock_guard lock(slots_mutex_);
        slots.swap(slots_);
    }
    {
        std::lock_guard lock(defaults_mutex_);
        defaults_.clear();
    }
    SessionShelf::Sessions unshelved;
    for (auto& [id, slot] : slots) {
        std::lock_guard lock(slot->mutex);
        if (shelf_ && slot->passes_on && slot->session)
            for (auto& left : shelf_->put({id, slot->database, slot->settings,
                                           std::move(slot->session), slot->last_use}))
                unshelved.push_back(std::move(left));
        slot->session.reset();
    }
    close_sessions_in_background(std::move(unshelved));
}

std::chrono::milliseconds remaining_time(std::chrono::seconds limit,
                                         std::chrono::steady_clock::duration elapsed) {
    const auto used = std::chrono::ceil<std::chrono::milliseconds>(elapsed);
    return std::max(std::chrono::milliseconds(0), limit - used);
}

std::int64_t whole_seconds(std::chrono::milliseconds limit) {
    return std::chrono::floor<std::chrono::seconds>(limit).count();
}

std::optional<std::uint64_t> first_count(const db::driver::QueryResult& result) {
    const auto* cell = result.first_cell();
    if (!cell) return std::nullopt;
    using db::driver::CellKind;
    switch (cell->kind()) {
        case CellKind::Int:
            if (cell->as_int() < 0) return std::nullopt;
            return static_cast<std::uint64_t>(cell->as_int());
        case CellKind::UInt:
            return cell->as_uint();
        case CellKind::Text:
            return lib::parse_unsigned_decimal(lib::trim_white_space(cell->payload()));
        default:
            return std::nullopt;
    }
}

RunOutcome run_on_connection(StatementJob job, std::chrono::milliseconds time_limit,
                             const std::shared_ptr<AiSessionPool>& pool,
                             const CancelSignal& cancel) {
    if (!pool->claim(job.connection_id))
        return std::unexpected(
            tool_error("BUSY",
                       "Another statement is still running on this connection; retry after it "
                       "finishes."));
    auto slot = pool->slot(job.connection_id);
    auto gave_up = std::make_shared<std::atomic<bool>>(false);
    auto cancel_slot = std::make_shared<CancelSlot>();
    auto handoff = std::make_shared<Handoff<RunOutcome>>();
    // The claim ends when the statement really ends, not when the call stops waiting.
    const std::string connection_id = job.connection_id;
    // The statement and the closings after it are TLS work the exit waits for, from here on so
    // that a worker yet to start counts too; none starts once the exit has begun.
    auto turn = std::make_shared<std::optional<db::driver::ExitTurn>>(db::driver::take_exit_turn());
    if (!*turn) {
        pool->release(connection_id);
        return std::unexpected(cancelled_text());
    }
    const bool started = run_blocking(
        [job = std::move(job), pool = pool, slot, gave_up, cancel_slot, handoff, turn]() mutable {
            RunOutcome outcome = detail::guarded_job<RunOutcome>(
                [&] { return detail::run_statement_on_slot(job, *slot, *gave_up, *cancel_slot); });
            pool->release(job.connection_id);
            // Where this worker holds the last hold on the session or its driver, they close here,
            // before the answer: a caller that then ends the process never races their closing.
            job = StatementJob{};
            slot.reset();
            pool.reset();
            turn->reset();
            handoff->deliver(std::move(outcome));
        });
    if (!started) {
        pool->release(connection_id);
        return std::unexpected(tool_error(kWorkersBusyCode, kWorkersBusyText));
    }

    bool cancelled = false;
    if (auto outcome = wait_for(*handoff, time_limit, cancel, &cancelled))
        return std::move(*outcome);
    gave_up->store(true);
    detail::cancel_in_background(cancel_slot);
    if (cancelled) return std::unexpected(tool_error("CANCELLED", "The request was cancelled."));
    return std::unexpected(tool_error(
        "TIMEOUT",
        fmt::format("The statement did not finish within {} seconds.", whole_seconds(time_limit))));
}

namespace detail {

namespace {

// The calls waiting now, each with the cancel flag it watches.
struct CancelWatches {
    std::mutex mutex;
    std::vector<const CancelWatch*> watches;
};

CancelWatches& cancel_watches() {
    static auto* watches = new CancelWatches;  // never destroyed: workers may outlive main
    return *watches;
}

}  // namespace

CancelWatch::CancelWatch(const CancelSignal& flag, std::mutex& lock, std::condition_variable& cv)
    : CancelWatch(flag, [&lock, &cv] {
          { std::lock_guard waiting(lock); }
          cv.notify_all();
      }) {}

CancelWatch::CancelWatch(const CancelSignal& flag, std::function<void()> action)
    : signal(flag.get()), on_cancel(std::move(action)) {
    auto& all = cancel_watches();
    std::lock_guard guard(all.mutex);
    all.watches.push_back(this);
}

void cancel_in_background(const std::shared_ptr<CancelSlot>& slot) {
    // The cancel request may go over TLS: the exit waits for it, and once the exit has begun it
    // is not sent.
    (void)db::driver::run_detached_in_turn([slot] {
        std::lock_guard lock(slot->mutex);
        // Nobody waits for the outcome: the statement's own answer tells how it ended. One not
        // sent yet is kept from being sent.
        if (!slot->handle) return;
        (void)slot->handle->cancel_statement(slot->ticket);
    });
}

namespace {

RunOutcome run_on_slot(const StatementJob& job, AiSessionSlot& slot,
                       const std::atomic<bool>& gave_up, CancelSlot& cancel_slot) {
    std::lock_guard slot_lock(slot.mutex);
    if (gave_up.load()) return std::unexpected(cancelled_text());
    if (auto ready = ensure_session(slot, job); !ready)
        return std::unexpected(std::move(ready.error()));
    // A statement no check vouched for may leave something behind for the next client.
    slot.passes_on = slot.passes_on &&
                     ((job.vouch && job.vouch->rollback_resets_session) || job.catalogue_lookup);
    std::expected<QueryResult, DbError> outcome = std::unexpected(DbError::cancelled());
    for (int attempt_number = 1; attempt_number <= 2; ++attempt_number) {
        if (!slot.session) return std::unexpected(tool_error("INTERNAL_ERROR", "no session"));
        // Taken in the order they run, the job's own last: a cancel names it, and the check that
        // runs with it.
        AttemptTickets tickets;
        if (job.guard) tickets.before = slot.session->take_ticket();
        tickets.job = slot.session->take_ticket();
        {
            std::lock_guard lock(cancel_slot.mutex);
            cancel_slot.handle = slot.session->cancel_handle();
            cancel_slot.ticket = tickets.job;
        }
        if (gave_up.load()) {
            outcome = std::unexpected(DbError::cancelled());
            break;
        }
        bool unusable = false;
        bool rollback_failed = false;
        std::optional<std::string> unvouched;
        outcome = attempt(*slot.session, job, &unusable, &rollback_failed, &unvouched, tickets);
        {
            std::lock_guard lock(cancel_slot.mutex);
            cancel_slot.handle.reset();
            cancel_slot.ticket = 0;
        }
        if (unusable) slot.session.reset();
        // Only a job with a vouch has a check that can refuse it.
        if (unvouched && job.vouch) {
            slot.last_use = std::chrono::steady_clock::now();
            ToolError refusal = job.vouch->refusal;
            if (!unvouched->empty()) refusal.message += fmt::format(" (found {})", *unvouched);
            return std::unexpected(std::move(refusal));
        }
        // A failed rollback means the statement already ran: it is never sent a second time; nor
        // is one the quit shut the connection under.
        if (outcome || !outcome.error().is_session_lost() || rollback_failed ||
            attempt_number == 2 || db::driver::exit_has_begun())
            break;
        slot.session.reset();
        if (auto ready = ensure_session(slot, job, true); !ready)
            return std::unexpected(std::move(ready.error()));
    }
    slot.last_use = std::chrono::steady_clock::now();
    if (gave_up.load()) slot.session.reset();
    if (outcome) return std::move(*outcome);
    if (outcome.error().is_cancelled()) {
        auto cancelled = cancelled_text();
        if (const auto& note = outcome.error().note; !note.empty()) cancelled.message += " " + note;
        return std::unexpected(std::move(cancelled));
    }
    return std::unexpected(db_error(outcome.error()));
}

}  // namespace

RunOutcome run_statement_on_slot(const StatementJob& job, AiSessionSlot& slot,
                                 const std::atomic<bool>& gave_up, CancelSlot& cancel_slot) {
    RunOutcome outcome = run_on_slot(job, slot, gave_up, cancel_slot);
    // A failure once the quit has run its wakes is most often a wake shutting the connection; a
    // server error that merely arrives then is answered as cancelled too, never as done.
    if (!outcome && db::driver::exit_has_begun()) return std::unexpected(cancelled_text());
    return outcome;
}

CancelWatch::~CancelWatch() {
    auto& all = cancel_watches();
    std::lock_guard guard(all.mutex);
    std::erase(all.watches, this);
}

ToolError task_failure(std::uint64_t job, std::optional<std::string_view> what) {
    std::string text = "task " + std::to_string(job) + " panicked";
    if (what)
        text += " with message " +
                Json(std::string(*what)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return internal_error_text(text);
}

std::uint64_t next_job_number() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
}  // namespace detail

void wake_cancelled(const CancelSignal& signal) {
    if (!signal) return;
    auto& all = detail::cancel_watches();
    std::lock_guard guard(all.mutex);
    for (const auto* watch : all.watches)
        if (watch->signal == signal.get()) watch->on_cancel();
}

}  // namespace velmo::mcp::server
