#pragma once

// The pieces of MySQL-family DDL (MySQL, MariaDB, TiDB): column definition, index clause, table
// options and foreign-key clause, shared by CREATE TABLE and the structure editor's ALTER TABLE.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_definition.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::sql::create_table_form {

// The value unchanged when it is non-empty ASCII letters, digits and underscores only.
std::expected<std::string, driver::DbError> check_bare_word(std::string_view label,
                                                            std::string_view value);
// Trimmed names in backticks joined by ", "; an empty list or blank name is refused.
std::expected<std::string, driver::DbError> mysql_column_list(
    std::string_view label, const std::vector<std::string>& names);
std::expected<std::string, driver::DbError> mysql_index_part(const driver::IndexColumnDef& part);
// Comments and literal defaults are written for a session of the given escape mode.
std::expected<std::string, driver::DbError> mysql_index_clause(
    const driver::IndexDef& index, MySqlEscapes escapes = MySqlEscapes::Backslash);
std::expected<std::string, driver::DbError> mysql_column_definition(
    const driver::ColumnDef& column, MySqlEscapes escapes = MySqlEscapes::Backslash);
// ENGINE=, AUTO_INCREMENT=, DEFAULT CHARSET=, COLLATE=, COMMENT= for the options present.
std::expected<std::vector<std::string>, driver::DbError> mysql_table_options_clause(
    const driver::TableOptions& options, MySqlEscapes escapes = MySqlEscapes::Backslash);
std::expected<std::string, driver::DbError> mysql_foreign_key_clause(
    const driver::ForeignKeyDef& key);

using sql::mysql_string_literal;
using sql::MySqlEscapes;

}  // namespace velmo::db::sql::create_table_form
