#pragma once

// The cancel handle of the statement a backup or restore runs now, behind its own lock: the job
// stores and clears it, a Stop takes a copy and cancels that off the UI thread.

#include <memory>
#include <mutex>

#include "db/driver/query_session.h"

namespace velmo::transfer::backup {

class CancelSlot {
  public:
    void store(std::shared_ptr<db::driver::CancelHandle> handle) {
        std::lock_guard lock(mutex_);
        handle_ = std::move(handle);
    }
    std::shared_ptr<db::driver::CancelHandle> copy() const {
        std::lock_guard lock(mutex_);
        return handle_;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<db::driver::CancelHandle> handle_;
};

}  // namespace velmo::transfer::backup
