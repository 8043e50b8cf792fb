#pragma once

// The Format command's text transformation: refuses scripts that use the client-side DELIMITER
// command, protects PostgreSQL dollar-quoted bodies, and pretty-prints the rest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql::format {

// Nothing when a line, after leading white space, begins with the nine letters "delimiter" in any
// case (the caller then shows its notice and leaves the text alone).
std::optional<std::string> format_sql(std::string_view text, driver::SqlDialect dialect);

bool has_delimiter_line(std::string_view text);

struct ProtectedBodies {
    std::string text;                 // the bodies replaced by placeholders
    std::vector<std::string> bodies;  // with their delimiters, in text order
    std::string placeholder_prefix;   // the placeholder of body i is prefix + i + "__'"
};

// Replaces every dollar-quoted body outside strings and comments by a single-quoted placeholder.
ProtectedBodies protect_dollar_bodies(std::string_view text);

}  // namespace velmo::db::sql::format
