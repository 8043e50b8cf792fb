/*
 * Turns the parameters of propose_change, and the writes run_command hands over, into a Submission
 * for execute_proposal, which checks it and either runs it at once or stores it for the user's
 * decision. get_change_status goes the other way and reads a stored proposal back from
 * context.store by its id. Both paths answer with the status object that proposal_status builds.
 */
#include "mcp/proposals/change_tools.h"

#include "lib/white_space.h"

namespace velmo::mcp::proposals {

ToolOutcome propose_change(const ChangeContext& context, tools::ProposeChangeParams params,
                           const CancelSignal& cancel) {
    if (lib::is_blank(params.reason))
        return std::unexpected(
            tool_error("MISSING_REASON", "reason must say why the change is needed."));
    Submission submission;
    submission.change.kind = ProposalKind::Sql;
    submission.change.texts = std::move(params.statements);
    submission.connection_id = std::move(params.connection_id);
    submission.reason = std::move(params.reason);
    submission.database = std::move(params.database);
    submission.wait = tools::change_wait(params.wait_seconds);
    return execute_proposal(context, std::move(submission), cancel);
}

ToolOutcome get_change_status(const ChangeContext& context, tools::GetChangeStatusParams params,
                              const CancelSignal& cancel) {
    const auto not_found = [] {
        return std::unexpected(tool_error("PROPOSAL_NOT_FOUND",
                                          "No change proposal has this id, or it was cleaned up."));
    };
    if (!context.store->snapshot(params.proposal_id)) return not_found();
    // An approved change that is still executing is not final, so it holds this wait too. Running
    // out of time is no error: the answer then says pending or executing, and the client can ask
    // again.
    auto proposal = context.store->wait_for_decision(
        params.proposal_id, tools::change_wait(params.wait_seconds), cancel);
    if (!proposal) return not_found();
    return proposal_status(*proposal);
}

tools::SubmitChange submit_change(const ChangeContext& context) {
    // Holds its own copy of context, because the function is called after submit_change has
    // returned.
    return [context](tools::ChangeRequest request, const CancelSignal& cancel) {
        Submission submission;
        switch (request.kind) {
            case tools::ChangeKind::SqlStatements:
                submission.change.kind = ProposalKind::Sql;
                submission.change.texts = std::move(request.statements);
                break;
            case tools::ChangeKind::RedisCommand:
                submission.change.kind = ProposalKind::Redis;
                // The request carries the arguments of one Redis command, so the braces make a
                // list of one: SET, k, v becomes a single command with three arguments, and size()
                // gives 1, not 3.
                submission.change.redis = {std::move(request.statements)};
                break;
            case tools::ChangeKind::MongoStatement:
                submission.change.kind = ProposalKind::Mongo;
                submission.change.texts = std::move(request.statements);
                break;
        }
        submission.connection_id = std::move(request.connection_id);
        submission.reason = std::move(request.reason);
        submission.database = std::move(request.database);
        submission.dangerous = request.dangerous;
        submission.wait = request.wait;
        return execute_proposal(context, std::move(submission), cancel);
    };
}

void add_change_tools(server::ToolBodies& bodies, const ChangeContext& context) {
    bodies.propose_change = [context](tools::ProposeChangeParams p, const CancelSignal& cancel) {
        return propose_change(context, std::move(p), cancel);
    };
    bodies.get_change_status = [context](tools::GetChangeStatusParams p,
                                         const CancelSignal& cancel) {
        return get_change_status(context, p, cancel);
    };
}

}  // namespace velmo::mcp::proposals
