// A step raced against its limit and the call's cancellation: the waiting call sleeps, and a
// cancellation or the job's end wakes it at once, whatever the time limit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "mcp/server/statement_runner.h"

namespace velmo::mcp::server {
namespace {

using namespace std::chrono_literals;

TEST(LimitedStep, ACancellationWakesTheWaitingCall) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> started;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto call = std::async(std::launch::async, [&] {
        return run_limited_step<int>(
            [released, &started]() -> std::expected<int, ToolError> {
                started.set_value();
                released.wait();  // held until the call has answered
                return 1;
            },
            std::chrono::seconds(600), cancel);
    });
    started.get_future().wait();
    cancel->store(true);
    wake_cancelled(cancel);
    // With nothing but the ten-minute limit to wake it, the call would still be waiting.
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    const auto answer = call.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "CANCELLED");
    release.set_value();
}

TEST(LimitedStep, AnswersAndCancellationsOfOtherCallsAreKeptApart) {
    auto mine = std::make_shared<std::atomic<bool>>(false);
    auto other = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release;
    auto released = release.get_future().share();
    auto call = std::async(std::launch::async, [&] {
        return run_limited_step<int>(
            [released]() -> std::expected<int, ToolError> {
                released.wait();
                return 7;
            },
            std::chrono::seconds(600), mine);
    });
    // Another call's cancellation does not end this one; the job's end does.
    other->store(true);
    wake_cancelled(other);
    release.set_value();
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    const auto answer = call.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 7);
}

TEST(LimitedStep, TheLimitEndsTheWait) {
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto answer = run_limited_step<int>(
        [released]() -> std::expected<int, ToolError> {
            released.wait();
            return 1;
        },
        std::chrono::seconds(1), nullptr);
    release.set_value();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "TIMEOUT");
}

}  // namespace
}  // namespace velmo::mcp::server
