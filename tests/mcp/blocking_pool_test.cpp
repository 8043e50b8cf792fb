// The workers of the tools' blocking jobs: a job never waits behind a blocked one, and a steady
// stream of jobs does not pile up threads.

#include "mcp/server/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace velmo::mcp::server {
namespace {

std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(BlockingPool, AJobRunsWhileAnotherIsBlocked) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> second_ran;
    run_blocking([released] { released.wait(); });
    run_blocking([&second_ran] { second_ran.set_value(); });
    EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    release.set_value();
}

TEST(BlockingPool, SequentialJobsReuseTheirWorkers) {
    const auto before = thread_count();
    for (int i = 0; i < 500; ++i) {
        std::promise<void> done;
        run_blocking([&done] { done.set_value(); });
        done.get_future().wait();
    }
    // A job can arrive before the last worker is idle again, more often on a busy machine, so a
    // few extra workers are fine: one per call is the fault.
    EXPECT_LT(thread_count(), before + 50);
}

}  // namespace
}  // namespace velmo::mcp::server
