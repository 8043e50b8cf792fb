#pragma once

// What an AI tool may do with one Redis or Valkey command line: run it at once, propose it as a
// change, or be refused. Judged by name, by the server's own COMMAND INFO and by the console's
// assessment; nothing here talks to the server.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/redis/command_line.h"
#include "db/redis/kv_driver.h"
#include "mcp/tools/tool_error.h"

namespace velmo::mcp::kv {

// A database argument: an unsigned 32-bit decimal number, an optional "+" before it, white space
// around it.
std::expected<std::uint32_t, ToolError> parse_database_number(std::string_view text);

struct RedisVerdict {
    enum class Action : std::uint8_t { RunNow, ProposeWrite, Refuse };
    Action action = Action::Refuse;
    bool dangerous = false;  // for ProposeWrite
    std::optional<ToolError> refusal;
};

// `info` is the server's COMMAND INFO (none: the server does not know the command);
// `writes_allowed` is whether the connection's AI access allows proposing writes.
RedisVerdict judge_redis_command(const db::redis::console::Arguments& arguments,
                                 const std::optional<db::redis::CommandInfo>& info,
                                 bool writes_allowed);

// Writes of wide or destroying effect, beyond those the console gives a reason for: more than one
// key deleted, a destination replaced or filled from other keys (a radius query's STORE too), a
// rename, a restore, a flush, a script, and whatever the server itself files under "@dangerous". A
// module's command counts too: its categories are the module's own claim, and how far it reaches no
// argument shows.
bool redis_write_is_dangerous(const db::redis::console::Arguments& arguments,
                              const std::optional<db::redis::CommandInfo>& info);

}  // namespace velmo::mcp::kv
