#pragma once

// A session's answer carries the time of the statement itself, measured by the driver: present,
// and no longer than the whole call the caller timed around it (which also holds what the driver
// sends before and after the statement).

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "db/driver/query_result.h"

namespace velmo::test {

template <class Run>
void expect_own_time(Run&& run, std::string_view what) {
    const auto started = std::chrono::steady_clock::now();
    auto result = std::forward<Run>(run)();
    const auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result) << what << ": " << result.error().display();
    ASSERT_TRUE(result->elapsed) << what;
    EXPECT_LE(*result->elapsed, whole) << what;
}

}  // namespace velmo::test
