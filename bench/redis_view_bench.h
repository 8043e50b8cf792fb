#pragma once

// What the Redis view benchmarks share: the clock, waiting on the UI thread, and the redis-cli
// command line of the standalone test server.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "offscreen_app.h"
#include "read_compare.h"
#include "redis_bench_server.h"

namespace velmo::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "redis-cli" on database `db` of the test server, its password left to REDISCLI_AUTH.
inline std::string redis_cli_words(std::uint32_t db) {
    return fmt::format("redis-cli -h {} -p {} -n {}", env("VELMO_TEST_REDIS_HOST"),
                       env("VELMO_TEST_REDIS_PORT"), db);
}

// The same, its password exported before it on the shell's line.
inline std::string redis_cli(std::uint32_t db) {
    return fmt::format("export REDISCLI_AUTH={}; {}", shell_word(env("VELMO_TEST_REDIS_PASSWORD")),
                       redis_cli_words(db));
}

// Runs the event loop, asleep between events, until `done` holds; false after `seconds`.
template <typename Done>
bool wait_for(Done done, double seconds = 120) {
    return run_until(done, static_cast<int>(seconds * 1000));
}

}  // namespace velmo::bench
