#pragma once

// One change an AI tool asked for, as the approval window and the tools see it, and its statuses.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/records.h"
#include "mcp/tools/tool_error.h"
#include "storage/connection_enums.h"

namespace velmo::mcp::proposals {

using library::ChangeApproval;

enum class ProposalKind : std::uint8_t { Sql = 0, Redis = 1, Mongo = 2 };

// A Redis command: its arguments, byte strings that need not be UTF-8.
using RedisCommand = std::vector<std::string>;

struct ChangeStatements {
    ProposalKind kind = ProposalKind::Sql;
    std::vector<std::string> texts;   // SQL statements or MongoDB command texts
    std::vector<RedisCommand> redis;  // Redis commands
    std::size_t size() const { return kind == ProposalKind::Redis ? redis.size() : texts.size(); }
    bool operator==(const ChangeStatements&) const = default;
};

struct StatementResult {
    std::string text;
    std::optional<std::uint64_t> affected_rows;
    std::optional<std::string> error;
    std::optional<Json> reply;
    bool operator==(const StatementResult&) const = default;
};

enum class StatusWord : std::uint8_t {
    Pending = 0,
    Executing = 1,
    Succeeded = 2,
    Failed = 3,
    Unknown = 4,
    Rejected = 5,
    Expired = 6,
};

struct ChangeOutcome {
    StatusWord status = StatusWord::Failed;  // Succeeded, Failed or Unknown
    std::string message;
    std::vector<StatementResult> results;
    // An unasked run changed more rows than its count let through and was rolled back: the
    // change waits for the user instead.
    bool over_row_limit = false;
    bool operator==(const ChangeOutcome&) const = default;
};

struct ProposalStatus {
    StatusWord word = StatusWord::Pending;
    std::optional<ChangeOutcome> outcome;  // Succeeded, Failed, Unknown
    std::optional<std::string> note;       // Rejected, when the user wrote one
    bool is_final() const { return word >= StatusWord::Succeeded; }
    bool operator==(const ProposalStatus&) const = default;

    static ProposalStatus pending() { return {}; }
    static ProposalStatus executing() { return {StatusWord::Executing, {}, {}}; }
    static ProposalStatus expired() { return {StatusWord::Expired, {}, {}}; }
    static ProposalStatus rejected(std::optional<std::string> note) {
        return {StatusWord::Rejected, {}, std::move(note)};
    }
    static ProposalStatus finished(ChangeOutcome outcome) {
        const auto word = outcome.status;
        return {word, std::move(outcome), {}};
    }
};

struct Proposal {
    ChangeStatements change;
    ProposalStatus status;
    std::string client;  // the AI tool's label
    std::string connection_id;
    std::string connection_name;
    std::string reason;  // at most 500 characters
    std::vector<std::optional<std::uint64_t>> estimates;
    std::optional<std::string> database;
    std::uint64_t id = 0;  // 0 until stored
    std::chrono::system_clock::time_point created_at{};
    bool needs_review = false;
    bool dangerous = false;
    storage::DbKind engine = storage::DbKind::MySql;
    bool operator==(const Proposal&) const = default;
};

std::string_view status_word_text(StatusWord word);
std::string_view approval_text(ChangeApproval approval);

// The "text" of a statement in the status object and the query history: Redis arguments decoded
// with U+FFFD for invalid sequences, joined by blanks.
std::string statement_text(const ChangeStatements& change, std::size_t index);

// The status object that propose_change, run_command and get_change_status answer.
Json proposal_status(const Proposal& proposal);

// The first `limit` Unicode scalar values of `text`.
std::string first_characters(std::string_view text, std::size_t limit);

inline constexpr std::size_t kReasonCharacters = 500;
inline constexpr std::chrono::seconds kPendingLifetime{600};
inline constexpr std::chrono::seconds kFinishedLifetime{1800};

}  // namespace velmo::mcp::proposals
