// The workers of the tools' blocking jobs: a job never waits behind a blocked one, a steady
// stream of jobs does not pile up threads, and new work past the bound is refused.

#include "mcp/server/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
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
    ASSERT_TRUE(run_blocking([released] { released.wait(); }));
    ASSERT_TRUE(run_blocking([&second_ran] { second_ran.set_value(); }));
    EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    release.set_value();
}

TEST(BlockingPool, SequentialJobsReuseTheirWorkers) {
    const auto before = thread_count();
    for (int i = 0; i < 500; ++i) {
        std::promise<void> done;
        ASSERT_TRUE(run_blocking([&done] { done.set_value(); }));
        done.get_future().wait();
    }
    // A job can arrive before the last worker is idle again, more often on a busy machine, so a
    // few extra workers are fine: one per call is the fault.
    EXPECT_LT(thread_count(), before + 50);
}

// Signals when the job holding it is gone: by then its worker is free again.
struct Gone {
    std::promise<void> gone;
    ~Gone() { gone.set_value(); }
};

TEST(BlockingPool, NewWorkPastTheBoundIsRefusedAndOwedWorkStillRuns) {
    BlockingPool pool(2);
    std::promise<void> release;
    auto released = release.get_future().share();
    auto first = std::make_shared<Gone>();
    auto first_gone = first->gone.get_future();
    ASSERT_TRUE(pool.submit([released, first] { released.wait(); }));
    first.reset();
    ASSERT_TRUE(pool.submit([released] { released.wait(); }));

    bool refused_ran = false;
    EXPECT_FALSE(pool.submit([&refused_ran] { refused_ran = true; }));
    // An answer owed to a call already under way runs all the same.
    std::promise<void> owed_ran;
    pool.submit_owed([&owed_ran] { owed_ran.set_value(); });
    EXPECT_EQ(owed_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    // Once a job has ended, its worker takes new work again.
    release.set_value();
    ASSERT_EQ(first_gone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::promise<void> later_ran;
    EXPECT_TRUE(pool.submit([&later_ran] { later_ran.set_value(); }));
    EXPECT_EQ(later_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(refused_ran);
}

}  // namespace
}  // namespace velmo::mcp::server
