#include "db/tls/closing_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace velmo::db::tls {
namespace {

struct ExitBegun {
    std::mutex mutex;
    std::condition_variable begun;
    bool closing = false;  // the closing is under way
    bool exiting = false;
    std::atomic<bool> closed = false;  // the closing has ended
};

ExitBegun& exit_begun() {
    static auto* state = new ExitBegun;
    return *state;
}

// Stands for a connection: its closing runs `closing`.
class Connection {
  public:
    explicit Connection(std::function<void()> closing) : closing_(std::move(closing)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { closing_(); }

  private:
    std::function<void()> closing_;
};

// A connection still closing when the program ends is waited for: the crypto library's clean-up at
// exit would otherwise free the locks its closing takes.
TEST(ClosingThreadsDeathTest, TheProcessEndsOnlyAfterAClosingThatRunsAtItsEnd) {
    // A process of its own, which inherits none of this one's state to tear down at its exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the closing's exit handler, so it runs after that handler's wait.
            std::atexit([] { std::_Exit(exit_begun().closed ? 3 : 1); });
            close_in_background([] {
                auto held = std::make_unique<Connection>([] {
                    auto& state = exit_begun();
                    {
                        std::unique_lock lock(state.mutex);
                        state.closing = true;
                        state.begun.notify_all();
                        state.begun.wait(lock, [&] { return state.exiting; });
                    }
                    state.closed = true;
                });
                close_counted(held);
            });
            // Registered after the closing's own exit handler, so it runs first: the closing goes
            // on only once the exit is under way.
            std::atexit([] {
                auto& state = exit_begun();
                {
                    std::lock_guard lock(state.mutex);
                    state.exiting = true;
                }
                state.begun.notify_all();
            });
            {
                auto& state = exit_begun();
                std::unique_lock lock(state.mutex);
                state.begun.wait(lock, [&] { return state.closing; });
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// A connection whose closing comes to it only once the exit has begun is left unclosed: its TLS
// closing would run beside the crypto library's clean-up, and the exit does not wait for it.
TEST(ClosingThreadsDeathTest, AClosingThatComesOnceTheExitHasBegunLeavesItsConnection) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own: no turn taken yet
    EXPECT_EXIT(
        {
            // Registered before the exit's wait, so it runs after that wait.
            std::atexit([] {
                bool closed = false;
                auto held = std::make_unique<Connection>([&] { closed = true; });
                close_counted(held);
                std::_Exit(closed ? 1 : 3);
            });
            close_in_background([] {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace velmo::db::tls
