#pragma once

// Loaded columns as the column definitions the structure editor edits and compares: the Extra
// attributes read, the default classified. A column the editor cannot change back as it is (a
// generated column, an attribute outside the grammar, a ClickHouse MATERIALIZED or ALIAS column)
// is refused with the reason.

#include <expected>

#include "db/driver/db_error.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/table_catalog.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql {

// Every engine but ClickHouse: the MySQL-style Extra words (auto_increment, INVISIBLE,
// DEFAULT_GENERATED, ON UPDATE <expr>). On the MySQL family the default is a literal unless it
// is a known expression; elsewhere the text is SQL as the catalogue keeps it: NULL is the NULL
// default, one quoted literal a literal, anything else an expression.
std::expected<driver::ColumnDef, driver::DbError> parse_mysql_extra(
    const driver::ColumnDescription& column, driver::SqlDialect dialect = driver::kDialectMySql);

// ClickHouse: the first Extra segment is the default's kind.
std::expected<driver::ColumnDef, driver::DbError> clickhouse_column_def(
    const driver::ColumnDescription& column);

// The conversion the dialect uses.
std::expected<driver::ColumnDef, driver::DbError> column_definition(
    const driver::ColumnDescription& column, driver::SqlDialect dialect);

}  // namespace velmo::db::sql
