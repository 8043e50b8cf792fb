#pragma once

// The run_command tool: one Redis or Valkey command line, or one MongoDB shell statement. Reads
// run at once under the user's limits; writes go to the proposal path; SQL connections are sent
// to run_select.

#include <memory>

#include "mcp/server/router.h"
#include "mcp/server/statement_runner.h"
#include "mcp/tools/ai_history.h"
#include "mcp/tools/change_request.h"
#include "storage/connection_manager.h"

namespace velmo::mcp::commands {

struct CommandToolContext {
    storage::ConnectionManager* manager = nullptr;
    std::shared_ptr<server::AiSessionPool> pool;  // MongoDB reads, one at a time per connection
    tools::SubmitChange submit_change;            // empty: writes cannot be proposed yet
    tools::AiHistory history;                     // reads and refusals, each judged command
    std::optional<McpEventSender> events;         // the busy marks of the user interface
};

ToolOutcome run_command(const CommandToolContext& context, const tools::RunCommandParams& params,
                        const CancelSignal& cancel);

// Sets the run_command body of `bodies`.
void add_command_tool(server::ToolBodies& bodies, CommandToolContext context);

}  // namespace velmo::mcp::commands
