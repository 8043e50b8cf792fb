#pragma once

// The tools propose_change and get_change_status of one client session.

#include "mcp/proposals/submission.h"
#include "mcp/server/router.h"

namespace velmo::mcp::proposals {

ToolOutcome propose_change(const ChangeContext& context, tools::ProposeChangeParams params,
                           const CancelSignal& cancel);
ToolOutcome get_change_status(const ChangeContext& context, tools::GetChangeStatusParams params,
                              const CancelSignal& cancel);

// How long a tool waits for the user: the asked seconds up to 60, 30 when not asked.
std::chrono::milliseconds settle_wait(std::optional<std::uint64_t> wait_seconds);

// Sets the two bodies in `bodies`.
void add_change_tools(server::ToolBodies& bodies, ChangeContext context);

}  // namespace velmo::mcp::proposals
