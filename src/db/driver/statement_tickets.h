#pragma once

// The tickets of one session's statements (or commands), kept under the session's cancel lock:
// which statement is under way, and which of those still to run a cancel has named. Tickets run
// in the order they were taken.

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>

#include "db/driver/query_session.h"

namespace velmo::db::driver {

class StatementTickets {
  public:
    // From any thread.
    StatementTicket take() { return ++issued_; }
    StatementTicket newest_taken() const { return issued_.load(); }

    // Statement `ticket` is under way from now on; true when a cancel named it first. Older
    // tickets can no longer start.
    bool take_up(StatementTicket ticket) {
        newest_started_ = std::max(newest_started_, ticket);
        current_ = ticket;
        const bool named = early_.contains(ticket);
        early_.erase(early_.begin(), early_.upper_bound(ticket));
        return named;
    }
    void put_down() { current_.reset(); }
    bool under_way(StatementTicket ticket) const { return current_ == ticket; }

    // A cancel of a ticket not under way: one still to run is kept from starting, any other
    // was done with or never taken.
    CancelOutcome cancel_other(StatementTicket ticket) {
        if (ticket > newest_started_ && ticket <= issued_.load()) {
            early_.insert(ticket);
            return CancelOutcome::WillNotStart;
        }
        return CancelOutcome::NotRunning;
    }

  private:
    std::atomic<StatementTicket> issued_{0};
    StatementTicket newest_started_ = 0;
    std::optional<StatementTicket> current_;
    std::set<StatementTicket> early_;
};

}  // namespace velmo::db::driver
