#pragma once

// Cuts MongoDB shell text into statements, and the lexical rules (strings, comments, regular
// expression literals) that the statement parser shares. No JavaScript is interpreted: only
// bracket depth, strings, comments and regular expressions decide where a statement ends.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo::db::mongo::shell {

// UTF-8 byte offsets into the text, `end` exclusive; never holds the ending ";" or line feed and
// never starts or ends with white space.
struct StatementRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const StatementRange&, const StatementRange&) = default;
};

// The statements of `text` in order; empty or blank text gives none. Never fails.
std::vector<StatementRange> split_statements(std::string_view text);

// The end offset of the string, comment or regular-expression literal that starts at `offset`;
// none when no such token starts there. A line comment ends at (not after) its line feed.
std::optional<std::size_t> skip_token(std::string_view text, std::size_t offset);

// Appends the trimmed range of the segment [start, end) unless it holds only white space and
// comments.
void push_statement(std::string_view text, std::size_t start, std::size_t end,
                    std::vector<StatementRange>& out);

}  // namespace velmo::db::mongo::shell
