#pragma once

// Waiting on what the AI service tells the window, in place of waiting on the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <variant>

#include "lib/channel.h"
#include "mcp/server/events.h"

namespace velmo::mcp::testing {

// Forgets what the service told so far (each answer comes after its call's news).
inline void forget_events(lib::Receiver<McpEvent>& events) {
    while (events.try_receive()) {
    }
}

// Waits until the service has started a tool on each of `connections`. News that never comes
// fails the test a minute on, long enough for a loaded machine.
inline void wait_until_running(lib::Receiver<McpEvent>& events, std::set<std::string> connections) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!connections.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ASSERT_GT(left.count(), 0)
            << "no call started on " << *connections.begin() << " within a minute";
        auto event = events.receive_for(left);
        ASSERT_TRUE(event) << "the service told of no start on " << *connections.begin();
        if (const auto* activity = std::get_if<Activity>(&*event); activity && activity->started)
            connections.erase(activity->connection_id);
    }
}

// Waits until the service has finished `calls` tools, with the same minute's bound.
inline void wait_until_finished(lib::Receiver<McpEvent>& events, int calls) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (calls > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ASSERT_GT(left.count(), 0) << calls << " calls not finished within a minute";
        auto event = events.receive_for(left);
        ASSERT_TRUE(event) << "the service told of no end of " << calls << " calls";
        if (const auto* activity = std::get_if<Activity>(&*event); activity && !activity->started)
            --calls;
    }
}

}  // namespace velmo::mcp::testing
