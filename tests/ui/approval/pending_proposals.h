#pragma once

// Pending proposals as the store lists them, and a record of the decisions a view made.

#include <chrono>
#include <optional>
#include <string>

#include "mcp/proposals/proposal.h"

namespace velmo::ui::approval::testing {

inline mcp::proposals::Proposal pending(std::uint64_t id,
                                        std::string sql = "UPDATE t SET a = 1 WHERE id = 1") {
    mcp::proposals::Proposal p;
    p.id = id;
    p.client = "Claude";
    p.connection_name = "shop";
    p.database = "main";
    p.reason = "tidy up";
    p.created_at = std::chrono::system_clock::now();
    p.change.texts = {std::move(sql)};
    return p;
}

struct Decision {
    std::uint64_t id;
    bool approve;
    std::optional<std::string> note;
};

}  // namespace velmo::ui::approval::testing
