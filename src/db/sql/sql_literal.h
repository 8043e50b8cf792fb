#pragma once

#include <string>

#include "db/driver/cell_value.h"
#include "db/driver/sql_dialect.h"

namespace velmo::db::sql {

// Appends the value as an SQL literal of the dialect: NULL, numbers, quoted text, byte strings in
// the dialect's hexadecimal form, non-finite doubles in the dialect's notation. For logs and
// displays only; statements that run carry their values bound.
void sql_literal(driver::SqlDialect dialect, const driver::CellValue& value, std::string& out);

}  // namespace velmo::db::sql
