#pragma once

// What an AI tool may do with one MongoDB shell statement: read at once, propose it as a change,
// or be refused. Parsed with the shell's own splitter and parser; nothing runs.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_split/mongo_command_rules.h"
#include "mcp/tools/tool_error.h"

namespace velmo::mcp::commands {

struct GuardedMongoStatement {
    std::string statement;  // as the splitter delimited it
    bool writes = false;
    bool dangerous = false;
};

std::expected<GuardedMongoStatement, ToolError> guard_command_text(std::string_view text);

// The command documents of db.runCommand and db.adminCommand that only read.
std::span<const std::string_view> run_command_reads();
std::span<const std::string_view> admin_command_reads();

// Refuses a command document whose first key is not among `accepted` (exact comparison).
std::optional<ToolError> guard_command_document(std::string_view method,
                                                const std::vector<db::sql_split::MongoValue>& args,
                                                std::span<const std::string_view> accepted);

}  // namespace velmo::mcp::commands
