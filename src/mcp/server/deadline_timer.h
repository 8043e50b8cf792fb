#pragma once

// One thread for the process that runs a job at its deadline. It sleeps until the earliest one,
// and with none armed it sleeps until one is: a program whose calls end in time is not woken.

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
