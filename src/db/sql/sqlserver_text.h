#pragma once

// The SQL Server forms of builder output: @Pn placeholders (a null written inline as NULL),
// TOP (1) for single-row edits, bracket-quoted names, select expressions that the server turns
// into text, and bound values written back as literals.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/row_edit.h"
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
// itself, its value under its base type. Elsewhere a spatial value is read as its SRID and its
// text ("3857;POINT (1 2)"), which tsql_spatial_cell turns into the cell.
std::string tsql_column_select_expression(std::string_view column, std::string_view data_type,
                                          bool for_script = false);

// The SRID a geometry or geography text takes when the server reads it without one (0, 4326);
// none for any other type.
std::optional<std::int32_t> tsql_default_srid(std::string_view data_type);

// A spatial column's value as read above: its text carrying its SRID. NULL, or anything that is
// no such read, as it is.
driver::CellValue tsql_spatial_cell(const driver::CellValue& read);

// The statement of the edit (an INSERT or UPDATE writes its values first, in their order, a NULL
// taking no @Pn) with each spatial text bound to a geometry or geography column read back under
// its own SRID: @Pn becomes geometry::STGeomFromText(@Pn, srid). `column_types` gives (name,
// type).
void tsql_keep_spatial_srids(driver::SqlWithParams& statement, const driver::RowEdit& edit,
                             std::span<const std::pair<std::string, std::string>> column_types);

// Why an edit whose key holds a non-NULL geometry, geography, xml, text, ntext or image value is
// refused: the server has no = for them, and leaving them out of the match could change another
// row than the one read. Only a table without key keys its edits by such a column.
// `column_types` gives (name, type).
std::optional<driver::DbError> tsql_uncomparable_key_refusal(
    const driver::RowEdit& edit, std::span<const std::pair<std::string, std::string>> column_types);

// @Pn markers replaced by the literals of their values; quoted runs copied unchanged.
std::string tsql_inline_params(const driver::SqlWithParams& statement);

}  // namespace velmo::db::sql
