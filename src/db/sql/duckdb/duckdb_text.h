#pragma once

// DuckDB names, text literals, comment statements and the export and import statements. No
// builder ends its statement with ";".

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/sql/quoting.h"

namespace velmo::db::sql::duckdb {

// Schema and name each quoted as a DuckDB identifier, joined by "."; the schema always written.
std::string qualified_name(std::string_view schema, std::string_view name);
using sql::quote_string_literal;
// The literal of the comment, or NULL for an empty comment (which removes it).
std::string comment_value(std::string_view comment);

std::string comment_on_table(std::string_view schema, std::string_view table,
                             std::string_view comment);
std::string comment_on_column(std::string_view schema, std::string_view table,
                              std::string_view column, std::string_view comment);
std::string comment_on_index(std::string_view schema, std::string_view index,
                             std::string_view comment);
std::string comment_on_view(std::string_view schema, std::string_view view,
                            std::string_view comment);
// nextval('<qualified sequence name>').
std::string nextval_default(std::string_view schema, std::string_view sequence);

std::expected<std::string, driver::DbError> export_database_statement(
    const std::filesystem::path& folder);
std::expected<std::string, driver::DbError> import_database_statement(
    const std::filesystem::path& folder);

// Copies of the names at the positions, in the order of the positions.
std::vector<std::string> names_at_positions(const std::vector<std::size_t>& positions,
                                            const std::vector<std::string>& names);

}  // namespace velmo::db::sql::duckdb
