/*
 * Builds the history entry of an AI statement and, for a client's read and command tools, passes
 * it on to their sink. record goes through ai_history_entry without a change approval, so its
 * entries carry only the client's label as origin.
 */
#include "mcp/tools/ai_history.h"

namespace velmo::mcp::tools {

library::HistoryEntry ai_history_entry(const std::string& connection_id,
                                       const std::optional<std::string>& database,
                                       const std::string& statement, const std::string& client,
                                       std::uint64_t elapsed_ms, bool ok,
                                       std::optional<library::ChangeApproval> change) {
    library::HistoryEntry entry;
    entry.connection_id = connection_id;
    // A missing database and an empty name are stored alike.
    entry.database = database.value_or("");
    entry.sql = statement;
    // The time at which the entry is built, not the statement's start.
    entry.executed_at = library::now_seconds();
    entry.elapsed_ms = elapsed_ms;
    entry.ok = ok;
    entry.origin = library::AiOrigin{client, change};
    return entry;
}

void AiHistory::record(const std::string& connection_id, const std::optional<std::string>& database,
                       const std::string& statement, std::chrono::steady_clock::duration elapsed,
                       bool ok) const {
    // Calling an empty std::function would throw.
    if (!sink) return;
    // Cut toward zero, so 1.9 ms is recorded as 1; a negative duration becomes 0 below, as the
    // unsigned cast would turn it into a huge number.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    sink(ai_history_entry(connection_id, database, statement,
                          client_label ? client_label() : std::string("AI"),
                          ms < 0 ? 0 : static_cast<std::uint64_t>(ms), ok, std::nullopt));
}

}  // namespace velmo::mcp::tools
