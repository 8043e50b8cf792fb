#pragma once

// The process's log file set aside while a test opens its own, and put back when it ends: lines
// of later tests go where they went before (standard error when no log was open), not into a file
// of a folder the test has removed.

#include <mutex>
#include <optional>

#include "lib/log_state.h"

namespace velmo::test {

class LogSetAside {
  public:
    LogSetAside() {
        auto& state = lib::log::detail::log_state();
        const std::lock_guard lock(state.mutex);
        before_ = std::move(state.file);
        state.file.reset();
    }
    LogSetAside(const LogSetAside&) = delete;
    LogSetAside& operator=(const LogSetAside&) = delete;
    ~LogSetAside() {
        auto& state = lib::log::detail::log_state();
        const std::lock_guard lock(state.mutex);
        state.file = std::move(before_);
    }

  private:
    std::optional<lib::log::LogFile> before_;
};

}  // namespace velmo::test
