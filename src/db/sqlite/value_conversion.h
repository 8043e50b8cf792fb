#pragma once

// SQLite storage classes to CellValue and back. The declared type of a column matters only to
// tell date and time columns, whose text becomes date-time text.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/query_result.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

// True when the declared type contains DATE or TIME in any ASCII letter case.
bool is_temporal_type(std::optional<std::string_view> declared_type);

// The cell of column `column` of the current row; never fails (a text that is not valid UTF-8
// keeps its bytes as a text).
driver::CellValue cell_from_value(sqlite3_stmt* stmt, int column, bool temporal);

struct ResultShape {
    std::vector<driver::ResultColumn> columns;  // names and declared types
    std::vector<bool> temporal;
};

ResultShape result_columns(sqlite3_stmt* stmt);

// Tables named by database and table.
using TableNames = std::set<std::pair<std::string, std::string>>;

// The table column behind each result column, as SQLite's column metadata tells it: database,
// table and column of a plain column; none for an expression or a constant, nor for a column of
// a table in `uncertain`.
std::vector<std::optional<driver::ColumnOrigin>> result_origins(sqlite3_stmt* stmt,
                                                                const TableNames& uncertain);

// Appends the current row to `rows`, its texts in the arena of the row's block.
void read_row(sqlite3_stmt* stmt, const std::vector<bool>& temporal, driver::ResultSet& rows);

// Binds one value at `position` and gives SQLite's result code. Without `copy` SQLite reads the
// payload where it lies, so it must outlive the binding (until rebound or cleared).
int bind_value(sqlite3_stmt* stmt, int position, const driver::CellValue& value, bool copy);

// Binds copies of the values to positions 1, 2, 3 ...; the first failure stops it.
DbResult<void> bind_params(sqlite3* db, sqlite3_stmt* stmt,
                           const std::vector<driver::CellValue>& values);

}  // namespace velmo::db::sqlite
