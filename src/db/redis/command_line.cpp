/*
 * Turns console text into commands ready to run. command_at_cursor finds the one line around a
 * cursor and parse_all_lines walks the whole text, and both pass the line's bounds to
 * line_command. That sets aside blank and comment lines and has split_command_line break the rest
 * into arguments, so both ways of running text follow the same rules. classify_command then
 * derives lookup names from arguments already split. Offsets are bytes into the full text, not
 * into the line.
 */
#include "db/redis/command_line.h"

#include <algorithm>

#include "lib/ascii_case.h"
#include "lib/utf8.h"

namespace velmo::db::redis::console {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The value of one hex digit, or -1 for any other character, which is why callers test for >= 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// UTF-8 with invalid sequences replaced, ASCII letters in the wanted case.
std::string normalised(const std::string& word, bool upper) {
    const std::string text = lib::utf8_lossy(word);
    return upper ? lib::ascii_upper(text) : lib::ascii_lower(text);
}

}  // namespace

// Scans once, with `i` always at the next unread byte. The outer loop yields one argument per
// pass, the inner loop gathers its bytes, and a quote may open after bare characters: ab"c d" is
// the single argument abc d. An empty pair of quotes gives an empty argument, while a blank line
// gives no arguments at all.
std::expected<Arguments, std::string> split_command_line(std::string_view line) {
    Arguments arguments;
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto closing_ok = [&](std::size_t after) { return after >= n || is_space(line[after]); };
    for (;;) {
        while (i < n && is_space(line[i])) ++i;
        if (i >= n) return arguments;
        std::string argument;
        bool done = false;
        while (!done) {
            // The end of the line closes a bare argument just as white space does; inside quotes
            // it is an error instead.
            if (i >= n) break;
            const char c = line[i];
            if (c == '"' || c == '\'') {
                const char quote = c;
                ++i;
                for (;;) {
                    if (i >= n)
                        return std::unexpected(quote == '"' ? "Unclosed double quote"
                                                            : "Unclosed single quote");
                    const char q = line[i];
                    if (q == quote) {
                        ++i;
                        if (!closing_ok(i))
                            return std::unexpected("Closing quote must be followed by whitespace");
                        done = true;
                        break;
                    }
                    if (q == '\\' && quote == '\'') {
                        // Only an escaped single quote is an escape between single quotes.
                        const bool escaped = i + 1 < n && line[i + 1] == '\'';
                        // So 'it\'s' gives it's, while '\n' keeps both the backslash and the n. In
                        // the second case only the backslash is consumed here, and the next pass
                        // takes the n as a plain character.
                        argument += escaped ? '\'' : '\\';
                        i += escaped ? 2 : 1;
                    } else if (q == '\\') {
                        if (i + 1 >= n) return std::unexpected("Unclosed double quote");
                        const char e = line[i + 1];
                        // Moves past the backslash and the escape letter, so for \x the two hex
                        // digits are now at i and i + 1.
                        i += 2;
                        switch (e) {
                            case 'a':
                                argument += '\x07';
                                break;
                            case 'b':
                                argument += '\x08';
                                break;
                            case 'n':
                                argument += '\n';
                                break;
                            case 'r':
                                argument += '\r';
                                break;
                            case 't':
                                argument += '\t';
                                break;
                            case 'x':
                                // Both digits must be present: \x41 gives 4 * 16 + 1 = 65, the
                                // letter A. Otherwise just the x is added and what follows is read
                                // as ordinary text, so \xZZ gives xZZ.
                                if (i + 1 < n && hex_value(line[i]) >= 0 &&
                                    hex_value(line[i + 1]) >= 0) {
                                    argument += static_cast<char>(hex_value(line[i]) * 16 +
                                                                  hex_value(line[i + 1]));
                                    i += 2;
                                } else {
                                    argument += 'x';
                                }
                                break;
                            default:
                                argument += e;
                        }
                    } else {
                        argument += q;
                        ++i;
                    }
                }
            } else if (is_space(c)) {
                done = true;
            } else {
                argument += c;
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
    }
}

namespace {

// The line from `start` to `end` (a line feed or the text's end), without trailing carriage
// returns.
CursorCommand line_command(std::string_view text, std::size_t start, std::size_t end) {
    while (end > start && text[end - 1] == '\r') --end;
    // `rest` serves only to tell whether the line is blank or a comment, skipping white space by
    // Unicode's wider definition. The split below reads the untouched `line`.
    const auto line = text.substr(start, end - start);
    auto rest = line;
    while (auto c = lib::utf8_character_at(rest)) {
        if (!lib::is_unicode_space(c->code_point)) break;
        rest.remove_prefix(c->length);
    }
    if (rest.empty() || rest.starts_with('#')) return NothingToRun{};
    auto split = split_command_line(line);
    if (!split) return LineError{split.error(), start, end};
    // Keeps the promise that a CommandLine has at least one argument, which classify_command
    // relies on when it calls front().
    if (split->empty()) return NothingToRun{};
    return CommandLine{std::move(*split), start, end};
}

}  // namespace

CursorCommand command_at_cursor(std::string_view text, std::size_t cursor) {
    cursor = std::min(cursor, text.size());
    // Searching from cursor - 1 makes a cursor right before a line feed belong to the line that
    // feed ends. In "GET a\nGET b" cursor 5 selects the first line and cursor 6 the second. Cursor
    // 0 is handled apart because 0 - 1 would wrap and search the whole text.
    const auto before = cursor == 0 ? std::string_view::npos : text.rfind('\n', cursor - 1);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    auto end = text.find('\n', cursor);
    if (end == std::string_view::npos) end = text.size();
    return line_command(text, start, end);
}

std::expected<std::vector<CommandLine>, LineError> parse_all_lines(std::string_view text) {
    std::vector<CommandLine> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto parsed = line_command(text, start, end);
        if (auto* error = std::get_if<LineError>(&parsed))
            return std::unexpected(std::move(*error));
        if (auto* line = std::get_if<CommandLine>(&parsed)) lines.push_back(std::move(*line));
        if (end == text.size()) break;
        // line_command trims carriage returns from its own copy of `end`, so here `end` is still
        // the line feed and the next line starts one byte later.
        start = end + 1;
    }
    return lines;
}

// The pair is built from whatever the second word is: "config get x" gives CONFIG and
// "config|get", but "get foo" also gives "get|foo". A pair therefore doesn't prove that the
// command has subcommands.
CommandNames classify_command(const Arguments& arguments) {
    CommandNames names;
    names.name = normalised(arguments.front(), true);
    if (arguments.size() >= 2)
        names.pair = normalised(arguments[0], false) + "|" + normalised(arguments[1], false);
    return names;
}

}  // namespace velmo::db::redis::console
