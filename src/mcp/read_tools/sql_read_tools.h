#pragma once

// The tool bodies that read SQL connections: list_connections, list_tables,
// describe_table, run_select, explain, sample_rows.

#include <memory>

#include "mcp/server/router.h"
#include "mcp/server/statement_runner.h"
#include "mcp/tools/ai_history.h"
#include "storage/connection_manager.h"

namespace velmo::mcp::read_tools {

// What the bodies of one client share.
struct ReadToolContext {
    storage::ConnectionManager* manager = nullptr;
    std::shared_ptr<server::AiSessionPool> pool;
    tools::AiHistory history;  // run_select and explain record each judged statement
};

// Answer through `reply`, from the worker that ran the statement (or, at the time limit or on
// cancellation, from another).
void run_select(const ReadToolContext& context, const tools::RunSelectParams& params,
                const CancelSignal& cancel, server::ToolReply reply);
void explain(const ReadToolContext& context, const tools::ExplainParams& params,
             const CancelSignal& cancel, server::ToolReply reply);
// The catalogue tools: each job runs on a worker within the time limit and the call's
// cancellation.
ToolOutcome list_connections(const ReadToolContext& context, const CancelSignal& cancel);
ToolOutcome sample_rows(const ReadToolContext& context, tools::SampleRowsParams params,
                        const CancelSignal& cancel);
ToolOutcome search_objects(const ReadToolContext& context, tools::SearchObjectsParams params,
                           const CancelSignal& cancel);
ToolOutcome describe_table(const ReadToolContext& context, tools::DescribeTableParams params,
                           const CancelSignal& cancel);
ToolOutcome list_tables(const ReadToolContext& context, tools::ListTablesParams params,
                        const CancelSignal& cancel);

// The router's bodies for one client, over its own session pool.
server::ToolBodies make_tool_bodies(const ReadToolContext& context);

}  // namespace velmo::mcp::read_tools
