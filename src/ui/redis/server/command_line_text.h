#pragma once

#include <string>
#include <vector>

namespace velmo::ui::redis::server {

// A command's arguments (a slow-log entry) on one line, each argument as the Redis command text
// quotes it, joined by single blanks.
std::string format_command_line(const std::vector<std::string>& arguments);

}  // namespace velmo::ui::redis::server
