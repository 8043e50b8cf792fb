#include "db/driver/exit_turns.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "db/driver/keep_alive.h"

namespace velmo::db::driver {
namespace {

using namespace std::chrono_literals;

// What a child process's exit handlers and its threads tell each other.
struct Exiting {
    std::mutex mutex;
    std::condition_variable changed;
    bool under_way = false;  // the work the exit should wait for has begun
    bool exiting = false;    // the exit has begun
    std::atomic<bool> ended = false;
    std::atomic<int> pings = 0;

    void set(bool Exiting::*flag) {
        {
            std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
    void wait(bool Exiting::*flag) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return this->*flag; });
    }
};

Exiting& exiting() {
    static auto* state = new Exiting;  // exit handlers and threads use it to the end
    return *state;
}

// A session's connection whose ping lasts until the exit has begun.
class PingUntilExit final : public KeepAliveTarget {
  public:
    PingResult try_ping() override {
        auto& state = exiting();
        ++state.pings;
        state.set(&Exiting::under_way);
        state.wait(&Exiting::exiting);
        state.ended = true;
        return {PingOutcome::Pinged, {}};
    }
};

// The exit handlers around the exit's wait: `last` is registered before it, so it runs after it;
// the one setting `exiting` after it, so it runs first.
void around_the_wait(void (*last)()) {
    std::atexit(last);
    wait_for_turns_at_exit();
    std::atexit([] { exiting().set(&Exiting::exiting); });
}

// Each case runs in a process of its own, which has no turn taken and no exit under way.
class ExitTurnsDeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A ping under way when the program ends is waited for: the crypto library's clean-up at exit
// would otherwise free the locks a TLS ping takes.
TEST_F(ExitTurnsDeathTest, TheExitWaitsForAKeepAlivePingUnderWay) {
    EXPECT_EXIT(
        {
            around_the_wait([] { std::_Exit(exiting().ended ? 3 : 1); });
            auto target = std::make_shared<PingUntilExit>();
            static KeepAliveTask task;  // left running into the exit, as a session's may be
            task = keepalive::start(target, 1ms);
            exiting().wait(&Exiting::under_way);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// A keep-alive whose next ping comes once the exit has begun ends without pinging.
TEST_F(ExitTurnsDeathTest, NoPingStartsOnceTheExitHasBegun) {
    EXPECT_EXIT(
        {
            around_the_wait([] {
                auto target = std::make_shared<PingUntilExit>();
                KeepAliveTask task = keepalive::start(target, 1ms);
                const bool ended = task.signal()->wait_ended(10s);  // a safety net only
                std::_Exit(ended && exiting().pings == 0 ? 3 : 1);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// A holder blocked on a quiet network is woken by the exit and lets its turn go: the exit neither
// waits out its three seconds nor ends while the holder is still at work.
TEST_F(ExitTurnsDeathTest, TheExitWakesAHolderThatWaitsOnTheNetwork) {
    EXPECT_EXIT(
        {
            around_the_wait([] { std::_Exit(exiting().ended && exit_turns_held() == 0 ? 3 : 1); });
            std::thread([] {
                auto& state = exiting();
                const auto turn = take_exit_turn();
                if (!turn) return;
                // Stands for a read that only a shut socket ends.
                bool woken = false;
                std::mutex mutex;
                std::condition_variable wake_up;
                {
                    const ExitWake wake([&] {
                        {
                            std::lock_guard lock(mutex);
                            woken = true;
                        }
                        wake_up.notify_all();
                    });
                    state.set(&Exiting::under_way);
                    std::unique_lock lock(mutex);
                    wake_up.wait(lock, [&] { return woken; });
                }
                state.ended = true;
            }).detach();
            exiting().wait(&Exiting::under_way);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// Detached TLS work (a cancel request, an approved AI change) is waited for while it runs, and
// none starts once the exit has begun.
TEST_F(ExitTurnsDeathTest, DetachedWorkIsWaitedForAndNoneStartsOnceTheExitHasBegun) {
    EXPECT_EXIT(
        {
            around_the_wait([] {
                const bool started = run_detached_in_turn([] { std::_Exit(1); });
                std::_Exit(exiting().ended && !started ? 3 : 1);
            });
            const bool started = run_detached_in_turn([] {
                auto& state = exiting();
                state.set(&Exiting::under_way);
                state.wait(&Exiting::exiting);
                state.ended = true;
            });
            if (!started) std::_Exit(2);
            exiting().wait(&Exiting::under_way);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// A wake made once the exit has begun runs at once: the holder is never left blocked.
TEST_F(ExitTurnsDeathTest, AWakeMadeOnceTheExitHasBegunRunsAtOnce) {
    EXPECT_EXIT(
        {
            std::atexit([] {
                bool woken = false;
                {
                    const ExitWake wake([&] { woken = true; });
                }
                std::_Exit(woken && !take_exit_turn() ? 3 : 1);
            });
            wait_for_turns_at_exit();
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
}

// Whether `fd` reads the end of the stream now (shut for reading) rather than finding nothing.
bool reads_shut(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// The client library closes the session's socket and another connection gets its number between
// the shut's check of the number and the shut itself: the shut still reaches the session's
// socket, never the other connection's.
TEST(ReadingShut, ASocketNumberTakenByAnotherConnectionMeanwhileIsLeftOpen) {
    int session[2];
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, session), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    const int number = session[0];
    // What the session's socket became is still seen through this.
    const int kept = ::dup(number);
    ASSERT_GE(kept, 0);
    const auto shut = reading_shut(number);
    watch_reading_shuts([&] {
        ::close(number);
        ASSERT_EQ(::dup2(other[0], number), number);
    });
    shut();
    watch_reading_shuts(nullptr);
    EXPECT_FALSE(reads_shut(other[0])) << "the other connection's socket was shut";
    EXPECT_TRUE(reads_shut(kept)) << "the session's socket was left open";
    for (const int fd : {number, kept, session[1], other[0], other[1]}) ::close(fd);
}

}  // namespace
}  // namespace velmo::db::driver
