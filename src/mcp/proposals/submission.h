#pragma once

// From an AI tool's change request to its answer: the connection and its AI level, the statement
// checks, the row estimates that decide whether an automatic write needs approval after all, the
// proposal and the wait for the user's decision, or the run at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/query_result.h"
#include "mcp/proposals/change_run.h"
#include "mcp/proposals/proposal_store.h"
#include "mcp/server/statement_runner.h"

namespace velmo::mcp::proposals {

struct Submission {
    ChangeStatements change;
    std::string connection_id;
    std::string reason;
    std::optional<std::string> database;
    bool dangerous = false;  // the command guard's flag; false for SQL
    std::chrono::milliseconds wait{30'000};
};

// What the change tools of one client session share.
struct ChangeContext {
    storage::ConnectionManager* manager = nullptr;
    std::shared_ptr<ProposalStore> store;
    std::shared_ptr<server::AiSessionPool> pool;  // the session's read sessions, for estimates
    HistorySink history;
    std::function<std::string()> client_label;
};

struct AcceptedStatement {
    std::string text;
    bool dangerous = false;
    bool needs_review = false;
};

// Each statement through the risk classifier; the first refusal is recorded in the history as a
// failed AI statement and answered.
std::expected<std::vector<AcceptedStatement>, ToolError> check_write_statements(
    const ChangeContext& context, const Submission& submission, std::uint8_t dialect,
    const std::optional<std::string>& current_database);

// Why an automatic SQL change must wait for approval after all: more than 1000 rows, or a
// statement whose rows could not be counted and that is no plain insert.
std::optional<std::string> approval_reason(
    const std::vector<AcceptedStatement>& statements,
    const std::vector<std::optional<std::uint64_t>>& estimates, std::uint8_t dialect);

// An INSERT that can only add rows: no upsert form, no other data change inside it; on ClickHouse
// only rows of literals after VALUES, whose table the server is asked about before it runs.
bool is_plain_insert(std::uint8_t dialect, std::string_view statement);

using server::first_count;

ToolOutcome execute_proposal(const ChangeContext& context, Submission submission,
                             const CancelSignal& cancel);

inline constexpr std::size_t kMaxChangeStatements = 20;
inline constexpr std::uint64_t kAutoRowLimit = 1000;
inline constexpr std::string_view kOverRowLimitReason =
    "needs approval: affects more than 1000 rows";

}  // namespace velmo::mcp::proposals
