#pragma once

// What each byte of a statement is to the server that runs it: code, or inside a comment, a
// string or a quoted name. For views that colour a statement so the eye reads it as the server
// does: a line comment that the server ends at a carriage return must not look as if it went on.

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmo::db::sql_split {

enum class ReadAs : std::uint8_t { Code = 0, Comment = 1, String = 2, QuotedName = 3 };

// One entry per byte of `text`, read by the lexer every scanner shares. In the MySQL family the
// body of an executable comment (/*! ... */, /*M! ... */) is code, whatever its version, since a
// server may run it; on SQL Server a carriage return also ends a line comment here, so that what
// a server might run never looks like a comment.
std::vector<ReadAs> read_as(std::uint8_t dialect, std::string_view text);

}  // namespace velmo::db::sql_split
