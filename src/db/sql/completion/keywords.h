#pragma once

// The SQL vocabulary of completion: keyword lists per dialect, the keyword test that keeps the
// parser from taking a keyword for a name, the function names per dialect, and the rule that
// decides whether a name must be quoted before it is inserted.

#include <string>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql::completion {

using driver::SqlDialect;

// One of the 98 common keywords, ignoring ASCII case.
bool is_common_keyword(std::string_view word);
// Whether a common keyword is offered for the dialect (the MySQL-only words are not elsewhere).
bool is_common_keyword_allowed(SqlDialect dialect, std::string_view word);
// The allowed common words in list order, then the dialect's own words.
std::vector<std::string_view> keywords_for_dialect(SqlDialect dialect);
// The dialect's function names, letter case as listed.
std::vector<std::string_view> functions_for_dialect(SqlDialect dialect);

// The name as it should be inserted: unchanged, or quoted for the dialect when it is not a plain
// name, would change case (PostgreSQL), holds "$" outside MySQL, or is a reserved word.
std::string quote_if_needed(SqlDialect dialect, std::string_view name);

}  // namespace velmo::db::sql::completion
