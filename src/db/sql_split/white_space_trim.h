#pragma once

// Trimming of statement ranges by the white space each dialect's server skips between tokens.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/sql_split/unicode_white_space.h"

namespace velmo::db::sql_split {

struct ByteRange {
    std::size_t start;
    std::size_t end;
};

// Whether the dialect's server skips the ASCII byte `c` between tokens in every version it runs:
// blank, tab, line feed and carriage return everywhere; form feed but in SQL Server; vertical tab
// in the MySQL family and ClickHouse only (PostgreSQL before 16, SQLite and DuckDB refuse it).
bool is_server_blank(std::uint8_t dialect, char c);

// The length of the character at `pos` that the engine reads as a blank between tokens, or 0:
// the server's ASCII blanks, and in DuckDB the Unicode spaces its parser turns into blanks.
std::size_t engine_blank_length_at(std::uint8_t dialect, std::string_view text, std::size_t pos);

// The range [start, end) of `text` without the server's blanks at either end; DuckDB also drops
// a vertical tab there. White space beyond ASCII stays: PostgreSQL, SQLite and the MySQL family
// read it as part of a name ("INTO\u00a0" is one), and ClickHouse and SQL Server versions differ.
ByteRange trim_range(std::uint8_t dialect, std::string_view text, std::size_t start,
                     std::size_t end);

// `text` without the server's blanks at either end.
std::string_view trim_statement(std::uint8_t dialect, std::string_view text);

// Whether the range holds nothing the engine reads: only its blanks, and in DuckDB also vertical
// tabs and any Unicode white space (U+2028 alone is no statement, though it is part of a name
// beside one). Such a piece between two delimiters is no statement.
bool is_engine_blank(std::uint8_t dialect, std::string_view text);

using lib::trim_white_space;

}  // namespace velmo::db::sql_split
