#pragma once

// Checks an edited grid value against its MySQL column's declared type and turns it into the
// value that is bound, so that a bad value stops the commit before anything is written.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"

namespace velmo::db::mysql {

std::expected<driver::CellValue, driver::DbError> coerce_cell(
    const driver::CellValue& cell, const driver::ColumnDescription& column);

std::expected<driver::CellValue, driver::DbError> coerce_year(
    const driver::CellValue& cell, const driver::ColumnDescription& column);

// None when the text is a valid YYYY-MM-DD date, else the reason.
std::optional<std::string> check_date_text(std::string_view text);
// None when the text is a valid YEAR value, else the reason.
std::optional<std::string> check_year_text(std::string_view text);

}  // namespace velmo::db::mysql
