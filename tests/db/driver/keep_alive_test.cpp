#include "db/driver/keep_alive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/address_space_limit.h"

namespace velmo::db::driver {
namespace {

using namespace std::chrono_literals;

struct FakeConnection {
    std::atomic<int> pings{0};
    std::atomic<bool> fail{false};
};

std::shared_ptr<GuardedConnection<FakeConnection>> guarded(FakeConnection*& raw) {
    auto holder = std::make_shared<GuardedConnection<FakeConnection>>(
        [](FakeConnection& connection) -> std::expected<void, std::string> {
            ++connection.pings;
            if (connection.fail)
                return std::unexpected(std::string("server closed the connection"));
            return {};
        });
    holder->connection = std::make_unique<FakeConnection>();
    raw = holder->connection.get();
    return holder;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(KeepAlive, NoIntervalStartsNoTask) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    KeepAliveTask none = keepalive::start_if_asked(holder, std::nullopt);
    EXPECT_FALSE(none.running());
    KeepAliveTask asked = keepalive::start_if_asked(holder, std::chrono::milliseconds(5));
    EXPECT_TRUE(asked.running());
    EXPECT_TRUE(wait_until([&] { return connection->pings >= 1; }));
}

TEST(KeepAlive, PingsIdleSessionAtTheInterval) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    KeepAliveTask task = keepalive::start(holder, 10ms);
    EXPECT_TRUE(wait_until([&] { return connection->pings >= 3; }));
}

TEST(KeepAlive, DroppingTheTaskEndsTheThreadAtOnce) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    KeepAliveTask task = keepalive::start(holder, std::chrono::hours(1));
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
    holder.reset();
    EXPECT_TRUE(task.signal()->wait_ended(5s));
}

TEST(KeepAlive, RunningStatementIsNeverPinged) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    std::unique_lock statement(holder->mutex);  // a statement longer than the interval
    KeepAliveTask task = keepalive::start(holder, 5ms);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(connection->pings, 0);
    statement.unlock();
    EXPECT_TRUE(wait_until([&] { return connection->pings >= 1; }));
}

TEST(KeepAlive, SessionWithoutConnectionIsSkippedNotEnded) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    auto kept = std::move(holder->connection);
    KeepAliveTask task = keepalive::start(holder, 5ms);
    std::this_thread::sleep_for(40ms);
    EXPECT_FALSE(task.signal()->wait_ended(0ms));
    {
        std::lock_guard lock(holder->mutex);
        holder->connection = std::move(kept);
    }
    EXPECT_TRUE(wait_until([&] { return connection->pings >= 1; }));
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
    const bool ended = task.signal()->wait_ended(5s);
    std::this_thread::sleep_for(30ms);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(connection->pings, 1);
    const std::string line =
        "Session keep-alive failed; the next query will report the connection as lost: server "
        "closed the connection";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

// No thread to be had: the session goes on without keep-alive, and says so once in the log.
TEST(KeepAlive, AThreadThatCannotStartLeavesTheSessionWithoutKeepAlive) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    testing::internal::CaptureStderr();
    KeepAliveTask task;
    {
        const test::AddressSpaceLimit limit(std::size_t{32} << 20);
        task = keepalive::start(holder, 5ms);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(task.running());
    EXPECT_NE(log.find("Session keep-alive could not start"), std::string::npos) << log;
    EXPECT_EQ(holder->try_ping().outcome, PingOutcome::Pinged);
}

// The warning is written before the session's lock is free again, so the statement that then
// reports the lost connection cannot come before it in the log.
TEST(KeepAlive, AFailedPingIsLoggedBeforeItsLockIsLetGo) {
    FakeConnection* connection = nullptr;
    auto holder = guarded(connection);
    connection->fail = true;
    testing::internal::CaptureStderr();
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
