#pragma once

// The SQL Server forms of builder output: @Pn placeholders (a null written inline as NULL),
// TOP (1) for single-row edits, bracket-quoted names, select expressions that the server turns
// into text, and bound values written back as literals.

#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::sql {

// PostgreSQL-syntax text with $n placeholders into @Pn, numbered by first use; a Null value is
// written inline as NULL and not passed.
driver::SqlWithParams tsql_parameters(std::string_view pg_text,
                                      const std::vector<driver::CellValue>& values);

// "UPDATE " -> "UPDATE TOP (1) ", "DELETE FROM " -> "DELETE TOP (1) FROM ".
driver::SqlWithParams tsql_limit_one_row(driver::SqlWithParams statement);

std::string tsql_qualified_name(std::string_view schema, std::string_view table);

// The column as the table tab reads it, or (for a script) in a form that writes back as the
// value: spatial values in their binary form, which keeps the SRID. A sql_variant is read as
// itself, its value under its base type.
std::string tsql_column_select_expression(std::string_view column, std::string_view data_type,
                                          bool for_script = false);

// @Pn markers replaced by the literals of their values; quoted runs copied unchanged.
std::string tsql_inline_params(const driver::SqlWithParams& statement);

}  // namespace velmo::db::sql
