#pragma once

// The proposals of one process, in memory only: ids, statuses, expiry and removal, and the waits
// of the tool calls for a decision.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "mcp/proposals/proposal.h"
#include "mcp/server/events.h"

namespace velmo::mcp::proposals {

// Why a decision changed nothing: the proposal's status word, or none when no proposal has the id.
struct DecisionRefused {
    std::optional<StatusWord> status;
    std::string reason() const;
};

class ProposalStore {
  public:
    using Clock = std::chrono::steady_clock;

    ProposalStore() = default;
    ProposalStore(const ProposalStore&) = delete;
    ProposalStore& operator=(const ProposalStore&) = delete;

    // The channel the change notices go to; none drops them.
    void set_event_sender(std::optional<McpEventSender> sender);
    // Tests move time on through this.
    void set_clock(std::function<Clock::time_point()> now);

    std::uint64_t insert(Proposal proposal);
    // Pending proposals in id order.
    std::vector<Proposal> list_pending();
    std::optional<Proposal> snapshot(std::uint64_t id);

    // Approve makes a pending proposal executing, reject makes it rejected; gives the proposal
    // as it was decided.
    std::expected<Proposal, DecisionRefused> decide(std::uint64_t id, bool approve,
                                                    std::optional<std::string> note);
    void set_status(std::uint64_t id, ProposalStatus status);
    // Every pending proposal becomes rejected with `note`.
    void reject_pending(const std::string& note);
    // Removes what finished 1800 s ago or more and expires what was pending for 600 s or more.
    void sweep();

    // Waits until the proposal is final, `wait` passed or `cancel` fired; then a fresh snapshot
    // (none when gone). Any client session may ask: ids are the process's.
    std::optional<Proposal> wait_for_decision(std::uint64_t id, std::chrono::milliseconds wait,
                                              const CancelSignal& cancel);

  private:
    struct Entry {
        Proposal proposal;
        Clock::time_point created;
        std::optional<Clock::time_point> finished;
    };
    Clock::time_point now() const;
    bool sweep_locked(Clock::time_point now);
    void notify_changed();

    std::atomic<std::uint64_t> next_id_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Entry> entries_;
    std::function<Clock::time_point()> clock_;
    std::mutex sender_mutex_;
    std::optional<McpEventSender> sender_;
};

}  // namespace velmo::mcp::proposals
