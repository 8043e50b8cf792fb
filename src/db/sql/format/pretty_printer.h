#pragma once

// Our own SQL pretty-printer: clauses on their own lines with their contents indented by two
// spaces, one item per line in lists, AND/OR and joins on new lines, short parenthesised blocks
// (up to 50 characters) kept on one line, keywords in upper case, one empty line between
// statements.

#include <string>
#include <string_view>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql::format {

inline constexpr std::size_t kInlineBlockWidth = 50;

std::string pretty_print(driver::SqlDialect dialect, std::string_view text);

}  // namespace velmo::db::sql::format
