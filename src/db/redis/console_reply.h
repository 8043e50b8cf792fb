#pragma once

// The console's pure rules: the commands it refuses, replies cut to an element budget, and the
// facts of one COMMAND INFO entry.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "db/redis/kv_driver.h"

namespace velmo::db::redis {

// The refusal text for SUBSCRIBE, MONITOR, SYNC, HELLO and kin (the name upper-cased); none for
// commands the console sends.
std::optional<std::string> refused_console_command(std::string_view upper_name);
// Upper-cases the ASCII letters of the command's first word.
std::string console_command_name(const CommandWords& words);
// Walks the tree depth first with one shared budget of elements; true when something was cut.
bool limit_reply(ConsoleReply& reply, std::size_t& budget);
// None for an entry that is not an array (a command the server does not know).
std::optional<CommandInfo> parse_command_info_entry(const RedisReply& entry);
// The database a successful SELECT or RESET leaves the connection on; none for other commands.
std::optional<std::uint32_t> database_after(const CommandWords& words, std::string_view upper_name);

}  // namespace velmo::db::redis
