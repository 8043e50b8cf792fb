#pragma once

// Whether a console command writes, whether it is a read the console runs without asking, and why
// a command is risky: judged by the server's own COMMAND INFO and a few names.

#include <optional>
#include <string>

#include "db/redis/command_line.h"
#include "db/redis/kv_driver.h"

namespace velmo::db::redis::console {

struct CommandAssessment {
    bool writes = false;
    bool allowed_read = false;
    std::optional<std::string> reason;  // for risky commands
};

// `arguments` holds at least one word; `info` is none when the server does not know the command,
// which then counts as a write.
CommandAssessment assess_command(const Arguments& arguments,
                                 const std::optional<CommandInfo>& info);

}  // namespace velmo::db::redis::console
