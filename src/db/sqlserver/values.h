#pragma once

// SQL Server values both ways: a TDS column value into the cell every view reads, a bound cell
// into a TDS parameter, and the type name of a result column.

#include <optional>
#include <string>
#include <vector>

#include "db/driver/cell_value.h"
#include "pernock/client.h"
#include "pernock/column_data.h"

namespace velmo::db::sqlserver {

// tinyint and bit become unsigned integers, exact decimals, GUIDs and date-time values texts; a
// sql_variant's value becomes the cell of its base type.
driver::CellValue decode_value(const pernock::ColumnData& value);

std::vector<driver::CellValue> row_to_cells(const pernock::Row& row);

// Unsigned values past the signed 64-bit range travel as their decimal text.
std::vector<pernock::ColumnData> to_tds_params(const std::vector<driver::CellValue>& values);

// The name of a reported column kind; none for the variable-length kinds the client leaves open.
std::optional<std::string> column_type_name(pernock::ColumnType type);

}  // namespace velmo::db::sqlserver
