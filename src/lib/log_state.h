#pragma once

// The log lock and what it guards, shared by the writer and the panic hook only (and by tests
// that set the log aside).

#include <mutex>
#include <optional>

#include "lib/log.h"

namespace velmo::lib::log::detail {

struct LogState {
    std::mutex mutex;
    std::optional<LogFile> file;
};

// Comes into being on first use, empty until `init` fills it.
LogState& log_state();

// Set by `write` on its own thread while it waits for or holds the lock, so that a crash on that
// thread does not wait for a lock it holds itself.
bool& in_log_write();

// Writes "YYYY-MM-DD HH:MM:SS.mmmZ" (24 bytes, no terminator) into `out`; allocation-free so the
// signal handler can use it. Negative seconds count as 0.
void format_timestamp(char* out, long long seconds_since_epoch, long nanoseconds);
inline constexpr std::size_t kTimestampSize = 24;

}  // namespace velmo::lib::log::detail
