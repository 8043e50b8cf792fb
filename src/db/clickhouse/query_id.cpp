#include "db/clickhouse/query_id.h"

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velmo::db::clickhouse {

std::string new_query_id(std::string_view prefix) {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // A clock set before 1970 counts as 0.
    return fmt::format("{}-{}-{}-{}", prefix, static_cast<long>(::getpid()), n,
                       nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos));
}

}  // namespace velmo::db::clickhouse
