#include "ui/redis/server/command_line_text.h"

#include "ui/approval/approval_model.h"

namespace velmo::ui::redis::server {

std::string format_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty() || &argument != &arguments.front()) line += ' ';
        line += approval::quote_redis_arg(argument);
    }
    return line;
}

}  // namespace velmo::ui::redis::server
