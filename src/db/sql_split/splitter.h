#pragma once

// Cuts a script into statements: at the delimiter (";" unless a MySQL DELIMITER line changes it)
// for every dialect but SQL Server, at GO lines for SQL Server. Works on pieces of a longer text
// too (final = false), so a restore can stream a file of any size through it.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"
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
    // Set where the split follows the MariaDB client on a reading another client, character set
    // or the client's length limits may take otherwise: the safety checks refuse such a text.
    std::string_view doubt;
};

// Never fails. With final = false a trailing statement without delimiter is left out, and so is a
// DELIMITER or GO line whose line feed has not arrived yet; `rest_start` points at it.
// `at_line_start`: whether the text begins at a line start (a continued remainder may not).
// `quotes`: how a MySQL-family session reads its strings. With `most` the split stops after that
// many statements, `rest_start` just past the last one's delimiter, so that a reader can read
// what follows under another session mode.
SplitResult split_statements(std::uint8_t dialect, std::string_view text,
                             std::string_view delimiter, bool final, bool at_line_start = true,
                             driver::QuoteReading quotes = {},
                             std::size_t most = std::numeric_limits<std::size_t>::max());

// A MySQL DELIMITER line: where its delimiter word ends, and the delimiter it sets.
struct DelimiterSetting {
    std::size_t end = 0;
    std::string delimiter;
};

// How the MariaDB client takes a line at `pos` starting with the word DELIMITER.
struct DelimiterCommand {
    enum class Reading {
        Sql,      // no command: the line is statement text
        Refused,  // a command the client refuses: the line is dropped, the delimiter kept
        Sets,     // a command setting `setting.delimiter`
    };
    Reading reading = Reading::Sql;
    DelimiterSetting setting;
    // Why another client, character set or line length may read the line otherwise; empty when
    // the reading is certain.
    std::string_view doubt;
};

// The word, a space or tab, then the delimiter up to the next space (or between quotes, with
// backslash escapes outside backquotes), cut to the client's 15 bytes; the rest of the line is
// ignored. A line naming \g is SQL to the client.
DelimiterCommand read_delimiter_command(std::string_view text, std::size_t pos);

// The length of the character of two or three bytes at `pos` as the MariaDB client reads UTF-8
// with its utf8mb3 character set (a four-byte sequence is four bytes to it); 0 for any other
// byte. It passes such a character whole: no delimiter starts at or inside it.
std::size_t client_multibyte_length(std::string_view text, std::size_t pos);

// Every DELIMITER command of a MySQL script, in order, as the client reads them: a line that starts
// a statement outside strings and comments. A chunk of the script learns the delimiter in effect
// at its start from them.
std::vector<DelimiterSetting> delimiter_lines(std::string_view text);

// Whether byte `at` of `text` stands at a line start as the split reads one: only blanks it skips
// lie between the line feed before it (or the text's start) and it.
bool starts_line(std::uint8_t dialect, std::string_view text, std::size_t at);

// The delimiter in force at byte `at` of the script whose DELIMITER commands are `lines`: the
// last one ending at or before it, ";" before the first.
std::string delimiter_in_force(const std::vector<DelimiterSetting>& lines, std::size_t at);

// The statement texts of a final split with ";", as slices of `text`.
std::vector<std::string_view> split_statement_texts(std::uint8_t dialect, std::string_view text);

}  // namespace velmo::db::sql_split
