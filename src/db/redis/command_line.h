#pragma once

// A typed console line as command arguments: quotes, escapes, the line under the cursor, and the
// normalised names callers look a command up under.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmo::db::redis::console {

using Arguments = std::vector<std::string>;

// The arguments, or "Unclosed double quote", "Unclosed single quote" or "Closing quote must be
// followed by whitespace".
std::expected<Arguments, std::string> split_command_line(std::string_view line);

struct NothingToRun {};
struct LineError {
    std::string text;
    std::size_t start = 0;  // the failing line, as in CommandLine
    std::size_t end = 0;
};
struct CommandLine {
    Arguments arguments;  // at least one
    std::size_t start = 0;
    std::size_t end = 0;  // before trailing carriage returns
};
using CursorCommand = std::variant<NothingToRun, LineError, CommandLine>;

// The line under the cursor (a byte offset; past the end counts as the end); comments ("#") and
// blank lines have nothing to run.
CursorCommand command_at_cursor(std::string_view text, std::size_t cursor);
// Every line's command in order (line feeds end lines; blank and "#" lines skipped), or the first
// line that does not parse; the lines after it are not read.
std::expected<std::vector<CommandLine>, LineError> parse_all_lines(std::string_view text);

struct CommandNames {
    std::string name;                 // upper case
    std::optional<std::string> pair;  // "config|get": both words lower case
};
// `arguments` holds at least one word.
CommandNames classify_command(const Arguments& arguments);

}  // namespace velmo::db::redis::console
