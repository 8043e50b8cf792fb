#pragma once

// CREATE TABLE, CREATE INDEX and COMMENT ON statements of a table draft in the PostgreSQL dialect,
// shared by PostgreSQL, CockroachDB and DuckDB. The clause builders are reused by ALTER TABLE.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/db_error.h"
#include "db/driver/sql_with_params.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql::create_table_form {

std::expected<std::vector<driver::SqlWithParams>, driver::DbError> postgres_create_table_sql(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& foreign_keys, const driver::TableOptions& options,
    const driver::DriverCapabilities& capabilities);

// Whether PostgreSQL keeps the name whole in a database of any encoding: it has at most 63 bytes
// when an ASCII character takes one and any other the four that no server encoding exceeds.
bool postgres_keeps_whole_in_any_encoding(std::string_view name);

// Quoted name, type clause (or the row-id form without identity columns), DEFAULT, NOT NULL.
std::expected<std::string, driver::DbError> postgres_column_sql(
    const driver::ColumnDef& column, const driver::DriverCapabilities& capabilities);
// Trimmed type, then " COLLATE " and the quoted collation when one is set.
std::expected<std::string, driver::DbError> postgres_column_type_sql(
    const driver::ColumnDef& column);
// The quoted column or the parenthesised expression, " DESC" when descending.
std::expected<std::string, driver::DbError> postgres_index_column_sql(
    const driver::IndexColumnDef& entry);
// Trimmed names, each quoted, joined by ", "; empty list or blank name: "{label} cannot be empty".
std::expected<std::string, driver::DbError> quoted_column_list(
    std::string_view label, const std::vector<std::string>& names);
std::expected<std::string, driver::DbError> postgres_foreign_key_sql(
    const driver::ForeignKeyDef& key);
// COMMENT ON COLUMN ... IS; an empty comment gives NULL, which removes it.
std::string postgres_column_comment_sql(std::string_view qualified_table, std::string_view column,
                                        std::string_view comment);

// "NO ACTION" or "RESTRICT" in any ASCII letter case, runs of white space counting as one blank.
bool fk_action_is_no_action(std::string_view action);

}  // namespace velmo::db::sql::create_table_form
