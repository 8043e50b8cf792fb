#pragma once

// The tools propose_change and get_change_status of one client session.

#include "mcp/proposals/submission.h"
#include "mcp/server/router.h"
#include "mcp/tools/change_request.h"

namespace velmo::mcp::proposals {

ToolOutcome propose_change(const ChangeContext& context, tools::ProposeChangeParams params,
                           const CancelSignal& cancel);
ToolOutcome get_change_status(const ChangeContext& context, tools::GetChangeStatusParams params,
                              const CancelSignal& cancel);

// The proposal path of run_command's writes.
tools::SubmitChange submit_change(const ChangeContext& context);

// Sets the two bodies in `bodies`.
void add_change_tools(server::ToolBodies& bodies, const ChangeContext& context);

}  // namespace velmo::mcp::proposals
