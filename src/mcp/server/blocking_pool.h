#pragma once

// The worker threads that run the tools' blocking jobs. A job never waits for a free worker: when
// all are busy a new one starts, so a database that does not answer cannot hold up other calls.
// Idle workers stay for a while, so a steady stream of calls starts no thread per call.

#include <functional>

namespace velmo::mcp::server {

void run_blocking(std::function<void()> job);

}  // namespace velmo::mcp::server
