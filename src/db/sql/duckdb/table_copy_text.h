#pragma once

// Stored DuckDB definitions rewritten for a copy of a table under a new name.

#include <expected>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"

namespace velmo::db::sql::duckdb {

// "CREATE TABLE <new qualified name>" + the stored text from its "(" on; the stored name must be
// the source name bare, quoted, schema-qualified or quoted and qualified.
std::expected<std::string, driver::DbError> rewrite_create_table(std::string_view stored,
                                                                 std::string_view schema,
                                                                 std::string_view source,
                                                                 std::string_view new_name);
// The same prefix ("CREATE INDEX " or "CREATE UNIQUE INDEX "), the new index name, " ON " and the
// new qualified table, then the stored text from the column list's "(" on.
std::expected<std::string, driver::DbError> rewrite_create_index(std::string_view stored,
                                                                 std::string_view new_index,
                                                                 std::string_view schema,
                                                                 std::string_view new_table);

}  // namespace velmo::db::sql::duckdb
