/*
 * Keeps proposals in a map by id and moves them from pending to a final status, through a user's
 * decision, the end of a run or expiry. No timer runs here: the public calls that read or decide
 * sweep first, so they see up-to-date statuses. mutex_ guards the entries and the clock, and
 * changed_ wakes the waiting tool calls. sender_mutex_ guards the event sender alone, and notices
 * go out after mutex_ is released, so a slow send does not block the store.
 */
#include "mcp/proposals/proposal_store.h"

#include <algorithm>
#include <optional>

#include "mcp/server/statement_runner.h"

namespace velmo::mcp::proposals {
namespace {

bool whole_seconds_at_least(ProposalStore::Clock::duration elapsed, std::chrono::seconds limit) {
    // The cast drops the fraction: 599.9 s counts as 599 and is still under a limit of 600, while
    // 600.0 s reaches it.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= limit;
}

}  // namespace

std::string DecisionRefused::reason() const {
    if (!status) return "no proposal has this id";
    return "the proposal is already " + std::string(status_word_text(*status));
}

void ProposalStore::set_event_sender(std::optional<McpEventSender> sender) {
    std::lock_guard lock(sender_mutex_);
    sender_ = std::move(sender);
}

void ProposalStore::set_clock(std::function<Clock::time_point()> now) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(now);
}

// Callers hold mutex_, which guards clock_. A clock that called back into the store would
// therefore deadlock.
ProposalStore::Clock::time_point ProposalStore::now() const {
    return clock_ ? clock_() : Clock::now();
}

void ProposalStore::notify_changed() {
    std::lock_guard lock(sender_mutex_);
    if (sender_) sender_->send(ProposalsChanged{});
}

// Needs mutex_ held. Returns whether anything changed, so that the caller can send the notice once
// it has let go of the lock.
bool ProposalStore::sweep_locked(Clock::time_point now) {
    bool changed = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto& finished = it->second.finished;
        if (finished && whole_seconds_at_least(now - *finished, kFinishedLifetime)) {
            it = entries_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (auto& [id, entry] : entries_) {
        if (entry.proposal.status.word != StatusWord::Pending) continue;
        if (!whole_seconds_at_least(now - entry.created, kPendingLifetime)) continue;
        entry.proposal.status = ProposalStatus::expired();
        // Starts the second lifetime: a proposal that expires now stays readable as expired for
        // another 1800 s before a sweep erases it.
        entry.finished = now;
        changed = true;
    }
    if (changed) changed_.notify_all();
    return changed;
}

void ProposalStore::sweep() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = sweep_locked(now());
    }
    if (changed) notify_changed();
}

std::uint64_t ProposalStore::insert(Proposal proposal) {
    sweep();
    // The first id is 1, which leaves 0 to mean a proposal that was not stored. Ids only grow, so
    // map order is also the order in which they were given.
    const auto id = next_id_.fetch_add(1) + 1;
    proposal.id = id;
    {
        std::lock_guard lock(mutex_);
        entries_.emplace(id, Entry{std::move(proposal), now(), std::nullopt});
    }
    notify_changed();
    return id;
}

std::vector<Proposal> ProposalStore::list_pending() {
    sweep();
    std::vector<Proposal> pending;
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_)
        if (entry.proposal.status.word == StatusWord::Pending) pending.push_back(entry.proposal);
    return pending;
}

std::optional<Proposal> ProposalStore::snapshot(std::uint64_t id) {
    sweep();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.proposal;
}

std::expected<Proposal, DecisionRefused> ProposalStore::decide(std::uint64_t id, bool approve,
                                                               std::optional<std::string> note) {
    // A proposal past its 600 s becomes expired here, so a late approval is refused and cannot
    // start the change.
    sweep();
    Proposal decided;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end()) return std::unexpected(DecisionRefused{});
        auto& entry = it->second;
        if (entry.proposal.status.word != StatusWord::Pending)
            return std::unexpected(DecisionRefused{entry.proposal.status.word});
        if (approve) {
            entry.proposal.status = ProposalStatus::executing();
            entry.finished.reset();
        } else {
            entry.proposal.status = ProposalStatus::rejected(std::move(note));
            entry.finished = now();
        }
        // Copied under the lock, so the caller gets the proposal as decided even if another thread
        // changes the entry right after.
        decided = entry.proposal;
        changed_.notify_all();
    }
    notify_changed();
    return decided;
}

void ProposalStore::set_status(std::uint64_t id, ProposalStatus status) {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = entries_.find(id); it != entries_.end()) {
            auto& entry = it->second;
            // finished is set exactly when the status is final, since the sweep erases by it; a
            // running change has none and is not removed, however long it takes.
            if (status.is_final())
                entry.finished = now();
            else
                entry.finished.reset();
            entry.proposal.status = std::move(status);
            changed_.notify_all();
        }
    }
    notify_changed();
}

void ProposalStore::reject_pending(const std::string& note) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // One time for the whole batch. There is no sweep before it, so a proposal that is overdue
        // but not yet marked is rejected with the note, not expired.
        const auto at = now();
        for (auto& [id, entry] : entries_) {
            if (entry.proposal.status.word != StatusWord::Pending) continue;
            entry.proposal.status = ProposalStatus::rejected(note);
            entry.finished = at;
            changed = true;
        }
        if (changed) changed_.notify_all();
    }
    if (changed) notify_changed();
}

std::optional<Proposal> ProposalStore::wait_for_decision(std::uint64_t id,
                                                         std::chrono::milliseconds wait,
                                                         const CancelSignal& cancel) {
    // Real time, not the store's clock: tests move the clock, the wait stays a wait.
    const auto deadline = Clock::now() + wait;
    {
        // Asleep until a decision, the cancellation, the proposal's expiry or the deadline.
        std::optional<server::detail::CancelWatch> watch;
        // Set up before the lock is taken and declared before it, so the lock is released first
        // when the block ends.
        if (cancel) watch.emplace(cancel, mutex_, changed_);
        std::unique_lock lock(mutex_);
        for (;;) {
            // Looked up again on each pass, because the sweep may erase the entry and other
            // threads may change the map while the lock is free.
            const auto it = entries_.find(id);
            if (it == entries_.end() || it->second.proposal.status.is_final()) break;
            if (cancel && cancel->load()) break;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) break;
            Clock::duration sleep = left;
            if (clock_) {
                // A test's clock moves without telling anyone: look at it now and then.
                sleep = std::min<Clock::duration>(sleep, std::chrono::milliseconds(50));
            } else {
                // The extra millisecond makes the sleep end just past the expiry, so the sweep
                // below finds a pending proposal due. One that is 590 s old, with 60 s left to
                // wait, sleeps about 10 s.
                const auto expires =
                    it->second.created + kPendingLifetime + std::chrono::milliseconds(1);
                sleep = std::clamp<Clock::duration>(expires - Clock::now(), Clock::duration::zero(),
                                                    sleep);
            }
            changed_.wait_for(lock, sleep);
            if (sweep_locked(now())) {
                // The notice is sent without mutex_, as everywhere else in the store; the loop
                // then checks the state afresh.
                lock.unlock();
                notify_changed();
                lock.lock();
            }
        }
    }
    // snapshot takes mutex_ itself, so the block above must have released it first.
    return snapshot(id);
}

}  // namespace velmo::mcp::proposals
