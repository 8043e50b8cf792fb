/*
 * Runs the keep-alive task against a fake connection and checks when it pings, when it skips a
 * turn and what ends it. The task's thread calls `try_ping` on its target, which is either the
 * session's guarded holder or a probe that forwards to the holder and counts the outcomes. Tests
 * wait on those counts or on the task's end signal, then read the fake's ping counter. State that
 * the thread may touch is set before the task starts, or changed under the holder's mutex.
 */
#include "db/driver/keep_alive.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "support/address_space_limit.h"

namespace velmo::db::driver {
namespace {

using namespace std::chrono_literals;

// Both fields are atomic because the task's thread uses them while the test reads or sets them.
struct FakeConnection {
    std::atomic<int> pings{0};
    std::atomic<bool> fail{false};
};

// The holder owns the connection; `raw` only borrows it and dangles once the connection is
// destroyed. Moving the `unique_ptr` elsewhere leaves `raw` valid.
std::shared_ptr<GuardedConnection<FakeConnection>> guarded(FakeConnection*& raw) {
    auto holder = std::make_shared<GuardedConnection<FakeConnection>>(
        [](FakeConnection& connection) -> std::expected<void, std::string> {
            // Counted before the failure check, so a failed ping raises the counter too.
            ++connection.pings;
            if (connection.fail)
                return std::unexpected(std::string("server closed the connection"));
            return {};
        });
    holder->connection = std::make_unique<FakeConnection>();
    raw = holder->connection.get();
    return holder;
}

// Stands between the task and the session's holder and tells each ping's outcome, so a test
// waits for the pings it needs instead of for a time it hopes is long enough.
class Probe final : public KeepAliveTarget {
  public:
    // This is a strong reference: a running probe keeps the session alive, so a test about the
    // session going away must hand the holder itself to the task.
    explicit Probe(std::shared_ptr<KeepAliveTarget> target) : target_(std::move(target)) {}

    PingResult try_ping() override {
        PingResult result = target_->try_ping();
        {
            // Taken after the inner ping has returned, so the mutex is never held during a ping,
            // and a test woken by a count finds the connection's own counter already raised.
            std::lock_guard lock(mutex_);
            ++seen_[static_cast<std::size_t>(result.outcome)];
        }
        told_.notify_all();
        return result;
    }

    // Waits until `count` pings have had `outcome`; the bound only keeps a broken task from
    // hanging the test.
    bool wait_for(PingOutcome outcome, int count) {
        std::unique_lock lock(mutex_);
        // Counts add up from the probe's creation, so an outcome already seen often enough returns
        // at once. False means the bound ran out.
        return told_.wait_for(lock, 30s,
                              [&] { return seen_[static_cast<std::size_t>(outcome)] >= count; });
    }

  private:
    std::shared_ptr<KeepAliveTarget> target_;
    std::mutex mutex_;
    std::condition_variable told_;
    // Indexed by the outcome's numeric value, so the size must stay above the largest one.
    std::array<int, 5> seen_{};
};

TEST(KeepAlive, NoIntervalStartsNoTask) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    auto probe = std::make_shared<Probe>(holder);
    KeepAliveTask none = keepalive::start_if_asked(probe, std::nullopt);
    EXPECT_FALSE(none.running());
    KeepAliveTask asked = keepalive::start_if_asked(probe, std::chrono::milliseconds(5));
    EXPECT_TRUE(asked.running());
    EXPECT_TRUE(probe->wait_for(PingOutcome::Pinged, 1));
    EXPECT_GE(connection->pings, 1);
}

TEST(KeepAlive, PingsIdleSessionAtTheInterval) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    auto probe = std::make_shared<Probe>(holder);
    KeepAliveTask task = keepalive::start(probe, 10ms);
    EXPECT_TRUE(probe->wait_for(PingOutcome::Pinged, 3));
    // At least, not exactly: the task keeps pinging between the wait and this check.
    EXPECT_GE(connection->pings, 3);
}

TEST(KeepAlive, DroppingTheTaskEndsTheThreadAtOnce) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    // With an hour to the first ping, the thread can end within the two seconds allowed below only
    // if dropping the task wakes it.
    KeepAliveTask task = keepalive::start(holder, std::chrono::hours(1));
    // Fetched first, because the assignment below replaces the task it is asked from.
    auto signal = task.signal();
    const auto before = std::chrono::steady_clock::now();
    task = KeepAliveTask();  // the session is dropped
    EXPECT_TRUE(signal->wait_ended(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(connection->pings, 0);
}

TEST(KeepAlive, TaskEndsWhenTheSessionIsGone) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    KeepAliveTask task = keepalive::start(holder, 5ms);
    // The task object stays alive here, so only the loss of the holder can end the thread. A task
    // that owned its session would keep pinging and the wait would time out.
    holder.reset();
    EXPECT_TRUE(task.signal()->wait_ended(5s));
}

