#pragma once

// MySQL-family ALTER TABLE statements of a change list. MySQL and MariaDB take every change in
// one statement, except that dropping a foreign key re-added under the same name goes first in a
// statement of its own; TiDB takes one change per statement. Literals are written for the
// session's escape mode.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/sql/sql_literal.h"
#include "db/sql/structure_change.h"

namespace velmo::db::structure {

std::expected<std::vector<std::string>, driver::DbError> mysql_plan_table_changes(
    bool one_change_per_alter, std::string_view database, std::string_view table,
    const std::vector<sql::StructureChange>& changes,
    sql::MySqlEscapes escapes = sql::MySqlEscapes::Backslash);

// One ALTER TABLE holding all the changes, in the order of their kinds.
std::expected<std::string, driver::DbError> mysql_alter_table_statement(
    std::string_view database, std::string_view table,
    const std::vector<sql::StructureChange>& changes, sql::MySqlEscapes escapes);

// " FIRST", " AFTER `c`" or nothing.
std::string mysql_column_position(const sql::ColumnPosition& position);

// The identifier tokens naming `old_name` (quoted or bare, any ASCII case) renamed in a MySQL
// expression; string literals and comments stay as written.
std::string mysql_rename_identifier(std::string_view expression, std::string_view old_name,
                                    std::string_view new_name);

}  // namespace velmo::db::structure
