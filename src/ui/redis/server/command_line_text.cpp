/*
 * Appends the quoted arguments in turn, with a blank before each but the first, so no arguments
 * give an empty line.
 */
#include "ui/redis/server/command_line_text.h"

#include "db/redis/command_text.h"

namespace velmo::ui::redis::server {

std::string format_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += db::redis::quote_arg(arguments[i]);
    }
    return line;
}

}  // namespace velmo::ui::redis::server
