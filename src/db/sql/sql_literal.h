#pragma once

#include <string>

#include "db/driver/cell_value.h"
#include "db/driver/sql_dialect.h"

namespace velmo::db::sql {

// Appends the value as an SQL literal of the dialect: NULL, numbers, quoted text, byte strings in
// the dialect's hexadecimal form, non-finite doubles in the dialect's notation. For copies, logs and
// previews; statements that run carry their values bound.
//
// MySQL-family texts are written so that they read the same whether or not the session has
// NO_BACKSLASH_ESCAPES: quotes are doubled, and a text holding a backslash or NUL (which no quoted
// form can carry in both modes) is written as a hexadecimal character string.
void sql_literal(driver::SqlDialect dialect, const driver::CellValue& value, std::string& out);
std::string sql_literal_text(driver::SqlDialect dialect, const driver::CellValue& value);

// A finite double as SQL writes it: the fewest digits that read back as the same number, at least
// one fractional digit (1.0), exponent form at 1e16 and above and below 1e-4 (1e16, 1e-5).
void append_sql_float(double value, std::string& out);

}  // namespace velmo::db::sql
