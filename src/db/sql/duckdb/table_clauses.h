#pragma once

// The column, index and foreign-key clauses of the PostgreSQL family's CREATE TABLE, as DuckDB
// takes them too.

#include <expected>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql::duckdb {

// Trimmed type text, then " COLLATE " and the quoted collation when one is set.
std::expected<std::string, driver::DbError> column_type_sql(const driver::ColumnDef& column);
// Quoted name, type clause, DEFAULT and NOT NULL.
std::expected<std::string, driver::DbError> column_sql(const driver::ColumnDef& column);
// The default clause's value: NULL, a text literal or the expression as written.
std::string default_value_sql(const driver::DefaultValue& value);
// The quoted column or the parenthesised expression, with " DESC" when descending.
std::expected<std::string, driver::DbError> index_column_sql(const driver::IndexColumnDef& part);
std::expected<std::string, driver::DbError> foreign_key_sql(const driver::ForeignKeyDef& key);
// "NO ACTION" or "RESTRICT" in any letter case and spacing.
bool is_restrict_action(std::string_view action);

}  // namespace velmo::db::sql::duckdb
