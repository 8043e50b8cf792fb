#pragma once

// CockroachDB asks for a transaction to be run again with a serialization failure (SQLSTATE
// 40001); every multi-statement change on it goes through this one retry loop.

#include <chrono>
#include <optional>
#include <thread>

#include "db/driver/db_error.h"

namespace velmo::db::postgres {

// Whether a failed attempt is retried after `retries_done` retries, and the wait before it:
// 50, 100 and 200 ms, then no more.
std::optional<std::chrono::milliseconds> cockroach_retry_delay(const driver::DbError& error,
                                                               int retries_done);

// Runs `attempt` (which answers an expected value); on CockroachDB runs it again after each
// wait while it fails that way.
template <typename Attempt>
auto with_cockroach_retries(bool cockroach, Attempt attempt) {
    auto out = attempt();
    for (int retries = 0; cockroach && !out; ++retries) {
        const auto delay = cockroach_retry_delay(out.error(), retries);
        if (!delay) break;
        std::this_thread::sleep_for(*delay);
        out = attempt();
    }
    return out;
}

}  // namespace velmo::db::postgres
