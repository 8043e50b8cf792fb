#pragma once

// The cancel handle of the statement a backup or restore runs now, behind its own lock: the job
// stores and clears it, names the statement about to run where the engine gives tickets, and a
// Stop takes a copy and cancels that off the UI thread.

#include <memory>
#include <mutex>

#include "db/driver/query_session.h"

namespace velmo::transfer::backup {

// Stops the one statement it names, so that a Stop late for it stops nothing after it.
class NamedCancel final : public db::driver::CancelHandle {
  public:
    NamedCancel(std::shared_ptr<db::driver::CancelHandle> handle,
                db::driver::StatementTicket ticket)
        : handle_(std::move(handle)), ticket_(ticket) {}
    std::expected<void, db::driver::DbError> cancel() override {
        auto done = handle_->cancel_statement(ticket_);
        if (!done) return std::unexpected(std::move(done.error()));
        return {};
    }
    std::expected<db::driver::CancelOutcome, db::driver::DbError> cancel_statement(
        db::driver::StatementTicket ticket) override {
        return handle_->cancel_statement(ticket);
    }

  private:
    std::shared_ptr<db::driver::CancelHandle> handle_;
    db::driver::StatementTicket ticket_;
};

class CancelSlot {
  public:
    void store(std::shared_ptr<db::driver::CancelHandle> handle) {
        std::lock_guard lock(mutex_);
        handle_ = std::move(handle);
        ticket_ = 0;
    }
    // The statement about to run; 0 where the engine tells none apart.
    void name(db::driver::StatementTicket ticket) {
        std::lock_guard lock(mutex_);
        ticket_ = ticket;
    }
    std::shared_ptr<db::driver::CancelHandle> copy() const {
        std::lock_guard lock(mutex_);
        if (!handle_ || ticket_ == 0) return handle_;
        return std::make_shared<NamedCancel>(handle_, ticket_);
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<db::driver::CancelHandle> handle_;
    db::driver::StatementTicket ticket_ = 0;
};

}  // namespace velmo::transfer::backup
