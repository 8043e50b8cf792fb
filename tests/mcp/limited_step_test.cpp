// A step raced against its limit and the call's cancellation: the waiting call sleeps, and a
// cancellation or the job's end wakes it at once, whatever the time limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "db/driver/exit_turns.h"
#include "mcp/server/statement_runner.h"

namespace velmo::mcp::server {
namespace {

using namespace std::chrono_literals;

// What the exit's case and its step tell each other.
struct StepAtExit {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool exiting = false;
    std::atomic<bool> ended = false;
};

StepAtExit& step_at_exit() {
    static auto* state = new StepAtExit;  // the exit handlers and the worker use it to the end
    return *state;
}

// A step the call gave up on may still be in a server's TLS code when the program ends: the exit
// waits for it, so the crypto library's clean-up never frees the locks it takes.
TEST(LimitedStepDeathTest, TheExitWaitsForAStepTheCallGaveUpOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no turn yet
    EXPECT_EXIT(
        {
            // Registered before the exit's wait, so it runs after it.
            std::atexit([] { std::_Exit(step_at_exit().ended ? 3 : 1); });
            db::driver::wait_for_turns_at_exit();
            // Registered after it, so it runs first: the step goes on once the exit is under way.
            std::atexit([] {
                auto& state = step_at_exit();
                {
                    std::lock_guard lock(state.mutex);
                    state.exiting = true;
                }
                state.changed.notify_all();
            });
            const auto outcome = run_limited_step<int>(
                []() -> std::expected<int, ToolError> {
                    auto& state = step_at_exit();
                    std::unique_lock lock(state.mutex);
                    state.started = true;
                    state.changed.notify_all();
                    state.changed.wait(lock, [&] { return state.exiting; });
                    state.ended = true;
                    return 1;
                },
                std::chrono::milliseconds(0), {});
            if (outcome) std::_Exit(2);
            {
                auto& state = step_at_exit();
                std::unique_lock lock(state.mutex);
                state.changed.wait(lock, [&] { return state.started; });
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// A step the quit woke (its connection shut under it) fails as a lost connection would; its call
// answers that it was cancelled.
TEST(LimitedStepDeathTest, AStepTheQuitWokeAnswersCancelled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own, no turn yet
    EXPECT_EXIT(
        {
            // Registered before the exit's wait, so it runs after it.
            std::atexit([] { std::_Exit(step_at_exit().ended ? 3 : 1); });
            db::driver::wait_for_turns_at_exit();
            std::thread([] {
                const auto turn = db::driver::take_exit_turn();  // the caller's, as a tool's is
                const auto outcome = run_limited_step<int>(
                    []() -> std::expected<int, ToolError> {
                        auto& state = step_at_exit();
                        // Stands for a read that only a shut socket ends.
                        const db::driver::ExitWake wake([&state] {
                            {
                                std::lock_guard lock(state.mutex);
                                state.exiting = true;
                            }
                            state.changed.notify_all();
                        });
                        std::unique_lock lock(state.mutex);
                        state.started = true;
                        state.changed.notify_all();
                        state.changed.wait(lock, [&] { return state.exiting; });
                        return std::unexpected(tool_error("DB_ERROR", "Connection lost"));
                    },
                    std::chrono::seconds(600), {});
                step_at_exit().ended = !outcome && outcome.error().code == "CANCELLED";
            }).detach();
            {
                auto& state = step_at_exit();
                std::unique_lock lock(state.mutex);
                state.changed.wait(lock, [&] { return state.started; });
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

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

// The answer of a step whose job is held until the limit has passed.
std::expected<int, ToolError> held_past(std::chrono::milliseconds limit) {
    std::promise<void> release;
    auto released = release.get_future().share();
    auto answer = run_limited_step<int>(
        [released]() -> std::expected<int, ToolError> {
            released.wait();
            return 1;
        },
        limit, nullptr);
    release.set_value();
    return answer;
}

TEST(LimitedStep, TheLimitEndsTheWait) {
    const auto answer = held_past(std::chrono::seconds(1));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, "TIMEOUT");
}

// A limit shared by preparation and statement: the statement gets what is really left, and the
// timeout text its whole seconds, never the elapsed time rounded down first.
TEST(LimitedStep, TheTimeLeftAfterPreparationKeepsItsFraction) {
    struct Case {
        std::chrono::seconds limit;
        std::chrono::milliseconds elapsed;
        std::chrono::milliseconds left;
        std::int64_t named;
    };
    for (const Case& c :
         {Case{30s, 2400ms, 27600ms, 27}, Case{30s, 0ms, 30000ms, 30}, Case{30s, 29999ms, 1ms, 0},
          Case{30s, 31s, 0ms, 0}, Case{1s, 400ms, 600ms, 0}}) {
        const auto left = remaining_time(c.limit, c.elapsed);
        EXPECT_EQ(left, c.left) << c.elapsed.count();
        EXPECT_EQ(whole_seconds(left), c.named) << c.elapsed.count();
    }
    const auto answer = held_past(remaining_time(1s, 400ms));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "The request did not finish within 0 seconds.");
}

// A job that fails with a fault answers INTERNAL_ERROR naming it; the program goes on.
TEST(LimitedStep, AFaultOfTheJobIsItsAnswer) {
    struct Case {
        std::function<std::expected<int, ToolError>()> job;
        std::string_view ending;
    };
    const Case cases[] = {
        {[]() -> std::expected<int, ToolError> { throw std::runtime_error("bad \"row\""); },
         R"( panicked with message "bad \"row\"")"},
        {[]() -> std::expected<int, ToolError> { throw 7; }, " panicked"},
    };
    for (const auto& c : cases) {
        const auto answer = run_limited_step<int>(c.job, std::chrono::seconds(30), nullptr);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, "INTERNAL_ERROR");
        const auto& text = answer.error().message;
        EXPECT_TRUE(text.starts_with("task ") && text.ends_with(c.ending)) << text;
        // The job's number stands between the two.
        const auto number = text.substr(5, text.size() - 5 - c.ending.size());
        EXPECT_FALSE(number.empty());
        EXPECT_TRUE(std::ranges::all_of(number, [](char ch) { return ch >= '0' && ch <= '9'; }))
            << text;
    }
}

}  // namespace
}  // namespace velmo::mcp::server
