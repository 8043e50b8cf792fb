/*
 * Checks the cancel side of a statement gate by watching the stop action passed to each begin(). A
 * Running object marks a statement as in progress until it is destroyed, and a cancel, sent
 * through the gate or its handle, acts on the statement in progress at that moment. The first
 * three tests run on one thread; the last two add a second thread and use promises to fix the
 * order of events.
 */
#include "db/driver/statement_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace velmo::db::driver {
namespace {

using namespace std::chrono_literals;

TEST(StatementGate, CancelReachesOnlyTheRunningStatement) {
    auto gate = StatementGate::create();
    auto handle = gate->handle();
    int first_stops = 0;
    int second_stops = 0;
    {
        auto running = gate->begin([&] { ++first_stops; });
        handle->cancel();
        EXPECT_TRUE(running.cancel_requested());
    }
    // Late: the first statement has ended; the next must not be stopped by it.
    handle->cancel();
    auto next = gate->begin([&] { ++second_stops; });
    EXPECT_FALSE(next.cancel_requested());
    EXPECT_EQ(first_stops, 1);
    EXPECT_EQ(second_stops, 0);
    // Two begin() calls give generation 2; neither cancel in between moved the count.
    EXPECT_EQ(next.generation(), 2u);
}

TEST(StatementGate, CancelWhileIdleHasNoEffectOnLaterStatements) {
    auto gate = StatementGate::create();
    gate->handle()->cancel();
    int stops = 0;
    auto running = gate->begin([&] { ++stops; });
    EXPECT_FALSE(running.cancel_requested());
    EXPECT_EQ(stops, 0);
}

TEST(StatementGate, HandleOutlivingItsSessionIsHarmless) {
    std::shared_ptr<CancelHandle> handle;
    std::weak_ptr<StatementGate> weak;
    {
        auto gate = StatementGate::create();
        handle = gate->handle();
        weak = gate;
        // Destroyed before the gate, as locals go in reverse order, so the statement has ended by
        // the time the handle is used below. If the action still ran, FAIL() would report it.
        auto running = gate->begin([] { FAIL() << "no statement of a dropped session runs"; });
    }
    EXPECT_TRUE(weak.expired());  // the handle does not keep the session's gate alive
    handle->cancel();
}

TEST(StatementGate, CancelFromAnotherThreadStopsABlockedStatement) {
    auto gate = StatementGate::create();
    auto handle = gate->handle();
    std::promise<void> stop;
    auto stopped = stop.get_future();
    auto started = std::make_shared<std::promise<void>>();
    auto started_future = started->get_future();

    std::thread runner([&] {
        // A promise takes one value and throws on a second, so this also relies on the action
        // running just once.
        auto running = gate->begin([&] { stop.set_value(); });
        // Signalled only after begin() has returned. A cancel sent earlier would find the gate
        // idle and do nothing, and the wait below would run out its 5 seconds.
        started->set_value();
        // The engine's blocking call, which the cancel action releases.
        EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(running.cancel_requested());
    });
    started_future.wait();
    handle->cancel();
    runner.join();
}

TEST(StatementGate, StatementCannotEndWhileItsCancelIsBeingSent) {
    auto gate = StatementGate::create();
    std::promise<void> in_action;
    std::atomic<bool> finished_during_action{false};
    std::atomic<bool> action_done{false};
    // Held by pointer so that reset() can end the statement at a chosen point while the test goes
    // on.
    auto running = std::make_unique<StatementGate::Running>(gate->begin([&] {
        in_action.set_value();
        std::this_thread::sleep_for(100ms);  // a slow cancel request on the wire
        action_done = true;
    }));
    std::thread canceller([&] { gate->cancel(); });
    // Without this wait, reset() could end the statement before the cancel reached it, and the
    // overlap under test would never occur.
    in_action.get_future().wait();
    running.reset();  // the statement ends now; it must wait for the request to go out
    // Read right after reset() returns. Had reset() not waited, the action would still be in its
    // 100 ms sleep, action_done would be false and this would become true.
    finished_during_action = !action_done;
    canceller.join();
    EXPECT_FALSE(finished_during_action);
    int next_stops = 0;
    auto next = gate->begin([&] { ++next_stops; });
    EXPECT_FALSE(next.cancel_requested());
    EXPECT_EQ(next_stops, 0);
}

}  // namespace
}  // namespace velmo::db::driver
