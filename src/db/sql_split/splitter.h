#pragma once

// Cuts a script into statements: at the delimiter (";" unless a MySQL DELIMITER line changes it)
// for every dialect but SQL Server, at GO lines for SQL Server. Works on pieces of a longer text
// too (final = false), so a restore can stream a file of any size through it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql_split {

struct SplitResult {
    // One range per statement, without its delimiter, trimmed of what its server skips.
    std::vector<ByteRange> statements;
    // In force at the end of the text (";" for SQL Server).
    std::string delimiter;
    // Where the unfinished remainder begins; meaningful when the call was not final.
    std::size_t rest_start = 0;
    // Whether `rest_start` lies at a line start, for the call that continues from there.
    bool rest_at_line_start = true;
};

// Never fails. With final = false a trailing statement without delimiter is left out, and so is a
// DELIMITER or GO line whose line feed has not arrived yet; `rest_start` points at it.
// `at_line_start`: whether the text begins at a line start (a continued remainder may not).
SplitResult split_statements(std::uint8_t dialect, std::string_view text,
                             std::string_view delimiter, bool final, bool at_line_start = true);

// A MySQL DELIMITER line: where its delimiter word ends, and the delimiter it sets.
struct DelimiterSetting {
    std::size_t end = 0;
    std::string delimiter;
};

// Every DELIMITER command of a MySQL script, in order, as the client reads them: a line that starts
// a statement outside strings and comments. A chunk of the script learns the delimiter in effect
// at its start from them.
std::vector<DelimiterSetting> delimiter_lines(std::string_view text);

// The statement texts of a final split with ";", as slices of `text`.
std::vector<std::string_view> split_statement_texts(std::uint8_t dialect, std::string_view text);

}  // namespace velmo::db::sql_split
