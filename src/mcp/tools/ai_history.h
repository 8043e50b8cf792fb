#pragma once

// The query-history records of AI statements: each statement an AI tool had judged, with the
// client that sent it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "library/records.h"

namespace velmo::mcp::tools {

using HistorySink = std::function<void(library::HistoryEntry)>;

// The entry of one AI statement; `change` only for statements of a change run.
library::HistoryEntry ai_history_entry(const std::string& connection_id,
                                       const std::optional<std::string>& database,
                                       const std::string& statement, const std::string& client,
                                       std::uint64_t elapsed_ms, bool ok,
                                       std::optional<library::ChangeApproval> change);

// Where the read and command tools of one client record their statements.
struct AiHistory {
    HistorySink sink;                           // empty: nothing is recorded
    std::function<std::string()> client_label;  // read at each record; empty: "AI"

    void record(const std::string& connection_id, const std::optional<std::string>& database,
                const std::string& statement, std::chrono::steady_clock::duration elapsed,
                bool ok) const;
};

}  // namespace velmo::mcp::tools
