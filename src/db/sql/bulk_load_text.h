#pragma once

// The line format the engines' bulk loaders read (PostgreSQL's COPY text, MySQL's LOAD DATA with
// its default terminators): fields between tabs, rows ending in a line feed, backslash escapes.

#include <string>
#include <string_view>

namespace velmo::db::sql {

// `text` with backslash, tab, line feed and carriage return escaped, and NUL as \0 with
// `escape_nul` (PostgreSQL's text holds no NUL: the server refuses it either way).
void append_bulk_load_field(std::string& out, std::string_view text, bool escape_nul);

}  // namespace velmo::db::sql
