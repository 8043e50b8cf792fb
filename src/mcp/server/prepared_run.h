#pragma once

// A SQL read's preparation and its statement, run on one worker within one time limit. The
// worker ends the call itself when it finishes in time; only a call that reaches its limit or is
// cancelled is ended from elsewhere (the deadline timer, the cancellation), while its statement
// runs on to its end on the worker and is stopped on the server.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "mcp/server/statement_runner.h"

namespace velmo::mcp::server {

// What a prepared run ends with.
struct PreparedRun {
    std::optional<ToolError> prepare_failure;  // the preparation failed, timed out or was cancelled
    std::optional<RunOutcome> rows;            // the statement's outcome; none when none was given
};

// Finds the connection, opens its driver and judges the text; gives the statement, or none when
// nothing is to run.
using PrepareStatement = std::function<std::expected<std::optional<StatementJob>, ToolError>()>;
using PreparedDone = std::function<void(PreparedRun)>;

// Starts the run and returns at once; `done` is called exactly once. `prepare` has `limit`, and
// the statement what is left of it, as if they were two steps. A cancellation
// is seen when `wake_cancelled` is called for `cancel`.
void start_prepared_run(PrepareStatement prepare, std::chrono::seconds limit,
                        const std::shared_ptr<AiSessionPool>& pool, const CancelSignal& cancel,
                        PreparedDone done);

// Runs `body` with the first run it starts taking place on this thread, to its end, rather
// than on a worker: a caller that would only wait for the worker spares the hand-off.
void run_here(const std::function<void()>& body);

// The same, waiting for the end.
PreparedRun run_prepared_on_connection(PrepareStatement prepare, std::chrono::seconds limit,
                                       const std::shared_ptr<AiSessionPool>& pool,
                                       const CancelSignal& cancel);

}  // namespace velmo::mcp::server