TEST(KeepAlive, RunningStatementIsNeverPinged) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    auto probe = std::make_shared<Probe>(holder);
    // This is the mutex a ping needs. The ping must give up with `Busy` rather than block, or the
    // probe could not count three outcomes while the statement holds it.
    std::unique_lock statement(holder->mutex);  // a statement longer than the interval
    KeepAliveTask task = keepalive::start(probe, 5ms);
    ASSERT_TRUE(probe->wait_for(PingOutcome::Busy, 3));  // intervals that came during it
    EXPECT_EQ(connection->pings, 0);
    statement.unlock();
    EXPECT_TRUE(probe->wait_for(PingOutcome::Pinged, 1));
    EXPECT_GE(connection->pings, 1);
}

TEST(KeepAlive, SessionWithoutConnectionIsSkippedNotEnded) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    // No lock is needed yet, as no task is running; putting the connection back below does need
    // it.
    auto kept = std::move(holder->connection);
    auto probe = std::make_shared<Probe>(holder);
    KeepAliveTask task = keepalive::start(probe, 5ms);
    ASSERT_TRUE(probe->wait_for(PingOutcome::NoConnection, 3));
    // A zero wait just asks whether the task has ended by now.
    EXPECT_FALSE(task.signal()->wait_ended(0ms));
    {
        std::lock_guard lock(holder->mutex);
        holder->connection = std::move(kept);
    }
    EXPECT_TRUE(probe->wait_for(PingOutcome::Pinged, 1));
    EXPECT_GE(connection->pings, 1);
}

TEST(KeepAlive, BrokenLockEndsTheTask) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    holder->broken = true;
    KeepAliveTask task = keepalive::start(holder, 5ms);
    EXPECT_TRUE(task.signal()->wait_ended(5s));
    EXPECT_EQ(connection->pings, 0);
}

TEST(KeepAlive, FailedPingLogsOneWarningAndStops) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    connection->fail = true;
    testing::internal::CaptureStderr();
    KeepAliveTask task = keepalive::start(holder, 5ms);
    // The warning is written before the ping returns, and nothing pings after the task ended.
    const bool ended = task.signal()->wait_ended(5s);
    // Fetched before the assertion, which leaves the test on failure and would otherwise leave
    // stderr captured.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(connection->pings, 1);
    const std::string line =
        "Session keep-alive failed; the next query will report the connection as lost: server "
        "closed the connection";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from one character past the first match finds a second copy of the warning if
    // there is one.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

// No thread to be had: the session goes on without keep-alive, and says so once in the log.
TEST(KeepAlive, AThreadThatCannotStartLeavesTheSessionWithoutKeepAlive) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    testing::internal::CaptureStderr();
    KeepAliveTask task;
    {
        // The inner scope confines the limit to the start call, so reading the log and the ping
        // below run without it.
        const test::AddressSpaceLimit limit(std::size_t{32} << 20);
        task = keepalive::start(holder, 5ms);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(task.running());
    EXPECT_NE(log.find("Session keep-alive could not start"), std::string::npos) << log;
    // Pinged directly from the test, which shows that the holder still works without a task.
    EXPECT_EQ(holder->try_ping().outcome, PingOutcome::Pinged);
}

// The warning is written before the session's lock is free again, so the statement that then
// reports the lost connection cannot come before it in the log.
TEST(KeepAlive, AFailedPingIsLoggedBeforeItsLockIsLetGo) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    connection->fail = true;
    testing::internal::CaptureStderr();
    // No task is involved: the ping runs on this thread, so the warning must be in the log by the
    // time the call returns.
    const PingResult result = holder->try_ping();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, PingOutcome::Failed);
    EXPECT_NE(log.find("Session keep-alive failed; the next query will report the connection as "
                       "lost: server closed the connection"),
              std::string::npos)
        << log;
}

TEST(KeepAlive, FailedPingHookRunsUnderTheLock) {
    bool dropped = false;
    auto holder = std::make_shared<GuardedConnection<FakeConnection>>(
        [](FakeConnection&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("gone"));
        },
        [&](std::unique_ptr<FakeConnection>& connection) {
            connection.reset();
            dropped = true;
        });
    holder->connection = std::make_unique<FakeConnection>();
    EXPECT_EQ(holder->try_ping().outcome, PingOutcome::Failed);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(holder->connection, nullptr);
    EXPECT_EQ(holder->try_ping().outcome, PingOutcome::NoConnection);
}

}  // namespace
}  // namespace velmo::db::driver
