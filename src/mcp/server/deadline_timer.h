#pragma once

// One thread for the process that runs a job at its deadline. It sleeps until the earliest one;
// with none armed it sleeps on until the last one dropped would have been due, then until one
// is armed: calls that end in time do not wake it each, only once a limit's length after.

#include <chrono>
#include <cstdint>
#include <functional>

namespace velmo::mcp::server {

using DeadlineId = std::uint64_t;

// `fire` runs on the timer's thread at `when` unless disarmed first; it must be short (hand
// longer work to `run_blocking`).
DeadlineId arm_deadline(std::chrono::steady_clock::time_point when, std::function<void()> fire);
// Stops a deadline that has not fired; one firing at this moment may still run.
void disarm_deadline(DeadlineId id);

}  // namespace velmo::mcp::server
